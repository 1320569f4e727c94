#pragma once
// The glue between the overlays and the rest of the windowed application: creates the overlays
// over the first turns of the event loop, keeps them for the whole run, connects their signals to
// each other and to the main window (no overlay knows another), and routes every request to open an entity to the overlay
// that shows it. Everything here runs on the GUI thread; the only threads it starts are the
// "skill-sync" threads of "Mark Complete" and the "loadout-create" threads of the detail overlay,
// neither of which touches a widget.
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/build_info.h"
#include "core/event_bus.h"
#include "gui_base/entity_ref.h"
#include "ocr/scanner/skill_records.h"

class QScreen;
class QWidget;

namespace quillane {

class AppSignals;
class CaptureManager;
class CredentialStore;
class ConfirmOverlay;
class CustomGridManagerDialog;
class CustomGridOverlay;
class DataClient;
class Database;
class DetailOverlayWidget;
class ExchangeOverlay;
class ExchangeStore;
class FavouritesStore;
class GalleryOverlay;
class HuntOverlay;
class MainWindow;
class MapOverlay;
class MarkupRecordStore;
class NotificationManager;
class NotificationsOverlay;
class OverlayManager;
class ProfileOverlayWidget;
class QuillaneClient;
class RecordingBarOverlay;
class ScanHighlightOverlay;
class ScanSummaryOverlay;
class SearchOverlayWidget;
class SharedConfig;
class SocietyOverlayWidget;
class StreamOverlay;
class TierMarkupSources;
class ToastManager;

// What the wiring is built with; every reference and pointer is kept, never owned. Pointers may
// be null where a service did not start (the overlays that need it then work without it).
struct OverlayWiringServices {
    SharedConfig& config;
    std::string config_path;
    EventBus& bus;
    Database* db = nullptr;
    AppSignals& app_signals;
    MainWindow& main_window;
    OverlayManager& overlay_manager;
    QuillaneClient* quillane_client = nullptr;
    DataClient* data_client = nullptr;
    // Both made by start-up before the overlays; the exchange overlay needs them.
    ExchangeStore* exchange_store = nullptr;
    FavouritesStore* favourites_store = nullptr;
    CaptureManager* capture_manager = nullptr;
    // The main window's notification history, handed to the notifications overlay.
    NotificationManager* notification_manager = nullptr;
    // The markups the wiki's calculators share; the detail cards' calculators use them too.
    MarkupRecordStore* tier_markups = nullptr;
    MarkupRecordStore* bp_markups = nullptr;
    TierMarkupSources* markup_sources = nullptr;
    // The system's credential store (the stream overlay keeps the Twitch sign-in there); may be null.
    std::shared_ptr<CredentialStore> credentials;
    // The hunt overlay exists only in development builds.
    bool dev_build = is_dev_build();

    // Hooks into main-window behaviour that lives outside the shell; each may be empty, in which
    // case the wiring falls back to bringing the main window to the front.
    // Opens an entity on the service's web site or in the wiki (the main window's search result).
    std::function<void(const EntityRef&)> open_search_result;
    // Shows the video settings.
    std::function<void()> open_video_settings;
    // Recounts unread notifications and shows the count.
    std::function<void()> update_badge;
    // Runs a background job (a service call) on the service queue; tests replace it to run the job inline.
    std::function<void(const std::string& thread_name, std::function<void()> job)> run_in_background;
};

class OverlayWiring : public QObject {
    Q_OBJECT

public:
    explicit OverlayWiring(OverlayWiringServices services, QObject* parent = nullptr);
    ~OverlayWiring() override;

    // The creation step, spread over turns of the event loop so that the window answers between
    // the larger overlays (each costs the GUI thread 10-20 ms): this call makes the toasts and the
    // hotkey, toast and router connections; then one a turn come the search overlay, the scan
    // summary and the hunt overlay (development builds), and last the scan overlays and focus
    // polling, after which overlays_created is emitted. Run once, on the GUI thread.
    void create_overlays();
    // Every overlay of the creation step is made (overlays_created has been emitted).
    bool overlays_ready() const { return overlays_ready_; }

    // The entity router: reuses an unpinned visible overlay, or opens a new one when the current
    // one is pinned or hidden or the reference carries "_force_new".
    void route_entity(EntityRef ref);

    // Ensure creates the overlay on its first call; toggle shows it when hidden, hides it when shown.
    MapOverlay* ensure_map_overlay();
    void toggle_map_overlay();
    ExchangeOverlay* ensure_exchange_overlay();
    void toggle_exchange_overlay();
    NotificationsOverlay* ensure_notifications_overlay();
    void toggle_notifications_overlay();
    RecordingBarOverlay* ensure_recording_bar();
    void toggle_recording_bar();
    GalleryOverlay* ensure_gallery_overlay();
    void toggle_gallery_overlay();
    StreamOverlay* ensure_stream_overlay();
    void toggle_stream_overlay();
    CustomGridOverlay* ensure_custom_grid(const std::string& grid_id);

    // A toast's action button: ("url", address) or ("overlay", name).
    void on_toast_action(const QString& type, const QString& data);
    // A row of the overlay actions table, from its hotkey or the search overlay's menu.
    void run_overlay_action(const QString& id);
    // Raises the open grid manager, or opens a new one.
    void open_custom_grid_manager();
    // Tears the grid's overlay down (when it was opened), drops its configuration entry and saves.
    void delete_custom_grid(const std::string& grid_id);

    // Creates or removes the scan-highlight overlay to follow scan_overlay_debug.
    void apply_scan_overlay_debug();
    // The debug-overlay hotkey: flips scan_overlay_debug, saves, publishes the change.
    void toggle_scan_overlay_debug();
    // "Mark Complete" of the scan summary: the readings in the order the skills were first read.
    void mark_scan_complete(const std::vector<SkillReading>& readings);
    // The scan summary's entries were cleared: clears the skills page's scan results.
    void clear_scan_entries();

    // What the run keeps, for the main window, shutdown and tests.
    ToastManager* toast_manager() const { return toast_manager_; }
    SearchOverlayWidget* search_overlay() const { return search_overlay_; }
    ScanSummaryOverlay* scan_summary_overlay() const { return scan_summary_; }
    HuntOverlay* hunt_overlay() const { return hunt_overlay_; }
    ScanHighlightOverlay* scan_highlight_overlay() const;
    MapOverlay* map_overlay() const { return map_overlay_; }
    ExchangeOverlay* exchange_overlay() const { return exchange_overlay_; }
    const std::map<std::string, CustomGridOverlay*>& custom_grid_overlays() const { return custom_grids_; }
    CustomGridManagerDialog* custom_grid_manager() const;
    ConfirmOverlay* confirm_overlay() const;
    DetailOverlayWidget* current_detail_overlay() const;
    const std::vector<QPointer<DetailOverlayWidget>>& detail_overlays() const { return detail_overlays_; }
    ProfileOverlayWidget* current_profile_overlay() const;
    SocietyOverlayWidget* current_society_overlay() const;

signals:
    // The creation step's last turn is done: every overlay it makes exists (or failed and is null).
    void overlays_created();

private:
    // The creation step's turns after the first, in order; each schedules the next.
    void create_search_overlay();
    void create_scan_summary();
    void create_hunt_overlay();
    void finish_creation();
    void next_creation_turn(void (OverlayWiring::*step)());
    void route_society(const EntityRef& ref, bool force_new);
    void route_user(const EntityRef& ref, bool force_new);
    void route_map(const EntityRef& ref);
    void route_detail(const EntityRef& ref, bool force_new);
    void create_loadout(const Json& data);
    // A detail overlay's map request: the map overlay, created when needed, at that place.
    void open_map_at_location(const std::string& planet_name, std::int64_t location_id);
    void setup_scan_overlays();
    void bring_main_window_to_front(QScreen* screen);
    void open_search_result(const EntityRef& ref);
    void run_in_background(const std::string& name, std::function<void()> job);
    void sync_scan(const std::vector<SkillReading>& readings, std::size_t changes);
    // Notes a window the wiring made, which it deletes when it goes.
    template <class W>
    W* keep(W* overlay);

    OverlayWiringServices services_;
    bool creation_started_ = false;
    bool overlays_ready_ = false;
    ToastManager* toast_manager_ = nullptr;
    SearchOverlayWidget* search_overlay_ = nullptr;
    ScanSummaryOverlay* scan_summary_ = nullptr;
    HuntOverlay* hunt_overlay_ = nullptr;
    MapOverlay* map_overlay_ = nullptr;
    ExchangeOverlay* exchange_overlay_ = nullptr;
    NotificationsOverlay* notifications_overlay_ = nullptr;
    RecordingBarOverlay* recording_bar_ = nullptr;
    GalleryOverlay* gallery_overlay_ = nullptr;
    StreamOverlay* stream_overlay_ = nullptr;
    std::map<std::string, CustomGridOverlay*> custom_grids_;
    // The grid widget folder and the file of approved plug-in digests, resolved once from the
    // store's path when the wiring is made.
    std::filesystem::path grid_widget_folder_;
    std::filesystem::path grid_widget_trust_file_;
    QPointer<CustomGridManagerDialog> grid_manager_;
    QPointer<ScanHighlightOverlay> scan_highlight_;
    QPointer<ConfirmOverlay> confirm_overlay_;
    SubscriptionId config_subscription_{};
    QPointer<SocietyOverlayWidget> current_society_;
    QPointer<ProfileOverlayWidget> current_profile_;
    QPointer<DetailOverlayWidget> current_detail_;
    std::vector<QPointer<DetailOverlayWidget>> detail_overlays_;
    // Every window made here that is still there, in the order made.
    std::vector<QPointer<QWidget>> made_;
};

}  // namespace quillane
