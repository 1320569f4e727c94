#include "hunt/hunt_tracker_timer.h"

#include "core/threads.h"

namespace quillane {

ThreadTimeoutScheduler::~ThreadTimeoutScheduler() { shutdown(); }

void ThreadTimeoutScheduler::arm(std::chrono::milliseconds delay, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    if (shut_) return;
    deadline_ = std::chrono::steady_clock::now() + delay;
    callback_ = std::move(callback);
    if (!thread_.joinable()) thread_ = start_jthread("hunt-timeout", [this](std::stop_token token) { run(token); });
    cv_.notify_all();
}

void ThreadTimeoutScheduler::cancel() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
    callback_ = nullptr;
    cv_.notify_all();
}

void ThreadTimeoutScheduler::shutdown() {
    std::jthread thread;
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
        deadline_.reset();
        callback_ = nullptr;
        thread = std::move(thread_);
    }
    if (!thread.joinable()) return;
    thread.request_stop();
    cv_.notify_all();
    if (thread.get_id() == std::this_thread::get_id())
        join_in_background(std::move(thread));  // shut down from inside a callback: the loop ends on its own
    else thread.join();
}

void ThreadTimeoutScheduler::run(std::stop_token token) {
    std::unique_lock lock(mutex_);
    while (!token.stop_requested()) {
        if (!deadline_) {
            cv_.wait(lock, token, [this] { return deadline_.has_value(); });
            continue;
        }
        const auto deadline = *deadline_;
        if (cv_.wait_until(lock, token, deadline, [this, deadline] { return deadline_ != deadline; })) continue;
        if (token.stop_requested()) break;
        auto callback = std::move(callback_);
        callback_ = nullptr;
        deadline_.reset();
        if (!callback) continue;
        lock.unlock();
        callback();
        // A callback that shut the scheduler down has handed this thread to the reaper, and the
        // scheduler may be gone by now: the loop ends without touching it again.
        if (token.stop_requested()) return;
        lock.lock();
    }
}

}  // namespace quillane
