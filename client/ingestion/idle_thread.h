#pragma once
// A named worker thread that waits until it is asked to stop, for the feeds whose transfer work
// the live-feed subsystem fills in. stop() is safe twice and from two threads at once.
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace quillane {

class IdleThread {
public:
    explicit IdleThread(std::string name) : name_(std::move(name)) {}
    ~IdleThread() { stop(); }

    void start();
    void stop();
    bool running() const;

private:
    std::string name_;
    mutable std::mutex mutex_;  // guards thread_
    std::jthread thread_;
};

}  // namespace quillane
