#include "app/run_modes.h"

#include <cxxabi.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <typeinfo>

#include <opencv2/core/utility.hpp>

#include "api/data_client.h"
#include "app/command_line.h"
#include "app/db_prune.h"
#include "app/shutdown.h"
#include "app/workers/workers.h"
#include "capture/media_download.h"
#include "chat_parser/chat_log_watcher.h"
#include "core/assets_dir.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/crash_handler.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/program_folder.h"
#include "core/store/database.h"
#include "core/store/database_claim.h"
#include "core/text_format.h"
#include "core/work_queues.h"
#include "ocr/recogniser/text_recogniser.h"
#include "updater/install_info.h"

namespace quillane {
namespace {

// Blocks of 4 MiB and more (a reply's body as it grows, up to its cap of 64 MiB) are mapped on
// their own and unmapped when freed. glibc otherwise raises its threshold to the largest block
// freed so far (up to 32 MiB), after which such blocks come from each thread's arena and stay
// resident once freed: many fetch threads each kept some 30 MB of replies they had refused (939 MB
// against 396 MB for a service whose every reply is too large, bench/soak/big_replies.py).
void return_large_blocks_to_the_system() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

// The text recogniser fetches its model with the verified downloader of media components
// (https only); the model address and digest stay those of its settings.
void configure_recogniser_download() {
    RecogniserSettings settings = default_recogniser_settings();
    settings.fetch = [](const std::string& url) {
        HttpsDownload request;
        request.url = url;
        request.max_bytes = 64U << 20;
        DownloadedBody body = fetch_body(request);
        return ModelFetch{body.ok, std::move(body.body), std::move(body.error)};
    };
    configure_text_recogniser(std::move(settings));
}

// What start-up prints on the standard error stream when the configuration cannot be loaded:
// the failing call with the file it read, and the error with its kind, so the line can be
// traced to the file and the key without the log.
std::string config_failure_traceback(const std::string& config_path, const std::exception& error) {
    std::string kind = "ConfigError";
    if (!dynamic_cast<const ConfigError*>(&error)) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
        kind = status == 0 && name ? name.get() : typeid(error).name();
    }
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(config_path, ec);
    return fmt::format(
        "Traceback (most recent call last):\n"
        "  in app_main: load_config(\"{}\")\n"
        "  in load_config: reading {} (or its backup {}.bak)\n"
        "{}: {}\n",
        config_path, ec ? config_path : absolute.string(), ec ? config_path : absolute.string(), kind, error.what());
}

const Logger& run_modes_log() { return get_logger("App"); }

// How long the end of a batch run waits for the configuration's last write; no kill timer bounds
// that mode, so the wait does.
constexpr std::chrono::seconds BATCH_CONFIG_WAIT{5};

// A worker whose stop never returns, for the tests that check a hanging stop cannot keep the
// process alive. Only development builds read QUILLANE_DEV_HANGING_WORKER; release builds never
// add it.
class HangingWorker : public Worker {
public:
    std::string worker_name() const override { return "HangingWorker"; }
    void stop() override {
        std::unique_lock lock(mutex_);
        never_.wait(lock, [] { return false; });
    }

private:
    std::mutex mutex_;  // with never_, which nobody notifies
    std::condition_variable never_;
};

}  // namespace

void AppContext::close_store() {
    wait_for_pruning();
    db.close();
}

WorkingFolder enter_program_folder() {
    if constexpr (is_dev_build()) {
        std::error_code ec;
        return {std::filesystem::current_path(ec), false, {}};
    }
    return release_working_folder(executable_dir(), user_data_dir());
}

void log_program_places(const WorkingFolder& working) {
    if (working.error.empty()) {
        run_modes_log().info("Working folder: {}", working.folder.string());
    } else {
        run_modes_log().warning("Working folder: {} (the per-user folder is unusable: {})", working.folder.string(),
                                working.error);
    }
    const AssetsLookup& assets = assets_lookup();
    if (assets.found) {
        run_modes_log().info("Assets: {}", assets.folder);
        return;
    }
    std::string places;
    for (const auto& place : assets.places) places += (places.empty() ? "" : ", ") + place;
    run_modes_log().warning(
        "No assets folder found (looked in {}): the logo, the sounds and the style sheet's "
        "pictures are missing",
        places);
}

int run_batch_parse(AppContext& app) {
    const std::string chat_log = app.config.get(&AppConfig::chat_log_path);
    run_modes_log().info("Batch parsing: {}", excerpt(chat_log));
    // A folder holds no chat lines, and a file that is not there gives none either: reading would
    // parse nothing and end as if all went well, where the live watcher would wait for the file.
    std::error_code ec;
    if (std::filesystem::is_directory(chat_log, ec)) {
        run_modes_log().error("The chat log path {} is a folder: set chat_log_path to the chat log file (chat.log)",
                              excerpt(chat_log));
        return 1;
    }
    if (!std::filesystem::exists(chat_log, ec)) {
        run_modes_log().error("The chat log {} does not exist: set chat_log_path to the chat log file (chat.log)",
                              excerpt(chat_log));
        return 1;
    }
    // How long a store that cannot be written is waited for; tests shorten it in development builds.
    std::chrono::milliseconds store_wait = BATCH_STORE_WAIT;
    if constexpr (is_dev_build()) {
        if (const char* text = std::getenv("QUILLANE_DEV_STORE_WAIT_MS")) {
            store_wait = std::chrono::milliseconds(std::strtoll(text, nullptr, 10));
        }
    }
    try {
        // The run appends to the end of each table and reads nothing back: a small page cache
        // holds every page it touches between two commits (the engine's default is 2 MB).
        app.db.execute("PRAGMA cache_size=-512");
        // Not signed in and without an item resolver; nothing subscribes in this mode.
        ChatLogWatcher watcher(app.config, app.bus, app.db, false);
        watcher.parse_file(store_wait);
        if (const auto refused = watcher.store_failures(); refused > 0) {
            run_modes_log().warning("{} chat records were refused by the store and skipped", refused);
        }
    } catch (const StoreReaderBusy& e) {
        run_modes_log().error("{}", e.what());
        return 1;
    } catch (const ChatStoreUnavailable& e) {
        run_modes_log().error("Batch parse stopped: the store {} could not be written: {}", app.db.path(), e.what());
        return 1;
    }
    run_modes_log().info("Batch parse complete");
    return 0;
}

int run_headless(AppContext& app) {
    // The chat watcher claims the store's reader too; claimed here first, a second reader of the
    // same store ends before anything starts instead of running without its watcher.
    std::shared_ptr<StoreReaderClaim> reader_claim;
    try {
        reader_claim = StoreReaderClaim::acquire(app.db.path());
    } catch (const std::exception& e) {
        run_modes_log().error("{}", e.what());
        app.close_store();
        return 1;
    }
    WorkerRegistry workers;
    workers.append(app.work_queues);
    install_headless_signals(workers);
    DataClient data_client(app.config);
    WorkerServices services{app.config, app.bus, app.db};
    services.data_client = &data_client;
    start_headless_workers(services, workers);
    if constexpr (is_dev_build()) {
        if (std::getenv("QUILLANE_DEV_HANGING_WORKER")) workers.append(std::make_shared<HangingWorker>());
    }

    run_modes_log().info("Running headless... Press Ctrl+C to stop.");
    std::fflush(stdout);
    wait_for_headless_signal();
    const auto close_data_client = [&data_client] { data_client.close(); };
    shutdown_headless(workers, app.db, close_data_client, &app.config);
    std::fflush(stdout);
    // The workers' objects are not destroyed: their stops may still run on other threads, and the
    // process ends here without waiting for them.
    exit_now(0);
}

int app_main(int argc, char** argv) {
    const WorkingFolder working = enter_program_folder();

    std::vector<std::string> args(argv + 1, argv + argc);
    ParsedCommandLine parsed = parse_command_line(args);
    if (!parsed.options) {
        std::fputs(parsed.output.c_str(), parsed.to_stderr ? stderr : stdout);
        return parsed.exit_code;
    }
    const Options& options = *parsed.options;

    return_large_blocks_to_the_system();
    init_logging(options.verbose);
    install_crash_hooks();
    log_program_places(working);
    // The image library's thread count holds for the whole process: one, set before any worker
    // runs (client/capture/README.md).
    cv::setNumThreads(1);
    configure_recogniser_download();
    set_crash_version_source(get_local_version);
    // Before anything posts work; the modes stop the queues before the store closes.
    const auto work_queues = std::make_shared<WorkQueues>();

    AppConfig loaded;
    try {
        loaded = load_config(options.config);
    } catch (const std::exception& e) {
        run_modes_log().error("Config load failed: {}", e.what());
        std::fputs(config_failure_traceback(options.config, e).c_str(), stderr);
        return 1;
    }
    SharedConfig config(std::move(loaded), options.config);
    EventBus bus;
    // The program cannot run without its store: a failure to open it ends start-up with a line
    // that says what is wrong (the user's file is left as it is).
    std::string db_path = config.get(&AppConfig::database_path);
    std::unique_ptr<Database> opened;
    try {
        opened = std::make_unique<Database>(db_path);
    } catch (const std::exception& e) {
        run_modes_log().error("{}", store_open_failure_text(db_path, e));
        return 1;
    }
    Database& db = *opened;
    run_modes_log().info("Database: {}", excerpt(db_path));
    // Batch mode closes the store when it is done; it must not close it under the pruning thread,
    // which is joined first.
    std::jthread pruning = start_db_prune_thread([&db] { return db.prune_old_data(); }, [&db] { db.vacuum(); });
    AppContext app{config,
                   bus,
                   options.config,
                   db,
                   [&pruning] {
                       if (pruning.joinable()) pruning.join();
                   },
                   work_queues};

    if (options.parse) {
        const int code = run_batch_parse(app);
        app.close_store();
        close_config(&app.config, std::chrono::steady_clock::now() + BATCH_CONFIG_WAIT);
        // Every row is written, the store closed and each log line flushed: the libraries' own
        // teardown would only bring their code back into memory at the end of the run.
        exit_now(code);
    }
    if (options.headless) return run_headless(app);
    return run_gui(app, argc, argv, options.allow_multiple,
                   options.minimized || config.get(&AppConfig::start_minimized));
}

}  // namespace quillane
