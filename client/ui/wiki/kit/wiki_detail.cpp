/*
 * Builds the widgets of a wiki detail page and the page view that arranges them. WikiDetailView
 * holds one item record and stacks an infobox (a header row over a card row), the description and
 * the article sections in one column; the calls that fill the header row place their widgets in
 * call order. Pictures, market prices and the acquisition and usage panels are fetched by
 * background jobs, whose results come back to methods of the view that replace a placeholder or
 * loading label. Clicks on linked entities travel upwards as entity_navigate signals. Two hooks
 * shared by the whole process decide which entity types become links and how an address is opened.
 */
#include "ui/wiki/kit/wiki_detail.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "api/data_client.h"
#include "api/http_transport.h"
#include "api/quillane_client.h"
#include "core/waypoint.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "data/detail_sources.h"
#include "data/wiki_exchange.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "pictures/outside_picture.h"
#include "ui/widgets/fancy_table.h"
#include "ui/widgets/picture_download.h"
#include "ui/widgets/plain_tool_tip.h"
#include "ui/wiki/kit/wiki_panels.h"

namespace quillane {

using wiki::DAMAGE_TYPES;
using wiki::deep_get;

namespace {

// The hook lives in a function-local static, so it exists from its first use whatever the start-up
// order. Until set_wiki_link_check replaces it, it answers false for every type and
// linked_stat_row builds plain rows. It has no lock of its own: set it and read it on one thread.
WikiLinkCheck& link_check() {
    static WikiLinkCheck check = [](const std::string&) { return false; };
    return check;
}

// Held in the same way as link_check(); the default hands the address to the desktop. Code that
// opens an address goes through open_in_browser, so a replaced opener sees both the edit button
// and the web links of the description.
BrowserOpener& browser_opener() {
    static BrowserOpener opener = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    return opener;
}

// Forces plain text because a QLabel otherwise guesses the format and would render a name that
// looks like markup. Texts that come from records pass through here for that reason. The parent
// owns the label.
QLabel* plain(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// Looks the type up by exact, case-sensitive name; a type without an entry gets the muted text
// colour. The colour is converted with its size because a string_view need not end in a null
// character.
QString damage_color(std::string_view type) {
    for (const auto& [name, color] : theme::DAMAGE_COLORS)
        if (name == type) return QString::fromUtf8(color.data(), static_cast<int>(color.size()));
    return QString::fromUtf8(theme::TEXT_MUTED);
}

// A record that is no object, a missing key and a value that is no number all give 0. The damage
// and defence widgets keep values above 0, so these cases simply leave the type out of the list.
double number_or_zero(const Json& record, std::string_view key) {
    if (!record.is_object()) return 0.0;
    const auto found = record.find(std::string(key));
    if (found == record.end() || !found->is_number()) return 0.0;
    return found->get<double>();
}

QLabel* muted_italic(const QString& text, QWidget* parent) {
    return plain(text, QStringLiteral("color: %1; font-size: 12px; font-style: italic;").arg(theme::TEXT_MUTED),
                 parent);
}

QPixmap edit_icon() {
    QPixmap pixmap(40, 40);
    // Forty device pixels at a ratio of 2 make a picture of 20 by 20 logical units. The ratio is
    // set before the painter starts, so the painter already works in those units.
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The points below lie on a 24-unit grid; this shrinks them to the 20 units of the pixmap, so
    // x = 12 lands at 10.
    painter.scale(20.0 / 24.0, 20.0 / 24.0);
    QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath square;
    square.moveTo(11, 4);
    square.lineTo(4, 4);
    square.lineTo(4, 20);
    square.lineTo(20, 20);
    square.lineTo(20, 13);
    painter.drawPath(square);
    QPainterPath pen_path;
    pen_path.moveTo(18.5, 2.5);
    pen_path.lineTo(21.5, 5.5);
    pen_path.lineTo(12, 15);
    pen_path.lineTo(8, 16);
    pen_path.lineTo(9, 12);
    pen_path.closeSubpath();
    painter.drawPath(pen_path);
    return pixmap;
}

}  // namespace

// An empty function restores the default; stored as it is, it would throw std::bad_function_call
// at the next click.
void set_detail_browser_opener(BrowserOpener opener) {
    browser_opener() = opener ? std::move(opener) : [](const QUrl& address) { QDesktopServices::openUrl(address); };
}

void open_in_browser(const QUrl& address) { browser_opener()(address); }

// An empty function restores the answer "no link". The check is asked while a row is being built,
// so a new one has no effect on rows that already exist.
void set_wiki_link_check(WikiLinkCheck check) {
    link_check() = check ? std::move(check) : [](const std::string&) { return false; };
}

Json entity_ref(const std::string& name, const std::string& type) { return Json{{"Name", name}, {"Type", type}}; }

// One counter for all detail views. The price jobs hand it to run_gui_job and the acquisition job
// wraps it in a token, while picture loads do not take part. It is shared by pointer so that a job
// holding a copy keeps it alive.
std::shared_ptr<std::atomic<int>> detail_view_workers() {
    static const auto running = std::make_shared<std::atomic<int>>(0);
    return running;
}

// ---- StatRow ----

namespace {

// A figure with at most its unit ("1.0289 PEC", "45m", "65.0%"): broken between the figure and its
// unit it reads as two values, so it is kept on one line. Names and longer texts still wrap.
bool is_figure_with_unit(const QString& text) {
    // Blank parts are skipped, so every word has at least one character and front() below is
    // valid. "45m" is one word and "1.0289 PEC" two; "2 x 3" has three and may wrap.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 2) return false;
    const QString& figure = words.front();
    if (!figure.front().isDigit() && figure.front() != QLatin1Char('-') && figure.front() != QLatin1Char('+'))
        return false;
    // A lone "-" or "+" passes the test of the first character but holds no digit, so it does not
    // count as a figure.
    return std::any_of(figure.begin(), figure.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

StatRow::StatRow(const QString& label, const QString& value, StatRowOptions options, QWidget* parent)
    : QWidget(parent), entity_(std::move(options.entity)) {
    // The initialiser has already moved the entity out of options, and a moved-from optional still
    // reports a value. The code below therefore asks entity_ and not options.entity.
    setObjectName(QStringLiteral("statRow"));
    // A plain QWidget subclass does not paint the background of its style sheet without this
    // attribute, and the hover colour set below would not show.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(options.indent ? 12 : 0, 4, 0, 4);
    row->setSpacing(4);
    const QString label_color = options.label_color.value_or(QString::fromUtf8(theme::TEXT_MUTED));
    label_ =
        plain(label, QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(label_color), this);
    // A link colour wins over the highlight: a row with both an entity and highlight set is drawn
    // in the accent colour.
    const char* value_color = entity_ ? theme::ACCENT : options.highlight ? theme::SUCCESS : theme::TEXT;
    value_ =
        plain(value,
              QStringLiteral("color: %1; font-size: 13px; font-weight: 500; background: transparent;").arg(value_color),
              this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setWordWrap(!is_figure_with_unit(value));
    row->addWidget(label_);
    row->addWidget(value_, 1);
    // A toggleable row looks clickable just as a link does, but without an entity it emits clicked
    // alone. The owner has to connect to that signal and act on it.
    if (entity_ || options.toggleable) {
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("#statRow { border-radius: 4px; padding: 0 6px; }"
                                     "#statRow:hover { background: %1; }")
                          .arg(theme::HOVER));
    }
}

// The wrapping is decided anew because a row may change from a figure, kept on one line, to a
// longer text that has to wrap.
void StatRow::set_value(const QString& text) {
    value_->setWordWrap(!is_figure_with_unit(text));
    value_->setText(text);
}
void StatRow::set_label(const QString& text) { label_->setText(text); }
QString StatRow::label_text() const { return label_->text(); }
QString StatRow::value_text() const { return value_->text(); }

// clicked goes out for a left press on any row, linked or not, and entity_clicked follows when
// there is an entity. The row is still used after both signals, so a connected slot must not
// delete it on the spot; deleteLater is the way.
void StatRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        if (entity_) emit entity_clicked(*entity_);
    }
    // The handler of QWidget ignores the press, so it travels on to the parent widget after the
    // signals.
    QWidget::mousePressEvent(event);
}

// ---- Tier1StatRow ----

Tier1StatRow::Tier1StatRow(const QString& label, const QString& value, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("tier1Row"));
    setStyleSheet(QStringLiteral("#tier1Row { background: rgba(255, 255, 255, 0.1); border-radius: 4px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    // The label is stored in upper case, so label_text() returns "DAMAGE" for a row made with
    // "Damage".
    label_ = plain(label.toUpper(),
                   QStringLiteral("color: rgba(255, 255, 255, 0.9); font-size: 13px; font-weight: 500;"
                                  " background: transparent;"),
                   this);
    value_ = plain(value, QStringLiteral("color: #e8f4ff; font-size: 18px; font-weight: 700; background: transparent;"),
                   this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(value_);
}

QString Tier1StatRow::label_text() const { return label_->text(); }
QString Tier1StatRow::value_text() const { return value_->text(); }

// ---- InfoboxSection ----

InfoboxSection::InfoboxSection(const QString& title, bool tier1, QWidget* parent)
    : QFrame(parent), title_(title), tier1_(tier1) {
    setObjectName(QStringLiteral("infoboxSection"));
    // A tier-1 section gets no style sheet background because paintEvent draws its gradient by
    // hand.
    if (!tier1_)
        setStyleSheet(QStringLiteral("#infoboxSection { background: %1; border-radius: 6px; }").arg(theme::PRIMARY));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    // Tier-1 rows are boxes with a background of their own and need a gap between them. Ordinary
    // rows bring margins of 4 above and below, so they follow each other without one.
    layout_->setSpacing(tier1_ ? 6 : 0);
    if (!title_.isEmpty()) {
        auto* heading = plain(title_.toUpper(),
                              QStringLiteral("color: %1; font-size: 12px; font-weight: 600; letter-spacing: 0.5px;"
                                             " margin-bottom: 10px; background: transparent;")
                                  .arg(theme::TEXT_MUTED),
                              this);
        layout_->addWidget(heading);
    }
}

void InfoboxSection::add_row(QWidget* row) { add_widget(row); }

// The section takes ownership and keeps the widget in rows_ in the order of the calls. The heading
// is not part of rows_. The list holds bare pointers, so a widget added here has to live as long
// as the section.
void InfoboxSection::add_widget(QWidget* widget) {
    widget->setParent(this);
    layout_->addWidget(widget);
    rows_.push_back(widget);
}

std::vector<QWidget*> InfoboxSection::rows() const { return rows_; }

// An ordinary section leaves its background to the style sheet. For tier 1 the gradient is
// computed from the current rectangle on each paint, so it runs from corner to corner at whatever
// size the layout gives.
void InfoboxSection::paintEvent(QPaintEvent* event) {
    if (!tier1_) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0.0, QColor(theme::TIER1_BLUE_START));
    gradient.setColorAt(1.0, QColor(theme::TIER1_BLUE_END));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(rect(), 6, 6);
}

// ---- DataSection ----

namespace {
// Hands each press to a function, which spares a signal for one private use. The mouse button is
// not examined, so any of them triggers it. Accepting the event stops it here instead of letting
// it reach the section around the header. The function is called without a test and must not be
// empty.
class SectionHeader : public QWidget {
public:
    SectionHeader(std::function<void()> on_press, QWidget* parent) : QWidget(parent), on_press_(std::move(on_press)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        on_press_();
        event->accept();
    }

private:
    std::function<void()> on_press_;
};
}  // namespace

// Creates the header, the dividing line and the content area, and calls apply_state last because
// that touches the subtitle, the chevron, the line and the content. The header's function captures
// this, which holds since the header is a child and goes away with the section.
DataSection::DataSection(const QString& title, const QString& subtitle, bool expanded, QWidget* parent)
    : QFrame(parent), title_text_(title), subtitle_text_(subtitle), expanded_(expanded) {
    setObjectName(QStringLiteral("dataSection"));
    setStyleSheet(QStringLiteral("#dataSection { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(theme::SECONDARY, theme::BORDER));
    auto* column = new QVBoxLayout(this);
    // One pixel on each side keeps the children off the border that the style sheet draws.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    header_ = new SectionHeader([this] { toggle(); }, this);
    header_->setObjectName(QStringLiteral("dataSectionHeader"));
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setStyleSheet(QStringLiteral("#dataSectionHeader { background: transparent; border-radius: 8px; }"
                                          "#dataSectionHeader:hover { background: %1; }")
                               .arg(theme::HOVER));
    header_layout_ = new QHBoxLayout(header_);
    header_layout_->setContentsMargins(16, 12, 16, 12);
    header_layout_->setSpacing(8);
    header_layout_->addWidget(
        plain(title_text_,
              QStringLiteral("color: %1; font-size: 16px; font-weight: 600; background: transparent;").arg(theme::TEXT),
              header_));
    subtitle_ =
        plain(subtitle_text_,
              QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(theme::TEXT_MUTED), header_);
    // While it is visible, the subtitle takes the spare width and so pushes the chevron to the
    // right edge.
    header_layout_->addWidget(subtitle_, 1);
    chevron_ =
        plain(QString(), QStringLiteral("color: %1; font-size: 14px; background: transparent;").arg(theme::TEXT_MUTED),
              header_);
    // The two chevron glyphs may differ in width; a fixed width keeps the header from shifting
    // when the section opens or closes.
    chevron_->setFixedWidth(20);
    chevron_->setAlignment(Qt::AlignCenter);
    header_layout_->addWidget(chevron_);
    column->addWidget(header_);

    line_ = new QFrame(this);
    line_->setFixedHeight(1);
    line_->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::BORDER));
    column->addWidget(line_);

    content_ = new QWidget(this);
    content_->setStyleSheet(QStringLiteral("background: transparent;"));
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(16, 16, 16, 16);
    content_layout_->setSpacing(12);
    column->addWidget(content_);
    apply_state();
}

// Brings the widgets in line with expanded_ and subtitle_text_. Code that changes either field has
// to call this afterwards, as toggle and set_subtitle do. A collapsed section keeps its content
// and merely hides it, so content may be set in either state.
void DataSection::apply_state() {
    content_->setVisible(expanded_);
    line_->setVisible(expanded_);
    chevron_->setText(expanded_ ? QStringLiteral("\u25be") : QStringLiteral("\u25b8"));
    subtitle_->setText(subtitle_text_);
    // Hidden rather than emptied so that the title keeps its place.
    subtitle_->setVisible(!expanded_ && !subtitle_text_.isEmpty());
}

void DataSection::toggle() {
    expanded_ = !expanded_;
    apply_state();
}

void DataSection::set_subtitle(const QString& text) {
    subtitle_text_ = text;
    apply_state();
}

// Adds the label below whatever the section already holds. After a change of tier the old prices
// therefore stay in view above it until set_content removes both.
void DataSection::set_loading() {
    auto* loading = plain(QStringLiteral("Loading..."),
                          QStringLiteral("color: %1; font-size: 13px;").arg(theme::TEXT_MUTED), content_);
    loading->setAlignment(Qt::AlignCenter);
    content_layout_->addWidget(loading);
}

// Replaces everything in the section and takes ownership of the new widget; null leaves the
// section empty.
void DataSection::set_content(QWidget* widget) {
    while (QLayoutItem* item = content_layout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            // Deletion waits for the event loop because the call can come from inside an old
            // child. When the item's Id is a real number, a click in the tier selector leads
            // through fetch_market_prices straight back here while the selector's callback is
            // still running. Hiding the widget first takes it off the screen at once.
            old->deleteLater();
        }
        // takeAt gives the layout item to the caller, and deleting the item does not delete its
        // widget, which is why the two are disposed of separately.
        delete item;
    }
    if (widget != nullptr) {
        widget->setParent(content_);
        content_layout_->addWidget(widget);
        // Changing the parent hides a widget, so it has to be shown again.
        widget->show();
    }
}

// The widget goes in just before the chevron, so the chevron stays last and several added widgets
// keep the order of their calls.
void DataSection::add_header_widget(QWidget* widget) {
    widget->setParent(header_);
    header_layout_->insertWidget(header_layout_->indexOf(chevron_), widget);
}

// ---- WaypointCopyButton ----

WaypointCopyButton::WaypointCopyButton(const Json& planet, const Json& coordinates, const Json& name, QWidget* parent)
    : QPushButton(parent) {
    // Longitude and latitude are asked for with 0 as the fallback, while altitude has none, so
    // format_waypoint has to cope with an altitude that is not there.
    const Json lon = deep_get(coordinates, {"Longitude"}, Json(0));
    const Json lat = deep_get(coordinates, {"Latitude"}, Json(0));
    const Json alt = deep_get(coordinates, {"Altitude"});
    waypoint_ = QString::fromStdString(format_waypoint(planet, lon, lat, alt, name));
    setCursor(Qt::PointingHandCursor);
    setToolTip(plain_tool_tip(waypoint_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // This puts waypoint_ on the button, so it has to come after the string is built.
    apply_look(false);
    connect(this, &QPushButton::clicked, this, &WaypointCopyButton::on_click);
}

// A push button normally asks for room for its whole text. A minimum of 80 lets the layout squeeze
// it, and paintEvent then shortens what is drawn.
QSize WaypointCopyButton::minimumSizeHint() const { return {80, sizeHint().height()}; }

void WaypointCopyButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style sheet's side paddings and border.
    const int room = std::max(0, width() - 22);
    // The paddings of 10 and the borders of 1 on both sides make the 22 subtracted above, so a
    // button 100 wide has 78 left for its text. That number must follow any change of the padding
    // in apply_look. Only the option is shortened; text() stays whole.
    option.text = fontMetrics().elidedText(text(), Qt::ElideRight, room);
    painter.drawControl(QStyle::CE_PushButton, option);
}

// Both looks share the font, the paddings and a border of one pixel, so switching between them
// changes the text and the colours and paintEvent can use one figure for the room.
void WaypointCopyButton::apply_look(bool copied) {
    const QString base = QStringLiteral(
        "font-family: Consolas, monospace; font-size: 12px; text-align: left;"
        " padding: 6px 10px; border-radius: 4px;");
    if (copied) {
        setText(QStringLiteral("\u2713 Copied!"));
        setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: 1px solid %2; color: white; }")
                          .arg(base, theme::SUCCESS));
    } else {
        setText(waypoint_);
        setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: 1px solid %3; color: %4; }"
                                     "QPushButton:hover { background: %5; border-color: %5; color: white; }")
                          .arg(base, theme::PRIMARY, theme::BORDER, theme::TEXT, theme::ACCENT));
    }
}

// Copies waypoint_ and not the button's text, so a click while "Copied!" is showing still puts the
// waypoint on the clipboard.
void WaypointCopyButton::on_click() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(waypoint_);
    apply_look(true);
    // Each click makes its own timer. It is a child of the button, so it goes away with it if the
    // page closes first; otherwise it removes itself after restoring the look.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("waypointRestore"));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        apply_look(false);
        timer->deleteLater();
    });
    timer->start(WP_COPIED_MS);
}

// ---- ImagePlaceholder ----

ImagePlaceholder::ImagePlaceholder(const QString& text, int side, QWidget* parent) : QLabel(parent), side_(side) {
    setObjectName(QStringLiteral("imagePlaceholder"));
    setTextFormat(Qt::PlainText);
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    // Shows the first three characters until a picture arrives: "Armor" becomes "ARM". A shorter
    // text is shown in full.
    setText(text.left(3).toUpper());
    setStyleSheet(QStringLiteral("#imagePlaceholder { color: %1; font-size: 24px; font-weight: bold; background: %2;"
                                 " border-radius: 8px; border: 1px solid %3; }")
                      .arg(theme::TEXT_MUTED, theme::PRIMARY, theme::BORDER));
}

// Fits the picture inside the square and keeps its proportions: with a side of 100, an image of
// 200 by 100 becomes 100 by 50 and is centred. has_image_ is set whatever comes in, so callers
// pass a non-null image, as on_image_loaded makes sure of.
void ImagePlaceholder::show_image(const QImage& image) {
    const QImage scaled = image.scaled(side_, side_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setText(QString());
    setPixmap(QPixmap::fromImage(scaled));
    setStyleSheet(QStringLiteral("#imagePlaceholder { background: %1; border-radius: 8px; border: 1px solid %2; }")
                      .arg(theme::PRIMARY, theme::BORDER));
    has_image_ = true;
}

// ---- damage and defence ----

DamageBar::DamageBar(int percent, const QString& color, QWidget* parent)
    : QWidget(parent), percent_(percent), color_(color) {
    setFixedHeight(BAR_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DamageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = BAR_HEIGHT / 2.0;
    // Alpha 51 of 255 is 20 percent black, which shades the full width as the track behind the
    // bar.
    painter.setBrush(QColor(0, 0, 0, 51));
    painter.drawRoundedRect(QRectF(0, 0, width(), BAR_HEIGHT), radius, radius);
    painter.setBrush(QColor(color_));
    // A bar 200 wide at 35 percent is filled for 70 pixels. percent_ is not clamped here, so the
    // caller keeps it within 0 to 100.
    painter.drawRoundedRect(QRectF(0, 0, width() * percent_ / 100.0, BAR_HEIGHT), radius, radius);
}

MobDamageGridWidget::MobDamageGridWidget(const Json& spread, const QString& label, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!label.isEmpty())
        column->addWidget(plain(label,
                                QStringLiteral("color: %1; font-size: 11px; font-weight: 600; letter-spacing: 0.5px;")
                                    .arg(theme::TEXT_MUTED),
                                this));
    // Filled in the order of DAMAGE_TYPES and not in that of the record, so two mobs list their
    // types in the same sequence. Keys that DAMAGE_TYPES does not name are not shown.
    std::vector<std::pair<std::string_view, double>> kept;
    for (const std::string_view type : DAMAGE_TYPES)
        if (const double value = number_or_zero(spread, type); value > 0) kept.emplace_back(type, value);
    if (kept.empty()) {
        column->addWidget(muted_italic(QStringLiteral("No damage data"), this));
        return;
    }
    // kept is not empty here and holds values above 0, so largest ends up above 0 and the division
    // below is defined.
    double largest = 0;
    for (const auto& entry : kept) largest = std::max(largest, entry.second);
    for (const auto& [type, value] : kept) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        const QString color = damage_color(type);
        const QString name = QString::fromUtf8(type.data(), static_cast<int>(type.size()));
        auto* caption = plain(name, QStringLiteral("color: %1; font-size: 11px; font-weight: 500;").arg(color), this);
        caption->setFixedWidth(70);
        line->addWidget(caption);
        // The bars are relative to the largest type, not to 100. Values of 60 and 30 give bars of
        // 100 and 50. A value of 0.3 beside 60 comes to 0.5, is cut to 0 and raised to 1 so that a
        // sliver stays visible. The figure at the end of the line is the record's own value.
        const int percent = std::max(1, static_cast<int>(value / largest * 100.0));
        line->addWidget(new DamageBar(percent, color, this), 1);
        auto* shown = plain(QString::number(value, 'f', 1) + QStringLiteral("%"),
                            QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED), this);
        shown->setFixedWidth(45);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(shown);
        column->addLayout(line);
    }
}

DefenseBreakdownWidget::DefenseBreakdownWidget(const Json& defense, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A missing or empty record reads "No defense data", while a record in which no known type is
    // above 0 reads "No defense" further down. The first means nothing was recorded, the second
    // that nothing is protected against.
    if (!defense.is_object() || defense.empty()) {
        column->addWidget(muted_italic(QStringLiteral("No defense data"), this));
        return;
    }
    std::vector<std::pair<std::string_view, double>> kept;
    double total = 0;
    for (const std::string_view type : DAMAGE_TYPES)
        if (const double value = number_or_zero(defense, type); value > 0) {
            kept.emplace_back(type, value);
            total += value;
        }
    if (kept.empty()) {
        column->addWidget(muted_italic(QStringLiteral("No defense"), this));
        return;
    }
    // The total is summed before rounding, so it may differ from the sum of the rows shown: two
    // types of 1.04 each read 1.0, and the total of 2.08 reads 2.1.
    column->addWidget(new StatRow(QStringLiteral("Total"), QString::number(total, 'f', 1), {}, this));
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::BORDER));
    column->addWidget(line);
    for (const auto& [type, value] : kept) {
        StatRowOptions options;
        options.label_color = damage_color(type);
        column->addWidget(new StatRow(QString::fromUtf8(type.data(), static_cast<int>(type.size())),
                                      QString::number(value, 'f', 1), options, this));
    }
}

// ---- description ----

namespace {
// A document that loads no resource of its own: the stock one reads any local file that an image
// or style sheet of the text names, whatever its browser answers.
class ClosedDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    // An invalid variant means that the resource was not found. The stock version would first pass
    // the request on to the browser that owns the document; this one does not.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};
}  // namespace

// The closed document replaces the stock one before any text is set. With link opening switched
// off, a click just emits anchorClicked and the view decides what happens. The scroll bars are off
// because fit_height makes the widget as tall as its text.
DescriptionBrowser::DescriptionBrowser(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new ClosedDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QVariant DescriptionBrowser::loadResource(int, const QUrl&) {
    // The text is the service's: neither its images nor its style sheets are read from anywhere.
    ++resource_requests_;
    return {};
}

// An ignored wheel event goes to the parent, so the page keeps scrolling while the pointer is over
// the description.
void DescriptionBrowser::wheelEvent(QWheelEvent* event) { event->ignore(); }

// Lays the text out at the viewport's width, but at no less than 200, and fixes the widget's
// height to the result. A document 143.2 high gives 144 + 20 = 164. Of the extra 20, the view's
// style sheet uses 18 for padding and border. Call it after the text is set, since it measures the
// document.
void DescriptionBrowser::fit_height() {
    const int width = std::max(200, viewport()->width());
    // Stores the real width and not the raised one, because resizeEvent compares it with the
    // viewport. It is stored before the height changes, so the resize caused by setFixedHeight
    // finds an equal width and does not start another fit.
    fitted_width_ = viewport()->width();
    document()->setTextWidth(width);
    setFixedHeight(static_cast<int>(std::ceil(document()->size().height())) + 20);
}

void DescriptionBrowser::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // A new height alone changes nothing; a new width rewraps the text.
    if (fitted_width_ >= 0 && viewport()->width() != fitted_width_) fit_height();
}

bool description_has_text(const std::string& html) {
    // Any character but a blank outside the tags; a tag runs from "<" to the next ">", and a "<"
    // with no ">" after it is text, as is all that follows it.
    const QString text = QString::fromStdString(html);
    // For "<p> </p>" the scan jumps from 0 to 2, passes the blank at 3, jumps from 4 to 7 and
    // returns false. An entity such as "&nbsp;" counts as text, because its first character is no
    // blank.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close >= 0) {
                // The loop's own increment then steps past the ">".
                i = close;
                continue;
            }
            for (; i < text.size(); ++i)
                if (!text[i].isSpace()) return true;
            return false;
        }
        if (!text[i].isSpace()) return true;
    }
    return false;
}

QString waypoint_links_html(const QString& html) {
    // The spans are found in one pass over the text (the delimiters are all ASCII, so the UTF-8
    // offsets fall between characters); the links keep this view's own colours and the waypoint
    // as written.
    const std::string text = html.toStdString();
    // The view points into text, so text has to stay alive and unchanged until the last piece is
    // copied.
    const std::string_view view = text;
    auto utf8 = [](std::string_view piece) {
        return QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
    };
    QString out;
    std::size_t copied = 0;
    for (const wiki::WaypointSpan& span : wiki::find_waypoint_spans(view)) {
        // copied is the end of the part already written. With one span from 10 to 30 in 50 bytes,
        // this takes bytes 0 to 9, the link stands for the span, and the tail after the loop takes
        // 30 to 49. The spans must come in rising order without overlap, or the length computed
        // here would wrap around.
        out += utf8(view.substr(copied, span.begin - copied));
        copied = span.end;
        const QString waypoint = utf8(span.waypoint);
        QString label;
        // The label is the span's label attribute if it has one, else its content, else the
        // waypoint itself, so a link is not left without text for want of a label.
        if (const auto named = wiki::waypoint_label_attribute(span.attributes, false))
            label = QString::fromStdString(*named);
        else if (!span.content.empty()) label = utf8(span.content);
        else label = waypoint;
        // The three values are filled in by one arg call, so a "%2" inside a waypoint or label is
        // not mistaken for a placeholder as it would be in chained calls. The "waypoint:" prefix
        // is what on_description_link looks for.
        out += QStringLiteral(
                   "<a href=\"waypoint:%1\" title=\"Click to copy waypoint: /wp %1\" style=\"color: %2;"
                   " background-color: rgba(74, 158, 255, 0.12); border: 1px solid %2; border-radius: 3px;"
                   " padding: 0 4px; font-family: Consolas, monospace; text-decoration: none;\">\u29c9 %3</a>")
                   .arg(waypoint, theme::ACCENT, label);
    }
    out += utf8(view.substr(copied));
    return out;
}

QLabel* section_title_label(const QString& text, QWidget* parent) {
    return plain(
        text.toUpper(),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600; letter-spacing: 0.5px; margin-bottom: 8px;")
            .arg(theme::TEXT_MUTED),
        parent);
}

QLabel* no_data_label(const QString& text, QWidget* parent) {
    auto* label = plain(text,
                        QStringLiteral("color: %1; font-size: 14px; background: %2; border-radius: 6px; padding: 16px;")
                            .arg(theme::TEXT_MUTED, theme::PRIMARY),
                        parent);
    label->setObjectName(QStringLiteral("noDataLabel"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Sorting is on and the toolbar is off for every table made here; the options decide on search,
// the visible rows and the first sort order. Columns and data are taken by value and moved on, so
// a caller that is done with them can move them in.
FancyTable* make_section_table(std::vector<ColumnDef> columns, std::vector<Json> data, SectionTableOptions options,
                               QWidget* parent) {
    FancyTableOptions table_options;
    table_options.sortable = true;
    table_options.searchable = options.searchable;
    table_options.show_toolbar = false;
    table_options.max_visible_rows = options.max_visible_rows;
    table_options.compact_threshold = 99;
    table_options.default_sort = options.default_sort;
    auto* table = new FancyTable(std::move(columns), std::move(table_options), parent);
    table->set_data(std::move(data));
    return table;
}

// ---- WikiDetailView ----

WikiDetailView::WikiDetailView(Json item, std::string quillane_base_url, DataClient* data_client, QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      quillane_base_url_(std::move(quillane_base_url)),
      data_client_(data_client) {
    // The column starts with the infobox and the description, and add_article_section appends
    // below them. Both rows of the infobox start empty and are filled by the add_ methods of the
    // subclass or caller.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);

    auto* infobox = new QFrame(this);
    infobox->setObjectName(QStringLiteral("infobox"));
    infobox->setStyleSheet(QStringLiteral("#infobox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(theme::SECONDARY, theme::BORDER));
    auto* box = new QVBoxLayout(infobox);
    box->setContentsMargins(16, 16, 16, 16);
    box->setSpacing(12);
    header_row_ = new QHBoxLayout;
    header_row_->setSpacing(16);
    box->addLayout(header_row_);
    card_row_ = new QHBoxLayout;
    card_row_->setSpacing(8);
    card_row_->setAlignment(Qt::AlignLeft);
    box->addLayout(card_row_);
    column_->addWidget(infobox);

    description_ = new DescriptionBrowser(this);
    description_->setObjectName(QStringLiteral("wikiDescription"));
    description_->setStyleSheet(QStringLiteral("#wikiDescription { background: %1; color: %2; font-size: 13px;"
                                               " border: 1px solid %3; border-radius: 8px; padding: 8px 12px; }")
                                    .arg(theme::SECONDARY, theme::TEXT, theme::BORDER));
    // Qt applies the default style sheet while it imports HTML, so it has to be set before
    // set_description_html and on the document that the browser's constructor installed.
    description_->document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; }").arg(theme::ACCENT));
    description_->hide();
    connect(description_, &QTextBrowser::anchorClicked, this, &WikiDetailView::on_description_link);
    column_->addWidget(description_);
}

// Goes in at index 0, so the picture stands leftmost even if the title was added first. Without
// this call on_image_loaded has nowhere to show a picture and drops it.
void WikiDetailView::add_image_placeholder(const QString& text) {
    image_label_ = new ImagePlaceholder(text, IMAGE_SIZE, this);
    header_row_->insertWidget(0, image_label_, 0, Qt::AlignTop);
}

// The background part captures the address alone and does not touch the view. It returns a QImage
// because a QPixmap belongs to the GUI thread; show_image does the conversion there. A failed or
// empty download becomes a null image, which on_image_loaded ignores.
void WikiDetailView::load_image_async(const std::string& address) {
    run_gui_job<QImage>(
        WorkKind::Pictures, "img-load", this,
        [address] {
            // A plain GET: no credentials, one attempt, TLS verified by the transport; decoded
            // here, off the GUI thread.
            HttpTransport transport(TransportOptions{.max_retries = 0});
            const std::optional<std::string> bytes =
                download_picture(transport, address, std::chrono::milliseconds(IMAGE_TIMEOUT_MS));
            if (!bytes || bytes->empty()) return QImage();
            return decode_outside_picture(QByteArray::fromStdString(*bytes));
        },
        [this](QImage image) { on_image_loaded(image); });
}

// Without an Id or a base address no request is made and the placeholder stays. Trailing slashes
// are cut from the base so that the path does not begin with a double one.
void WikiDetailView::load_entity_image(const std::string& kind) {
    const Json id = deep_get(item_, {"Id"});
    if (id.is_null() || quillane_base_url_.empty()) return;
    // A string is taken as it is because dump() would put quotes around it; a number such as 12 is
    // dumped to "12".
    const std::string text = id.is_string() ? id.get<std::string>() : id.dump();
    if (text.empty()) return;
    std::string base = quillane_base_url_;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Percent-encoding keeps the Id within one path segment: "a/b" is sent as "a%2Fb".
    load_image_async(base + "/api/img/" + kind + "/" +
                     QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(text))).toStdString());
}

void WikiDetailView::on_image_loaded(const QImage& image) {
    if (image_label_ == nullptr || image.isNull()) return;
    image_label_->show_image(image);
    ++images_shown_;
}

QLabel* WikiDetailView::make_badge(const QString& text) {
    auto* badge = plain(text.toUpper(),
                        QStringLiteral("color: white; font-size: 10px; font-weight: 600; background: %1;"
                                       " border-radius: 4px; padding: 2px 8px;")
                            .arg(theme::ACCENT),
                        this);
    badge->setObjectName(QStringLiteral("wikiBadge"));
    return badge;
}

QLabel* WikiDetailView::make_subtitle_text(const QString& text) {
    return plain(text, QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(theme::TEXT_MUTED),
                 this);
}

// Stacks the name over one line of subtitle widgets. Badges and subtitle texts start as children
// of the view and move into this block when their row joins its layout.
void WikiDetailView::add_infobox_title(const QString& name, const std::vector<QWidget*>& subtitle_widgets) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("wikiTitleBlock"));
    block->setStyleSheet(QStringLiteral("#wikiTitleBlock { background: transparent; }"));
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 4, 0, 0);
    lines->setSpacing(6);
    auto* title = plain(
        name, QStringLiteral("color: %1; font-size: 18px; font-weight: 600; background: transparent;").arg(theme::TEXT),
        block);
    title->setObjectName(QStringLiteral("wikiEntityName"));
    title->setWordWrap(true);
    lines->addWidget(title);
    if (!subtitle_widgets.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (QWidget* widget : subtitle_widgets) row->addWidget(widget, 0, Qt::AlignVCenter);
        row->addStretch(1);
        lines->addLayout(row);
    }
    header_row_->addWidget(block, 0, Qt::AlignTop);
    // This stretch pushes tier-1 sections added later to the right, and set_edit_url searches for
    // it to place its button. The title should therefore be added before either of them.
    header_row_->addStretch(1);
}

// Tier-1 sections join the picture and title in the header row with a minimum width. The others
// share the card row evenly, each up to its maximum width.
void WikiDetailView::add_section(InfoboxSection* section) {
    section->setParent(this);
    if (section->tier1()) {
        section->setMinimumWidth(TIER1_WIDTH);
        section->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        header_row_->addWidget(section, 0, Qt::AlignTop);
    } else {
        section->setMaximumWidth(SECTION_MAX_WIDTH);
        card_row_->addWidget(section, 1, Qt::AlignTop);
    }
}

// Makes a link when there is a value, a type and a yes from the link check. The displayed value
// doubles as the entity's name in the reference, so it has to be the exact name and not a
// shortened form.
StatRow* WikiDetailView::linked_stat_row(const QString& label, const QString& value, const std::string& type,
                                         StatRowOptions options) {
    if (!value.isEmpty() && !type.empty() && link_check()(type)) {
        options.entity = entity_ref(value.toStdString(), type);
        auto* row = new StatRow(label, value, std::move(options), this);
        connect(row, &StatRow::entity_clicked, this, &WikiDetailView::entity_navigate);
        return row;
    }
    // An entity that the caller left in the options would make the row look like a link although
    // nothing here connects it to entity_navigate, so it is removed.
    options.entity.reset();
    return new StatRow(label, value, std::move(options), this);
}

// A description made up of tags and blanks hides the box. Otherwise waypoints are turned into
// links before the text is wrapped in the coloured div, and fit_height comes last because it
// measures the finished document.
void WikiDetailView::set_description_html(const std::string& html) {
    if (!description_has_text(html)) {
        description_->hide();
        return;
    }
    const QString body = waypoint_links_html(QString::fromStdString(html).trimmed());
    description_->setHtml(QStringLiteral("<div style=\"color: %1; font-size: 13px;\">%2</div>").arg(theme::TEXT, body));
    description_->show();
    description_->fit_height();
}

void WikiDetailView::on_description_link(const QUrl& link) {
    // toString() turns an escaped blank back into a blank, so the copied waypoint reads as it was
    // written. The prefix "waypoint:" is 9 characters long, which is what mid(9) cuts off before
    // "/wp " is put in front.
    const QString target = link.toString();
    if (target.startsWith(QStringLiteral("waypoint:"))) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QStringLiteral("/wp ") + target.mid(9));
        QToolTip::showText(QCursor::pos(), QStringLiteral("Copied!"), description_, QRect(), DESCRIPTION_COPIED_MS);
        return;
    }
    // Only web addresses leave the program; a file, share or custom scheme from the service's
    // text is never opened.
    const QString scheme = link.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) open_in_browser(link);
}

// The button is made on the first call. Later calls just replace edit_url_, which the click
// handler reads at the moment of the click.
void WikiDetailView::set_edit_url(const std::string& url) {
    edit_url_ = url;
    if (edit_button_ == nullptr) {
        edit_button_ = new QPushButton(this);
        edit_button_->setObjectName(QStringLiteral("wikiEditButton"));
        edit_button_->setFixedSize(32, 32);
        edit_button_->setIcon(QIcon(edit_icon()));
        edit_button_->setIconSize(QSize(20, 20));
        edit_button_->setToolTip(QStringLiteral("Edit on website"));
        edit_button_->setCursor(Qt::PointingHandCursor);
        edit_button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2;"
                                                   " border-radius: 4px; padding: 4px; }"
                                                   "QPushButton:hover { background: %3; }")
                                        .arg(theme::SECONDARY, theme::BORDER, theme::HOVER));
        connect(edit_button_, &QPushButton::clicked, this,
                [this] { open_in_browser(QUrl(QString::fromStdString(edit_url_))); });
        // Looks for the first stretch in the header row. With picture, title, stretch and a tier-1
        // section at 0 to 3, gap is 2 and the button goes in at 3, to the left of the section.
        // Without a stretch it is appended at the end.
        int gap = -1;
        for (int index = 0; index < header_row_->count(); ++index)
            if (header_row_->itemAt(index)->spacerItem() != nullptr) {
                gap = index;
                break;
            }
        if (gap < 0) header_row_->addWidget(edit_button_, 0, Qt::AlignTop);
        else header_row_->insertWidget(gap + 1, edit_button_, 0, Qt::AlignTop);
    }
}

// The view takes ownership and appends the widget to the page. Any widget may be added, but just
// those that are a DataSection are recorded in article_sections_.
void WikiDetailView::add_article_section(QWidget* widget) {
    widget->setParent(this);
    column_->addWidget(widget);
    if (auto* section = qobject_cast<DataSection*>(widget)) article_sections_.push_back(section);
}

// The key and the type are captured by copy because the connection outlives this call. A row whose
// name is missing, empty or no string does nothing when activated. Since the view is the receiver,
// the connection ends with it.
void WikiDetailView::navigate_on_activation(FancyTable* table, const std::string& name_key, const std::string& type) {
    connect(table, &FancyTable::row_activated, this, [this, name_key, type](const Json& record, int) {
        const Json name = deep_get(record, {name_key});
        if (name.is_string() && !name.get<std::string>().empty())
            emit entity_navigate(entity_ref(name.get<std::string>(), type));
    });
}

// ---- market prices ----

void WikiDetailView::setup_market_prices_section() {
    // Without a client the page gets no price section at all, so the client has to be set before
    // this call.
    if (quillane_client_ == nullptr) return;
    mps_section_ = new DataSection(QStringLiteral("Market Prices"));
    mps_section_->set_loading();
    // The section is in place before anything is fetched, because an Id that cannot be asked for
    // brings on_market_prices_loaded back within this same call. mps_tierable_ is likewise settled
    // first, as both the request and the content depend on it.
    add_article_section(mps_section_);
    const Json type = deep_get(item_, {"Type"});
    mps_tierable_ = type.is_string() && wiki::is_tierable_kind(type.get<std::string>());
    mps_selected_tier_ = 0;
    if (!wiki::as_strict_number(deep_get(item_, {"Id"}))) {
        on_market_prices_loaded(Json());
        return;
    }
    fetch_market_prices(mps_selected_tier_);
}

// Asks for the prices of one tier, or with no tier for items that have none. An Id that is missing
// or held as a real number goes straight to the empty state, so "Loading..." does not stay behind.
void WikiDetailView::fetch_market_prices(int tier) {
    const auto id = wiki::as_strict_number(deep_get(item_, {"Id"}));
    if (!id || id->real) {
        on_market_prices_loaded(Json());
        return;
    }
    // The job gets copies of the client pointer, the Id and the tier, so its background part does
    // not read the view. The client itself has to outlive the job.
    QuillaneClient* client = quillane_client_;
    const std::int64_t item_id = id->whole;
    const std::optional<std::int64_t> asked = mps_tierable_ ? std::optional<std::int64_t>(tier) : std::nullopt;
    run_gui_job<Json>(
        WorkKind::Service, "wiki-detail-mps", this,
        [client, item_id, asked] {
            const std::optional<Json> reply = client->get_item_market_prices(item_id, asked);
            // The service answers with a list, of which the first entry is shown. No reply,
            // another kind of value and an empty list all become null, which the content builder
            // receives as "no snapshot".
            if (!reply || !reply->is_array() || reply->empty()) return Json();
            return reply->front();
        },
        [this, tier](Json snapshot) {
            // A reply for a tier the user has left would show under the wrong button.
            if (mps_tierable_ && tier != mps_selected_tier_) return;
            // If tier 2 and then tier 3 are chosen, the reply for 2 arrives while
            // mps_selected_tier_ is 3 and ends above; the reply for 3 gets here.
            on_market_prices_loaded(snapshot);
        },
        detail_view_workers());
}

void WikiDetailView::on_market_prices_loaded(const Json& snapshot) {
    if (mps_section_ == nullptr) return;
    mps_section_->set_content(build_mps_section_content(snapshot));
}

// The tier selector is rebuilt along with the prices for each snapshot and is given
// mps_selected_tier_, so the chosen tier survives the exchange. The returned widget has no parent
// until set_content takes it.
QWidget* WikiDetailView::build_mps_section_content(const Json& snapshot) {
    QWidget* prices = build_market_prices_content(snapshot);
    if (!mps_tierable_) return prices;
    auto* column = new QWidget;
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(build_market_tier_selector(mps_selected_tier_, [this](int tier) { on_mps_tier_changed(tier); }));
    layout->addWidget(prices);
    return column;
}

// The tier is stored before the request goes out, because replies are compared with it. Without a
// numeric Id there is nothing to ask for and the content stays as it is.
void WikiDetailView::on_mps_tier_changed(int tier) {
    mps_selected_tier_ = tier;
    if (quillane_client_ == nullptr || !wiki::as_strict_number(deep_get(item_, {"Id"}))) return;
    if (mps_section_ != nullptr) mps_section_->set_loading();
    fetch_market_prices(tier);
}

// ---- acquisition and usage ----

void WikiDetailView::add_acquisition_and_usage(const std::string& thread_name, const std::string& exchange_kind,
                                               bool usage_expanded, bool usage_first) {
    // Kept for on_panel_loaded, which runs after this call has returned and needs it for the
    // exchange link.
    exchange_kind_ = exchange_kind;
    acquisition_section_ = new DataSection(QStringLiteral("Acquisition"));
    acquisition_section_->set_loading();
    usage_section_ = new DataSection(QStringLiteral("Usage"), {}, usage_expanded);
    usage_section_->set_loading();
    // usage_first changes the order on the page alone; the requests below run in the same order
    // either way.
    add_article_section(usage_first ? usage_section_ : acquisition_section_);
    add_article_section(usage_first ? acquisition_section_ : usage_section_);
    const std::string name = wiki::get_item_name(item_);
    if (data_client_ == nullptr || name.empty()) return;

    // Two replies from one job, each handed to the GUI thread while the view exists.
    DataClient* client = data_client_;
    // The job merely carries this pointer along. It is tested and used on the GUI thread, the
    // thread on which the view is destroyed, so the view cannot vanish between the test and the
    // call.
    QPointer<WikiDetailView> guard(this);
    work_queue(WorkKind::Service)
        ->post(thread_name, [client, guard, name, running = job_count_token(detail_view_workers())](std::stop_token) {
            // Posts to the application object and not to the view, which may be gone by now.
            // Without an application object the reply is dropped, and a null reply turns into an
            // empty object for the panel.
            const auto deliver = [&guard](bool acquisition, JsonPtr reply) {
                QCoreApplication* app = QCoreApplication::instance();
                if (app == nullptr) return;
                QMetaObject::invokeMethod(
                    app,
                    [guard, acquisition, reply = std::move(reply)] {
                        if (guard) guard->on_panel_loaded(acquisition, reply ? *reply : Json::object());
                    },
                    Qt::QueuedConnection);
            };
            try {
                // Each reply is handed over as soon as it is there, so an acquisition panel
                // already delivered is kept when the usage request then fails. An exception ends
                // the job and is logged.
                deliver(true, client->get_acquisition(name));
                deliver(false, client->get_usage(name));
            } catch (const std::exception& error) {
                get_logger("Wiki").warning("Acquisition and usage of {} failed: {}", name, error.what());
            }
        });
}

void WikiDetailView::on_panel_loaded(bool acquisition, const Json& reply) {
    DataSection* section = acquisition ? acquisition_section_ : usage_section_;
    if (section == nullptr) return;
    const std::optional<std::string> link = wiki::exchange_url(item_, quillane_base_url_, exchange_kind_);
    // Clicks inside the panel come back through this function as the view's own entity_navigate
    // signal. Just one branch below runs, so each of them may move it.
    EntityNavigate navigate = [this](const Json& ref) { emit entity_navigate(ref); };
    section->set_content(acquisition ? build_acquisition_content(reply, link, std::move(navigate))
                                     : build_usage_content(reply, link, std::move(navigate)));
}

}  // namespace quillane
