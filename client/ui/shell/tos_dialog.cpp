/*
 * Builds the terms document from an HTML template and shows it in a modal dialog. terms_document
 * fills the template's named slots with theme colours and with addresses made by join_path, whose
 * visible text without_scheme shortens. default_document keeps one filled copy for the process,
 * and the constructor loads that copy into the text browser. The read_only flag matters only while
 * the widgets are built: it decides on the hint, on Decline and on the texts. The buttons end in
 * QDialog's accept and reject, so the caller reads the answer from the dialog's result; nothing is
 * stored here.
 */
#include "ui/shell/tos_dialog.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "core/config.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

// The shield of the header, in the 24 by 24 icon space.
constexpr std::string_view SHIELD_ICON =
    R"(<path d="M12 1L3 5v6c0 5.55 3.84 10.74 9 12 5.16-1.26 9-6.45 9-12V5l-9-4zm0 10.99h7c-.53 4.12-3.28 7.79-7 8.94V12H5V6.3l7-3.11v8.8z"/>)";

// Slots: muted colour, link colour, terms page, its text, privacy page, its text, community
// address, its text.
constexpr std::string_view TERMS_TEMPLATE = R"(
<h2>Quillane Client - Terms of Use, Disclaimer &amp; Privacy</h2>
<p style="color: {muted};">Last updated: March 12, 2026</p>
<hr>

<h3>1. Nature of the Software</h3>
<p>Quillane is a companion tool for Entropia Universe, built by its community. It is <b>not
affiliated with, endorsed by or operated by MindArk PE AB</b>. It is offered without any guarantee
that it fits a particular purpose.</p>

<h3>2. Screen Capture &amp; OCR</h3>
<p>To read values such as skills, prices and health bars, the client captures <b>only the game
window</b> (through Windows Graphics Capture, or the <code>PrintWindow</code> function where that is
not available) and recognises the text in it on your computer.</p>
<ul>
<li>Captured frames are processed locally by default.</li>
<li>No other window and no other part of your desktop is captured.</li>
<li>Screenshots and clips stay on your device unless you upload them yourself.</li>
<li>Recognition results stay on your device unless you turn on a sync feature.</li>
</ul>

<h3>3. Data Stored Locally</h3>
<p>The client keeps on your computer: its configuration (<code>config.json</code>), a local SQLite
database of your chat-log history, hunts, skills and tracker entries, your screenshots and clips,
cached reference data and assets, and the sign-in tokens of the Quillane service. This data can
contain player names, yours and those of others.</p>

<h3>4. Data Sent to Servers</h3>
<p>The client talks to the Quillane service's API for:</p>
<ul>
<li>fetching reference data (items, mobs, maps and prices);</li>
<li>account sync while you are signed in;</li>
<li>crowd-sourced ingestion when you enable it: globals, filtered trade-chat messages and market
price readings;</li>
<li>uploads that you start yourself;</li>
<li>update checks.</li>
</ul>
<p>Ingestion payloads may contain player names, message texts, item names, values and the times
they were seen. Sign-in uses OAuth with PKCE in your browser: the client never handles your
password. Your data is not sold or shared with third parties.</p>

<h3>5. Overlays</h3>
<p>Overlays are transparent windows drawn over the game and are purely visual. They do not change
the game client, its memory, its network traffic or its files. Make sure that your use of them
follows MindArk's End User License Agreement.</p>

<h3>6. Auto-Updates</h3>
<p>The client checks the Quillane service for updates from time to time. An update is downloaded
and applied only after you confirm it, and the checks can be turned off in the settings.</p>

<h3>7. Intellectual Property</h3>
<p>Entropia Universe and all of its content belong to MindArk PE AB. Quillane is a fan-made tool.
The client is distributed under the licence that ships with it in its <code>LICENSE</code>
file.</p>

<h3>8. Disclaimer of Liability</h3>
<p>The software is provided <b>"as is" and "as available"</b>, without warranty of any kind. The
authors are not liable for:</p>
<ul>
<li>restrictions or bans of your game account;</li>
<li>loss of in-game items, currency (PED) or data;</li>
<li>wrong readings or wrongly calculated values;</li>
<li>financial decisions based on what the client shows;</li>
<li>loss of data on your system.</li>
</ul>
<p>Community data may be incomplete or wrong.</p>

<h3>9. Acceptable Use</h3>
<p>Do not use the client to exploit or cheat in the game or otherwise against MindArk's End User
License Agreement, do not use or redistribute it against its licence terms, and do not use it for
anything illegal.</p>

<h3>10. Changes to These Terms</h3>
<p>These terms may change. You will then be asked to review and accept the new version before you
use the client again.</p>

<h3>11. Contact</h3>
<p>Questions and feedback: the community server at
<a href="{community}" style="color: {link};">{community_text}</a>.</p>
<p>The full <a href="{terms}" style="color: {link};">Terms of Service</a>
(<a href="{terms}" style="color: {link};">{terms_text}</a>) and
<a href="{privacy}" style="color: {link};">Privacy Policy</a>
(<a href="{privacy}" style="color: {link};">{privacy_text}</a>) are on the web site.</p>
)";

// An address as the link text shows it: without its scheme.
std::string without_scheme(std::string_view url) {
    const auto at = url.find("://");
    return std::string(at == std::string_view::npos ? url : url.substr(at + 3));
}

// Drops every slash at the end of base, so path must bring its own leading one: "x//" and
// "/legal/terms" give "x/legal/terms". The empty check comes first because back() on an empty view
// is undefined; a base of slashes alone leaves just path.
std::string join_path(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

// Filled once: the site is the service's public address.
const std::string& default_document() {
    // Made at the first call and kept until the process ends, so the returned reference stays
    // valid. The address is read from the configuration's defaults, not from a value the user may
    // have set, and the theme colours are the ones in force at that first call.
    static const std::string document = terms_document(config_defaults()["quillane_base_url"].get<std::string>());
    return document;
}

// A fmt template, not a finished style sheet: doubled braces become the single braces of the CSS,
// and single ones name a colour slot. A new rule needs its braces doubled and each new slot an
// argument in the constructor; the text is parsed at run time, so a mistake shows up only as an
// exception when a dialog is built. The # selectors match the object names set below, so rename
// both together.
const char* const DIALOG_STYLE = R"css(
QDialog {{ background-color: {SECONDARY}; }}
QLabel {{ background: transparent; }}
QLabel#tosTitle {{ color: {TEXT}; font-size: 18px; font-weight: bold; }}
QLabel#tosVersion, QLabel#tosHint {{ color: {TEXT_MUTED}; font-size: 12px; }}
QFrame#tosSeparator {{ background-color: {BORDER}; border: none; }}
QTextBrowser {{
    background-color: {PRIMARY};
    color: {TEXT};
    border: none;
    border-radius: 6px;
    padding: 12px;
    font-size: 13px;
}}
QTextBrowser QScrollBar:vertical {{ width: 8px; background: {PRIMARY}; margin: 0px; }}
QTextBrowser QScrollBar::handle:vertical {{ background: {BORDER}; border-radius: 4px; min-height: 20px; }}
QTextBrowser QScrollBar::add-line:vertical, QTextBrowser QScrollBar::sub-line:vertical {{ height: 0px; }}
QTextBrowser QScrollBar::add-page:vertical, QTextBrowser QScrollBar::sub-page:vertical {{ background: none; }}
QPushButton#tosPrimary {{
    background-color: {ACCENT};
    color: {TEXT};
    border: none;
    border-radius: 4px;
    padding: 8px 20px;
    font-size: 13px;
    font-weight: bold;
}}
QPushButton#tosPrimary:hover {{ background-color: {ACCENT_HOVER}; }}
QPushButton#tosSecondary {{
    background-color: transparent;
    color: {TEXT_MUTED};
    border: 1px solid {BORDER};
    border-radius: 4px;
    padding: 8px 16px;
    font-size: 12px;
}}
QPushButton#tosSecondary:hover {{ background-color: {HOVER}; color: {TEXT}; }}
)css";

// A one pixel line. The frame draws no shape of its own, so what shows is the background that the
// style sheet gives to the name tosSeparator. The parent owns it.
QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName("tosSeparator");
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    return line;
}

}  // namespace

// Compares the text for equality and knows no order of versions: with "1.1" current, "1.0", "1.2"
// and an empty string all ask again.
bool needs_terms_acceptance(std::string_view accepted_version) { return accepted_version != TOS_VERSION; }

std::string terms_document(std::string_view site_base) {
    const std::string terms = join_path(site_base, LEGAL_TERMS_PATH);
    const std::string privacy = join_path(site_base, LEGAL_PRIVACY_PATH);
    // The slots are matched by name, so the order of the arguments is free and one argument can
    // fill several slots, as terms does for both of its links. The template is parsed at run time:
    // a slot without an argument throws instead of failing the build, so add both together.
    return fmt::format(fmt::runtime(std::string(TERMS_TEMPLATE)), fmt::arg("muted", theme::TEXT_MUTED),
                       fmt::arg("link", theme::ACCENT), fmt::arg("terms", terms),
                       fmt::arg("terms_text", without_scheme(terms)), fmt::arg("privacy", privacy),
                       fmt::arg("privacy_text", without_scheme(privacy)), fmt::arg("community", COMMUNITY_INVITE_URL),
                       fmt::arg("community_text", without_scheme(COMMUNITY_INVITE_URL)));
}

TosDialog::TosDialog(bool read_only, QWidget* parent) : QDialog(parent) {
    setWindowTitle(read_only ? "Terms of Use & Privacy" : "Terms of Use & Privacy - Please Review");
    setModal(true);
    setMinimumSize(540, 420);
    resize(580, 540);
    // Set once on the dialog, from where it reaches the children through their object names; the
    // widgets made below need no style sheets of their own.
    setStyleSheet(QString::fromStdString(fmt::format(
        fmt::runtime(DIALOG_STYLE), fmt::arg("SECONDARY", theme::SECONDARY), fmt::arg("PRIMARY", theme::PRIMARY),
        fmt::arg("TEXT", theme::TEXT), fmt::arg("TEXT_MUTED", theme::TEXT_MUTED), fmt::arg("BORDER", theme::BORDER),
        fmt::arg("ACCENT", theme::ACCENT), fmt::arg("ACCENT_HOVER", theme::ACCENT_HOVER),
        fmt::arg("HOVER", theme::HOVER))));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* shield = new QLabel(this);
    shield->setObjectName("tosShield");
    shield->setFixedSize(32, 32);
    // Drawn at the label's fixed size of 32, so that the icon fills it without being cut.
    shield->setPixmap(svg_pixmap(SHIELD_ICON, theme::ACCENT, 32));
    header->addWidget(shield, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel("Terms of Use, Disclaimer & Privacy", this);
    title->setObjectName("tosTitle");
    // QLabel otherwise guesses from the content whether a text is markup; this one is to be shown
    // as it stands.
    title->setTextFormat(Qt::PlainText);
    auto* version = new QLabel(QString("Version ") + TOS_VERSION, this);
    version->setObjectName("tosVersion");
    version->setTextFormat(Qt::PlainText);
    titles->addWidget(title);
    titles->addWidget(version);
    // The titles take the spare width, while the shield keeps its size at the top left.
    header->addLayout(titles, 1);
    layout->addLayout(header);
    layout->addWidget(separator(this));

    // In read-only mode this block and the one for Decline are skipped, and both members keep the
    // null of their declaration. Code that uses them has to check first.
    if (!read_only) {
        hint_label_ = new QLabel("Please read the following terms carefully before using the software.", this);
        hint_label_->setObjectName("tosHint");
        hint_label_->setWordWrap(true);
        layout->addWidget(hint_label_);
    }

    browser_ = new QTextBrowser(this);
    // Links leave for the system browser; the document itself never navigates.
    browser_->setOpenLinks(false);
    browser_->setHtml(QString::fromStdString(default_document()));
    // With link opening off the browser still reports each click, and this handler is the only way
    // out of the document. Links with any scheme other than http and https do nothing. QUrl keeps
    // the scheme in lower case, so the plain comparison is enough.
    connect(browser_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.scheme() == "https" || url.scheme() == "http") QDesktopServices::openUrl(url);
    });
    // The only stretch in the column: a taller dialog gives its extra height to the text.
    layout->addWidget(browser_, 1);
    layout->addWidget(separator(this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (!read_only) {
        decline_button_ = new QPushButton("Decline", this);
        decline_button_->setObjectName("tosSecondary");
        decline_button_->setCursor(Qt::PointingHandCursor);
        // Buttons in a dialog are auto-default unless told otherwise, and Decline would become the
        // default button on taking focus. With this off, the accept button stays the default.
        decline_button_->setAutoDefault(false);
        // Escape and the window's close button also end in reject, so the caller sees the same
        // result for all three ways of not accepting.
        connect(decline_button_, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(decline_button_);
    }
    // Pushes the accept button to the right edge, away from Decline; in read-only mode Close
    // stands there alone.
    buttons->addStretch(1);
    // One button serves both modes and ends in accept in both. A read-only dialog therefore
    // reports Accepted after Close but Rejected after Escape, which says how it was closed and
    // nothing about consent.
    accept_button_ = new QPushButton(read_only ? "Close" : "I Accept", this);
    accept_button_->setObjectName("tosPrimary");
    accept_button_->setCursor(Qt::PointingHandCursor);
    accept_button_->setDefault(true);
    connect(accept_button_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(accept_button_);
    layout->addLayout(buttons);
}

}  // namespace quillane
