#pragma once
// The notification panel of the main window: a fixed 380 by 500 panel with the newest
// notifications of the manager and every notification setting. It runs on the GUI thread, does not
// subscribe to the bus (the main window calls refresh on each new notification), and saves the
// Rules tab's settings 300 ms after the last change: into the record, to the configuration file
// (without announcing a configuration change: readers read the record when they need a value),
// and into the manager.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/notifications/notification_editors.h"
#include "ui/shell/notification_panel.h"

class QTabWidget;
class QTimer;

namespace quillane {

class MainWindow;
class NotificationManager;
class SharedConfig;
class NotificationsTab;
class RulesTab;

// The Notifications tab's line while the list is empty.
inline constexpr const char* NOTIFICATIONS_EMPTY_TEXT =
    "No notifications yet.\nGlobals, trade chat keywords and live streams that match your rules appear here; "
    "the Rules tab sets them.";

class NotificationCenter : public NotificationPanel {
    Q_OBJECT
public:
    static constexpr int PANEL_WIDTH = 380;
    static constexpr int PANEL_HEIGHT = 500;
    static constexpr int NOTIFICATIONS_TAB = 0;
    static constexpr int RULES_TAB = 1;

    struct Options {
        int save_delay_ms = 300;     // after the last change of the Rules tab
        int rules_grace_ms = 30000;  // how long show_rules_tab keeps the Rules tab up
    };

    // Reads the Rules tab's controls from config at once; saves to config_path (empty: config's own).
    NotificationCenter(NotificationManager& manager, SharedConfig& config, std::string config_path = {},
                       ExchangeItems exchange_items = {}, QWidget* parent = nullptr);
    NotificationCenter(NotificationManager& manager, SharedConfig& config, std::string config_path,
                       ExchangeItems exchange_items, QWidget* parent, Options options);
    ~NotificationCenter() override;

    // Rebuilds the list when the panel is visible; otherwise nothing.
    void refresh() override;
    // Selects the Rules tab and (re)starts the grace timer; at its end the Notifications tab returns.
    void show_rules_tab() override;
    // The candidates of the keyword editor's item search.
    void set_exchange_items(ExchangeItems items) override;

    QTabWidget* tabs() const { return tabs_; }

signals:
    // After each save of the Rules tab.
    void saved();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QTabWidget* tabs_;
    NotificationsTab* notifications_;
    RulesTab* rules_;
    QTimer* grace_;
};

// The main window's centre: over its manager, with its configuration, saving to its configuration
// file (the factory start-up hands the window).
NotificationPanel* make_notification_center(MainWindow& window, NotificationManager& manager);

}  // namespace quillane
