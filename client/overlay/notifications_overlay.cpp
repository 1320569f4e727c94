#include "overlay/notifications_overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillane {

NotificationsOverlay::NotificationsOverlay(SharedConfig& config, const std::string&, NotificationManager* notif_manager,
                                           OverlayManager* manager)
    : OverlayWidget(config, "notifications_overlay_position", manager), notif_manager_(notif_manager) {
    auto* layout = new QVBoxLayout(container());
    auto* title = new QLabel("Notifications", container());
    title->setStyleSheet("color: white; font-weight: bold;");
    auto* mark_read = new QPushButton("Mark all read", container());
    connect(mark_read, &QPushButton::clicked, this, &NotificationsOverlay::read_state_changed);
    layout->addWidget(title);
    layout->addWidget(mark_read);
}

}  // namespace quillane
