/*
 * Builds the application's workers and decides which of them run, in what order and with which
 * services. Most starters return a list that is empty when the worker is switched off or failed,
 * with failures logged on the spot, so one broken component does not keep the others from
 * starting. Two functions at the end assemble the windowed and the headless set and append the
 * results to the registry, which then owns them. Objects handed to callbacks are either shared or
 * held by reference, and the referenced services must outlive the workers.
 */
#include "app/workers/workers.h"

#include <filesystem>

#include "app/workers/capture_bookkeeping.h"
#include "app/workers/clipboard_hook.h"
#include "app/workers/deferred_worker.h"
#include "app/workers/detector_switcher.h"
#include "app/workers/owned_worker.h"
#include "app/workers/scan_loop.h"
#include "auth/oauth_client.h"
#include "capture/capture_manager.h"
#include "capture/encode_first_pipeline.h"
#include "chat_parser/chat_log_watcher.h"
#include "core/assets_dir.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "hotkeys/hotkey_manager.h"
#include "hunt/entity_resolver.h"
#include "hunt/hunt_tracker.h"
#include "hunt/service_adapters.h"
#include "ingestion/ingestion_receiver.h"
#include "ingestion/ingestion_uploader.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/data_files/reader_data_files.h"
#include "ocr/detectors/market_clipboard_monitor.h"
#include "ocr/detectors/market_price_detector.h"
#include "ocr/detectors/player_status_detector.h"
#include "ocr/detectors/target_lock_detector.h"
#include "ocr/frames/frame_distributor.h"
#include "ocr/radar/radar_detector.h"
#include "ocr/scanner/scan_orchestrator.h"
#include "ocr/scanner/skill_reference_refresher.h"
#include "skills/skill_data_collector.h"
#include "updater/update_checker.h"

namespace quillane {
namespace {

const Logger& workers_log() { return get_logger("App"); }

// Creates and starts one worker; on any error logs failure_format with the error and returns
// nothing, so a starter never throws.
template <class Make>
std::shared_ptr<Worker> start_guarded(const char* failure_line, Make&& make) {
    // Construction and start() share one try block, so a worker whose start() throws is let go
    // here and the caller sees the same null as for a failed constructor.
    try {
        std::shared_ptr<Worker> worker = make();
        worker->start();
        return worker;
    } catch (...) {
        // The text arrives as a parameter and cannot be checked at compile time, hence
        // fmt::runtime. It needs a {} where the error text is to appear.
        workers_log().error(fmt::runtime(failure_line), current_error_text());
        return nullptr;
    }
}

// Maps null to an empty list, so that empty() is the one test for "nothing was started", which
// DetectorSwitcher relies on too.
WorkerList list_of(std::shared_ptr<Worker> worker) {
    if (!worker) return {};
    return {std::move(worker)};
}

template <class Detector>
WorkerList start_screen_detector(SharedConfig& config, EventBus& bus,
                                 std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                 const std::filesystem::path& assets, const char* success_line,
                                 const char* failure_line) {
    // The lambda captures by reference and moves the distributor out of the parameter. Both are
    // fine because start_guarded calls it once, before it returns.
    auto worker = start_guarded(failure_line, [&] {
        return std::make_shared<Detector>(config, bus, std::move(frame_distributor), data_client, assets);
    });
    if (!worker) return {};
    // The worker comes back as the base type. The cast down holds because the lambda above made
    // exactly a Detector.
    if (!static_cast<Detector&>(*worker).loaded()) {
        // The detector logged which template is missing; without it there is nothing to look for.
        workers_log().warning("{} not started: no template in {}", worker->worker_name(), assets.string());
        return {};
    }
    workers_log().info(fmt::runtime(success_line));
    return list_of(std::move(worker));
}

}  // namespace

WorkerList start_ingestion(SharedConfig& config, EventBus& bus, QuillaneClient* web_client, Database& db,
                           IngestionMakers makers) {
    if (!config.get(&AppConfig::ingestion_enabled)) return {};
    // A maker passed in by the caller takes precedence; just an empty one gets the default. The
    // defaults refer to this function's parameters and must not be kept beyond the call.
    if (!makers.uploader)
        makers.uploader = [&] { return std::make_shared<IngestionUploader>(bus, web_client, config, db); };
    if (!makers.receiver)
        makers.receiver = [&] { return std::make_shared<IngestionReceiver>(bus, web_client, config); };
    WorkerList started;
    // Each in its own failure scope: one may run without the other.
    if (auto uploader = start_guarded("Ingestion uploader failed to start: {}", makers.uploader))
        started.push_back(std::move(uploader));
    if (auto receiver = start_guarded("Ingestion receiver failed to start: {}", makers.receiver))
        started.push_back(std::move(receiver));
    return started;
}

WorkerList start_skill_data_collector(SharedConfig& config, EventBus& bus, QuillaneClient* web_client, Database& db,
                                      OAuthClient* oauth) {
    return list_of(start_guarded("Skill data collector failed to start: {}", [&] {
        return std::make_shared<SkillDataCollector>(bus, web_client, config, db, oauth);
    }));
}

WorkerList start_hunt_tracker(SharedConfig& config, EventBus& bus, Database& db, DataClient* data_client,
                              HuntTracker*& tracker) {
    // The pointer is cleared first, so the caller reads null after a failure. When set, it does
    // not own the tracker: it is valid as long as the returned worker is held somewhere.
    tracker = nullptr;
    try {
        // The tracker subscribes in its constructor and has no start. Its game-data source lives
        // as long as the tracker does.
        std::shared_ptr<GameDataSource> source;
        if (data_client) source = std::make_shared<DataClientSource>(*data_client);
        auto* created = new HuntTracker(config, bus, db, source.get());
        // The deleter's copy of the source is what ties the lifetimes together. It is released
        // with the pointer's control block, after the delete has run, so the tracker can still use
        // its raw source pointer while it is being destroyed.
        std::shared_ptr<HuntTracker> owned(created, [source](HuntTracker* t) { delete t; });
        tracker = created;
        workers_log().info("Hunt tracker ready");
        return {owned};
    } catch (...) {
        workers_log().error("Hunt tracker failed to start\nTraceback: {}", current_error_text());
        return {};
    }
}

namespace {

// Creates and starts one chat watcher with its item resolver; null (logged) when it failed.
std::shared_ptr<Worker> try_start_chat_watcher(SharedConfig& config, EventBus& bus, Database& db, bool authenticated,
                                               DataClient* data_client) {
    // Declared outside the lambda because the warm-up below needs it once the watcher has started.
    std::shared_ptr<EntityResolver> resolver;
    auto worker = start_guarded("Chat watcher failed to start: {}", [&] {
        auto watcher = std::make_shared<ChatLogWatcher>(config, bus, db, authenticated);
        std::shared_ptr<GameDataSource> source;
        // Without a data client the source stays null and the resolver is built with a null
        // pointer.
        if (data_client) source = std::make_shared<DataClientSource>(*data_client);
        // The resolver keeps its source alive (its deleter runs after the resolver's destructor
        // has joined the warm-up); the watcher's item lookup keeps the resolver.
        resolver = std::shared_ptr<EntityResolver>(new EntityResolver(source.get()),
                                                   [source](EntityResolver* r) { delete r; });
        watcher->set_item_resolver([resolver](const std::string& name) { return resolver->resolve_item(name); });
        return watcher;
    });
    if (!worker) return nullptr;  // the resolver goes with the failed watcher; its warm-up never started
    // Lookups answer "unknown" until the tables are in, so the watcher need not wait for them.
    resolver->warmup();
    workers_log().info("Chat watcher started: {}", config.get(&AppConfig::chat_log_path));
    return worker;
}

}  // namespace

WorkerList start_chat_watcher(SharedConfig& config, EventBus& bus, Database& db, bool authenticated,
                              DataClient* data_client) {
    // The direct attempt comes first, so a watcher that can start now needs no waiting thread.
    // Just its failure leads to the folder check below.
    if (auto worker = try_start_chat_watcher(config, bus, db, authenticated, data_client)) return {worker};
    // The usual first start: the game has not written its log folder yet. The watcher starts
    // once the folder is there, without a restart.
    const std::filesystem::path folder =
        std::filesystem::path(normalize_path(expand_user(config.get(&AppConfig::chat_log_path)))).parent_path();
    // With an error code, exists() answers false instead of throwing. A folder that cannot be
    // examined therefore counts as absent and is waited for.
    std::error_code error;
    // For a path such as logs/chat.log the folder is logs. For chat.log alone it is empty, which
    // leaves nothing to wait for, so no worker is returned.
    if (folder.empty() || std::filesystem::exists(folder, error)) return {};  // a plain failure
    workers_log().info("Chat log folder {} does not exist yet: the chat watcher starts when it appears",
                       folder.string());
    auto deferred = std::make_shared<DeferredWorker>(
        "ChatLogWatcher",
        [folder] {
            std::error_code ignored;
            // Stricter than the check above: a plain file of that name does not end the wait. An
            // error reads as false and the folder is checked again after the next period.
            return std::filesystem::is_directory(folder, ignored);
        },
        [&config, &bus, &db, authenticated, data_client] {
            // Runs later on the deferred worker's thread, so the configuration, bus and database
            // behind these references must still exist then. The attempt is made once; if it
            // fails, the deferred worker holds no component.
            return try_start_chat_watcher(config, bus, db, authenticated, data_client);
        });
    deferred->start();
    return {deferred};
}

WorkerList start_skill_reference_refresher(SharedConfig& config, Database& db, DataClient* data_client,
                                           const WorkerList& scanner) {
    // The reference data comes through the data client, so without one there is nothing to start.
    if (!data_client) return {};
    // A weak pointer, so that the refresher's callback does not prolong the orchestrator's life.
    // Once the orchestrator is gone, the callback just resolves the stored gains.
    std::weak_ptr<ScanOrchestrator> orchestrator;
    // The orchestrator is found by its type, not its position. With an empty list, as after a
    // failed pipeline start, the weak pointer stays empty and lock() yields null.
    for (const auto& worker : scanner)
        if (auto found = std::dynamic_pointer_cast<ScanOrchestrator>(worker)) orchestrator = found;
    return list_of(start_guarded("Skill reference refresh failed to start: {}", [&] {
        return std::make_shared<SkillReferenceRefresher>(
            data_client_sources(*data_client, config.get(&AppConfig::api_base_url)), skill_reference_path(),
            skill_ranks_path(), [&db, orchestrator] {
                if (const auto scan = orchestrator.lock()) scan->retry_setup();
                db.resolve_named_skill_gains();
            });
    }));
}

WorkerList start_ocr_pipeline(SharedConfig& config, EventBus& bus, Database& db,
                              std::shared_ptr<FrameDistributor> frame_distributor) {
    // Said once, where a new user looks first: each reader that will find nothing, and why.
    log_missing_reader_data(missing_reader_data(config.snapshot()));
    try {
        auto orchestrator = std::make_shared<ScanOrchestrator>(config, bus, db, std::move(frame_distributor));
        workers_log().info("OCR pipeline ready");
        std::shared_ptr<ScanLoop> loop = ScanLoop::start(config, bus, orchestrator);
        // Both are returned as workers. The loop's stop() stops the orchestrator as well, so
        // stopping the whole list stops the orchestrator twice.
        return {orchestrator, loop};
    } catch (...) {
        workers_log().error("OCR init failed: {}", current_error_text());
        return {};
    }
}

WorkerList start_hotkey_manager(SharedConfig& config, EventBus& bus) {
    auto worker = start_guarded("Hotkey manager failed to start: {}", [&] {
        // The manager is not a Worker itself, so the wrapper owns it and passes start() and stop()
        // on to it.
        return std::make_shared<OwnedWorker<HotkeyManager>>("HotkeyManager",
                                                            std::make_unique<HotkeyManager>(config, bus));
    });
    if (worker) workers_log().info("Hotkey manager started");
    return list_of(std::move(worker));
}

WorkerList start_update_checker(SharedConfig& config, EventBus& bus, std::function<void()> quit) {
    auto worker = start_guarded("Update checker failed to start: {}", [&] {
        UpdaterOptions options;
        // The move empties the parameter, which is harmless since the lambda runs once.
        options.quit = std::move(quit);
        return std::make_shared<OwnedWorker<UpdateChecker>>(
            "UpdateChecker", std::make_unique<UpdateChecker>(config, bus, std::move(options)));
    });
    if (worker) workers_log().info("Update checker started");
    return list_of(std::move(worker));
}

WorkerList start_target_lock_detector(SharedConfig& config, EventBus& bus,
                                      std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                      const std::filesystem::path& assets) {
    // The switch is read here, so start-up can call the starter without asking first. A
    // switched-off detector gives the same empty list as a failed one, but without a log line.
    if (!config.get(&AppConfig::target_lock_enabled)) return {};
    return start_screen_detector<TargetLockDetector>(config, bus, std::move(frame_distributor), data_client, assets,
                                                     "Target lock detector started",
                                                     "Target lock detector failed to start: {}");
}

WorkerList start_player_status_detector(SharedConfig& config, EventBus& bus,
                                        std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                        const std::filesystem::path& assets) {
    if (!config.get(&AppConfig::player_status_enabled)) return {};
    return start_screen_detector<PlayerStatusDetector>(config, bus, std::move(frame_distributor), data_client, assets,
                                                       "Player status detector started",
                                                       "Player status detector failed to start: {}");
}

WorkerList start_market_price_detector(SharedConfig& config, EventBus& bus,
                                       std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                       const std::filesystem::path& assets) {
    if (!config.get(&AppConfig::market_price_enabled)) return {};
    // Keeps the concrete type at hand, because loaded() is not reached through the Worker pointer
    // that start_guarded returns.
    std::shared_ptr<MarketPriceDetector> made;
    auto worker = start_guarded("Market price detector failed to start: {}", [&] {
        auto detector =
            std::make_shared<MarketPriceDetector>(config, bus, std::move(frame_distributor), data_client, assets);
        // The trace switch is read once, while the detector is being made, and the tracer is
        // attached before start_guarded calls start(). With the switch off, the detector gets no
        // tracer from here.
        if (config.get(&AppConfig::ocr_trace_enabled)) {
            auto tracer = std::make_shared<OcrTracer>();
            tracer->set_enabled(true);
            detector->set_tracer(std::move(tracer));
        }
        made = detector;
        return detector;
    });
    // A non-null worker means the lambda ran to its end, so made is set whenever it is
    // dereferenced here.
    if (worker && !made->loaded()) {
        // The detector logged why: the game's label is not among the assets.
        workers_log().warning("Market price detector not started: no label template in {}", assets.string());
        return {};
    }
    if (worker) workers_log().info("Market price detector started");
    return list_of(std::move(worker));
}

WorkerList start_radar_detector(SharedConfig& config, EventBus& bus,
                                std::shared_ptr<FrameDistributor> frame_distributor) {
    // Tested before the switch, so a production build logs this line whether or not the radar is
    // enabled.
    if (!is_dev_build()) {
        workers_log().info("Radar detector disabled in production builds");
        return {};
    }
    if (!config.get(&AppConfig::radar_enabled)) return {};
    auto worker = start_guarded("Radar detector failed to start: {}", [&] {
        return std::make_shared<RadarDetector>(config, bus, std::move(frame_distributor));
    });
    if (worker) workers_log().info("Radar detector started");
    return list_of(std::move(worker));
}

WorkerList start_market_clipboard_monitor(SharedConfig& config, EventBus& bus) {
    if (!config.get(&AppConfig::market_clipboard_enabled)) return {};
    return list_of(start_guarded("Market clipboard monitor failed to start: {}", [&] {
        auto monitor = std::make_shared<MarketClipboardMonitor>(bus);
        // The hook is set inside the maker so that it is in place before start() runs.
        monitor->set_clipboard_hook(qt_clipboard_hook());
        return monitor;
    }));
}

std::shared_ptr<FrameDistributor> create_frame_distributor(SharedConfig& config, EventBus& bus) {
    std::shared_ptr<FrameDistributor> distributor;
    try {
        distributor = std::make_shared<FrameDistributor>(config.get(&AppConfig::ocr_capture_backend));
    } catch (...) {
        // A desktop whose screen cannot be read: the readers run without frames.
        workers_log().warning("Frame distributor unavailable: {}", current_error_text());
        // A null distributor is a valid result: start_frame_distributor() turns it into an empty
        // list, and the windowed set passes it on to the detectors as it is.
        return nullptr;
    }
    wire_frame_distributor(config, bus, distributor);
    return distributor;
}

void wire_frame_distributor(SharedConfig& config, EventBus& bus, const std::shared_ptr<FrameDistributor>& distributor) {
    // The handler shares ownership, so the distributor lives as long as the subscription. Backend
    // and HDR mode are taken in a single read, so both come from the same call on the
    // configuration.
    bus.subscribe(EVENT_CONFIG_CHANGED, [distributor](const SharedConfig& changed) {
        const auto [backend, hdr] = changed.read([](const AppConfig& c) {
            return std::pair{c.ocr_capture_backend, c.hdr_compatibility_mode};
        });
        distributor->set_capture_backend(backend);
        distributor->set_hdr_mode(hdr);
    });
    // The distributor is constructed with the capture backend alone, so the HDR mode has to be
    // pushed once here; the handler covers later changes.
    distributor->set_hdr_mode(config.get(&AppConfig::hdr_compatibility_mode));
}

WorkerList start_frame_distributor(const std::shared_ptr<FrameDistributor>& distributor) {
    if (!distributor) return {};
    // Here the maker creates nothing: it returns the existing distributor, and start_guarded
    // contributes the start() call and the logging of a failure.
    return list_of(start_guarded("Frame distributor failed to start: {}", [&] { return distributor; }));
}

HuntTracker* start_windowed_workers(const WorkerServices& s, WorkerRegistry& workers) {
    SharedConfig& config = s.config;
    EventBus& bus = s.bus;
    std::shared_ptr<FrameDistributor> frames = s.frame_distributor;
    workers.append(start_ingestion(config, bus, s.web_client, s.db));
    workers.append(start_skill_data_collector(config, bus, s.web_client, s.db, s.oauth));
    HuntTracker* tracker = nullptr;
    // In a production build this call is left out and tracker stays null, which is then what the
    // function returns.
    if constexpr (is_dev_build()) workers.append(start_hunt_tracker(config, bus, s.db, s.data_client, tracker));
    workers.append(start_chat_watcher(config, bus, s.db, s.authenticated, s.data_client));
    // Kept in a local because the refresher has to find the orchestrator in it. The refresher
    // therefore starts after the scanner, although it is appended ahead of it.
    const WorkerList scanner = start_ocr_pipeline(config, bus, s.db, frames);
    workers.append(start_skill_reference_refresher(config, s.db, s.data_client, scanner));
    workers.append(scanner);
    workers.append(start_hotkey_manager(config, bus));
    workers.append(start_update_checker(config, bus, s.quit_application));

    DataClient* data = s.data_client;
    const std::filesystem::path assets = assets_dir();
    // These starters run now and again on later configuration changes, long after this function
    // has returned. So they copy the distributor, the data pointer and the assets path, and refer
    // just to the long-lived configuration and bus.
    std::vector<DetectorSwitcher::Entry> table{
        {"target_lock", &AppConfig::target_lock_enabled,
         [&config, &bus, frames, data, assets] {
             return start_target_lock_detector(config, bus, frames, data, assets);
         },
         nullptr},
        {"player_status", &AppConfig::player_status_enabled,
         [&config, &bus, frames, data, assets] {
             return start_player_status_detector(config, bus, frames, data, assets);
         },
         nullptr},
        {"market_price", &AppConfig::market_price_enabled,
         [&config, &bus, frames, data, assets] {
             return start_market_price_detector(config, bus, frames, data, assets);
         },
         nullptr},
        {"market_clipboard", &AppConfig::market_clipboard_enabled,
         [&config, &bus] { return start_market_clipboard_monitor(config, bus); }, nullptr},
    };
    // The switcher gets a copy of the table. The loop below runs the starters of the local one, so
    // it has to report each result through set_running().
    auto switcher = std::make_shared<DetectorSwitcher>(workers, table);
    for (const auto& entry : table) {
        WorkerList started = entry.starter();
        workers.append(started);
        // An entry whose list is empty stays marked as not running, so a later configuration
        // change with its switch on starts it.
        if (!started.empty()) switcher->set_running(entry.name, started.front());
    }
    // Subscribed after the marking: an event handled earlier would find a running detector
    // unmarked and start a second one.
    DetectorSwitcher::subscribe(config, bus, switcher);

    // Last: every detector has subscribed, so the first frames reach them all.
    workers.append(start_frame_distributor(s.frame_distributor));
    return tracker;
}

std::shared_ptr<CaptureManager> start_capture_manager(const WorkerServices& s, WorkerRegistry& workers) {
    CaptureManagerOptions options;
    options.components = std::make_shared<MediaCaptureComponents>(s.config, s.bus, s.frame_distributor, s.credentials);
    auto manager = std::make_shared<CaptureManager>(s.config, s.bus, s.frame_distributor, s.oauth, std::move(options));
    // Not wrapped in start_guarded, so an exception from the constructor or from start() goes to
    // the caller. In that case the manager is not registered and the bookkeeping is not
    // subscribed.
    manager->start();
    workers.append(manager);
    CaptureBookkeeping::subscribe(s.bus, s.db);
    return manager;
}

HuntTracker* start_headless_workers(const WorkerServices& s, WorkerRegistry& workers) {
    HuntTracker* tracker = nullptr;
    if constexpr (is_dev_build()) workers.append(start_hunt_tracker(s.config, s.bus, s.db, s.data_client, tracker));
    // The headless set passes false for authenticated, whatever the services say.
    workers.append(start_chat_watcher(s.config, s.bus, s.db, false, s.data_client));
    // No shared frame source: the orchestrator captures the game window itself.
    const WorkerList scanner = start_ocr_pipeline(s.config, s.bus, s.db, nullptr);
    workers.append(start_skill_reference_refresher(s.config, s.db, s.data_client, scanner));
    workers.append(scanner);
    workers.append(start_hotkey_manager(s.config, s.bus));
    // As in the windowed set, the pointer does not own the tracker; the registry's entry keeps it
    // alive. It is null in production builds and after a failed start.
    return tracker;
}

}  // namespace quillane
