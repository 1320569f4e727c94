/*
 * Builds the overlay windows and connects them to each other, to the main window and to the
 * services. Creation runs as a chain of event loop turns, search bar first, and ends with
 * overlays_created; the map, exchange and other overlays are made when first asked for. Entity
 * references from the overlays meet in route_entity, which picks the window by type, and action
 * ids from hotkeys and the search menu meet in run_overlay_action. Overlays are registered through
 * keep, whose list the destructor uses to delete those still alive. Slow work goes through
 * run_in_background and returns to the GUI thread by a queued call.
 */
#include "app/windowed/overlay_wiring.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

#include <exception>

#include "api/quillane_client.h"
#include "app/windowed/window_front.h"
#include "core/config.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "loadouts/loadout_records.h"
#include "maps/planet_map.h"
#include "overlay/confirm_overlay.h"
#include "overlay/grids/custom_grid_manager_dialog.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/notifications_overlay.h"
#include "overlay/overlay_actions.h"
#include "overlay/overlay_manager.h"
#include "overlay/scan_highlight_overlay.h"
#include "overlay/scan_summary_overlay.h"
#include "overlay/search_overlay_widget.h"
#include "overlay/toast_manager.h"
#include "ui/capture/recording_bar_overlay.h"
#include "ui/detail/detail_overlay_widget.h"
#include "ui/exchange/exchange_overlay.h"
#include "ui/gallery/gallery_overlay.h"
#include "ui/hunt/hunt_overlay.h"
#include "ui/maps/map_overlay.h"
#include "ui/profiles/profile_overlay_widget.h"
#include "ui/profiles/society_overlay_widget.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page_registry.h"
#include "ui/shell/shell_page.h"
#include "ui/skills/skill_scan_page.h"
#include "ui/streams/stream_overlay.h"

namespace quillane {
namespace {

const Logger& overlay_wiring_log() {
    static const Logger& logger = get_logger("App");
    return logger;
}

// Shows an overlay the user asked for: wants-visible on, raised.
void show_raised(OverlayWidget* overlay) {
    overlay->set_wants_visible(true);
    overlay->raise();
}

// Decides by what is on screen, not by the wish: an overlay that is wanted but hidden at the
// moment is shown and raised, not switched off.
void toggle(OverlayWidget* overlay) {
    if (overlay->isVisible()) {
        overlay->set_wants_visible(false);
    } else {
        show_raised(overlay);
    }
}

// The skills page, when it has been built and offers the scan hooks.
SkillScanPage* skills_page(MainWindow& window) {
    // PAGE_SKILLS serves both as the key among the created pages and as the index in the stack.
    // The lookup never builds the page, and the cast gives null for a widget of another type, so
    // callers must test the result.
    if (!window.page_created().count(PAGE_SKILLS)) return nullptr;
    return dynamic_cast<SkillScanPage*>(window.pages()->widget(PAGE_SKILLS));
}

}  // namespace

// Makes no window yet; create_overlays starts that. Both plug-in paths are derived from the
// database path once, here, so a later change of that setting does not move them.
OverlayWiring::OverlayWiring(OverlayWiringServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    const std::string database_path = services_.config.get(&AppConfig::database_path);
    grid_widget_folder_ = grid_widget_folder(database_path);
    grid_widget_trust_file_ = grid_widget_trust_file(database_path);
}

OverlayWiring::~OverlayWiring() {
    // The callback captures this, so the subscription ends before anything else is taken down. It
    // is unset when the scan setup was never reached.
    if (config_subscription_) services_.bus.unsubscribe(EVENT_CONFIG_CHANGED, config_subscription_);
    // The overlays are windows of their own (no parent) made from the wiring's services, which are
    // only sure to outlive the wiring: an overlay left behind (or one whose deleteLater is still
    // queued) would later be painted, timed or deleted against a manager, configuration and bus
    // that are gone. The last made go first.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (*it) delete it->data();
}

// Registers an overlay for deletion by the destructor and hands it back, so it can wrap a new
// expression. An overlay made without it would be left behind when the wiring goes. If the
// constructor throws, nothing is registered and the member being assigned keeps its old value.
template <class W>
W* OverlayWiring::keep(W* overlay) {
    // A QPointer turns null when its widget is deleted; clearing those here keeps the list from
    // growing with each closed detail window or dialog.
    std::erase_if(made_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    made_.emplace_back(overlay);
    return overlay;
}

// Starts the creation chain: search bar, scan summary, the hunt overlay in a development build,
// then finish_creation. The flag is set before any work, so a second call does nothing even while
// the chain is still running.
void OverlayWiring::create_overlays() {
    if (creation_started_) return;
    creation_started_ = true;
    OverlayManager& manager = services_.overlay_manager;

    // A child of the wiring and so not passed to keep: Qt deletes it with the wiring's other
    // children, after the destructor body has deleted the overlays.
    toast_manager_ = new ToastManager(services_.config, this);
    connect(&manager, &OverlayManager::game_focus_changed, toast_manager_, &ToastManager::set_visible);

    connect(&services_.app_signals, &AppSignals::recording_started, this, [this](const Payload&) {
        // The bar is made on the first recording if need be. One already on screen is left as it
        // is, without raising it again.
        RecordingBarOverlay* bar = ensure_recording_bar();
        if (!bar->isVisible()) show_raised(bar);
    });
    // Hotkeys use the same ids as the search bar's menu, so both end in one dispatcher.
    connect(&manager, &OverlayManager::hotkey_pressed, this, &OverlayWiring::run_overlay_action);
    connect(toast_manager_, &ToastManager::toast_action_triggered, this, &OverlayWiring::on_toast_action);

    // The payload may already hold a JSON value, which is used directly; any other kind is
    // converted first.
    connect(&services_.app_signals, &AppSignals::open_entity_overlay, this, [this](const Payload& payload) {
        if (const Json* ref = payload.get<Json>()) {
            route_entity(*ref);
        } else {
            route_entity(payload.to_json());
        }
    });
    next_creation_turn(&OverlayWiring::create_search_overlay);
}

void OverlayWiring::next_creation_turn(void (OverlayWiring::*step)()) {
    // Queued on the wiring: the window's own events and timers run between the turns, and a
    // wiring that goes first drops the rest.
    QTimer::singleShot(0, this, step);
}

// A constructor that throws is logged and leaves search_overlay_ unset. The next turn is queued
// either way, so the remaining overlays are still made.
void OverlayWiring::create_search_overlay() {
    try {
        search_overlay_ = keep(new SearchOverlayWidget(services_.config, services_.config_path, services_.data_client,
                                                       &services_.overlay_manager, services_.dev_build));
    } catch (const std::exception& e) {
        overlay_wiring_log().warning("Search overlay failed: {}", e.what());
    }
    if (search_overlay_) {
        connect(search_overlay_, &SearchOverlayWidget::result_selected, this, &OverlayWiring::route_entity);
        // Brings the main window up on the screen where the search bar is now, judged by the bar's
        // centre.
        connect(search_overlay_, &SearchOverlayWidget::logo_clicked, this, [this] {
            bring_main_window_to_front(QGuiApplication::screenAt(search_overlay_->geometry().center()));
        });
        connect(search_overlay_, &SearchOverlayWidget::menu_action, this, &OverlayWiring::run_overlay_action);
    }
    next_creation_turn(&OverlayWiring::create_scan_summary);
}

void OverlayWiring::create_scan_summary() {
    try {
        scan_summary_ = keep(
            new ScanSummaryOverlay(services_.config, services_.config_path, services_.bus, &services_.overlay_manager));
    } catch (const std::exception& e) {
        overlay_wiring_log().warning("Scan summary overlay failed: {}", e.what());
    }
    // The hunt overlay belongs to development builds; other builds go straight to the last turn.
    next_creation_turn(services_.dev_build ? &OverlayWiring::create_hunt_overlay : &OverlayWiring::finish_creation);
}

void OverlayWiring::create_hunt_overlay() {
    hunt_overlay_ = keep(
        new HuntOverlay(services_.app_signals, services_.config, services_.config_path, &services_.overlay_manager));
    next_creation_turn(&OverlayWiring::finish_creation);
}

// Ends the chain. The scan overlays are connected before focus polling starts, and the ready flag
// is set before the signal, so a receiver of overlays_created already finds it true.
void OverlayWiring::finish_creation() {
    setup_scan_overlays();
    services_.overlay_manager.start_focus_polling();
    overlays_ready_ = true;
    emit overlays_created();
}

ScanHighlightOverlay* OverlayWiring::scan_highlight_overlay() const { return scan_highlight_; }
CustomGridManagerDialog* OverlayWiring::custom_grid_manager() const { return grid_manager_; }
ConfirmOverlay* OverlayWiring::confirm_overlay() const { return confirm_overlay_; }
DetailOverlayWidget* OverlayWiring::current_detail_overlay() const { return current_detail_; }
ProfileOverlayWidget* OverlayWiring::current_profile_overlay() const { return current_profile_; }
SocietyOverlayWidget* OverlayWiring::current_society_overlay() const { return current_society_; }

// ---- entity router ----

void OverlayWiring::route_entity(EntityRef ref) {
    // The reference is a copy of the caller's, which lets the steps below remove a key or replace
    // it. Anything but a JSON object is ignored.
    if (!ref.is_object()) return;
    bool force_new = false;
    // Only a boolean true forces a new window; the text "true" or the number 1 does not. The key
    // is an instruction to the router and is removed, so it does not travel on to the overlay as
    // part of the entity.
    if (auto it = ref.find(FORCE_NEW_KEY); it != ref.end()) {
        force_new = it->is_boolean() && it->get<bool>();
        ref.erase(it);
    }
    std::string type = entity_text(ref, "Type");
    // A maturity has no window of its own and is shown as its mob. MobName "A" with Name "B"
    // becomes a Mob named "A"; without a MobName it becomes a Mob named "B". The other fields are
    // dropped, but force_new was read before and still counts.
    if (type == "MobMaturity") {
        std::string mob = entity_text(ref, "MobName");
        if (mob.empty()) mob = entity_text(ref, "Name");
        ref = Json{{"Type", "Mob"}, {"Name", mob}};
        type = "Mob";
    }
    // A type without a branch of its own goes to the detail overlay. Maps take no force_new, since
    // there is a single map overlay.
    if (type == "Society") {
        route_society(ref, force_new);
    } else if (type == "User") {
        route_user(ref, force_new);
    } else if (type == "Map") {
        route_map(ref);
    } else {
        route_detail(ref, force_new);
    }
}

void OverlayWiring::route_society(const EntityRef& ref, bool force_new) {
    // A visible, unpinned window is closed and replaced. A pinned one stays open and merely stops
    // being the current one, so later requests no longer touch it.
    if (!force_new && current_society_ && current_society_->isVisible() && !current_society_->pinned())
        current_society_->close();
    auto* overlay = keep(new SocietyOverlayWidget(entity_text(ref, "Name"), services_.config, services_.config_path,
                                                  services_.quillane_client, &services_.overlay_manager));
    connect(overlay, &SocietyOverlayWidget::open_entity, this, &OverlayWiring::route_entity);
    current_society_ = overlay;
}

void OverlayWiring::route_user(const EntityRef& ref, bool force_new) {
    // Same rule as for societies: the unpinned profile gives way to the new one, a pinned one
    // stays beside it.
    if (!force_new && current_profile_ && current_profile_->isVisible() && !current_profile_->pinned())
        current_profile_->close();
    auto* overlay = keep(new ProfileOverlayWidget(entity_text(ref, "Name"), services_.config, services_.config_path,
                                                  services_.quillane_client, &services_.overlay_manager));
    connect(overlay, &ProfileOverlayWidget::open_entity, this, &OverlayWiring::route_entity);
    connect(overlay, &ProfileOverlayWidget::open_profile_web, this, &OverlayWiring::open_search_result);
    // The exchange overlay is shared, so this moves the one the user may already have open to the
    // item's order book.
    connect(overlay, &ProfileOverlayWidget::open_exchange, this, [this](qint64 item_id) {
        ExchangeOverlay* exchange = ensure_exchange_overlay();
        show_raised(exchange);
        exchange->navigate_to_order_book(item_id);
    });
    current_profile_ = overlay;
}

void OverlayWiring::route_map(const EntityRef& ref) {
    // Uses the single map overlay: it is expanded and shown before it moves to the planet, whose
    // slug is made from the entity's name.
    MapOverlay* map = ensure_map_overlay();
    map->expand();
    show_raised(map);
    map->navigate_to_planet(planet_slug(entity_text(ref, "Name")));
}

void OverlayWiring::route_detail(const EntityRef& ref, bool force_new) {
    // Unlike societies and users, a visible and unpinned detail window is reused: it navigates to
    // the new entity and keeps its place. A pinned or hidden window, or force_new, leads to a new
    // one below.
    if (!force_new && current_detail_ && current_detail_->isVisible() && !current_detail_->pinned()) {
        current_detail_->navigate_to(ref);
        return;
    }
    // Dropped before the count below, so that closed and hidden windows do not push the new one
    // further away.
    std::erase_if(detail_overlays_, [](const QPointer<DetailOverlayWidget>& d) { return !d || !d->isVisible(); });
    auto* overlay = keep(new DetailOverlayWidget(
        ref, services_.config, services_.config_path, services_.data_client, services_.quillane_client,
        &services_.overlay_manager,
        card::CardStores{services_.tier_markups, services_.bp_markups, services_.markup_sources}));
    // A pinned window is not reused, so with this setting on the next entity opens another window
    // unless the user unpins this one.
    if (services_.config.get(&AppConfig::auto_pin_detail_overlay)) overlay->set_pinned(true);
    connect(overlay, &DetailOverlayWidget::open_in_wiki, this, &OverlayWiring::open_search_result);
    connect(overlay, &DetailOverlayWidget::open_entity, this, &OverlayWiring::route_entity);
    connect(overlay, &DetailOverlayWidget::create_loadout, this, &OverlayWiring::create_loadout);
    connect(overlay, &DetailOverlayWidget::open_map_location, this, &OverlayWiring::open_map_at_location);
    // Counts the windows visible before this one, which is added afterwards. The first stays at
    // its own position; with two already open the third moves by 2 * STACK_OFFSET to the right and
    // down, so the title of each stays in reach.
    if (int n = static_cast<int>(detail_overlays_.size()); n > 0)
        overlay->move(overlay->pos() + QPoint(STACK_OFFSET * n, STACK_OFFSET * n));
    detail_overlays_.emplace_back(overlay);
    current_detail_ = overlay;
}

void OverlayWiring::create_loadout(const Json& data) {
    // No client means offline: the request is logged and dropped, not kept for later.
    QuillaneClient* client = services_.quillane_client;
    if (!client) {
        overlay_wiring_log().warning("Cannot create a loadout while offline");
        return;
    }
    // The web call may take up to its time-out on every attempt; the GUI thread never waits for it.
    // The service stores loadouts wrapped, as the loadout library sends them.
    run_in_background("loadout-create", [client, body = wrap_for_server(data)] {
        if (!client->create_loadout(body)) overlay_wiring_log().warning("Creating the loadout failed");
    });
}

// ---- lazily created overlays ----

MapOverlay* OverlayWiring::ensure_map_overlay() {
    // Made on the first request and then shared by the router, the toggle and the location links.
    // The signal is connected here once; connecting it at each use would route one click several
    // times.
    if (!map_overlay_) {
        map_overlay_ = keep(
            new MapOverlay(services_.config, services_.config_path, services_.data_client, &services_.overlay_manager));
        connect(map_overlay_, &MapOverlay::open_entity, this, &OverlayWiring::route_entity);
        // "Open in Maps tab": the Maps page, made active through the sidebar (which records it in
        // the history), then the overlay's location; the window itself is not brought forward.
        MainWindow* window = &services_.main_window;
        // Captures the window and not the wiring, as nothing else is needed.
        map_overlay_->set_open_in_maps_tab([window](const std::string& planet, std::optional<std::int64_t> id) {
            if (window->sidebar()) window->sidebar()->set_active(PAGE_MAPS);
            QWidget* page = window->ensure_page(PAGE_MAPS);
            auto* maps = page_operations<MapsOperations>(page);
            // Without a location id the Maps page is still opened, but its view is left where it
            // was.
            if (maps && id) maps->navigate_to_location(planet, *id);
        });
    }
    return map_overlay_;
}

void OverlayWiring::open_map_at_location(const std::string& planet_name, std::int64_t location_id) {
    // The location is opened before the overlay is shown, and the overlay is not expanded first as
    // it is in route_map.
    MapOverlay* map = ensure_map_overlay();
    map->open_at_location(planet_name, location_id);
    show_raised(map);
}

// The map has a toggle of its own, which is used here in place of the shared one.
void OverlayWiring::toggle_map_overlay() { ensure_map_overlay()->toggle_visibility(); }

ExchangeOverlay* OverlayWiring::ensure_exchange_overlay() {
    if (!exchange_overlay_) {
        // Both stores are dereferenced, so they must be set in the services before the first call.
        exchange_overlay_ = keep(new ExchangeOverlay(services_.config, services_.config_path, *services_.exchange_store,
                                                     *services_.favourites_store, &services_.overlay_manager));
        connect(exchange_overlay_, &ExchangeOverlay::open_entity, this, &OverlayWiring::route_entity);
    }
    return exchange_overlay_;
}

void OverlayWiring::toggle_exchange_overlay() { toggle(ensure_exchange_overlay()); }

NotificationsOverlay* OverlayWiring::ensure_notifications_overlay() {
    if (!notifications_overlay_) {
        notifications_overlay_ = keep(new NotificationsOverlay(
            services_.config, services_.config_path, services_.notification_manager, &services_.overlay_manager));
        // Reading or unreading a notification in the overlay changes the count shown elsewhere, so
        // the badge is refreshed through the optional hook.
        connect(notifications_overlay_, &NotificationsOverlay::read_state_changed, this, [this] {
            if (services_.update_badge) services_.update_badge();
        });
    }
    return notifications_overlay_;
}

void OverlayWiring::toggle_notifications_overlay() { toggle(ensure_notifications_overlay()); }

RecordingBarOverlay* OverlayWiring::ensure_recording_bar() {
    if (!recording_bar_) {
        recording_bar_ =
            keep(new RecordingBarOverlay(services_.config, services_.config_path, services_.bus, services_.app_signals,
                                         services_.capture_manager, &services_.overlay_manager));
        // Without a hook for the video settings, the main window is brought forward instead, so
        // the click still has an effect.
        connect(recording_bar_, &RecordingBarOverlay::open_settings, this, [this] {
            if (services_.open_video_settings) {
                services_.open_video_settings();
            } else {
                bring_main_window_to_front(nullptr);
            }
        });
        // A toggle: pressing the gallery button again hides the gallery.
        connect(recording_bar_, &RecordingBarOverlay::open_gallery, this, &OverlayWiring::toggle_gallery_overlay);
    }
    return recording_bar_;
}

void OverlayWiring::toggle_recording_bar() { toggle(ensure_recording_bar()); }

GalleryOverlay* OverlayWiring::ensure_gallery_overlay() {
    if (!gallery_overlay_)
        gallery_overlay_ =
            keep(new GalleryOverlay(services_.config, services_.config_path, services_.app_signals,
                                    &services_.overlay_manager, services_.db, services_.quillane_client));
    return gallery_overlay_;
}

void OverlayWiring::toggle_gallery_overlay() { toggle(ensure_gallery_overlay()); }

StreamOverlay* OverlayWiring::ensure_stream_overlay() {
    if (!stream_overlay_)
        stream_overlay_ = keep(new StreamOverlay(services_.config, services_.config_path, services_.quillane_client,
                                                 &services_.overlay_manager,
                                                 StreamOverlayOptions{.credentials = services_.credentials}));
    return stream_overlay_;
}

void OverlayWiring::toggle_stream_overlay() { toggle(ensure_stream_overlay()); }

// Keeps one overlay for each grid id. A grid hidden earlier is found here and returned, so its
// widgets are not built a second time; the caller decides whether to show it.
CustomGridOverlay* OverlayWiring::ensure_custom_grid(const std::string& grid_id) {
    auto it = custom_grids_.find(grid_id);
    if (it != custom_grids_.end()) return it->second;
    WidgetRegistryOptions widgets{
        .plugin_folder = grid_widget_folder_,
        .allow_plugins = services_.dev_build,
        // A plug-in is native code with the user's rights: a file never seen before is loaded only
        // when the user says so, once per digest.
        .approve =
            [](const std::string& file_name, const std::string& sha256) {
                QMessageBox ask(
                    QMessageBox::Question, "Load widget plug-in?",
                    QString::fromStdString("The grid widget file \"" + file_name +
                                           "\" is a program that runs with your rights.\n\nSHA-256: " + sha256 +
                                           "\n\nLoad it only if you trust where it came from. Load it?"),
                    QMessageBox::Yes | QMessageBox::No);
                // Enter therefore answers No, and loading takes a deliberate choice.
                ask.setDefaultButton(QMessageBox::No);
                // Above the grid manager and the overlays, which stay on top of everything else.
                ask.setWindowFlag(Qt::WindowStaysOnTopHint);
                // Anything but Yes refuses, closing the box included. exec waits in a nested event
                // loop, so other events of the GUI thread still run while the question is open.
                return ask.exec() == QMessageBox::Yes;
            },
        .trust_file = grid_widget_trust_file_,
    };
    auto* grid = keep(new CustomGridOverlay(grid_id, services_.config, services_.config_path, services_.bus,
                                            services_.data_client, services_.exchange_store, nullptr,
                                            &services_.overlay_manager, std::move(widgets)));
    // From here on the id is known: later opening, closing, renaming and deleting find this
    // overlay by it.
    custom_grids_.emplace(grid_id, grid);
    return grid;
}

// ---- toasts, search menu, custom grids ----

void OverlayWiring::on_toast_action(const QString& type, const QString& data) {
    if (type == "url") {
        // Addresses come from the service and from stream feeds: only web pages are handed to the
        // desktop, never files or other schemes that could start a program.
        QUrl url(data, QUrl::StrictMode);
        // Strict parsing makes a malformed address invalid rather than repairing it, so it ends in
        // the warning together with file links and other schemes. The log line leaves out the
        // address.
        if (url.isValid() && (url.scheme() == "https" || url.scheme() == "http")) {
            QDesktopServices::openUrl(url);
        } else {
            overlay_wiring_log().warning("Ignored a notification link that is not a web address");
        }
    } else if (type == "overlay") {
        // Four overlays can be reached from a toast; other names are ignored without a log line.
        if (data == "exchange") toggle_exchange_overlay();
        else if (data == "map") toggle_map_overlay();
        else if (data == "notifications") toggle_notifications_overlay();
        else if (data == "streams") toggle_stream_overlay();
    }
}

void OverlayWiring::run_overlay_action(const QString& id) {
    // The search bar and the debug overlay take their own ids; an id without a row does nothing.
    namespace a = overlay_action_ids;
    // Most ids toggle one overlay. CUSTOM_GRID opens the manager dialog instead, and
    // OVERLAY_TOGGLE is handled by the overlay manager for the overlays as a whole. The debug id
    // is picked up by a second connection made in setup_scan_overlays.
    const std::string action = id.toStdString();
    if (action == a::MAP) toggle_map_overlay();
    else if (action == a::EXCHANGE) toggle_exchange_overlay();
    else if (action == a::NOTIFICATIONS) toggle_notifications_overlay();
    else if (action == a::RECORDING) toggle_recording_bar();
    else if (action == a::GALLERY) toggle_gallery_overlay();
    else if (action == a::STREAMS) toggle_stream_overlay();
    else if (action == a::CUSTOM_GRID) open_custom_grid_manager();
    else if (action == a::OVERLAY_TOGGLE) services_.overlay_manager.toggle_user_visible();
}

void OverlayWiring::open_custom_grid_manager() {
    // One manager at a time: a visible one is brought forward and given the keyboard.
    if (grid_manager_ && grid_manager_->isVisible()) {
        grid_manager_->raise();
        grid_manager_->activateWindow();
        return;
    }
    auto* dialog = keep(new CustomGridManagerDialog(services_.config, nullptr));
    // Closing deletes the dialog, so the next opening builds a fresh one. The handlers below may
    // capture the dialog because it is also the sender and is alive when it signals.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &CustomGridManagerDialog::open_grid, this, [this, dialog](const QString& id) {
        show_raised(ensure_custom_grid(id.toStdString()));
        dialog->refresh_rows();
    });
    // Closing a grid only hides it. It stays in custom_grids_ with its widgets, and open_grid
    // shows the same overlay again.
    connect(dialog, &CustomGridManagerDialog::close_grid, this, [this, dialog](const QString& id) {
        if (auto it = custom_grids_.find(id.toStdString()); it != custom_grids_.end())
            it->second->set_wants_visible(false);
        dialog->refresh_rows();
    });
    connect(dialog, &CustomGridManagerDialog::grid_deleted, this, [this, dialog](const QString& id) {
        delete_custom_grid(id.toStdString());
        dialog->refresh_rows();
    });
    connect(dialog, &CustomGridManagerDialog::grid_renamed, this,
            [this, dialog](const QString& id, const QString& name) {
                // A grid with an overlay is renamed through it, open or hidden.
                if (auto it = custom_grids_.find(id.toStdString()); it != custom_grids_.end()) {
                    it->second->rename(name.toStdString());
                } else {
                    // No overlay has been made for this grid, so its entry in the configuration is
                    // changed directly. An entry without an id compares as null and never matches
                    // a text id.
                    services_.config.update([&](AppConfig& c) {
                        if (!c.custom_grids.is_array()) return;
                        for (Json& entry : c.custom_grids)
                            if (entry.is_object() && entry.value("id", Json()) == Json(id.toStdString()))
                                entry["name"] = name.toStdString();
                    });
                }
                dialog->refresh_rows();
            });
    // Open means wanted, not visible: a grid that the overlay manager has hidden for the moment is
    // still listed as open.
    dialog->set_open_state_query([this](const std::string& id) {
        auto it = custom_grids_.find(id);
        return it != custom_grids_.end() && it->second->wants_visible();
    });
    grid_manager_ = dialog;
    dialog->refresh_rows();
    dialog->show();
}

void OverlayWiring::delete_custom_grid(const std::string& grid_id) {
    if (auto it = custom_grids_.find(grid_id); it != custom_grids_.end()) {
        // The pointer is copied out first, since erasing ends the iterator. Once the entry is
        // gone, ensure_custom_grid can no longer hand out the grid that is being taken down.
        CustomGridOverlay* grid = it->second;
        custom_grids_.erase(it);
        grid->set_wants_visible(false);
        // A tile that fails to stop must not keep the grid alive.
        grid->teardown_widgets();
        grid->close();
        // Deleted on a later turn of the event loop, so calls still running on the grid can
        // return. Should the wiring go first, its destructor deletes the grid.
        grid->deleteLater();
    }
    services_.config.update([&](AppConfig& c) {
        if (!c.custom_grids.is_array()) return;
        // Copies over all entries but those with this id. Malformed entries, or ones without an
        // id, are kept. The contains test comes before the lookup because a const JSON object must
        // not be indexed by a missing key.
        Json kept = Json::array();
        for (const Json& entry : c.custom_grids)
            if (!(entry.is_object() && entry.contains("id") && entry["id"] == grid_id)) kept.push_back(entry);
        c.custom_grids = std::move(kept);
    });
}

// ---- scan overlays ----

void OverlayWiring::setup_scan_overlays() {
    try {
        SharedConfig& config = services_.config;
        // The debugging overlay never survives a restart.
        if (config.get(&AppConfig::scan_overlay_debug)) config.set(&AppConfig::scan_overlay_debug, false);
        apply_scan_overlay_debug();
        // The id is kept for the destructor. Any configuration change arrives here, not just the
        // debug flag, so apply_scan_overlay_debug has to be harmless when nothing relevant
        // changed.
        config_subscription_ = services_.bus.subscribe(EVENT_CONFIG_CHANGED, [this] {
            // Changes are published on the GUI thread; one from elsewhere is handed over to it.
            QMetaObject::invokeMethod(
                this, [this] { apply_scan_overlay_debug(); }, Qt::AutoConnection);
        });
        // A second receiver of the hotkey signal next to run_overlay_action, which has no branch
        // for this id.
        connect(&services_.overlay_manager, &OverlayManager::hotkey_pressed, this, [this](const QString& id) {
            if (id == QLatin1String(overlay_action_ids::DEBUG)) toggle_scan_overlay_debug();
        });
    } catch (const std::exception& e) {
        overlay_wiring_log().warning("Scan highlight overlay failed: {}", e.what());
    }
    // Outside the try block, so the summary's buttons work even when the highlight setup failed.
    // The summary is unset when its own creation failed.
    if (scan_summary_) {
        connect(scan_summary_, &ScanSummaryOverlay::scan_entries_cleared, this, &OverlayWiring::clear_scan_entries);
        connect(scan_summary_, &ScanSummaryOverlay::scan_marked_complete, this, &OverlayWiring::mark_scan_complete);
    }
}

// Brings the highlight overlay in line with the setting: made when on and missing, removed when
// off and present, and otherwise left alone. Repeated calls therefore change nothing.
void OverlayWiring::apply_scan_overlay_debug() {
    try {
        if (services_.config.get(&AppConfig::scan_overlay_debug)) {
            if (!scan_highlight_)
                scan_highlight_ =
                    keep(new ScanHighlightOverlay(services_.config, services_.bus, &services_.overlay_manager));
        } else if (scan_highlight_) {
            // The overlay lives on until the event loop deletes it, so it is stopped at once.
            // Clearing the member now lets a quick switch back on make a new overlay instead of
            // finding the dying one.
            scan_highlight_->stop();
            scan_highlight_->deleteLater();
            scan_highlight_ = nullptr;
        }
    } catch (const std::exception& e) {
        overlay_wiring_log().warning("Scan highlight overlay failed: {}", e.what());
    }
}

void OverlayWiring::toggle_scan_overlay_debug() {
    SharedConfig& config = services_.config;
    // Flipped inside one update, so the read and the write are a single step. The overlay is not
    // touched here: the published change reaches apply_scan_overlay_debug through the
    // subscription.
    config.update([](AppConfig& c) { c.scan_overlay_debug = !c.scan_overlay_debug; });
    services_.bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
}

void OverlayWiring::clear_scan_entries() {
    // Without a skills page there are no results to clear, and the page is not built for this.
    if (SkillScanPage* page = skills_page(services_.main_window)) page->clear_scan_results();
}

void OverlayWiring::mark_scan_complete(const std::vector<SkillReading>& readings) {
    SkillScanPage* page = skills_page(services_.main_window);
    SkillScanData* data = page ? page->skill_data_manager() : nullptr;
    if (!data) return;
    // The delta picks the path. No changes end here; 12 changes with none shrunk are synced at
    // once; 12 changes of which one shrunk wait for the user's confirmation, as a lower value may
    // be a misread scan.
    ScanSyncDelta result = data->sync_scan_results(readings);
    if (result.changes.empty()) {
        overlay_wiring_log().info("Scan complete — no changes to sync");
        return;
    }
    if (result.shrunk.empty()) {
        sync_scan(readings, result.changes.size());
        return;
    }
    // A question from an earlier scan is replaced, so that confirming cannot store readings the
    // user has since scanned again.
    if (confirm_overlay_) confirm_overlay_->deleteLater();
    confirm_overlay_ = keep(new ConfirmOverlay(services_.config, services_.config_path, &services_.overlay_manager,
                                               "Skill Points Decreased", QString(), "Sync Anyway"));
    confirm_overlay_->set_shrinkage_warning(result.shrunk);
    // The readings are captured by copy: the caller's vector may be gone by the time the user
    // answers. Without a confirmation nothing is sent.
    connect(confirm_overlay_, &ConfirmOverlay::confirmed, this,
            [this, readings, changes = result.changes.size()] { sync_scan(readings, changes); });
    confirm_overlay_->set_wants_visible(true);
}

void OverlayWiring::sync_scan(const std::vector<SkillReading>& readings, std::size_t changes) {
    // Looked up again instead of passed in, because a confirmation can come long after the scan
    // was marked complete.
    SkillScanPage* page = skills_page(services_.main_window);
    SkillScanData* data = page ? page->skill_data_manager() : nullptr;
    if (!data) return;
    QPointer<OverlayWiring> self(this);
    // The upload runs off the GUI thread. The job takes its own copy of the readings; the change
    // count is used only for the log.
    run_in_background("skill-sync", [data, readings, changes, self] {
        if (data->apply_scan_results(readings)) {
            overlay_wiring_log().info("Scan results synced: {} changes", changes);
        } else {
            overlay_wiring_log().error("Scan results sync failed");
        }
        // Stored either way (a failed upload stays pending): the page shows the new values. The
        // wiring is only looked at on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                // The call is addressed to the application object because the wiring may have been
                // destroyed while the job ran; self is null in that case. The page is looked up
                // afresh too.
                if (!self) return;
                if (SkillScanPage* shown = skills_page(self->services_.main_window)) shown->scan_results_stored();
            },
            Qt::QueuedConnection);
    });
}

// ---- main window ----

void OverlayWiring::bring_main_window_to_front(QScreen* screen) {
    // The screen is where the request came from; callers with no particular screen in mind pass
    // null.
    MainWindow& window = services_.main_window;
    bring_to_front_on_screen(window, screen, window.services().platform);
}

void OverlayWiring::open_search_result(const EntityRef& ref) {
    // The hook is optional; without it the user at least gets the main window, though not the
    // entity.
    if (services_.open_search_result) {
        services_.open_search_result(ref);
    } else {
        bring_main_window_to_front(nullptr);
    }
}

void OverlayWiring::run_in_background(const std::string& name, std::function<void()> job) {
    // The caller of the wiring may supply its own runner; otherwise the job goes to the service
    // queue. The stop token is not passed on, so a job that has started runs to its end.
    if (services_.run_in_background) {
        services_.run_in_background(name, std::move(job));
    } else {
        work_queue(WorkKind::Service)->post(name, [job = std::move(job)](std::stop_token) { job(); });
    }
}

}  // namespace quillane
