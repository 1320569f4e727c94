#include "ocr/screen_detector.h"

namespace quillane {

ScreenDetector::ScreenDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameSource> frame_source,
                               DataClient* data_client)
    : config_(config), bus_(bus), data_client_(data_client), frame_source_(std::move(frame_source)) {}

ScreenDetector::~ScreenDetector() { stop(); }

void ScreenDetector::start() {
    std::lock_guard lock(mutex_);
    if (token_ || !frame_source_) return;
    token_ = frame_source_->subscribe([this](const Frame& frame) { on_frame(frame); });
}

void ScreenDetector::stop() {
    std::lock_guard lock(mutex_);
    if (!token_) return;
    frame_source_->unsubscribe(*token_);
    token_.reset();
}

bool ScreenDetector::running() const {
    std::lock_guard lock(mutex_);
    return token_.has_value();
}

}  // namespace quillane
