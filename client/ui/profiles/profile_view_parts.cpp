/*
 * Turns remote addresses, user text and markup into Qt widgets for the cards. A picture goes from
 * address to bytes to QImage on a worker, and round_pixmap then makes the QPixmap on the GUI
 * thread. Clicks in SafeHtmlView and OverlayLinkRow both end in open_web_address, which passes on
 * http and https alone. The overlay builders return raw pointers owned by the Qt parent, or by the
 * caller when the parent is null; the title bar and body builders fill a ToolFrame the caller
 * already holds. The job counter is process-wide, while other state lives in each widget.
 */
#include "ui/profiles/profile_view_parts.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "api/http_transport.h"
#include "gui_base/icons.h"
#include "overlay/overlay_colours.h"
#include "pictures/outside_picture.h"
#include "ui/widgets/picture_download.h"
#include "ui/widgets/plain_tool_tip.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

namespace colours = overlay_colours;

namespace {

constexpr int AVATAR_TIMEOUT_MS = 10000;
// An avatar larger than this is not one.
constexpr std::size_t AVATAR_MAX_BYTES = 8u << 20;

}  // namespace

std::shared_ptr<std::atomic<int>> profile_workers() {
    // Made once, on the first call, and handed out as a shared pointer, so a job that holds its
    // copy keeps the counter alive even while the program is shutting down.
    static const auto running = std::make_shared<std::atomic<int>>(0);
    return running;
}

// A snapshot: workers may change the count as soon as it is read.
int profile_workers_running() { return profile_workers()->load(); }

// Blocks the calling thread for the length of the download. An empty string stands for a refused
// scheme, a failed download and an empty body alike, so callers can't tell them apart.
std::string fetch_image_bytes(const std::string& address) {
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return {};
    HttpTransport transport(TransportOptions{.max_retries = 0});
    return download_picture(transport, address, std::chrono::milliseconds(AVATAR_TIMEOUT_MS), AVATAR_MAX_BYTES)
        .value_or(std::string());
}

// Works in QImage rather than QPixmap because a worker may use the former, while the latter
// belongs to the GUI thread.
QImage fetch_avatar_image(const std::string& address) {
    const std::string bytes = fetch_image_bytes(address);
    if (bytes.empty()) return {};
    return decode_outside_picture(QByteArray::fromStdString(bytes));
}

QPixmap round_pixmap(const QImage& image, int size) {
    QPixmap out(size, size);
    // A new QPixmap has undefined contents, so it is cleared first; a null image then gives an
    // empty transparent square of the asked size, and the layout around it doesn't shift.
    out.fill(Qt::transparent);
    if (image.isNull() || size <= 0) return out;
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The scaled image covers the square and overhangs in at most one direction; half the overhang
    // is skipped on each side. A 200 by 100 image at size 80 becomes 160 by 80, so dx is 40, dy is
    // 0, and columns 40 to 119 are drawn.
    const int dx = (scaled.width() - size) / 2;
    const int dy = (scaled.height() - size) / 2;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, size, size);
    painter.setClipPath(circle);
    painter.drawImage(0, 0, scaled, dx, dy, size, size);
    return out;
}

void open_web_address(const std::string& address) {
    // The scheme is tested before parsing, so a file path or another program's scheme never
    // reaches the system opener.
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return;
    // Already encoded: parsed strictly, "%2F" stays as it is.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
    // Strict parsing leaves the URL invalid on malformed input, such as a raw space, and then
    // nothing opens.
    if (url.isValid()) open_in_browser(url);
}

void copy_text_to_clipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

namespace {

class FocusedWheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning false lets the watched widget handle the event as usual; that covers other event
    // types, a focused widget, and one with no parent to pass the wheel to.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->hasFocus() || widget->parentWidget() == nullptr) return false;
        // Handed to the parent, from which an unhandled wheel climbs to the scroll area.
        QCoreApplication::sendEvent(widget->parentWidget(), event);
        // True ends delivery here, so the widget's own wheel handling doesn't run and its value
        // stays.
        return true;
    }
};

}  // namespace

void wheel_only_when_focused(QWidget* widget) {
    // StrongFocus accepts focus by Tab and by click but not by wheel. Under WheelFocus the wheel
    // itself would give the widget focus, and the filter would then let the event change the
    // value.
    widget->setFocusPolicy(Qt::StrongFocus);
    // The filter is the widget's child, so it is deleted with it.
    widget->installEventFilter(new FocusedWheelFilter(widget));
}

// ---- CardElidedLabel ----

CardElidedLabel::CardElidedLabel(QWidget* parent) : QLabel(parent) {
    // Plain text shows a name holding angle brackets as typed instead of reading it as markup.
    setTextFormat(Qt::PlainText);
    setMinimumWidth(0);
    // With the Ignored policy the layout disregards the label's width hint, so a long text can't
    // widen the card.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CardElidedLabel::set_full_text(const QString& text) {
    full_ = text;
    elide();
}

void CardElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Cuts from full_, never from the text on show, so letters come back when the label widens. After
// this text() may hold the shortened form; full_text() has the whole.
void CardElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }

// ---- SafeHtmlView ----

SafeHtmlView::SafeHtmlView(QWidget* parent) : QTextBrowser(parent) {
    // Keeps QTextBrowser from navigating to a clicked link itself; anchorClicked is still emitted
    // and handled below.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The link is passed on fully encoded because open_web_address parses strictly and expects
    // escapes to be in place.
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& link) { open_web_address(link.toString(QUrl::FullyEncoded).toStdString()); });
}

// Replaces the QTextBrowser version, which would read local files named by the markup, and doesn't
// call it. The counter records each request that arrives here.
QVariant SafeHtmlView::loadResource(int, const QUrl&) {
    // The markup is another user's: nothing it names is ever read.
    ++resource_requests_;
    return {};
}

void SafeHtmlView::fit_height(int extra, int min_height, int max_height) {
    fit_extra_ = extra;
    fit_min_ = min_height;
    fit_max_ = max_height;
    // UniqueConnection lets fit_height be called again with new limits without a second refit per
    // change. It needs a member function as the slot; a lambda can't be checked for uniqueness.
    connect(document(), &QTextDocument::contentsChanged, this, &SafeHtmlView::refit, Qt::UniqueConnection);
    refit();
}

// Setting the height can trigger resizeEvent and so this method again; the width is unchanged
// then, the same height results, and the calls settle.
void SafeHtmlView::refit() {
    // The initial -1 means fitting is off, so a view that never called fit_height keeps its own
    // height.
    if (fit_extra_ < 0) return;
    // The width must be set before the height is read, since wrapping decides the height. The
    // floor of 50 keeps a view not yet laid out from wrapping to a sliver.
    document()->setTextWidth(std::max(50, viewport()->width()));
    // Rounded up so the last line isn't clipped: text 120.3 high with extra 4 and no frame gives
    // 121 + 4 + 0 = 125.
    const int height = static_cast<int>(std::ceil(document()->size().height())) + fit_extra_ + 2 * frameWidth();
    // std::clamp requires low not above high, hence the inner max: limits of 60 and 40 fix the
    // height at 60.
    setFixedHeight(std::clamp(height, fit_min_, std::max(fit_min_, fit_max_)));
}

void SafeHtmlView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    refit();
}

void SafeHtmlView::showEvent(QShowEvent* event) {
    QTextBrowser::showEvent(event);
    // The width may have settled only by the time the view is shown, so the fit is repeated.
    refit();
}

// ---- StatusLine ----

StatusLine::StatusLine(QString success_colour, QString error_colour, QString pending_colour, int font_px,
                       QWidget* parent)
    : QLabel(parent),
      success_(std::move(success_colour)),
      error_(std::move(error_colour)),
      pending_(std::move(pending_colour)),
      font_px_(font_px) {
    setTextFormat(Qt::PlainText);
    // An explicit hide keeps the line hidden when its parent is shown, until a message calls
    // show().
    hide();
}

void StatusLine::show_success(const QString& text) { show_message(text, success_, STATUS_SUCCESS_MS); }
void StatusLine::show_error(const QString& text) { show_message(text, error_, STATUS_ERROR_MS); }
// The 0 means this message starts no hide timer.
void StatusLine::show_pending(const QString& text) { show_message(text, pending_, 0); }

void StatusLine::show_message(const QString& text, const QString& colour, int hide_after_ms) {
    setText(text);
    setStyleSheet(QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(colour).arg(font_px_));
    show();
    // Bound to the line: a line gone with its view takes the timer with it.
    if (hide_after_ms > 0) QTimer::singleShot(hide_after_ms, this, &QWidget::hide);
}

// ---- overlay pieces ----

QScrollArea* overlay_page(QVBoxLayout** content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // The content follows the viewport's width, which lets labels wrap and makes do without a
    // horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        " QScrollBar:vertical { width: 6px; background: transparent; }"
        " QScrollBar::handle:vertical { background: rgba(255, 255, 255, 50); border-radius: 3px; min-height: 20px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    auto* inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("overlayPageContent"));
    // Limited to this object name; a bare rule would cascade to every widget placed on the page.
    inner->setStyleSheet(QStringLiteral("#overlayPageContent { background: transparent; }"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    // The layout must be installed before setWidget, or the content may not become visible.
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    if (content) *content = column;
    return scroll;
}

QScrollArea* overlay_text_page(const QString& text, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, parent);
    QLabel* label = overlay_label(text, colours::DIM, 12, page->widget());
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return page;
}

OverlayErrorPage overlay_error_page(const QString& message, bool wrap, std::function<void()> retry, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    OverlayErrorPage error;
    error.page = overlay_page(&column, parent);
    QLabel* text = overlay_label(message, colours::ERROR, 12, error.page->widget());
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(wrap);
    column->addStretch(1);
    column->addWidget(text);
    // Without a callback there is no button and error.retry stays null, so callers must test it.
    if (retry) {
        error.retry = new QPushButton(QStringLiteral("Retry"), error.page->widget());
        error.retry->setCursor(Qt::PointingHandCursor);
        error.retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 3px;"
                                                  " padding: 2px 12px; background: transparent; }")
                                       .arg(colours::ACCENT));
        // The callback lives as long as the button, so whatever it captures must last until the
        // page is gone.
        QObject::connect(error.retry, &QPushButton::clicked, error.retry, std::move(retry));
        column->addWidget(error.retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return error;
}

QLabel* overlay_label(const QString& text, const char* colour, int font_px, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(colour).arg(font_px));
    return label;
}

QLabel* overlay_section_title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text.toUpper(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: bold; letter-spacing: 1px;"
                                        " background: transparent;")
                             .arg(colours::ACCENT));
    return label;
}

QFrame* overlay_separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colours::SEPARATOR));
    return line;
}

QWidget* overlay_stat_row(const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(overlay_label(label, colours::DIM, 12, row));
    layout->addStretch(1);
    QLabel* value_label = overlay_label(value, colours::BRIGHT, 12, row);
    // setStyleSheet replaces the whole sheet, so the bold is appended to what overlay_label set;
    // this works because that sheet is a bare list of declarations ending in a semicolon.
    value_label->setStyleSheet(value_label->styleSheet() + QStringLiteral(" font-weight: bold;"));
    value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_label->setObjectName(QStringLiteral("statValue"));
    layout->addWidget(value_label);
    return row;
}

OverlayLinkRow::OverlayLinkRow(const QString& text, const QString& sub_text, std::string address, int max_text_width,
                               QWidget* parent)
    : QFrame(parent), address_(std::move(address)) {
    setObjectName(QStringLiteral("linkRow"));
    setStyleSheet(
        QStringLiteral("#linkRow { background: transparent; border-radius: 3px; }"
                       " #linkRow:hover { background: rgba(255, 255, 255, 15); }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    // Tests address_, not the parameter, which has already been moved from. The label starts empty
    // so its own font metrics can cut the text.
    text_ = overlay_label(QString(), address_.empty() ? colours::TEXT : colours::ACCENT, 12, this);
    text_->setText(text_->fontMetrics().elidedText(text, Qt::ElideRight, max_text_width));
    text_->setToolTip(plain_tool_tip(text));
    if (!address_.empty()) text_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(text_, 1);
    if (!sub_text.isEmpty()) {
        sub_ = overlay_label(sub_text, colours::DIM, 11, this);
        sub_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(sub_);
    }
}

void OverlayLinkRow::mousePressEvent(QMouseEvent* event) {
    // The event position and the label's geometry are both in row coordinates. The label takes the
    // row's free width, so a press on the blank space after a short text counts as well.
    if (event->button() == Qt::LeftButton && !address_.empty() &&
        text_->geometry().contains(event->position().toPoint())) {
        open_web_address(address_);
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

QPushButton* overlay_link_button(const QString& text, int font_px, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: %2px; background: transparent;"
                                         " border: none; text-align: left; padding: 0; }"
                                         " QPushButton:hover { text-decoration: underline; }")
                              .arg(colours::ACCENT)
                              .arg(font_px));
    return button;
}

QPushButton* overlay_icon_button(std::string_view icon, const char* colour, const QString& tooltip, QWidget* parent,
                                 int side, int icon_px) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(side, side);
    // The icon is made at the size set on the next line, so the button needn't scale it.
    button->setIcon(svg_icon(icon, colour, icon_px));
    button->setIconSize(QSize(icon_px, icon_px));
    button->setToolTip(plain_tool_tip(tooltip));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 3px; }"
                       " QPushButton:hover { background: rgba(255, 255, 255, 25); }"));
    return button;
}

ToolFrameLook entity_card_look(const QString& card_name) {
    ToolFrameLook look;
    look.card_name = card_name;
    look.card_ground = colours::CARD;
    look.title_name = QStringLiteral("overlayTitleBar");
    look.title_ground = colours::TITLE_BAR;
    look.title_height = OVERLAY_TITLE_H;
    look.round_minified_title = false;
    look.title_colour = colours::TEXT;
    // The same translucent white as the hover in overlay_icon_button; change both together to keep
    // the buttons alike.
    look.button_hover = QStringLiteral("rgba(255, 255, 255, 25)");
    return look;
}

OverlayTitleBar fill_overlay_title_bar(ToolFrame& frame, const QString& badge, bool with_copy) {
    OverlayTitleBar parts;
    parts.bar = frame.title_bar();
    // Starts without text; the caller sets it through set_full_text.
    parts.title = new CardElidedLabel(parts.bar);
    frame.add_title(QPixmap(), parts.title);
    // Without the copy button parts.copy stays null.
    if (with_copy)
        parts.copy = frame.add_button(svg_icon(icons::COPY, colours::DIM, ToolFrame::ICON_SIDE),
                                      plain_tool_tip(QStringLiteral("Copy EU name")));
    parts.badge = new QLabel(badge, parts.bar);
    parts.badge->setTextFormat(Qt::PlainText);
    parts.badge->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; background: rgba(255, 255, 255, 20);"
                                              " border-radius: 3px; padding: 1px 4px;")
                                   .arg(colours::DIM));
    parts.badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lower than the 24 px bar, so the tinted ground stays a small chip instead of filling the
    // height.
    parts.badge->setFixedHeight(16);
    frame.add_widget(parts.badge);
    parts.close = frame.add_close(svg_icon(icons::CLOSE_X, colours::DIM, ToolFrame::ICON_SIDE),
                                  plain_tool_tip(QStringLiteral("Close")));
    return parts;
}

EntityCardBody fill_entity_card_body(ToolFrame& frame, int height, const QString& footer_name,
                                     const QString& footer_text) {
    EntityCardBody parts;
    QWidget* body = frame.body();
    // The height covers the footer too; the pages get what the footer leaves.
    body->setFixedHeight(height);
    // Expects a body without a layout: Qt refuses a second one on the same widget, so call this
    // once per frame.
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    parts.strip = frame.make_tab_strip({}, {}, body);
    row->addWidget(parts.strip);
    // The stack begins empty and nothing here ties it to the strip; the caller adds the pages and
    // connects the two.
    parts.pages = new QStackedWidget(body);
    row->addWidget(parts.pages, 1);
    column->addLayout(row, 1);

    auto* footer = new QWidget(body);
    footer->setObjectName(footer_name);
    footer->setAttribute(Qt::WA_StyledBackground);
    // The selector uses the object name set above, so footer_name must be usable as a style sheet
    // id.
    footer->setStyleSheet(QStringLiteral("#%1 { background: %2; border-bottom-left-radius: 8px;"
                                         " border-bottom-right-radius: 8px; }")
                              .arg(footer_name, colours::STRIP));
    auto* footer_row = new QHBoxLayout(footer);
    // The left margin is the strip's width plus 4, which starts the link just right of the strip,
    // under the pages.
    footer_row->setContentsMargins(OverlayTabStrip::STRIP_W + 4, 3, 6, 3);
    parts.footer_link = overlay_link_button(footer_text, 11, footer);
    parts.footer_link->setIcon(svg_icon(icons::LINK, colours::ACCENT, 12));
    footer_row->addWidget(parts.footer_link);
    footer_row->addStretch(1);
    column->addWidget(footer);
    return parts;
}

}  // namespace quillane
