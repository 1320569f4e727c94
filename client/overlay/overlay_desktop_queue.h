#pragma once
// The overlay manager's own thread for everything it asks of the desktop (the focus and occlusion
// queries of each poll, installing and removing the keyboard hook, the keys the hook must see).
// On X11 such a question waits for the display connection, which other threads (the frame
// capture, the hook thread) hold across their own round trips; asked on the GUI thread it froze
// the window for as long. Tasks run one at a time in the order posted; the owner hands their
// answers back to the GUI thread itself.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quillane {

class OverlayDesktopQueue {
public:
    explicit OverlayDesktopQueue(std::string thread_name);
    // Runs the tasks still queued, then ends and joins the thread.
    ~OverlayDesktopQueue();
    OverlayDesktopQueue(const OverlayDesktopQueue&) = delete;
    OverlayDesktopQueue& operator=(const OverlayDesktopQueue&) = delete;

    void post(std::function<void()> task);

private:
    void run(const std::stop_token& stop);

    std::mutex mutex_;  // guards tasks_
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> tasks_;
    std::jthread thread_;  // last: it starts once the queue exists and is joined before it goes
};

}  // namespace quillane
