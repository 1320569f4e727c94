/*
 * Connects to the clipboard on start and disconnects on stop; a hook set while running is first
 * used by the start after the next stop.
 */
#include "ocr/market_clipboard_monitor.h"

namespace quillane {

void MarketClipboardMonitor::set_clipboard_hook(ClipboardHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void MarketClipboardMonitor::start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    // Reading prices out of the copied text is the detector subsystem's.
    if (hook_) disconnect_ = hook_([](const std::string&) {});
}

void MarketClipboardMonitor::stop() {
    std::function<void()> disconnect;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        // The swap hands the disconnection to one caller, which runs it unlocked so that it may
        // call back here.
        disconnect.swap(disconnect_);
    }
    if (disconnect) disconnect();
}

bool MarketClipboardMonitor::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace quillane
