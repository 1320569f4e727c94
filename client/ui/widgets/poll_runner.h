#pragma once
// A blocking job run now and then on a named thread of its own, at most one run at a time: a
// tick that finds the previous run still going is skipped. The owner joins the thread (at
// destruction at the latest), so the job never outlives what it uses.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quillane {

class PollRunner {
public:
    PollRunner(std::string thread_name, std::function<void()> job);
    ~PollRunner();
    PollRunner(const PollRunner&) = delete;
    PollRunner& operator=(const PollRunner&) = delete;

    // Starts a run; false, and nothing started, while the previous run is still going.
    bool tick();
    bool running() const { return running_.load(); }
    // Waits for the current run to end.
    void join();

private:
    std::string thread_name_;
    std::function<void()> job_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace quillane
