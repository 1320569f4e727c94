#pragma once
// The one-shot timers of media capture (screenshot delay, clip post-roll). The real timers run each
// callback on a short thread of its own name and join those threads when they go; tests put a
// fake in their place and drive it with a fake clock.
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quillane {

class CaptureTimers {
public:
    virtual ~CaptureTimers() = default;
    // Runs fn once, delay_s seconds from now (at once for 0 or less), unless cancelled first.
    // Cancelling is a hint that ends the wait early: a callback that must never run late checks
    // its own token (the capture manager's generation) when it runs.
    virtual std::uint64_t arm(double delay_s, std::string thread_name, std::function<void()> fn) = 0;
    virtual void cancel(std::uint64_t id) = 0;
};

class ThreadCaptureTimers : public CaptureTimers {
public:
    ThreadCaptureTimers() = default;
    ThreadCaptureTimers(const ThreadCaptureTimers&) = delete;
    ThreadCaptureTimers& operator=(const ThreadCaptureTimers&) = delete;
    // Cancels what is still waiting and joins every thread.
    ~ThreadCaptureTimers() override;

    std::uint64_t arm(double delay_s, std::string thread_name, std::function<void()> fn) override;
    void cancel(std::uint64_t id) override;

private:
    struct Armed {
        std::uint64_t id = 0;
        bool cancelled = false;
        bool done = false;
        std::jthread thread;
    };

    std::mutex mutex_;  // guards armed_, next_id_ and every Armed's flags
    std::condition_variable wake_;
    std::list<Armed> armed_;
    std::uint64_t next_id_ = 1;
};

}  // namespace quillane
