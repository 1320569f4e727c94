#include "ocr/scan_orchestrator.h"

#include "core/config.h"

namespace quillane {

ScanOrchestrator::ScanOrchestrator(SharedConfig& config, EventBus& bus, Database& db,
                                   std::shared_ptr<FrameSource> frame_source)
    : config_(config),
      bus_(bus),
      db_(db),
      frame_source_(std::move(frame_source)),
      backend_(config.get(&AppConfig::ocr_capture_backend)) {}

std::optional<SkillScanResult> ScanOrchestrator::run_continuous(bool auto_resume) {
    // No skills window is ever found here: an automatic run keeps waiting for one until stopped.
    if (auto_resume) {
        while (!wait_for_stop(std::chrono::hours(1))) {
        }
    }
    return std::nullopt;
}

void ScanOrchestrator::request_stop() {
    {
        std::lock_guard lock(mutex_);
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
    return stop_wake_.wait_for(lock, timeout, [this] { return stop_flag_; });
}

void ScanOrchestrator::set_capture_backend(std::optional<std::string> name) {
    if (frame_source_) return;
    std::lock_guard lock(mutex_);
    backend_ = std::move(name);
}

std::optional<std::string> ScanOrchestrator::capture_backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

void ScanOrchestrator::stop() {
    shut_down_.store(true);
    request_stop();
}

}  // namespace quillane
