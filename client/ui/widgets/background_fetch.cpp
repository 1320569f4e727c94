/*
 * Runs one job at a time on its own thread, with running_ as the gate: start sets it under the
 * mutex, and the end of the job clears it and wakes wait_for.
 */
#include "ui/widgets/background_fetch.h"

#include <utility>

#include "core/threads.h"

namespace quillane {

BackgroundFetch::BackgroundFetch(std::string thread_name) : thread_name_(std::move(thread_name)) {}

// The thread uses this object, so it must be joined first; a job that ignores its token holds up
// destruction.
BackgroundFetch::~BackgroundFetch() {
    request_stop();
    join();
}

bool BackgroundFetch::start(std::function<void(std::stop_token)> job) {
    {
        std::lock_guard lock(mutex_);
        if (running_) return false;
        running_ = true;
    }
    // The previous run has ended: its thread only has to be collected.
    if (thread_.joinable()) thread_.join();
    thread_ = start_jthread(thread_name_, [this, job = std::move(job)](std::stop_token stop) {
        // A destructor clears the flag, so this also happens when an exception unwinds the scope.
        struct Done {
            BackgroundFetch& owner;
            ~Done() {
                {
                    std::lock_guard lock(owner.mutex_);
                    owner.running_ = false;
                }
                owner.ended_.notify_all();
            }
        } done{*this};
        job(stop);
    });
    return true;
}

bool BackgroundFetch::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void BackgroundFetch::request_stop() {
    if (thread_.joinable()) thread_.request_stop();
}

bool BackgroundFetch::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return !running_; });
}

void BackgroundFetch::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace quillane
