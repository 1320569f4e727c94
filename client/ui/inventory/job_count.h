#pragma once
// The jobs an owner has under way on worker threads, so that it can wait a bounded time for them
// when it closes. A job holds a token for as long as it runs (its closure keeps the token, and
// run_gui_job lets go of the closure once the job has returned); the owner never waits past
// its bound and never ends a job: a job still running then finishes on its own and its result is
// dropped. posting() is run_gui_job's count of the same jobs, which drops only once a job's
// result is posted: at 0, every result waits in the GUI thread's queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillane {

class JobCount {
public:
    JobCount() : state_(std::make_shared<State>()), posting_(std::make_shared<std::atomic<int>>(0)) {}

    // For run_gui_job's running argument.
    const std::shared_ptr<std::atomic<int>>& posting() const { return posting_; }
    // Jobs whose result is not posted yet.
    int unposted() const { return posting_->load(); }

    // A token for one job; the count drops when its last copy goes.
    std::shared_ptr<void> hold() {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->running;
        }
        return std::shared_ptr<void>(nullptr, [state = state_](void*) {
            std::lock_guard lock(state->mutex);
            --state->running;
            state->changed.notify_all();
        });
    }

    int running() const {
        std::lock_guard lock(state_->mutex);
        return state_->running;
    }

    // Waits up to timeout for every job to end; true when none runs any more.
    bool wait_for(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout, [this] { return state_->running == 0; });
    }

private:
    struct State {
        std::mutex mutex;  // guards running
        std::condition_variable changed;
        int running = 0;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<std::atomic<int>> posting_;
};

}  // namespace quillane
