/*
 * Polls a condition on a thread of its own, then runs the starter and keeps what it made. One
 * mutex makes start() and stop() exclude each other, the other guards the result handed over by
 * the thread. A stop is final: start() does nothing afterwards.
 */
#include "app/workers/deferred_worker.h"

#include "core/threads.h"

namespace quillane {

DeferredWorker::DeferredWorker(std::string name, std::function<bool()> ready, Starter starter,
                               std::chrono::milliseconds period)
    : name_(std::move(name)), ready_(std::move(ready)), starter_(std::move(starter)), period_(period) {}

DeferredWorker::~DeferredWorker() { stop(); }

void DeferredWorker::start() {
    std::lock_guard control(control_mutex_);
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
    }
    thread_ = start_jthread("deferred-start", [this](std::stop_token stop) { run(stop); });
}

void DeferredWorker::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // Unlocked during the check, so started() does not wait for a slow condition.
        lock.unlock();
        const bool ready = ready_();
        lock.lock();
        if (ready) break;
        // The predicate stays false, so just the period or a stop request ends this wait.
        wake_.wait_for(lock, stop, period_, [] { return false; });
    }
    if (stop.stop_requested()) return;
    lock.unlock();
    // stop() joins this thread before it looks at started_, so a start under way finishes first.
    std::shared_ptr<Worker> made = starter_();
    lock.lock();
    started_ = std::move(made);
}

void DeferredWorker::stop() {
    std::shared_ptr<Worker> started;
    {
        std::lock_guard control(control_mutex_);
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        std::lock_guard lock(mutex_);
        started = started_;
    }
    // Runs outside both locks. started_ is kept, so a second stop(), such as the destructor's,
    // stops the component again.
    if (started) started->stop();
}

std::shared_ptr<Worker> DeferredWorker::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

}  // namespace quillane
