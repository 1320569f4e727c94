#include "overlay/overlay_widget.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/config.h"
#include "core/logging.h"
#include "overlay/overlay_geometry.h"
#include "overlay/overlay_manager.h"
#include "platform/platform.h"

namespace quillane {
namespace {

constexpr const char* CONTAINER_STYLE = "background-color: rgba(20, 20, 30, 180); border-radius: 8px; padding: 8px;";

}  // namespace

OverlayWidget::OverlayWidget(SharedConfig& config, std::string position_key, OverlayManager* manager,
                             PlatformBackend* platform)
    : QWidget(nullptr),
      config_(config),
      manager_(manager),
      platform_(platform  ? *platform
                : manager ? manager->platform()
                          : backend()),
      position_key_(std::move(position_key)) {
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(config_.get(&AppConfig::overlay_opacity));

    container_ = new QWidget(this);
    container_->setStyleSheet(CONTAINER_STYLE);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container_);

    // A missing field gives (50, 50); an empty one leaves the window system's placement.
    std::optional<Json> saved = config_.read([&](const AppConfig& c) { return config_value(c, position_key_); });
    Json position = saved ? *saved : Json::array({50, 50});
    if (position.is_array() && position.size() == 2) {
        // A saved number no screen coordinate can be leaves the window system's placement.
        const auto px = json_whole<int>(position[0], Fraction::Truncate);
        const auto py = json_whole<int>(position[1], Fraction::Truncate);
        if (px && py) {
            auto [x, y] = clamp_to_screens(*px, *py);
            move(x, y);
            place_ = QPoint(x, y);
        }
    }

    winId();  // the native window exists from here on, cloaked until the first show
    platform_.cloak_window(static_cast<WindowId>(winId()));
    cloaked_ = true;

    if (manager_) manager_->register_overlay(this);
}

OverlayWidget::~OverlayWidget() {
    if (manager_) manager_->unregister_overlay(this);
}

void OverlayWidget::show_overlay() { show(); }

void OverlayWidget::showEvent(QShowEvent* event) {
    if (!shown_once_) {
        shown_once_ = true;
        place_beside_others();
    }
    // Every way of becoming visible passes here, so the cloak always comes off on the first show.
    if (cloaked_) {
        cloaked_ = false;
        platform_.uncloak_window(static_cast<WindowId>(winId()));
    }
    QWidget::showEvent(event);
}

void OverlayWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves the program makes arrive as ordinary events. One from the window system alone is
    // none of ours: under openbox, Qt takes the position of a frameless window within the frame
    // that the window manager gives it (0, 0) for its place on screen, and the next resize (the
    // search bar's menu opening) or show would put the window there. It goes back, kept on the
    // desktop.
    if (!event->spontaneous()) {
        place_ = event->pos();
        return;
    }
    if (!place_ || drag_pos_ || event->pos() == *place_) return;
    auto [x, y] = clamp_to_screens(place_->x(), place_->y());
    if (QPoint(x, y) != event->pos()) move(x, y);
}

void OverlayWidget::set_wants_visible(bool visible) {
    wants_visible_ = visible;
    if (visible) {
        if (!manager_ || manager_->game_focused()) show_overlay();
    } else {
        hide();
    }
}

void OverlayWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        drag_pos_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
    }
}

void OverlayWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_pos_ || !(event->buttons() & Qt::LeftButton)) return;
    QPoint proposed = event->globalPosition().toPoint() - *drag_pos_;
    int x = proposed.x(), y = proposed.y();
    if (manager_)
        std::tie(x, y) = OverlayManager::snap_position(x, y, width(), height(), manager_->get_snap_targets(this));
    std::tie(x, y) = clamp_to_screens(x, y);
    move(x, y);
    event->accept();
}

void OverlayWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_pos_) {
        drag_pos_.reset();
        save_position();
        event->accept();
    }
}

void OverlayWidget::wheelEvent(QWheelEvent* event) {
    // Taken here so that wheel turns over an overlay never reach the game beneath.
    event->accept();
}

void OverlayWidget::closeEvent(QCloseEvent* event) {
    if (manager_) manager_->unregister_overlay(this);
    manager_ = nullptr;
    QWidget::closeEvent(event);
}

void OverlayWidget::place_beside_others() {
    if (!manager_ || position_key_.empty() || keeps_own_place_) return;
    const std::optional<Json> fallback = config_value(AppConfig{}, position_key_);
    if (!fallback) return;
    const std::optional<Json> saved = config_.read([&](const AppConfig& c) { return config_value(c, position_key_); });
    if (saved != fallback) return;
    std::vector<OverlayRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        QRect a = screen->availableGeometry();
        screens.push_back(OverlayRect{a.x(), a.y(), a.width(), a.height()});
    }
    const QRect g = geometry();
    const auto [x, y] =
        place_beside(g.x(), g.y(), g.width(), g.height(), manager_->get_placement_targets(this), screens);
    if (x != g.x() || y != g.y()) move(x, y);
}

std::pair<int, int> OverlayWidget::clamp_to_screens(int x, int y) const {
    std::vector<OverlayRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        QRect a = screen->availableGeometry();
        screens.push_back(OverlayRect{a.x(), a.y(), a.width(), a.height()});
    }
    return quillane::clamp_to_screens(x, y, width(), screens);
}

void OverlayWidget::save_position() {
    QPoint p = pos();
    config_.update([&](AppConfig& c) { set_config_value(c, position_key_, Json::array({p.x(), p.y()})); });
}

}  // namespace quillane
