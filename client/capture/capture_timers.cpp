/*
 * Runs each armed callback on its own thread, which waits on a shared condition variable until its
 * deadline passes or its cancelled flag is set. arm() also reaps entries that have finished,
 * cancel() flags and wakes, and the destructor cancels and joins what is left. mutex_ is released
 * while a callback runs, so a callback may itself arm or cancel.
 */
#include "capture/capture_timers.h"

#include <chrono>

#include "core/threads.h"

namespace quillane {

ThreadCaptureTimers::~ThreadCaptureTimers() {
    std::list<Armed> armed;
    {
        std::lock_guard lock(mutex_);
        for (auto& a : armed_) a.cancelled = true;
        // Swapping keeps the list nodes, so the entry references held by running threads stay
        // valid. Joining happens outside the lock because each thread takes mutex_ to set done.
        armed.swap(armed_);
    }
    wake_.notify_all();
    for (auto& a : armed)
        if (a.thread.joinable()) a.thread.join();
}

std::uint64_t ThreadCaptureTimers::arm(double delay_s, std::string thread_name, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    armed_.remove_if([](Armed& a) {
        if (!a.done) return false;
        if (a.thread.joinable()) a.thread.join();  // has ended its body: returns at once
        return true;
    });
    const std::uint64_t id = next_id_++;
    Armed& entry = armed_.emplace_back();
    entry.id = id;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(delay_s > 0 ? delay_s : 0.0));
    entry.thread = start_jthread(std::move(thread_name), [this, &entry, deadline, fn = std::move(fn)](std::stop_token) {
        bool run = false;
        {
            std::unique_lock wait_lock(mutex_);
            wake_.wait_until(wait_lock, deadline, [&] { return entry.cancelled; });
            run = !entry.cancelled;
        }
        if (run) fn();
        std::lock_guard done_lock(mutex_);
        entry.done = true;
    });
    return id;
}

void ThreadCaptureTimers::cancel(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        for (auto& a : armed_)
            if (a.id == id) a.cancelled = true;
    }
    wake_.notify_all();
}

}  // namespace quillane
