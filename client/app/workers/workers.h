#pragma once
// Worker starters and the glue start-up keeps for the whole run: the skill-scan loop, live
// switching of the game-screen detectors and the bookkeeping of saved captures.
//
// A starter never throws: it checks its component's switch, creates and starts it, logs the result
// and returns what it started (empty when switched off or failed). Subscriptions made here last
// for the whole run.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/workers/worker_registry.h"

namespace quillane {

class CaptureManager;
class DataClient;
class Database;
class EventBus;
class CredentialStore;
class FrameDistributor;
class HuntTracker;
class OAuthClient;
class QuillaneClient;
class SharedConfig;

// The services the starters hand to their components. Pointers may be null where a mode has no
// such service (headless mode has no web client, no login and no frame distributor).
struct WorkerServices {
    SharedConfig& config;
    EventBus& bus;
    Database& db;
    QuillaneClient* web_client = nullptr;
    DataClient* data_client = nullptr;
    OAuthClient* oauth = nullptr;
    bool authenticated = false;
    std::shared_ptr<FrameDistributor> frame_distributor;
    // Where the OBS password lives; null: the empty password.
    std::shared_ptr<CredentialStore> credentials;
    // Quits the windowed application once the updater has started its apply script.
    std::function<void()> quit_application;
};

// Makes a component; the starters' tests replace the makers to script failures.
using WorkerMaker = std::function<std::shared_ptr<Worker>()>;

struct IngestionMakers {
    WorkerMaker uploader;  // default: IngestionUploader over the services
    WorkerMaker receiver;  // default: IngestionReceiver over the services
};

// --- Starters -----------------------------------------------------------------------------------
WorkerList start_ingestion(SharedConfig& config, EventBus& bus, QuillaneClient* web_client, Database& db,
                           IngestionMakers makers = {});
WorkerList start_skill_data_collector(SharedConfig& config, EventBus& bus, QuillaneClient* web_client, Database& db,
                                      OAuthClient* oauth);
// Development builds only; tracker is set to the tracker itself (or null on failure).
WorkerList start_hunt_tracker(SharedConfig& config, EventBus& bus, Database& db, DataClient* data_client,
                              HuntTracker*& tracker);
// When the chat log's folder does not exist yet (a first start before the game ran), returns a
// worker that starts the watcher once the folder appears.
WorkerList start_chat_watcher(SharedConfig& config, EventBus& bus, Database& db, bool authenticated,
                              DataClient* data_client);
// The skill scanner's reference files, refreshed in the background when stale; gains kept by
// skill name get their ids once a fetched skill list is written, and a scanner that could not
// start for want of the list (one of `scanner`, a start_ocr_pipeline list) sets up again. Nothing
// without a data client.
WorkerList start_skill_reference_refresher(SharedConfig& config, Database& db, DataClient* data_client,
                                           const WorkerList& scanner = {});
// frame_distributor null: the orchestrator captures the game window itself.
WorkerList start_ocr_pipeline(SharedConfig& config, EventBus& bus, Database& db,
                              std::shared_ptr<FrameDistributor> frame_distributor);
WorkerList start_hotkey_manager(SharedConfig& config, EventBus& bus);
WorkerList start_update_checker(SharedConfig& config, EventBus& bus, std::function<void()> quit = {});
// The screen detectors subscribe to the distributor ("target-lock" 2 Hz, "player-status" 4 Hz,
// "market-price" 1 Hz); frame_distributor null gives each its own screen capturer. Their templates
// (and the market packs, in "stpk") come from assets; a detector whose template is missing is
// logged and left out (an empty list).
WorkerList start_target_lock_detector(SharedConfig& config, EventBus& bus,
                                      std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                      const std::filesystem::path& assets);
WorkerList start_player_status_detector(SharedConfig& config, EventBus& bus,
                                        std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                        const std::filesystem::path& assets);
WorkerList start_market_price_detector(SharedConfig& config, EventBus& bus,
                                       std::shared_ptr<FrameDistributor> frame_distributor, DataClient* data_client,
                                       const std::filesystem::path& assets);
// Follows the application clipboard (idle without a QGuiApplication).
WorkerList start_market_clipboard_monitor(SharedConfig& config, EventBus& bus);
// The radar reader, in development builds with radar_enabled only (frames from the distributor, or
// without one its own poll of the game window). The windowed start-up does not call it.
WorkerList start_radar_detector(SharedConfig& config, EventBus& bus,
                                std::shared_ptr<FrameDistributor> frame_distributor);

// --- Windowed mode ------------------------------------------------------------------------------
// Creates the frame distributor with ocr_capture_backend, subscribes the capture-settings handler
// and sets its HDR mode; start-up stores it in WorkerServices::frame_distributor. Null (logged)
// when the desktop's screen cannot be read.
std::shared_ptr<FrameDistributor> create_frame_distributor(SharedConfig& config, EventBus& bus);
// The configuration handler and the HDR mode of create_frame_distributor, for a made distributor.
void wire_frame_distributor(SharedConfig& config, EventBus& bus, const std::shared_ptr<FrameDistributor>& distributor);
// Starts the capture loop; empty when distributor is null or failed to start.
WorkerList start_frame_distributor(const std::shared_ptr<FrameDistributor>& distributor);

// Starts the windowed workers in start order into workers (the frame distributor of services last)
// and subscribes live detector switching. Returns the hunt tracker (null in a release build or
// when it failed).
HuntTracker* start_windowed_workers(const WorkerServices& services, WorkerRegistry& workers);

// Creates and starts the capture manager, appends it to workers and subscribes the capture
// bookkeeping of saved screenshots and clips. Returns the manager (the recording bar's), which
// the worker list keeps for the program's life.
std::shared_ptr<CaptureManager> start_capture_manager(const WorkerServices& services, WorkerRegistry& workers);

// --- Headless mode ------------------------------------------------------------------------------
// Hunt tracker (development builds), chat watcher (not signed in), the scan pipeline capturing by
// itself and the hotkey manager. Returns the hunt tracker or null.
HuntTracker* start_headless_workers(const WorkerServices& services, WorkerRegistry& workers);

}  // namespace quillane
