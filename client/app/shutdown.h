#pragma once
// Shutdown that finishes even when a component hangs: kill timers, the parallel stop of every
// worker under one deadline, and a watchdog that names the threads still alive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/workers/worker_registry.h"
#include "platform/process_control.h"

namespace quillane {

class Database;
class SharedConfig;

// A one-shot timer on its own thread "kill-timer"; fires unless cancelled first. Its end cancels
// it and joins the thread.
class KillTimer {
public:
    KillTimer(std::chrono::milliseconds delay, std::function<void()> on_fire);
    ~KillTimer();  // cancels
    KillTimer(const KillTimer&) = delete;
    KillTimer& operator=(const KillTimer&) = delete;

    void cancel();

    // The usual action: log "Shutdown timed out, forcing exit" (when log_line) and exit_now(code).
    static std::function<void()> forcing_exit(int code, bool log_line = true);

private:
    struct State {
        std::mutex mutex;  // guards cancelled
        std::condition_variable wake;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_;
    std::jthread thread_;  // last: joined when the timer goes
};

// Logs every 2 s which of the threads alive at its first call are still alive. Effective once per
// process; starts no thread when only the main thread exists.
void start_shutdown_watchdog();

// The same with its own flag and period, for tests.
void start_shutdown_watchdog_for_test(bool& started_flag, std::chrono::milliseconds period);

// Stops the workers in parallel, each on a "stop-worker" thread, and returns once all have
// stopped or the shared deadline has passed. Stops still running go on in the background.
void cleanup_workers(const WorkerList& workers, std::chrono::milliseconds deadline = std::chrono::milliseconds(4000));

// --- Windowed mode ------------------------------------------------------------------------------
// The clean-up steps of the windowed application as plain hooks, so this file needs no widget
// header. A hook that is empty is skipped. Every hook may run twice, on two threads at once
// (after SIGINT the signal clean-up and the normal shutdown both run).
struct WindowedShutdown {
    std::function<void()> stop_freeze_detector;
    std::function<void()> close_instance_server;
    std::function<void()> main_window_cleanup;
    std::function<void()> stop_overlay_manager;
    std::function<void()> close_web_client;
    std::function<void()> close_data_client;
    WorkerRegistry* workers = nullptr;
    Database* db = nullptr;
    // The shared deadline of the parallel stop (tests shorten it).
    std::chrono::milliseconds stop_deadline{4000};
    // Written as soon as the window and the overlays are cleaned up, and closed after the workers
    // stopped (see shutdown_windowed).
    SharedConfig* config = nullptr;
};

// Installs the SIGINT handler of the windowed mode, which SIGTERM (a log-out, a kill) shares. The
// first signal starts the watchdog, a 5 s kill timer (exit 1) and the "signal-cleanup" thread
// (registered hooks, a copy of the worker list, the store; then exit 0), and calls
// quit_event_loop from a thread that is not the GUI thread (it must queue the quit). The
// registered hooks run on the GUI thread (invoke_on_main); the clean-up thread waits a bounded
// time for them. The configuration's last changes are written after the workers stopped, before
// the store closes. A second signal of either kind ends the process at once with code 1.
void install_windowed_sigint(WorkerRegistry& workers, Database& db, std::function<void()> quit_event_loop,
                             SharedConfig* config = nullptr);

// Registers the freeze detector, main window and overlay manager clean-ups for the SIGINT path
// (just before the event loop runs), and the closing of the two service clients, which the
// clean-up thread runs itself after the GUI hooks and before the workers stop, as the normal
// shutdown does: a worker waiting out a retry of a request then stops at once instead of running
// past the kill timer. Before this call the SIGINT path runs none of them.
void register_sigint_cleanup(std::function<void()> stop_freeze_detector, std::function<void()> main_window_cleanup,
                             std::function<void()> stop_overlay_manager, std::function<void()> close_web_client = {},
                             std::function<void()> close_data_client = {});

// The shutdown after the event loop returned with loop_code; never returns. The configuration's
// write starts once the window and the overlays are cleaned up (they store their last state), runs
// beside the workers' stops, and is waited for after them, until half a second before the 5 s
// kill timer at the latest, so the store can still close.
[[noreturn]] void shutdown_windowed(int loop_code, const WindowedShutdown& steps);

// --- Headless mode ------------------------------------------------------------------------------
// Handles SIGINT and SIGTERM: each one starts the watchdog, stops a copy of the worker list on a
// "signal-cleanup" thread and sets the shutdown flag that wait_for_headless_signal waits on.
void install_headless_signals(WorkerRegistry& workers);

// Blocks until install_headless_signals' flag is set (checked at least every second).
void wait_for_headless_signal();

// The headless shutdown: 3 s kill timer, "Shutting down...", watchdog, close the data client,
// stop the workers, write the configuration's last changes (until half a second before the kill
// timer at the latest), close the store, cancel the timer, "Goodbye". Returns normally.
void shutdown_headless(WorkerRegistry& workers, Database& db, const std::function<void()>& close_data_client,
                       SharedConfig* config = nullptr);

// The configuration's last write on an exit path: what is not written yet is written, waited for
// until deadline at most (a write that cannot finish is logged and left behind). Null: nothing.
void close_config(SharedConfig* config, std::chrono::steady_clock::time_point deadline);

}  // namespace quillane
