#include "app/shutdown.h"

#include <condition_variable>
#include <list>
#include <thread>
#include <utility>

#include "core/store/database.h"

#include "core/config.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/thread_registry.h"
#include "core/threads.h"
#include "platform/process_control.h"

namespace quillane {
namespace {

const Logger& shutdown_log() { return get_logger("App"); }

constexpr const char* WATCHDOG_NAME = "shutdown-watchdog";

std::mutex g_watchdog_mutex;  // guards g_watchdog_started
bool g_watchdog_started = false;

// The threads of shutdown that outlive the call that started them: the watchdog, the stops still
// running past their deadline, the signal clean-up. They live as long as the process, which
// shutdown ends with exit_now; when it ends normally (a test program) each is asked to stop and
// joined.
class ShutdownThreads {
public:
    ~ShutdownThreads() {
        std::list<std::jthread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (std::jthread& thread : threads) thread.request_stop();
    }

    void add(std::jthread thread) {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    std::mutex mutex_;  // guards threads_
    std::list<std::jthread> threads_;
};

ShutdownThreads& shutdown_threads() {
    static ShutdownThreads threads;
    return threads;
}

std::string join_names(const std::vector<ThreadEntry>& threads) {
    std::string out;
    for (const auto& t : threads) out += (out.empty() ? "" : ", ") + t.name;
    return out;
}

void run_watchdog(bool& started, std::chrono::milliseconds period) {
    {
        std::lock_guard lock(g_watchdog_mutex);
        if (started) return;
        started = true;
    }
    const NativeThreadId self = NativeThreadId::current();
    std::vector<ThreadEntry> watched;
    for (auto& t : registered_threads()) {
        // Shutdown's own helpers are not what keeps a shutdown from finishing.
        if (t.id == self || t.name == WATCHDOG_NAME || t.name == "MainThread" || t.name == "signal-listener" ||
            t.name == "kill-timer")
            continue;
        watched.push_back(std::move(t));
    }
    if (watched.empty()) return;
    shutdown_threads().add(start_jthread(WATCHDOG_NAME, [watched = std::move(watched), period](std::stop_token stop) {
        std::mutex mutex;  // for the wait alone
        std::condition_variable_any never;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (never.wait_for(lock, stop, period, [] { return false; }) || stop.stop_requested()) return;
            }
            std::vector<ThreadEntry> alive;
            auto now = registered_threads();
            for (const auto& w : watched) {
                for (const auto& t : now) {
                    if (t.id == w.id && t.name == w.name) {
                        alive.push_back(w);
                        break;
                    }
                }
            }
            if (alive.empty()) return;
            shutdown_log().warning("Shutdown watchdog: still running: {}", join_names(alive));
        }
    }));
}

void run_hook(const std::function<void()>& hook, const char* what) {
    if (!hook) return;
    try {
        hook();
    } catch (const std::exception& e) {
        shutdown_log().error("Error during {}: {}", what, e.what());
    } catch (...) {
        shutdown_log().error("Error during {}: {}", what, "unknown error");
    }
}

void close_store(Database* db) {
    if (!db) return;
    try {
        db->close();
    } catch (const std::exception& e) {
        shutdown_log().error("Error closing database: {}", e.what());
    }
}

// The windowed SIGINT clean-up's registered objects.
struct SigintHooks {
    std::function<void()> stop_freeze_detector;
    std::function<void()> main_window_cleanup;
    std::function<void()> stop_overlay_manager;
    std::function<void()> close_web_client;
    std::function<void()> close_data_client;
};
std::mutex g_hooks_mutex;  // guards g_hooks
SigintHooks g_hooks;

// The registered hooks touch Qt objects (timers, widgets), which only their own thread may touch:
// they run on the GUI thread, in order. The clean-up thread waits for them, but a GUI thread that
// does not get to them within GUI_HOOKS_WAIT does not keep the workers and the store from being
// stopped (the kill timer still bounds the whole shutdown).
constexpr std::chrono::milliseconds GUI_HOOKS_WAIT{1500};

void run_gui_hooks(const SigintHooks& hooks) {
    struct Done {
        std::mutex mutex;  // guards finished
        std::condition_variable wake;
        bool finished = false;
    };
    auto done = std::make_shared<Done>();
    invoke_on_main([hooks, done] {
        run_hook(hooks.stop_freeze_detector, "freeze detector stop");
        run_hook(hooks.main_window_cleanup, "main window clean-up");
        run_hook(hooks.stop_overlay_manager, "overlay manager stop");
        {
            std::lock_guard lock(done->mutex);
            done->finished = true;
        }
        done->wake.notify_all();
    });
    std::unique_lock lock(done->mutex);
    if (!done->wake.wait_for(lock, GUI_HOOKS_WAIT, [&] { return done->finished; }))
        shutdown_log().warning("GUI clean-up did not run in time; stopping the workers without it");
}

// What the kill timers leave after the configuration's last write, for closing the store.
constexpr std::chrono::milliseconds STORE_CLOSE_RESERVE{500};

// Starts the configuration's write of what is not written yet without waiting for it.
void write_config_soon(SharedConfig* config) {
    if (config) config->flush(std::chrono::milliseconds(0));
}

// Headless mode's shutdown flag.
std::mutex g_headless_mutex;  // guards g_headless_stop
std::condition_variable g_headless_wake;
bool g_headless_stop = false;

// The headless parallel stop leaves a second of the 3 s kill timer for closing the store, so a
// hanging stop cannot keep the store from being closed before the process ends.
constexpr std::chrono::milliseconds HEADLESS_STOP_DEADLINE{2000};

}  // namespace

KillTimer::KillTimer(std::chrono::milliseconds delay, std::function<void()> on_fire)
    : state_(std::make_shared<State>()) {
    thread_ = start_jthread("kill-timer", [state = state_, delay, on_fire = std::move(on_fire)](std::stop_token) {
        std::unique_lock lock(state->mutex);
        if (state->wake.wait_for(lock, delay, [&] { return state->cancelled; })) return;
        lock.unlock();
        on_fire();
    });
}

KillTimer::~KillTimer() {
    cancel();
    // Destroyed from its own on_fire: the thread ends once that returns.
    if (thread_.get_id() == std::this_thread::get_id()) join_in_background(std::move(thread_));
}

void KillTimer::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }
    state_->wake.notify_all();
}

std::function<void()> KillTimer::forcing_exit(int code, bool log_line) {
    return [code, log_line] {
        if (log_line) shutdown_log().error("Shutdown timed out, forcing exit");
        exit_now(code);
    };
}

void start_shutdown_watchdog() { run_watchdog(g_watchdog_started, std::chrono::seconds(2)); }

void start_shutdown_watchdog_for_test(bool& started_flag, std::chrono::milliseconds period) {
    run_watchdog(started_flag, period);
}

void cleanup_workers(const WorkerList& workers, std::chrono::milliseconds deadline) {
    struct StopState {
        std::mutex mutex;  // guards remaining
        std::condition_variable done;
        std::size_t remaining = 0;
    };
    auto state = std::make_shared<StopState>();
    state->remaining = workers.size();
    for (const auto& worker : workers) {
        shutdown_threads().add(start_jthread("stop-worker", [worker, state](std::stop_token) {
            try {
                worker->stop();
            } catch (const std::exception& e) {
                shutdown_log().error("Error stopping {}: {}", worker->worker_name(), e.what());
            } catch (...) {
                shutdown_log().error("Error stopping {}: {}", worker->worker_name(), "unknown error");
            }
            std::lock_guard lock(state->mutex);
            if (--state->remaining == 0) state->done.notify_all();
        }));
    }
    std::unique_lock lock(state->mutex);
    state->done.wait_for(lock, deadline, [&] { return state->remaining == 0; });
}

}  // namespace quillane

namespace quillane {

void close_config(SharedConfig* config, std::chrono::steady_clock::time_point deadline) {
    if (!config) return;
    try {
        if (!config->close(deadline)) shutdown_log().error("The last configuration changes could not be saved");
    } catch (const std::exception& e) {
        shutdown_log().error("Error saving the configuration: {}", e.what());
    }
}

void install_windowed_sigint(WorkerRegistry& workers, Database& db, std::function<void()> quit_event_loop,
                             SharedConfig* config) {
    auto on_interrupt = [&workers, &db, config, quit = std::move(quit_event_loop), started = false]() mutable {
        // The second request ends the process in the handler itself; a request the listener sees
        // again after the first (two come in at once) starts nothing new.
        if (std::exchange(started, true)) return;
        start_shutdown_watchdog();
        // Never cancelled: whichever shutdown path finishes first ends the process.
        constexpr std::chrono::milliseconds KILL_AFTER{5000};
        const auto killed_at = std::chrono::steady_clock::now() + KILL_AFTER;
        new KillTimer(KILL_AFTER, [] { exit_now(1); });
        shutdown_threads().add(start_jthread("signal-cleanup", [&workers, &db, config, killed_at](std::stop_token) {
            SigintHooks hooks;
            {
                std::lock_guard lock(g_hooks_mutex);
                hooks = g_hooks;
            }
            // The clients' closes may run on any thread; they end the waits between retries. First:
            // the pages' clean-up on the GUI thread waits for their fetches, which would otherwise
            // sit out a retry wait against a service that does not answer.
            run_hook(hooks.close_web_client, "web client close");
            run_hook(hooks.close_data_client, "data client close");
            run_gui_hooks(hooks);
            write_config_soon(config);
            cleanup_workers(workers.snapshot());
            close_config(config, killed_at - STORE_CLOSE_RESERVE);
            close_store(&db);
            exit_now(0);
        }));
        run_hook(quit, "event loop quit");
    };
    // A desktop log-out or a plain kill asks with SIGTERM: the window's data is saved the same way.
    listen_for_stop_requests({StopRequest::Interrupt, StopRequest::Terminate}, std::move(on_interrupt),
                             /*second_request_exits=*/true);
}

void register_sigint_cleanup(std::function<void()> stop_freeze_detector, std::function<void()> main_window_cleanup,
                             std::function<void()> stop_overlay_manager, std::function<void()> close_web_client,
                             std::function<void()> close_data_client) {
    std::lock_guard lock(g_hooks_mutex);
    g_hooks = {std::move(stop_freeze_detector), std::move(main_window_cleanup), std::move(stop_overlay_manager),
               std::move(close_web_client), std::move(close_data_client)};
}

void shutdown_windowed(int loop_code, const WindowedShutdown& steps) {
    constexpr std::chrono::milliseconds KILL_AFTER{5000};
    const auto killed_at = std::chrono::steady_clock::now() + KILL_AFTER;
    KillTimer kill_timer(KILL_AFTER, KillTimer::forcing_exit(loop_code == 0 ? 1 : loop_code));
    start_shutdown_watchdog();
    run_hook(steps.stop_freeze_detector, "freeze detector stop");
    run_hook(steps.close_instance_server, "single-instance server close");
    // Before the window's clean-up, which waits for the pages' fetches: closed clients end their
    // waits between retries at once.
    run_hook(steps.close_web_client, "web client close");
    run_hook(steps.close_data_client, "data client close");
    run_hook(steps.main_window_cleanup, "main window clean-up");
    run_hook(steps.stop_overlay_manager, "overlay manager stop");
    write_config_soon(steps.config);
    if (steps.workers) cleanup_workers(steps.workers->snapshot(), steps.stop_deadline);
    close_config(steps.config, killed_at - STORE_CLOSE_RESERVE);
    close_store(steps.db);
    kill_timer.cancel();
    exit_now(loop_code);
}

void install_headless_signals(WorkerRegistry& workers) {
    {
        std::lock_guard lock(g_headless_mutex);
        g_headless_stop = false;
    }
    listen_for_stop_requests({StopRequest::Interrupt, StopRequest::Terminate}, [&workers] {
        start_shutdown_watchdog();
        shutdown_threads().add(
            start_jthread("signal-cleanup", [&workers](std::stop_token) { cleanup_workers(workers.snapshot()); }));
        {
            std::lock_guard lock(g_headless_mutex);
            g_headless_stop = true;
        }
        g_headless_wake.notify_all();
    });
}

void wait_for_headless_signal() {
    std::unique_lock lock(g_headless_mutex);
    while (!g_headless_stop) g_headless_wake.wait_for(lock, std::chrono::seconds(1));
}

void shutdown_headless(WorkerRegistry& workers, Database& db, const std::function<void()>& close_data_client,
                       SharedConfig* config) {
    constexpr std::chrono::milliseconds KILL_AFTER{3000};
    const auto killed_at = std::chrono::steady_clock::now() + KILL_AFTER;
    KillTimer kill_timer(KILL_AFTER, KillTimer::forcing_exit(1));
    shutdown_log().info("Shutting down...");
    start_shutdown_watchdog();
    run_hook(close_data_client, "data client close");
    write_config_soon(config);
    cleanup_workers(workers.snapshot(), HEADLESS_STOP_DEADLINE);
    close_config(config, killed_at - STORE_CLOSE_RESERVE);
    close_store(&db);
    kill_timer.cancel();
    shutdown_log().info("Goodbye");
}

}  // namespace quillane
