/*
 * Builds the notification cards and keeps them stacked. show_toast makes room, creates a card,
 * appends it to active_ and restacks before showing it. The card's timer, close button and action
 * button end in on_dismiss, whose dismissed signal leads the manager to remove_toast and another
 * restack. The cards have no Qt parent, so the manager disposes of them, through deleteLater
 * because the request can come from inside the card's own signal.
 */
#include "overlay/toast_manager.h"

#include <algorithm>

#include <QEasingCurve>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/config.h"

namespace quillane {

namespace {

QString toast_text(const std::string& text) { return QString::fromStdString(text); }

QString toast_view(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Lays out the card but neither shows it nor starts its timer: both are left to show_toast, once
// the card has its place. The notification is copied, so the caller's object may go afterwards.
ToastWidget::ToastWidget(const Notification& notification, const std::string& base_url, double opacity)
    : QWidget(nullptr, Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool),
      notification_(notification),
      action_(toast_action(notification, base_url)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(opacity);
    setFixedWidth(TOAST_WIDTH);

    const SourceStyle style = overlay_source_style(notification.source);
    source_colour_ = toast_view(style.colour);
    const QString source_label = toast_view(style.label);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* container = new QWidget(this);
    container->setObjectName("toastContainer");
    container->setAttribute(Qt::WA_StyledBackground);
    container->setStyleSheet(QString("#toastContainer { background: rgba(20, 20, 30, 220); border-left: 3px solid %1;"
                                     " border-radius: 6px; padding: 0px; }")
                                 .arg(source_colour_));
    outer->addWidget(container);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(10, 8, 8, 8);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    auto* source = new QLabel(source_label, container);
    source->setObjectName("toastSource");
    source->setStyleSheet(QString("color: %1; font-size: 14px; font-weight: bold;").arg(source_colour_));
    QFont source_font = source->font();
    source_font.setPixelSize(14);
    source_font.setBold(true);
    // Measured with the 14 px bold font that the sheet also sets, plus 4 px of slack, so the label
    // takes little more than its text and the title gets the rest.
    source->setFixedWidth(QFontMetrics(source_font).horizontalAdvance(source_label) + 4);
    // The title and body come from other players, streamers and the service: shown as written.
    auto* title = new QLabel(toast_text(notification.title), container);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName("toastTitle");
    title->setWordWrap(true);
    title->setStyleSheet("color: #e0e0e0; font-size: 14px; font-weight: bold;");
    close_button_ = new QPushButton(QString::fromUtf8("\u00d7"), container);
    close_button_->setFixedSize(20, 20);
    close_button_->setCursor(Qt::PointingHandCursor);
    close_button_->setStyleSheet(
        "QPushButton { color: #999999; font-size: 16px; font-weight: bold; background: transparent; border: none; }"
        " QPushButton:hover { color: #e0e0e0; }");
    connect(close_button_, &QPushButton::clicked, this, &ToastWidget::on_dismiss);
    top->addWidget(source, 0, Qt::AlignTop);
    top->addWidget(title, 1);
    top->addWidget(close_button_, 0, Qt::AlignTop);
    layout->addLayout(top);

    if (!notification.body.empty()) {
        auto* body = new QLabel(toast_text(notification.body), container);
        body->setTextFormat(Qt::PlainText);
        body->setObjectName("toastBody");
        body->setWordWrap(true);
        body->setMaximumHeight(48);
        body->setStyleSheet("color: #999999; font-size: 13px;");
        layout->addWidget(body);
    }

    if (action_) {
        action_button_ = new QPushButton(toast_text(action_->label), container);
        action_button_->setCursor(Qt::PointingHandCursor);
        action_button_->setStyleSheet(
            "QPushButton { color: #00ccff; font-size: 13px; border: 1px solid #00ccff; border-radius: 3px;"
            " padding: 2px 10px; background: transparent; }"
            " QPushButton:hover { background: rgba(0, 204, 255, 30); }");
        connect(action_button_, &QPushButton::clicked, this, [this] {
            // The action goes out before the dismissal, while the card is still in the stack; the
            // dismissal only schedules the deletion, so the card outlives this click.
            emit action_clicked(toast_text(action_->type), toast_text(action_->data));
            on_dismiss();
        });
        layout->addWidget(action_button_, 0, Qt::AlignRight);
    }

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(TOAST_AUTO_DISMISS_MS);
    connect(timer_, &QTimer::timeout, this, &ToastWidget::on_dismiss);
}

void ToastWidget::start_timer() { timer_->start(); }

void ToastWidget::on_dismiss() {
    // Keeps a card closed by hand from timing out and reporting itself a second time before its
    // deferred deletion runs.
    timer_->stop();
    emit dismissed(this);
}

void ToastWidget::wheelEvent(QWheelEvent* event) { event->accept(); }

bool ToastWidget::sliding() const { return animation_ != nullptr; }

// A hidden card jumps to its place. A visible one slides from wherever it is now, so a new target
// in the middle of a slide turns it without a jump.
void ToastWidget::animate_to(QPoint target) {
    target_ = target;
    if (!isVisible()) {
        if (animation_) animation_->stop();
        move(target);
        return;
    }
    // Being at the target is not enough while a slide runs: the card may just be passing through
    // on the way to its old end.
    if (pos() == target && !animation_) return;
    if (animation_) animation_->stop();
    auto* animation = new QPropertyAnimation(this, "pos", this);
    animation->setDuration(TOAST_ANIM_MS);
    animation->setStartValue(pos());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation_ = animation;
    connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
        // Clears the pointer only for the slide that is still current, so a replaced one cannot
        // wipe its successor's entry.
        if (animation_ == animation) animation_ = nullptr;
        animation->deleteLater();
    });
    animation->start();
}

ToastManager::ToastManager(SharedConfig& config, QObject* parent) : QObject(parent), config_(config) {}

ToastManager::~ToastManager() { clear(); }

void ToastManager::show_toast(const Notification& notification) {
    while (static_cast<int>(active_.size()) >= TOAST_MAX_VISIBLE) remove_toast(active_.front(), false);
    // Address and opacity are read once per card, so a later settings change reaches new cards
    // only.
    auto* toast = new ToastWidget(notification, config_.get(&AppConfig::quillane_base_url),
                                  config_.get(&AppConfig::overlay_opacity));
    connect(toast, &ToastWidget::dismissed, this, [this](ToastWidget* gone) { remove_toast(gone, true); });
    connect(toast, &ToastWidget::action_clicked, this, &ToastManager::toast_action_triggered);
    active_.push_back(toast);
    toast->adjustSize();
    // The new card is still hidden here, so it is placed at once, while visible older ones slide
    // to make room.
    reposition_all();
    if (visible_) toast->show();
    toast->start_timer();
}

void ToastManager::set_visible(bool visible) {
    visible_ = visible;
    for (ToastWidget* toast : active_) toast->setVisible(visible);
}

void ToastManager::clear() {
    while (!active_.empty()) remove_toast(active_.front(), false);
}

// The card leaves the list first, so a restack closes its gap. The animate flag decides whether to
// restack: eviction passes false because show_toast restacks anyway, and clear because no card
// stays.
void ToastManager::remove_toast(ToastWidget* toast, bool animate) {
    const auto it = std::find(active_.begin(), active_.end(), toast);
    if (it != active_.end()) active_.erase(it);
    toast->hide();
    toast->deleteLater();
    if (animate) reposition_all();
}

// Goes from newest to oldest, moving each card away from the corner by the heights and gaps before
// it. In a bottom corner with anchor_y 1000 and heights 60 and 80, the newest starts at 940,
// offset becomes 68 and the next starts at 852, so it ends 8 px above the first. A configured
// corner that matches none of the tested names gives the bottom right.
void ToastManager::reposition_all() {
    if (active_.empty()) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const std::string corner = config_.get(&AppConfig::notification_toast_corner);
    const bool left = corner == "bottom_left" || corner == "top_left";
    const bool down = corner == "top_right" || corner == "top_left";
    const int anchor_x = left ? area.left() + TOAST_MARGIN : area.right() - TOAST_WIDTH - TOAST_MARGIN;
    const int anchor_y = down ? area.top() + TOAST_MARGIN : area.bottom() - TOAST_MARGIN;
    int offset = 0;
    for (auto it = active_.rbegin(); it != active_.rend(); ++it) {
        const int h = (*it)->sizeHint().height();
        (*it)->animate_to(down ? QPoint(anchor_x, anchor_y + offset) : QPoint(anchor_x, anchor_y - offset - h));
        offset += h + TOAST_GAP;
    }
}

}  // namespace quillane
