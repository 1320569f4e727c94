/*
 * Stores the settings of a frame source that runs no thread: start and stop only flip a flag, the
 * optional backend name sits behind a mutex, and the two flags are atomics.
 */
#include "ocr/frame_distributor.h"

namespace quillane {

FrameDistributor::FrameDistributor(std::optional<std::string> capture_backend) : backend_(std::move(capture_backend)) {}

void FrameDistributor::start() { running_.store(true); }

void FrameDistributor::stop() { running_.store(false); }

void FrameDistributor::set_capture_backend(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    backend_ = std::move(name);
}

void FrameDistributor::set_hdr_mode(bool enabled) { hdr_mode_.store(enabled); }

std::optional<std::string> FrameDistributor::capture_backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

}  // namespace quillane
