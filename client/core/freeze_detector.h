#pragma once
// Notices when the GUI thread's event loop has been blocked for half a second or more and logs it
// once per freeze, with the GUI thread's stack at that moment, and once more when it ends.
//
// The GUI thread proves it is alive through a heartbeat timer; a watch thread checks the last beat
// five times a second. The timer is the GUI's (a Qt timer), handed in through HeartbeatTimer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/thread_registry.h"

namespace quillane {

constexpr std::chrono::milliseconds FREEZE_THRESHOLD{500};
constexpr std::chrono::milliseconds HEARTBEAT_INTERVAL_MS{200};
constexpr std::chrono::milliseconds CHECK_INTERVAL{200};

// A repeating timer on the GUI thread.
class HeartbeatTimer {
public:
    virtual ~HeartbeatTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

class FreezeDetector {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The GUI thread's stack as text, outermost call first.
    using StackSampler = std::function<std::string()>;

    // Created on the GUI thread, whose identity it keeps. Without a sampler the GUI thread's stack
    // is sampled by a signal; without a clock the steady clock is used.
    explicit FreezeDetector(std::unique_ptr<HeartbeatTimer> timer, Clock clock = {}, StackSampler sampler = {});
    ~FreezeDetector();
    FreezeDetector(const FreezeDetector&) = delete;
    FreezeDetector& operator=(const FreezeDetector&) = delete;

    // GUI thread: starts the heartbeat and the "FreezeDetector" watch thread; reports stay
    // suppressed until arm.
    void start();
    // Lets freezes be reported from now on (the time before it is start-up, never reported).
    void arm();
    // Any thread, any number of times: the watch thread ends within one check interval; on the GUI
    // thread the heartbeat timer stops too.
    void stop();

    // The heartbeat: the GUI thread is alive now.
    void beat();
    // One check of the watch thread.
    void check();

private:
    void watch();
    std::string gui_stack() const;

    std::unique_ptr<HeartbeatTimer> timer_;
    Clock clock_;
    StackSampler sampler_;
    NativeThreadId gui_thread_;
    std::thread::id gui_thread_id_;

    // Written by the GUI thread, read by the watch thread; a stale read only delays a report.
    std::atomic<std::chrono::steady_clock::rep> last_beat_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> suppressed_{true};
    // Only the watch thread (or a test driving check) touches these.
    bool in_freeze_ = false;
    std::chrono::steady_clock::time_point freeze_start_{};

    std::mutex wake_mutex_;  // guards nothing but the wait below
    std::condition_variable wake_;
    std::thread watcher_;
};

}  // namespace quillane
