#pragma once
// The notification history over the game, over the main window's notification manager.
#include <string>

#include "overlay/overlay_widget.h"

namespace quillane {

class NotificationManager;

class NotificationsOverlay : public OverlayWidget {
    Q_OBJECT

public:
    NotificationsOverlay(SharedConfig& config, const std::string& config_path, NotificationManager* notif_manager,
                         OverlayManager* manager);

signals:
    // Notifications were marked read or unread.
    void read_state_changed();

private:
    NotificationManager* notif_manager_;
};

}  // namespace quillane
