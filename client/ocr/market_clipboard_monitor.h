#pragma once
// Follows the clipboard for market prices copied in the game. The engine has no clipboard of its
// own: the clipboard's change signal is connected through the hook that the windowed start-up or
// the detector subsystem installs with set_clipboard_hook; without one, start and stop do nothing.
#include <functional>
#include <mutex>

#include "core/worker.h"

namespace quillane {

class EventBus;

class MarketClipboardMonitor : public Worker {
public:
    // Connects on_change to the clipboard's change signal and returns its disconnection.
    using ClipboardHook = std::function<std::function<void()>(std::function<void(const std::string& text)> on_change)>;

    explicit MarketClipboardMonitor(EventBus& bus) : bus_(bus) {}
    ~MarketClipboardMonitor() override { stop(); }

    std::string worker_name() const override { return "MarketClipboardMonitor"; }
    void set_clipboard_hook(ClipboardHook hook);
    void start() override;
    // Safe twice and from two threads at once.
    void stop() override;
    bool running() const;

private:
    EventBus& bus_;
    mutable std::mutex mutex_;  // guards hook_, disconnect_ and running_
    ClipboardHook hook_;
    std::function<void()> disconnect_;
    bool running_ = false;
};

}  // namespace quillane
