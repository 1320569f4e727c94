#pragma once
// Shutdown that finishes even when a component hangs: kill timers, the parallel stop of every
// worker under one deadline, and a watchdog that names the threads still alive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/worker.h"

namespace quillane {

using WorkerList = std::vector<std::shared_ptr<Worker>>;

// Ends the process at once: no exit handlers, destructors or waits for threads.
[[noreturn]] void exit_now(int code);

// A one-shot timer on its own daemon thread; fires unless cancelled first.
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
};

// Logs every 2 s which of the threads alive at its first call are still alive. Effective once per
// process; starts no thread when only the main thread exists.
void start_shutdown_watchdog();

// The same with its own flag and period, for tests.
void start_shutdown_watchdog_for_test(bool& started_flag, std::chrono::milliseconds period);

// Stops the workers in parallel, each on a "stop-worker" thread, and returns once all have
// stopped or the shared deadline has passed. Stops still running go on in the background.
void cleanup_workers(const WorkerList& workers,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(4000));

}  // namespace quillane
