/*
 * Uses running_ as the gate and thread_ as the handle: tick() claims the flag, and the run itself
 * drops it as it ends.
 */
#include "ui/widgets/poll_runner.h"

#include <utility>

#include "core/threads.h"

namespace quillane {

PollRunner::PollRunner(std::string thread_name, std::function<void()> job)
    : thread_name_(std::move(thread_name)), job_(std::move(job)) {}

PollRunner::~PollRunner() { join(); }

bool PollRunner::tick() {
    // One step tests and claims the flag, so two calls cannot both start a run.
    if (running_.exchange(true)) return false;
    // The previous run has ended: its thread only has to be collected.
    if (thread_.joinable()) thread_.join();
    thread_ = start_thread(thread_name_, [this] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(false); }
        } done{running_};
        job_();
    });
    return true;
}

void PollRunner::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace quillane
