#pragma once
// A stand-alone capturer of the game window, for a reader that has no frame distributor. This
// build has no screen capture: it is the interface the screen-capture subsystem fills in, and it
// delivers no frames.
#include <string>

#include "ocr/frame_fanout.h"

namespace quillane {

class ScreenCapturer : public FrameSource {
public:
    explicit ScreenCapturer(std::string capture_backend) : backend_(std::move(capture_backend)) {}
    const std::string& capture_backend() const { return backend_; }

    int subscribe(FrameCallback callback) override { return subscribers_.add(std::move(callback)); }
    void unsubscribe(int token) override { subscribers_.remove(token); }

private:
    std::string backend_;
    FrameFanout subscribers_;
};

}  // namespace quillane
