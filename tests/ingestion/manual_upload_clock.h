#pragma once
// An upload clock moved by hand: the upload thread's waits end only when the test moves time past
// their deadline (or wakes them), and the test can wait until the thread sleeps towards a deadline.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "ingestion/upload_clock.h"

namespace quillane::testing {

class ManualUploadClock : public UploadClock {
public:
    ManualUploadClock() : local_start_(quillane::local_now()) {}

    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    ChatTime local_now() override {
        std::lock_guard lock(mutex_);
        return local_start_ + std::chrono::duration_cast<std::chrono::seconds>(now_ - TimePoint{});
    }
    void sleep_until(TimePoint deadline) override {
        std::unique_lock lock(mutex_);
        sleeping_until_ = deadline;
        changed_.notify_all();
        changed_.wait(lock, [&] { return now_ >= deadline || woken_; });
        woken_ = false;
        sleeping_until_.reset();
        changed_.notify_all();
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

    void advance(std::chrono::steady_clock::duration step) {
        std::lock_guard lock(mutex_);
        now_ += step;
        changed_.notify_all();
    }
    // Waits (bounded, so a fault fails the test instead of hanging it) until a thread sleeps towards
    // now + delay.
    bool wait_for_sleeper(std::chrono::steady_clock::duration delay) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return sleeping_until_ && *sleeping_until_ == now_ + delay; });
    }

private:
    std::mutex mutex_;  // guards every member below
    std::condition_variable changed_;
    TimePoint now_{};
    ChatTime local_start_;
    std::optional<TimePoint> sleeping_until_;
    bool woken_ = false;
};

}  // namespace quillane::testing
