#include "ui/hunt/worker_threads.h"

#include <utility>

#include "core/threads.h"

namespace quillane {

WorkerThreads::~WorkerThreads() { join_all(); }

void WorkerThreads::start(const std::string& name, std::function<void()> body) {
    // A thread marks itself done as its very last step, so joining it here waits for nothing.
    workers_.remove_if([](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread = start_jthread(name, [body = std::move(body), done](std::stop_token) {
        // Done also when body throws (the thread's guard reports it).
        struct MarkDone {
            std::atomic<bool>& flag;
            ~MarkDone() { flag.store(true); }
        } mark{*done};
        body();
    });
    workers_.push_back({std::move(done), std::move(thread)});
}

void WorkerThreads::join_all() {
    for (Worker& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    workers_.clear();
}

}  // namespace quillane
