#pragma once
// The jobs one owner (a page, a view, a dialog) has on a work queue, so that the owner can drop
// them, wait for them and, above all, never go before them: a job may then use the owner through
// `this`, as a thread the owner joins may. Declare the group after every member its jobs use (it is
// destroyed first); its destructor drops the jobs that have not begun and waits for the running
// ones. Waiting from inside one of the group's own jobs waits for the others only.
//
//   JobGroup reads_{WorkKind::Store};  // the last member
//   reads_.post("kill-log-read", [this](std::stop_token) { ... invoke on the GUI thread ... });
//
// A job's stop token is stopped by cancel() and when its queue stops.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/work_queues.h"

namespace quillane {

class WorkQueue;

class JobGroup {
public:
    using Job = std::function<void(std::stop_token)>;

    // The jobs go to the current work queues' queue of that kind (core/work_queues.h).
    explicit JobGroup(WorkKind kind);
    explicit JobGroup(std::shared_ptr<WorkQueue> queue);
    ~JobGroup();
    JobGroup(const JobGroup&) = delete;
    JobGroup& operator=(const JobGroup&) = delete;

    // Queues job; false, and the job dropped unrun, when the queue refused it (full or stopped).
    bool post(std::string label, Job job);
    // The same, and a waiting job of this group under the same label is dropped: only the latest
    // request of that label runs (a search typed letter by letter, a refresh asked again).
    bool post_latest(std::string label, Job job);
    // Queues job only while none of the group's jobs is active: a page's one fetch at a time.
    // False, and nothing queued, while an earlier one still waits or runs.
    bool post_if_idle(std::string label, Job job);

    // Drops the waiting jobs and stops the running ones' tokens; later posts run as usual.
    void cancel();
    // Jobs posted and not ended yet (waiting or running).
    std::size_t active() const;
    bool idle() const { return active() == 0; }
    bool busy() const { return active() > 0; }
    // Waits up to timeout until none is active; true when none is.
    bool wait_for(std::chrono::milliseconds timeout) const;
    void wait() const;

    WorkQueue& queue() const { return *queue_; }

private:
    struct State;
    bool submit(std::string label, Job job, bool latest);

    std::shared_ptr<WorkQueue> queue_;
    std::shared_ptr<State> state_;
};

}  // namespace quillane
