/*
 * Ties a detector to its source of frames. With a distributor, start subscribes on_frame once and
 * stop merely clears the subscription's enabled flag, so a later start reuses the same
 * subscription; the destructor is what removes it. Without a distributor, start builds a
 * ScreenCapturer instead. One mutex covers the subscription, the capturer and the running flag.
 */
#include "ocr/screen_detector.h"

#include "core/config.h"
#include "core/error_text.h"
#include "core/logging.h"
#include "ocr/screen_capturer.h"

namespace quillane {

ScreenDetector::ScreenDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                               DataClient* data_client, std::string subscription_name, double hz)
    : config_(config),
      bus_(bus),
      data_client_(data_client),
      frame_distributor_(std::move(frame_distributor)),
      subscription_name_(std::move(subscription_name)),
      hz_(hz) {}

ScreenDetector::~ScreenDetector() {
    // The subscription is moved out under the lock but removed after the lock is released. A
    // callback still running may call running() or subscription(), which take mutex_; waiting for
    // it with the lock held would deadlock.
    FrameSubscriptionPtr subscription;
    {
        std::lock_guard lock(mutex_);
        subscription = std::move(subscription_);
    }
    // Waits for a callback in flight, so none runs on a detector that is gone.
    if (subscription) frame_distributor_->unsubscribe(subscription);
}

void ScreenDetector::start() {
    std::lock_guard lock(mutex_);
    running_ = true;
    if (frame_distributor_) {
        if (subscription_) {
            subscription_->enabled.store(true);
        } else {
            subscription_ = frame_distributor_->subscribe(
                subscription_name_, [this](const BgrFrame& frame, double timestamp) { on_frame(frame, timestamp); },
                hz_);
        }
        return;
    }
    // stop leaves the capturer in place, so a restart ends here. After a failed construction the
    // pointer is still null and the next start tries again.
    if (own_capturer_) return;
    try {
        own_capturer_ = std::make_unique<ScreenCapturer>(config_.get(&AppConfig::ocr_capture_backend));
    } catch (...) {
        get_logger("ScreenDetector")
            .warning("No screen capture for '{}': {}", subscription_name_, current_error_text());
    }
}

void ScreenDetector::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    if (subscription_) subscription_->enabled.store(false);
}

bool ScreenDetector::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

FrameSubscriptionPtr ScreenDetector::subscription() const {
    std::lock_guard lock(mutex_);
    return subscription_;
}

std::pair<int, int> ScreenDetector::game_origin() const {
    return frame_distributor_ ? frame_distributor_->game_origin() : std::pair<int, int>{0, 0};
}

FrameCapturer* ScreenDetector::own_capturer() const {
    std::lock_guard lock(mutex_);
    return own_capturer_.get();
}

}  // namespace quillane
