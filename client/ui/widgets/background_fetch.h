#pragma once
// One short fetch at a time on a named thread of its own, for a page's loads: a start while the
// previous run still goes is refused. The job gets a stop token, which request_stop sets, so that
// it can drop a result nobody wants any more. The owner waits for a run with a bound (at
// shutdown) and joins it at destruction at the latest, so the job never outlives what it uses.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace quillane {

class BackgroundFetch {
public:
    explicit BackgroundFetch(std::string thread_name);
    ~BackgroundFetch();
    BackgroundFetch(const BackgroundFetch&) = delete;
    BackgroundFetch& operator=(const BackgroundFetch&) = delete;

    // Starts a run of job; false, and nothing started, while the previous run still goes.
    bool start(std::function<void(std::stop_token)> job);
    bool running() const;
    // Asks the current run to end; its job sees the token stopped.
    void request_stop();
    // Waits up to timeout for the current run to end; true when none runs any more.
    bool wait_for(std::chrono::milliseconds timeout);
    // Waits for the current run to end.
    void join();

private:
    std::string thread_name_;
    mutable std::mutex mutex_;  // guards running_
    std::condition_variable ended_;
    bool running_ = false;
    std::jthread thread_;  // touched by the owner's thread only
};

}  // namespace quillane
