/*
 * Runs posted tasks on one thread: post appends under the mutex and wakes run, which moves the
 * oldest task out and runs it with the mutex released, so a task may itself post another.
 */
#include "overlay/overlay_desktop_queue.h"

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

OverlayDesktopQueue::OverlayDesktopQueue(std::string thread_name)
    : thread_(start_jthread(std::move(thread_name), [this](std::stop_token stop) { run(stop); })) {}

OverlayDesktopQueue::~OverlayDesktopQueue() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void OverlayDesktopQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void OverlayDesktopQueue::run(const std::stop_token& stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // A stop still runs what was posted before it (the removal of the hook at shutdown).
            wake_.wait(lock, stop, [this] { return !tasks_.empty(); });
            // The wait ends on a task or a stop, so an empty queue here means a stop was
            // requested.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // An exception leaving the thread function would end the program through std::terminate,
        // so a failed task is logged and the loop goes on.
        try {
            task();
        } catch (const std::exception& e) {
            get_logger("OverlayManager").warning("Desktop query failed: {}", e.what());
        } catch (...) {
            get_logger("OverlayManager").warning("Desktop query failed: unknown error");
        }
    }
}

}  // namespace quillane
