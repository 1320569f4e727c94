#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "app/latency_probe.h"
#include "app/page_figures_probe.h"
#include "app/run_modes.h"
#include "app/shutdown.h"
#include "app/view_schedule.h"
#include "app/windowed/loading_splash.h"
#include "app/windowed/login_splash.h"
#include "app/windowed/oauth_shell_auth.h"
#include "app/windowed/overlay_wiring.h"
#include "app/windowed/page_factories.h"
#include "app/windowed/single_instance.h"
#include "app/windowed/window_front.h"
#include "app/workers/workers.h"
#include "auth/auth_events.h"
#include "auth/credential_store.h"
#include "auth/oauth_client.h"
#include "auth/token_store.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/freeze_detector.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/paths.h"
#include "core/store/database.h"
#include "data/markup_record_store.h"
#include "data/tier_markup_sources.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "loadouts/loadout_library.h"
#include "notifications/notification_manager.h"
#include "ocr/frames/capture_backends.h"
#include "overlay/overlay_manager.h"
#include "overlay/search_overlay_widget.h"
#include "overlay/toast_manager.h"
#include "platform/app_identity.h"
#include "platform/platform.h"
#include "ui/hunt/hunt_page.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/crash_dialog.h"
#include "ui/shell/crash_safe_application.h"
#include "ui/shell/main_thread_invoker.h"
#include "ui/shell/main_window.h"
#include "ui/shell/qt_heartbeat_timer.h"
#include "ui/shell/tos_dialog.h"
#include "ui/skills/skills_page.h"

namespace quillane {

namespace {

const Logger& gui_app_log() { return get_logger("App"); }

constexpr const char* APP_ID = "Quillane.Client.1";
// The event loop wakes at least this often, so a SIGINT is acted on while the loop runs.
constexpr int IDLE_WAKE_MS = 200;

// Callable from any thread: the quit is queued to the GUI thread's event loop.
void post_quit() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

// True when the user accepted the current terms (now or on an earlier run).
bool pass_terms_gate(SharedConfig& config) {
    if (!needs_terms_acceptance(config.get(&AppConfig::tos_accepted_version))) return true;
    TosDialog dialog;
    if (dialog.exec() != QDialog::Accepted) return false;
    config.set(&AppConfig::tos_accepted_version, std::string(TOS_VERSION));
    return true;
}

// Without a display Qt's platform plugin cannot start and Qt ends the process with abort(): its
// text on standard error, a SIGABRT stack in the fault log and exit code 134, for what is a plain
// start-up error. The window's start says it in one line instead and ends with exit code 1.
constexpr const char* NO_DISPLAY_TEXT =
    "Cannot open a window: {} (run with --headless to watch the chat log without one)";

// Where no platform was chosen, an X11 or Wayland desktop names its display in the environment.
std::optional<std::string> missing_display() {
#if defined(__linux__)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return std::nullopt;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return std::nullopt;
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
#else
    return std::nullopt;
#endif
}

QtMessageHandler g_earlier_messages = nullptr;  // set and read on the GUI thread, while it starts

// While the application is made: the platform plugin's complaints are held back, and its fatal
// one (a display named but not reachable) becomes the one line, without abort().
void platform_start_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        gui_app_log().error(NO_DISPLAY_TEXT, "the display could not be opened");
        std::_Exit(1);
    }
    const std::string_view category = context.category ? context.category : "";
    if (category.starts_with("qt.qpa")) {
        gui_app_log().debug("{}", message.toStdString());
        return;
    }
    if (g_earlier_messages) {
        g_earlier_messages(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

}  // namespace

int run_gui(AppContext& app, int argc, char** argv, bool allow_multiple, bool start_minimized) {
    // The application identity comes before the first window.
    PlatformBackend& platform = backend();
    platform.set_app_id(APP_ID);

    // Qt Multimedia's FFmpeg backend plays the gallery's clips and the sounds; Debian's GStreamer
    // backend comes without the plugins to decode anything. Chosen before any thread reads the
    // environment of the windowed start, and only when the user chose none.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    if (const auto missing = missing_display()) {
        gui_app_log().error(NO_DISPLAY_TEXT, *missing);
        app.close_store();
        return 1;
    }
    g_earlier_messages = qInstallMessageHandler(platform_start_messages);
    CrashSafeApplication application(argc, argv);
    qInstallMessageHandler(g_earlier_messages);
    QApplication::setApplicationName("Quillane");
    if (auto desktop_name = desktop_file_name()) {
        QGuiApplication::setDesktopFileName(QString::fromStdString(*desktop_name));
    }
    // The tray keeps the application alive when its windows are closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // From here on a crash report is shown in the dialog instead of being written to a file.
    set_qt_app(application);
    MainThreadInvoker::install();
    // Media capture picks its clip backend by the primary screen's refresh rate. Capture threads
    // ask for it, so the GUI thread keeps the current value where they can read it.
    auto refresh_rate = std::make_shared<std::atomic<double>>(0.0);
    auto follow_screen = [refresh_rate](QScreen* screen) {
        refresh_rate->store(screen ? screen->refreshRate() : 0.0);
        if (screen)
            QObject::connect(screen, &QScreen::refreshRateChanged, screen, [refresh_rate, screen](qreal) {
                if (screen == QGuiApplication::primaryScreen()) refresh_rate->store(screen->refreshRate());
            });
    };
    follow_screen(QGuiApplication::primaryScreen());
    QObject::connect(&application, &QGuiApplication::primaryScreenChanged, &application, follow_screen);
    set_monitor_refresh_rate_source([refresh_rate]() -> std::optional<double> {
        const double rate = refresh_rate->load();
        if (rate <= 0) return std::nullopt;
        return rate;
    });

    WorkerRegistry workers;
    workers.append(app.work_queues);
    install_windowed_sigint(workers, app.db, post_quit, &app.config);
    QTimer idle_wake;
    idle_wake.start(IDLE_WAKE_MS);

    SingleInstance instance;
    if (!allow_multiple && instance.notify_running_instance()) {
        gui_app_log().info("Another instance is running — requesting foreground");
        app.close_store();
        return 0;
    }
    instance.listen();

    // The theme is applied once, before any window exists.
    QApplication::setWindowIcon(quillane_logo_icon());
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    application.setStyleSheet(QString::fromStdString(theme::get_stylesheet()));

    // Nothing has talked to the network yet: declining leaves no trace at the service.
    if (!pass_terms_gate(app.config)) {
        app.close_store();
        return 0;
    }

    TokenStore token_store(open_system_credential_store());
    OAuthClient oauth(app.config, &app.bus, token_store);

    bool splash_shown = false;
    QScreen* splash_screen = nullptr;
    if (!oauth.is_authenticated()) {
        const SplashOutcome outcome = show_splash(oauth, app.bus);
        if (outcome.closed) {
            app.close_store();
            return 0;
        }
        splash_shown = true;
        splash_screen = outcome.screen;
    }

    QuillaneClient quillane_client(app.config, &oauth, &app.bus);
    DataClient data_client(app.config);

    AppSignals app_signals;
    wire_signals(app.bus, app_signals);

    LoadingSplash loading_splash;
    if (!start_minimized) {
        loading_splash.start(LoadingSplash::program_path(),
                             LoadingSplash::arguments(app.config.get(&AppConfig::main_window_screen_center)));
    }

    // The exchange page cannot be built without its stores.
    ExchangeStore exchange_store(&quillane_client, &app.bus);
    exchange_store.load_items();
    FavouritesStore favourites_store(&quillane_client);
    // The calculators' markups and markup sources, shared by every wiki view and the overlays.
    const auto signed_in = [&quillane_client] { return quillane_client.is_authenticated(); };
    const MarkupRecordStore::Services markup_services{
        .signed_in = signed_in,
        .read_preferences = [&quillane_client] { return quillane_client.get_preferences(); },
        .save_preference = [&quillane_client](const std::string& key,
                                              const Json& data) { return quillane_client.save_preference(key, data); },
        .post = {},
    };
    MarkupRecordStore tier_markups(TIER_MARKUPS_PREF_KEY, user_data_dir() / TIER_MARKUPS_FILE, "tier-mu",
                                   markup_services);
    MarkupRecordStore bp_markups(BP_MARKUPS_PREF_KEY, user_data_dir() / BP_MARKUPS_FILE, "bp-mu", markup_services);
    TierMarkupSources markup_sources(TierMarkupSources::Services{
        .exchange_items = [&quillane_client] { return std::optional<Json>(quillane_client.get_exchange_items()); },
        .ingame_prices = [&quillane_client] { return quillane_client.get_ingame_prices(); },
        .inventory_markups = [&quillane_client] { return quillane_client.get_inventory_markups(); },
        .signed_in = signed_in,
        .post = {},
        .clock = {},
    });
    // The loadout records and the active loadout's one evaluation, for every view of them.
    loadouts::LoadoutLibrary loadout_library(loadouts_cache_file(), &app.bus);
    loadout_library.configure({}, [](std::function<void()> task) { invoke_on_main(std::move(task)); });
    // Made when the workers start, after the pages are built: the pages ask for them when they use them.
    HuntTracker* hunt_tracker = nullptr;
    FrameDistributor* frame_distributor = nullptr;
    PageServices page_services{
        .exchange_store = &exchange_store,
        .favourites_store = &favourites_store,
        .hunt_tracker = [&hunt_tracker] { return hunt_tracker; },
        .frame_distributor = [&frame_distributor] { return frame_distributor; },
        .tier_markups = &tier_markups,
        .bp_markups = &bp_markups,
        .markup_sources = &markup_sources,
        .credentials = token_store.credentials(),
        .loadout_library = &loadout_library,
    };

    OAuthShellAuth shell_auth(oauth);
    MainWindowServices window_services{app.config, app.config_path, app.bus, app_signals, &shell_auth, &platform};
    window_services.data_client = &data_client;
    window_services.quillane_client = &quillane_client;
    window_services.database = &app.db;
    window_services.frame_distributor = [&frame_distributor] { return frame_distributor; };
    MainWindow window(std::move(window_services), default_page_factories(is_dev_build(), std::move(page_services)));

    window.prewarm_all_pages();
    // The skills page's load starts now, in the background; its grids are built once the window
    // has a width, while the splash still covers it.
    auto* skills = qobject_cast<SkillsPage*>(window.pages()->widget(PAGE_SKILLS));
    if (skills) skills->prewarm_data();

    OverlayManager overlay_manager(app.config, &app.bus);

    if (start_minimized) {
        window.show();
        QCoreApplication::processEvents();
        if (skills) skills->flush_prewarm();
        window.hide();
        gui_app_log().info("Started minimized to system tray");
    } else {
        window.show();
        if (splash_shown && splash_screen) bring_to_front_on_screen(window, splash_screen, &platform);
        QCoreApplication::processEvents();
        if (skills) skills->flush_prewarm();
        loading_splash.close();
    }

    QObject::connect(&instance, &SingleInstance::show_requested, &window,
                     [&window, &platform] { bring_to_front(window, &platform); });
    instance.accept_show_requests();

    // The account's markups are read at start when signed in and again after every sign-in.
    tier_markups.load_account();
    bp_markups.load_account();
    QObject::connect(&app_signals, &AppSignals::auth_state_changed, &window,
                     [&tier_markups, &bp_markups](const Payload& payload) {
                         const AuthState* state = payload.get<AuthState>();
                         if (!state || !state->authenticated) return;
                         tier_markups.load_account();
                         bp_markups.load_account();
                     });

    if (oauth.is_authenticated()) {
        // Fires once per run: the first state that is not signed in shows the splash over the
        // window.
        auto expiry = std::make_shared<QMetaObject::Connection>();
        *expiry = QObject::connect(&app_signals, &AppSignals::auth_state_changed, &window,
                                   [expiry, &window, &oauth, &bus = app.bus](const Payload& payload) {
                                       const AuthState* state = payload.get<AuthState>();
                                       if (!state || state->authenticated) return;
                                       QObject::disconnect(*expiry);
                                       show_splash_over_main(window, oauth, bus);
                                   });
        oauth.refresh_in_background();
    } else {
        // Every listener starts in the offline state.
        app.bus.publish(EVENT_AUTH_STATE_CHANGED, *oauth.auth_state());
    }

    WorkerServices services{
        app.config, app.bus, app.db, &quillane_client, &data_client, &oauth, oauth.is_authenticated()};
    services.frame_distributor = create_frame_distributor(app.config, app.bus);
    services.credentials = token_store.credentials();
    services.quit_application = post_quit;
    HuntTracker* started_tracker = start_windowed_workers(services, workers);
    if constexpr (is_dev_build()) hunt_tracker = started_tracker;
    frame_distributor = services.frame_distributor.get();
    const std::shared_ptr<CaptureManager> capture_manager = start_capture_manager(services, workers);

    OverlayWiring overlay_wiring(OverlayWiringServices{
        .config = app.config,
        .config_path = app.config_path,
        .bus = app.bus,
        .db = &app.db,
        .app_signals = app_signals,
        .main_window = window,
        .overlay_manager = overlay_manager,
        .quillane_client = &quillane_client,
        .data_client = &data_client,
        .exchange_store = &exchange_store,
        .favourites_store = &favourites_store,
        .capture_manager = capture_manager.get(),
        .notification_manager = &window.notification_manager(),
        .tier_markups = &tier_markups,
        .bp_markups = &bp_markups,
        .markup_sources = &markup_sources,
        .credentials = token_store.credentials(),
        .open_search_result = [&window](const EntityRef& entity) { window.on_search_result_selected(entity); },
        .open_video_settings =
            [&window, &platform] {
                window.open_video_settings();
                bring_to_front(window, &platform);
            },
        .update_badge = [&window] { window.update_badge(); },
    });
    window.connect_exchange_store(&exchange_store);
    // The overlays come over the loop's first turns; the window hands its notifications to them
    // once they are all there (until then it shows them itself).
    QObject::connect(
        &overlay_wiring, &OverlayWiring::overlays_created, &window, [&overlay_wiring, &overlay_manager, &window] {
            ToastManager* toasts = overlay_wiring.toast_manager();
            SearchOverlayWidget* search = overlay_wiring.search_overlay();
            window.set_notification_overlays(NotificationOverlayHooks{
                .game_focused = [&overlay_manager] { return overlay_manager.game_focused(); },
                .show_toast = [toasts](const Notification& notification) { toasts->show_toast(notification); },
                .set_search_unread =
                    [search](int count) {
                        if (search != nullptr) search->set_unread_count(count);
                    },
            });
        });
    QTimer::singleShot(0, &overlay_wiring, [&overlay_wiring] { overlay_wiring.create_overlays(); });

    // Armed at once: the time spent in start-up before the event loop runs is never a freeze.
    FreezeDetector freeze_detector(std::make_unique<QtHeartbeatTimer>());
    freeze_detector.start();
    freeze_detector.arm();
    // The soak benchmark's measure of the event loop's lateness, its clicks through the hunt page
    // and its reading of what the page shows; each null unless the environment asks.
    const std::unique_ptr<LatencyProbe> latency_probe = LatencyProbe::from_environment();
    if (latency_probe) {
        latency_probe->start();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [probe = latency_probe.get()] { probe->stop(); });
    }
    const std::function<HuntPage*()> hunt_page = [&window, found = QPointer<HuntPage>()]() mutable {
        if (!found) found = window.findChild<HuntPage*>();
        return found.data();
    };
    std::function<double()> probe_clock;
    if (latency_probe) probe_clock = [probe = latency_probe.get()] { return probe->running_s(); };
    const std::unique_ptr<ViewSchedule> view_schedule = ViewSchedule::from_environment(hunt_page, probe_clock);
    const std::unique_ptr<PageFiguresProbe> page_figures = PageFiguresProbe::from_environment({
        .page = hunt_page,
        .overlay = [&overlay_wiring] { return overlay_wiring.hunt_overlay(); },
        .schedule = view_schedule.get(),
    });
    if (view_schedule) view_schedule->start();
    if (page_figures) page_figures->start();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                     [schedule = view_schedule.get(), probe = page_figures.get()] {
                         if (schedule) schedule->stop();
                         if (probe) probe->stop();
                     });

    register_sigint_cleanup([&freeze_detector] { freeze_detector.stop(); }, [&window] { window.cleanup(); },
                            [&overlay_manager] { overlay_manager.stop(); },
                            [&quillane_client] { quillane_client.close(); }, [&data_client] { data_client.close(); });

    const int code = QApplication::exec();
    shutdown_windowed(code, WindowedShutdown{
                                .stop_freeze_detector = [&freeze_detector] { freeze_detector.stop(); },
                                .close_instance_server = [&instance] { instance.close(); },
                                .main_window_cleanup =
                                    [&window, &tier_markups, &bp_markups] {
                                        window.cleanup();
                                        // Edits of the last half second reach the files.
                                        tier_markups.save();
                                        bp_markups.save();
                                    },
                                .stop_overlay_manager = [&overlay_manager] { overlay_manager.stop(); },
                                .close_web_client = [&quillane_client] { quillane_client.close(); },
                                .close_data_client = [&data_client] { data_client.close(); },
                                .workers = &workers,
                                .db = &app.db,
                                .config = &app.config,
                            });
}

}  // namespace quillane
