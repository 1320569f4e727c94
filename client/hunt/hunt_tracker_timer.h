#pragma once
// The one-shot timer behind the hunt tracker's timeout check. Arming replaces any pending run;
// the callback runs without the timer's own lock held, so it may arm or cancel again.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quillane {

class TimeoutScheduler {
public:
    virtual ~TimeoutScheduler() = default;
    virtual void arm(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void cancel() = 0;
    // Cancels and ends the timer for good; a callback already running finishes first unless
    // shutdown is called from inside it.
    virtual void shutdown() = 0;
};

// Runs the callback on a thread of its own ("hunt-timeout"), joined at shutdown (or handed to the
// reaper when the shutdown comes from inside the callback).
class ThreadTimeoutScheduler : public TimeoutScheduler {
public:
    ThreadTimeoutScheduler() = default;
    ~ThreadTimeoutScheduler() override;
    void arm(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel() override;
    void shutdown() override;

private:
    void run(std::stop_token token);

    std::mutex mutex_;  // guards deadline_, callback_, thread_ and shut_
    std::condition_variable_any cv_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::function<void()> callback_;
    std::jthread thread_;
    bool shut_ = false;
};

}  // namespace quillane
