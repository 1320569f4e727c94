/*
 * Counts and stops the jobs an owner puts on a shared work queue. Each submission lists a stop
 * source and raises a count in the shared State, then queues a closure holding a ticket. When that
 * closure is destroyed, the ticket takes both back and wakes the waiters. Destruction cancels
 * first, then waits for what still runs.
 */
#include "core/job_group.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>

#include "core/work_queue.h"

namespace quillane {

struct JobGroup::State {
    mutable std::mutex mutex;  // guards active and sources
    mutable std::condition_variable changed;
    std::size_t active = 0;
    std::list<std::stop_source> sources;  // one per job not ended yet
};

namespace {

// The group whose job the calling thread runs now, so that a wait from inside it leaves it out.
thread_local const void* t_running_group = nullptr;

}  // namespace

JobGroup::JobGroup(WorkKind kind) : JobGroup(work_queue(kind)) {}

JobGroup::JobGroup(std::shared_ptr<WorkQueue> queue) : queue_(std::move(queue)), state_(std::make_shared<State>()) {}

JobGroup::~JobGroup() {
    cancel();
    wait();
}

bool JobGroup::post(std::string label, Job job) { return submit(std::move(label), std::move(job), false); }

bool JobGroup::post_latest(std::string label, Job job) { return submit(std::move(label), std::move(job), true); }

bool JobGroup::post_if_idle(std::string label, Job job) {
    if (busy()) return false;
    return submit(std::move(label), std::move(job), false);
}

bool JobGroup::submit(std::string label, Job job, bool latest) {
    std::list<std::stop_source>::iterator source;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->active;
        source = state_->sources.emplace(state_->sources.end());
    }
    // Held by the job's closure: the job counts as ended when the closure goes, run or dropped.
    struct Ticket {
        Ticket(std::shared_ptr<State> s, std::list<std::stop_source>::iterator it) : state(std::move(s)), source(it) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        // Keeps the State alive through notify_all: once active is 0, a waiting destructor may
        // finish and release the group's own reference.
        std::shared_ptr<State> state;
        std::list<std::stop_source>::iterator source;
        ~Ticket() {
            {
                std::lock_guard lock(state->mutex);
                state->sources.erase(source);
                --state->active;
            }
            state->changed.notify_all();
        }
    };
    // Shared, so copies of the closure hold one ticket and the count drops once, with the last
    // copy.
    auto ticket = std::make_shared<Ticket>(state_, source);
    const void* group = state_.get();
    WorkQueue::Job wrapped = [ticket = std::move(ticket), job = std::move(job), group](std::stop_token queue_stop) {
        std::stop_source own;
        {
            std::lock_guard lock(ticket->state->mutex);
            // The copy shares its stop state with the listed source, so a cancel() that came
            // before this point already shows in the job's token.
            own = *ticket->source;
        }
        // Runs at once if the queue has already stopped.
        const std::stop_callback forward(queue_stop, [own]() mutable { own.request_stop(); });
        const void* outer = std::exchange(t_running_group, group);
        struct Restore {
            const void* outer;
            ~Restore() { t_running_group = outer; }
        } restore{outer};
        job(own.get_token());
    };
    if (latest) {
        std::string key = label;
        return queue_->post_latest(std::move(key), std::move(label), std::move(wrapped), group);
    }
    return queue_->post(std::move(label), std::move(wrapped), group);
}

void JobGroup::cancel() {
    // Must come before the lock: a dropped closure's ticket takes the same mutex, which is not
    // recursive.
    queue_->drop_group(state_.get());
    std::lock_guard lock(state_->mutex);
    for (std::stop_source& source : state_->sources) source.request_stop();
}

std::size_t JobGroup::active() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

bool JobGroup::wait_for(std::chrono::milliseconds timeout) const {
    // A job waiting on its own group cannot see its own ticket go, so it is allowed for: with
    // three active, it waits until active is 1, while an outside thread waits for 0.
    const std::size_t own = t_running_group == state_.get() ? 1 : 0;
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->active <= own; });
}

void JobGroup::wait() const {
    const std::size_t own = t_running_group == state_.get() ? 1 : 0;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->active <= own; });
}

}  // namespace quillane
