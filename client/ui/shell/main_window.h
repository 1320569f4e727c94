#pragma once
// The one top-level window of the windowed application: frameless and dark, the title bar on
// top, the icon sidebar on the left, the page stack filling the rest and the status bar at the
// bottom. It owns the page registry (one slot per PAGE_* index, a factory per page, each page
// built once on first use, a page that fails to build left blank). It hands out no other area's
// objects: the page factories bring the pages what they need. Everything here runs on the GUI
// thread.
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "gui_base/entity_ref.h"
#include "ui/shell/nav_history.h"
#include "ui/shell/notification_panel.h"
#include "ui/shell/page_registry.h"
#include "ui/shell/shell_services.h"
#include "ui/widgets/poll_runner.h"

class QMenu;
class QStackedWidget;

namespace quillane {

class CustomTitleBar;
class ExchangeStore;
class IconSidebar;
class NotificationManager;
class Payload;
class SoundEffect;
struct Notification;
class StatusBar;
class TrayNotifier;
class UpdateFlow;

// What notification delivery asks of the overlays, which start-up makes after the window: whether
// the game counts as focused, the toasts, and the search bar's unread dot. Each may be empty.
struct NotificationOverlayHooks {
    std::function<bool()> game_focused;
    std::function<void(const Notification&)> show_toast;
    std::function<void(int)> set_search_unread;
};

inline constexpr int NOTIFICATION_POLL_MS = 120000;
inline constexpr int STREAM_POLL_MS = 180000;

// Thickness of the resize grips along the window's edges and corners.
inline constexpr int GRIP = 6;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // Without factories the window uses default_page_factories of its build channel.
    explicit MainWindow(MainWindowServices services, PageFactories factories = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    const MainWindowServices& services() const { return services_; }
    // The running frame distributor, or null before the workers start and on desktops without one.
    FrameDistributor* frame_distributor() const {
        return services_.frame_distributor ? services_.frame_distributor() : nullptr;
    }

    // The page stack; its index always equals the page constant.
    QStackedWidget* pages() const { return pages_; }
    // Indices whose real page exists (or whose factory failed and left it blank).
    const std::set<int>& page_created() const { return page_created_; }
    // The page at an index, built on first use; the blank slot for an index without a factory.
    QWidget* ensure_page(int index);
    // Builds every reachable page in table order (profile and society excepted).
    void prewarm_all_pages();
    // Stops the built pages that offer it, then the notification manager. Called once at shutdown.
    void cleanup();

    // Notification delivery. The manager exists from construction on, and so does the centre when
    // the factories bring one (null otherwise).
    NotificationManager& notification_manager() const { return *notif_manager_; }
    NotificationPanel* notification_center() const { return center_; }
    // Set by start-up once the overlays exist; until then notifications go to the tray.
    void set_notification_overlays(NotificationOverlayHooks hooks);
    // Feeds the centre's keyword item search with the store's list, now and after every change.
    void connect_exchange_store(ExchangeStore* store);
    // Shows the manager's unread count on the bell and the search bar.
    void update_badge();
    // The bell: hides a visible centre, else places, shows and raises it.
    void toggle_notification_center();
    // The dashboard's notification settings: the Rules tab, then the centre when hidden.
    void show_notification_rules();
    // One tick of each poll timer; false when the previous poll was still running.
    bool poll_notifications_tick();
    bool poll_streams_tick();
    // Waits for running polls to end.
    void join_polls();
    bool recording() const { return recording_; }

    IconSidebar* sidebar() const { return sidebar_; }
    StatusBar* status_bar() const { return status_bar_; }
    CustomTitleBar* title_bar() const { return title_bar_; }
    // The resize grips: top, bottom, left, right, top-left, top-right, bottom-left, bottom-right.
    const std::array<QWidget*, 8>& resize_grips() const { return grips_; }

    // Navigation history. A page reports a new sub-state here (its factory connects the page's
    // navigation_changed); nothing is recorded while the window itself switches pages.
    void record_navigation(int page, const Json& sub_state);
    const NavHistory& history() const { return history_; }
    void navigate_back();
    void navigate_forward();

    // Shows an entity where it belongs: the wiki, the maps page or the service's web site. The
    // title bar's results and the overlays' "open" requests come here.
    void on_search_result_selected(const EntityRef& entity);
    // Show the user's or the society's page (a point of the history), or, where the page table
    // brings no such page, open it on the service's web site in the system browser.
    void navigate_to_profile(const std::string& identifier);
    void navigate_to_society(const std::string& identifier);
    // The same on the service's web site, whatever the pages.
    void open_profile_on_website(const std::string& identifier);
    void open_society_on_website(const std::string& identifier);
    // The settings page filtered to its video or dashboard sections; nothing is recorded.
    void open_video_settings();
    void open_dashboard_settings();
    // The update dialog with only the merged changelog; the settings page opens it.
    void open_changelog_dialog();

    // The tray, made at the first show; null before.
    TrayNotifier* tray() const { return tray_.get(); }
    QMenu* tray_menu() const { return tray_menu_; }
    UpdateFlow* update_flow() const { return update_flow_; }
    // Quit of the tray menu: saves the centre, then ends the program.
    void quit_from_tray();
    bool quitting() const { return quitting_; }

signals:
    // At the end of cleanup: what the window's features opened lets go of the workers' objects.
    void cleaning_up();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_page(int index, const PageFactory& factory);
    void on_page_changed(int index);
    void place_grips();
    void on_api_scope_error(const Payload& payload);

    int capture_scroll_pos(int page) const;
    void apply_nav_state(const NavState& point);
    void update_nav_buttons();
    // Shows a page without recording the switch; the page is called afterwards, so what it
    // reports in answer is recorded as usual.
    QWidget* switch_without_recording(int index);
    // Shows a page without recording and without guarding: the settings jumps.
    QWidget* switch_to(int index);
    void on_search_submitted(const QString& query, const Json& results);
    void on_inventory_open_wiki(qint64 item_id, const QString& item_type, const QString& item_name);
    void open_own_profile();
    // Shows the entity page at index and has it navigate; false when that page offers no entity.
    bool show_entity_page(int index, const std::string& identifier);
    void open_create(const QString& path);
    void open_in_browser(const std::string& address);
    void set_up_tray();
    void show_normal_and_activate();
    void on_tray_activated(int reason);
    void on_tray_message_clicked();
    void show_tray_message(const QString& title, const QString& text, int duration_ms);
    void save_screen_center();
    void on_notification(const Payload& payload);
    void place_notification_center();
    void set_up_notifications();
    // The effect of a sound file of the assets folder; null when the file is missing or the
    // multimedia support cannot be loaded. Each slot is tried once per run.
    std::unique_ptr<SoundEffect> load_sound(const char* file);
    void play_notification_sound();
    void ensure_capture_sounds();
    void on_screenshot_saved();
    void on_clip_saved();

    MainWindowServices services_;
    PageFactories factories_;
    CustomTitleBar* title_bar_ = nullptr;
    IconSidebar* sidebar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    std::array<QWidget*, 8> grips_{};
    std::set<int> page_created_;
    NavHistory history_{NavState{PAGE_DASHBOARD}};
    bool applying_nav_ = false;
    bool shown_once_ = false;
    bool quitting_ = false;
    std::unique_ptr<TrayNotifier> tray_;
    QMenu* tray_menu_ = nullptr;
    UpdateFlow* update_flow_ = nullptr;

    std::unique_ptr<NotificationManager> notif_manager_;
    NotificationPanel* center_ = nullptr;
    NotificationOverlayHooks overlay_hooks_;
    bool recording_ = false;
    std::unique_ptr<SoundEffect> notification_sound_;
    bool notification_sound_tried_ = false;
    std::unique_ptr<SoundEffect> screenshot_sound_;
    std::unique_ptr<SoundEffect> clip_sound_;
    bool capture_sounds_tried_ = false;
    QTimer notification_poll_timer_;
    QTimer stream_poll_timer_;
    // Last: destroyed first, so a running poll ends before the manager it calls.
    std::unique_ptr<PollRunner> notification_poll_;
    std::unique_ptr<PollRunner> stream_poll_;
};

}  // namespace quillane
