#pragma once
// The short named threads of one hunt view (the combat-log and history reads): each started thread
// is kept until it has ended and is joined when the view goes, so a thread never outlives the view
// it posts its result to. Finished threads are reaped at the next start. GUI thread only.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace quillane {

class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts body on a thread of that name.
    void start(const std::string& name, std::function<void()> body);
    // Threads not reaped yet (ended or running).
    std::size_t kept() const { return workers_.size(); }
    // Joins every thread.
    void join_all();

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::list<Worker> workers_;
};

}  // namespace quillane
