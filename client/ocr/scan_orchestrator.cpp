/*
 * Provides the stop control and the frame source for a skill scan, whose run here ends without a
 * result. A flag under a mutex, paired with a condition variable, lets another thread end a
 * waiting run at once. Frames come from the shared distributor if there is one, else from a
 * capturer created on demand.
 */
#include "ocr/scan_orchestrator.h"

#include "core/config.h"
#include "core/error_text.h"
#include "core/logging.h"
#include "ocr/screen_capturer.h"

namespace quillane {

ScanOrchestrator::ScanOrchestrator(SharedConfig& config, EventBus& bus, Database& db,
                                   std::shared_ptr<FrameDistributor> frame_distributor)
    : config_(config),
      bus_(bus),
      db_(db),
      frame_distributor_(std::move(frame_distributor)),
      backend_(config.get(&AppConfig::ocr_capture_backend)) {
    tracer_->set_enabled(config.get(&AppConfig::ocr_trace_enabled));
}

std::optional<SkillScanResult> ScanOrchestrator::run_continuous(bool auto_resume) {
    // No skills window is ever found here: an automatic run keeps waiting for one until stopped.
    if (auto_resume) {
        // The hour is no limit on the run: a timeout returns false and the wait starts again,
        // while request_stop ends it immediately.
        while (!wait_for_stop(std::chrono::hours(1))) {
        }
    }
    return std::nullopt;
}

void ScanOrchestrator::request_stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a waiter cannot miss the wake-up between testing the flag
        // and going to sleep.
        stop_flag_ = true;
    }
    stop_wake_.notify_all();
}

void ScanOrchestrator::clear_stop() {
    std::lock_guard lock(mutex_);
    stop_flag_ = false;
}

bool ScanOrchestrator::stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_flag_;
}

bool ScanOrchestrator::wait_for_stop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a flag set before the wait began, and spurious wake-ups.
    return stop_wake_.wait_for(lock, timeout, [this] { return stop_flag_; });
}

void ScanOrchestrator::set_capture_backend(std::optional<std::string> name) {
    if (frame_distributor_) return;
    std::lock_guard lock(mutex_);
    backend_ = std::move(name);
    // An absent preference reaches the capturer as an empty name.
    if (own_capturer_) own_capturer_->set_capture_backend(backend_.value_or(""));
}

// Creation is tried once: a failure is remembered, so later calls return null without another
// attempt or warning. The object keeps ownership of its own capturer.
FrameCapturer* ScanOrchestrator::capturer() {
    if (frame_distributor_) return &frame_distributor_->capturer();
    std::lock_guard lock(mutex_);
    if (!own_capturer_ && !capturer_failed_) {
        try {
            own_capturer_ = std::make_unique<ScreenCapturer>(backend_);
        } catch (...) {
            capturer_failed_ = true;
            get_logger("ScanOrchestrator").warning("No screen capture: {}", current_error_text());
        }
    }
    return own_capturer_.get();
}

std::optional<std::string> ScanOrchestrator::capture_backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

void ScanOrchestrator::stop() {
    // Set before the stop flag, so a run woken by that flag already sees is_shut_down as true.
    // clear_stop does not undo it.
    shut_down_.store(true);
    request_stop();
}

}  // namespace quillane
