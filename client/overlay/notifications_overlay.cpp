/*
 * Builds the notification panel and its rows. A refresh throws the old rows away, reads the newest
 * entries from the notification manager and lays out one collapsed row per entry; this happens on
 * every show and after "Mark all read". A row paints its collapsed text from strings shortened
 * once at construction and creates child widgets only when first expanded. The first press on an
 * unread row changes the row itself, then sends its id through clicked to the panel, which tells
 * the manager and announces read_state_changed.
 */
#include "overlay/notifications_overlay.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "core/config.h"
#include "gui_base/icons.h"
#include "notifications/notification_manager.h"
#include "overlay/notification_display.h"
#include "overlay/tool_frame.h"

namespace quillane {

namespace {

// Pixel budgets for the shortened texts: 380 - 140 = 240 for the title, which shares its line with
// the dot, source and age, and 380 - 40 = 340 for the body, which has a line to itself.
constexpr int TITLE_ELIDE = NOTIFICATIONS_OVERLAY_WIDTH - 140;
constexpr int BODY_ELIDE = NOTIFICATIONS_OVERLAY_WIDTH - 40;

QString row_text(const std::string& text) { return QString::fromStdString(text); }

// The length is passed along because a string_view need not end in a null character.
QString row_view(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Titles and bodies come from outside: plain text, never markup.
QLabel* label(const QString& text, const char* style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// Eliding and painting both take their font from here; with different fonts, a text cut to a pixel
// width would no longer match the width it is painted at.
QFont row_font(bool bold) {
    QFont font;
    font.setPixelSize(12);
    font.setBold(bold);
    return font;
}

QString elided(const QString& text, int pixels, bool bold) {
    return QFontMetrics(row_font(bold)).elidedText(text, Qt::ElideRight, pixels);
}

// The collapsed row's lines as its layout had them: the contents inside the margins 8, 4, 8, 4,
// split into the header line and the body line with 2 pixels between them.
constexpr int ROW_MARGIN_X = 8;
constexpr int ROW_MARGIN_Y = 4;
constexpr int ROW_SPACING = 2;
constexpr int HEADER_SPACING = 6;
constexpr int DOT_SIZE = 6;
constexpr int SOURCE_WIDTH = 38;

}  // namespace

// Works out all the collapsed row's texts once, so a repaint neither converts nor elides. The age
// is therefore fixed at now and does not advance until the list is rebuilt. marked_read_ starts
// from the notification's flag and then changes on its own; the copy in notification_ keeps the
// flag it came with.
OverlayNotificationRow::OverlayNotificationRow(const Notification& notification, const std::string& base_url,
                                               std::chrono::system_clock::time_point now, QWidget* parent)
    : QWidget(parent), notification_(notification), base_url_(base_url), marked_read_(notification.read) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(NOTIFICATION_ROW_HEIGHT);
    const SourceStyle style = overlay_source_style(notification.source);
    source_ = row_view(style.label);
    source_colour_ = row_view(style.colour);
    title_ = elided(row_text(notification.title), TITLE_ELIDE, true);
    body_ = elided(row_text(notification.body), BODY_ELIDE, false);
    age_ = row_text(time_ago(notification.timestamp, now));
}

// Runs once per row, from the first set_expanded(true): details_ is non-null afterwards, which
// keeps it from running again. It leaves the details hidden for set_expanded to show.
void OverlayNotificationRow::build_details() {
    // The painted header line stays above the area: a spacer keeps its height.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(ROW_MARGIN_X, ROW_MARGIN_Y, ROW_MARGIN_X, ROW_MARGIN_Y);
    layout_->setSpacing(ROW_SPACING);
    // The same bold line height that paintEvent uses for the expanded header; if the two differed,
    // the details would overlap the painted line or leave a gap.
    layout_->addSpacing(QFontMetrics(row_font(true)).height());
    details_ = new QWidget(this);
    auto* details = new QVBoxLayout(details_);
    details->setContentsMargins(20, 2, 8, 4);
    details->setSpacing(4);
    auto* full_title =
        label(row_text(notification_.title), "color: #e0e0e0; font-size: 12px; font-weight: bold;", details_);
    full_title->setTextFormat(Qt::PlainText);
    full_title->setWordWrap(true);
    details->addWidget(full_title);
    if (!notification_.body.empty()) {
        auto* full_body = label(row_text(notification_.body), "color: #999999; font-size: 12px;", details_);
        full_body->setTextFormat(Qt::PlainText);
        full_body->setWordWrap(true);
        details->addWidget(full_body);
    }
    if (auto action = overlay_action(notification_, base_url_)) {
        action_button_ = new QPushButton(row_text(action->label), details_);
        action_button_->setFixedWidth(110);
        action_button_->setCursor(Qt::PointingHandCursor);
        action_button_->setStyleSheet(
            "QPushButton { color: #00ccff; border: 1px solid #00ccff; border-radius: 3px; padding: 2px 8px;"
            " font-size: 12px; background: transparent; } QPushButton:hover { background: rgba(0, 204, 255, 30); }");
        // The lambda keeps its own copy of the address, because action ends with this block while
        // the button lives on.
        connect(action_button_, &QPushButton::clicked, this,
                [address = action->data] { QDesktopServices::openUrl(QUrl(row_text(address))); });
        details->addWidget(action_button_);
    }
    details_->hide();
    layout_->addWidget(details_);
}

// Switches between the fixed 48-pixel row and a height given by the layout. A collapse only hides
// the details, so later expansions reuse them.
void OverlayNotificationRow::set_expanded(bool expanded) {
    expanded_ = expanded;
    if (expanded && details_ == nullptr) build_details();
    if (details_ != nullptr) details_->setVisible(expanded);
    if (expanded) {
        // setFixedHeight set both the minimum and the maximum to 48, so both must be lifted before
        // the row can grow.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setFixedHeight(NOTIFICATION_ROW_HEIGHT);
    }
    update();
}

// An unread row is marked read and then toggled; a read one is only toggled, so clicked goes out
// at most once per row object. The flag is set before the signal, so slots already see the row as
// read.
void OverlayNotificationRow::mousePressEvent(QMouseEvent* event) {
    if (!marked_read_) {
        marked_read_ = true;
        update();
        emit clicked(row_text(notification_.id));
    }
    set_expanded(!expanded_);
    // The press goes on to the overlay, which may start a drag.
    event->ignore();
}

void OverlayNotificationRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor background = hovered_       ? QColor(50, 50, 70, 180)
                        : marked_read_ ? QColor(30, 30, 45, 160)
                                       : QColor(40, 40, 60, 180);
    painter.fillRect(rect(), background);
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(80, 80, 100, 80));

    // Collapsed, the header and the body line share the height; expanded, the header keeps the
    // height of one line and the area below is the layout's.
    const QRect inner = rect().adjusted(ROW_MARGIN_X, ROW_MARGIN_Y, -ROW_MARGIN_X, -ROW_MARGIN_Y);
    const QFont bold = row_font(true);
    const QFont plain = row_font(false);
    // Collapsed, 48 - 4 - 4 = 40 pixels lie inside the margins; less 2 of spacing and halved, each
    // line gets 19.
    const int line = expanded_ ? QFontMetrics(bold).height() : (inner.height() - ROW_SPACING) / 2;
    QRect header(inner.left(), inner.top(), inner.width(), line);

    const int age_width = QFontMetrics(plain).boundingRect(age_).width();
    int x = header.left();
    if (!marked_read_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x00, 0xcc, 0xff));
        painter.drawEllipse(QRect(x, header.top() + (header.height() - DOT_SIZE) / 2, DOT_SIZE, DOT_SIZE));
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // x moves on even when no dot is drawn, so read and unread rows line up: the source starts at
    // 8 + 6 + 6 = 20 and the title at 20 + 38 + 6 = 64.
    x += DOT_SIZE + HEADER_SPACING;
    painter.setFont(bold);
    painter.setPen(QColor(source_colour_));
    painter.drawText(QRect(x, header.top(), SOURCE_WIDTH, header.height()), Qt::AlignLeft | Qt::AlignVCenter, source_);
    x += SOURCE_WIDTH + HEADER_SPACING;
    // QRect::right() is the last column inside, so the + 1 makes the age end flush with the inner
    // margin. The title gets what is left between the source and the age.
    const QRect age(header.right() + 1 - age_width, header.top(), age_width, header.height());
    if (!expanded_) {
        painter.setPen(QColor(0xe0, 0xe0, 0xe0));
        painter.drawText(QRect(x, header.top(), age.left() - HEADER_SPACING - x, header.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, title_);
    }
    painter.setFont(plain);
    painter.setPen(QColor(0x99, 0x99, 0x99));
    painter.drawText(age, Qt::AlignLeft | Qt::AlignVCenter, age_);
    // The body is painted only while collapsed, like the title above; expanded, the labels in the
    // details show both in full. The collapsed header covers y 4 to 22, so the body starts at 22 +
    // 1 + 2 = 25 and ends at 43, the last pixel row inside the margin.
    if (!expanded_) {
        const QRect body(inner.left(), header.bottom() + 1 + ROW_SPACING, inner.width(), line);
        painter.drawText(body, Qt::AlignLeft | Qt::AlignVCenter, body_);
    }
}

void OverlayNotificationRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void OverlayNotificationRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// Sets up the frame, the title bar buttons and an empty scrolling list; rows appear only with
// refresh. A null notif_manager is accepted: the list then stays empty and the slots skip the
// manager.
NotificationsOverlay::NotificationsOverlay(SharedConfig& config, const std::string&, NotificationManager* notif_manager,
                                           OverlayManager* manager)
    : OverlayWidget(config, "notifications_overlay_position", manager), notif_manager_(notif_manager) {
    setFixedSize(NOTIFICATIONS_OVERLAY_WIDTH, NOTIFICATIONS_OVERLAY_HEIGHT);
    ToolFrameLook look;
    look.card_name = "notificationsCard";
    look.card_ground = "transparent";
    look.title_name = "notificationsTitleBar";
    look.title_ground = "rgba(30, 30, 45, 200)";
    look.title_height = 32;
    look.title_margins = QMargins(10, 0, 6, 0);
    look.title_spacing = 6;
    look.title_colour = "#e0e0e0";
    look.button_hover = "transparent";
    frame_ = new ToolFrame(*this, look);
    // The list keeps its fixed size: a title click only moves it.
    frame_->on_title_click([] {});
    frame_->add_title(QPixmap(), QStringLiteral("Notifications"));
    mark_all_ = new QPushButton("Mark all read", frame_->title_bar());
    mark_all_->setCursor(Qt::PointingHandCursor);
    mark_all_->setStyleSheet(
        "QPushButton { color: #00ccff; font-size: 12px; background: transparent; border: none;"
        " padding: 2px 4px; min-height: 0px; } QPushButton:hover { color: #4a9eff; }");
    connect(mark_all_, &QPushButton::clicked, this, &NotificationsOverlay::on_mark_all);
    frame_->add_widget(mark_all_);
    QPushButton* close = frame_->add_close(svg_icon(icons::CLOSE_X, "#999999", ToolFrame::ICON_SIDE), QString());
    connect(close, &QPushButton::clicked, this, [this] { set_wants_visible(false); });
    auto* layout = new QVBoxLayout(frame_->body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* scroll = new QScrollArea(frame_->body());
    scroll->setFrameShape(QFrame::NoFrame);
    // The list widget follows the viewport's width, so the rows fill it and only the height
    // scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        "QScrollArea { background: rgba(20, 20, 30, 180); }"
        " QScrollBar:vertical { width: 8px; background: transparent; }"
        " QScrollBar::handle:vertical { background: rgba(100, 100, 120, 160); border-radius: 4px; min-height: 24px; }"
        " QScrollBar::handle:vertical:hover { background: rgba(120, 120, 140, 200); }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }");
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* list = new QWidget();
    list->setStyleSheet("background: transparent;");
    list_layout_ = new QVBoxLayout(list);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    // The stretch takes up the free height, so a few rows stay together at the top. refresh relies
    // on it being the last item.
    list_layout_->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
}

void NotificationsOverlay::refresh() {
    for (OverlayNotificationRow* row : rows_) {
        list_layout_->removeWidget(row);
        // deleteLater frees the row only once control is back in the event loop. Until then it is
        // still a child of the list, and without hide() it would stay visible outside the layout.
        row->hide();
        row->deleteLater();
    }
    // Cleared before the null check, so that rows() never hands out rows already marked for
    // deletion.
    rows_.clear();
    if (notif_manager_ == nullptr) return;
    const std::string base_url = config_.get(&AppConfig::quillane_base_url);
    // One time for the whole pass, so that all the ages are measured from the same moment.
    const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
    for (const Notification& notification : notif_manager_->get_notifications(NOTIFICATIONS_OVERLAY_LIMIT)) {
        auto* row = new OverlayNotificationRow(notification, base_url, now);
        connect(row, &OverlayNotificationRow::clicked, this, &NotificationsOverlay::on_row_clicked);
        // Inserts just before the stretch: count() is 1 for the first row, giving index 0, then 2,
        // giving index 1, so the rows keep the manager's order. Joining the layout also gives the
        // row its parent.
        list_layout_->insertWidget(list_layout_->count() - 1, row);
        rows_.push_back(row);
    }
}

void NotificationsOverlay::showEvent(QShowEvent* event) {
    OverlayWidget::showEvent(event);
    refresh();
}

// No refresh here: the pressed row has already changed its own look, and a rebuild would replace
// it with a collapsed one in the middle of its expansion.
void NotificationsOverlay::on_row_clicked(const QString& id) {
    if (notif_manager_ != nullptr) notif_manager_->mark_read(id.toStdString());
    emit read_state_changed();
}

// The manager comes first because the rebuilt rows take their read flag from it; the signal comes
// last, when the list already shows the new state.
void NotificationsOverlay::on_mark_all() {
    if (notif_manager_ != nullptr) notif_manager_->mark_all_read();
    refresh();
    emit read_state_changed();
}

}  // namespace quillane
