/*
 * Bounds how long the end of the process can take. cleanup_workers stops components side by side
 * and waits up to a deadline; a KillTimer runs its action unless it is cancelled in time, and
 * forcing_exit supplies an action that ends in exit_now. The watchdog only observes: it logs names
 * and ends once its threads are gone. Helper threads own or share the state they use, so they can
 * outlive the call that started them.
 */
#include "shutdown.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "core/logging.h"
#include "core/thread_registry.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& log() { return get_logger("App"); }

constexpr const char* WATCHDOG_NAME = "shutdown-watchdog";

std::mutex g_watchdog_mutex;  // guards g_watchdog_started
bool g_watchdog_started = false;

std::string join_names(const std::vector<ThreadEntry>& threads) {
    std::string out;
    for (const auto& t : threads) out += (out.empty() ? "" : ", ") + t.name;
    return out;
}

// The flag is taken before the threads are listed, so a first call that finds nothing to watch
// still uses up the single start.
void run_watchdog(bool& started, std::chrono::milliseconds period) {
    {
        std::lock_guard lock(g_watchdog_mutex);
        if (started) return;
        started = true;
    }
    const pthread_t self = pthread_self();
    std::vector<ThreadEntry> watched;
    for (auto& t : registered_threads()) {
        if (pthread_equal(t.handle, self) || t.name == WATCHDOG_NAME || t.name == "MainThread") continue;
        watched.push_back(std::move(t));
    }
    if (watched.empty()) return;
    start_daemon_thread(WATCHDOG_NAME, [watched = std::move(watched), period] {
        for (;;) {
            std::this_thread::sleep_for(period);
            std::vector<ThreadEntry> alive;
            auto now = registered_threads();
            for (const auto& w : watched) {
                for (const auto& t : now) {
                    // Handle and name must both match, because the system may give the handle of
                    // an ended thread to a new one.
                    if (pthread_equal(t.handle, w.handle) && t.name == w.name) {
                        alive.push_back(w);
                        break;
                    }
                }
            }
            if (alive.empty()) return;
            log().warning("Shutdown watchdog: still running: {}", join_names(alive));
        }
    });
}

}  // namespace

void exit_now(int code) {
    // _exit does not flush stdio buffers, so buffered output would be lost without these two
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

KillTimer::KillTimer(std::chrono::milliseconds delay, std::function<void()> on_fire)
    : state_(std::make_shared<State>()) {
    // The thread holds its own reference to the state, which therefore stays valid after the
    // KillTimer is destroyed.
    start_daemon_thread("kill-timer", [state = state_, delay, on_fire = std::move(on_fire)] {
        std::unique_lock lock(state->mutex);
        // The predicate catches a cancel made before the wait began and ignores spurious wake-ups.
        if (state->wake.wait_for(lock, delay, [&] { return state->cancelled; })) return;
        // Released first, so that cancel() does not block while the action runs; by then it can no
        // longer stop it.
        lock.unlock();
        on_fire();
    });
}

KillTimer::~KillTimer() { cancel(); }

void KillTimer::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }
    state_->wake.notify_all();
}

std::function<void()> KillTimer::forcing_exit(int code, bool log_line) {
    return [code, log_line] {
        if (log_line) log().error("Shutdown timed out, forcing exit");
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
    // Shared with the stop threads, which may finish after this function has returned at the
    // deadline.
    auto state = std::make_shared<StopState>();
    // Set to the full count before a thread starts, so an early finisher cannot bring it to zero
    // too soon.
    state->remaining = workers.size();
    for (const auto& worker : workers) {
        start_daemon_thread("stop-worker", [worker, state] {
            try {
                worker->stop();
            } catch (const std::exception& e) {
                log().error("Error stopping {}: {}", worker->worker_name(), e.what());
            } catch (...) {
                log().error("Error stopping {}: {}", worker->worker_name(), "unknown error");
            }
            std::lock_guard lock(state->mutex);
            // Reached after a failed stop too, so a worker that throws does not hold up the wait.
            if (--state->remaining == 0) state->done.notify_all();
        });
    }
    std::unique_lock lock(state->mutex);
    state->done.wait_for(lock, deadline, [&] { return state->remaining == 0; });
}

}  // namespace quillane
