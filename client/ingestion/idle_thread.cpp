/*
 * Keeps a named thread asleep, doing no work, until a stop is requested; stop() joins it, after
 * which start() can launch a new one.
 */
#include "ingestion/idle_thread.h"

#include <condition_variable>

#include "core/threads.h"

namespace quillane {

void IdleThread::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    thread_ = start_jthread(name_, [](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any wake;
        std::unique_lock held(m);
        // The predicate never holds, so only the stop token ends this wait; spurious wake-ups go
        // back to sleep.
        wake.wait(held, stop, [] { return false; });
    });
}

void IdleThread::stop() {
    std::lock_guard lock(mutex_);  // a second caller waits until the first has joined
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

bool IdleThread::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

}  // namespace quillane
