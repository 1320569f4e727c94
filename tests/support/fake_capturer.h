#pragma once
// A scriptable window capturer: hands out a frame of a chosen size (or none), counts captures, and
// keeps the backend and throttle calls it was given. With window_backends on it answers like a
// Windows capturer (the preference is the active backend, "auto" gives auto_backend); off, like
// one that grabs screen regions (no active backend).
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ocr/frames/frame_capturer.h"

namespace quillane::testing {

class FakeCapturer : public FrameCapturer {
public:
    struct Throttle {
        double interval_s;
        bool boosted;
    };

    explicit FakeCapturer(bool window_backends = true) : window_backends_(window_backends) {}

    // The frames to give: null gives no frame. Default: a 64 by 48 grey frame.
    void set_frame(BgrFrame frame) {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
    }
    int captures() const {
        std::lock_guard lock(mutex_);
        return captures_;
    }
    std::optional<WindowGeometry> last_geometry() const {
        std::lock_guard lock(mutex_);
        return last_geometry_;
    }
    std::vector<std::string> backend_calls() const {
        std::lock_guard lock(mutex_);
        return backend_calls_;
    }
    std::vector<Throttle> throttles() const {
        std::lock_guard lock(mutex_);
        return throttles_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    std::string auto_backend = "bitblt";

    BgrFrame capture_window(WindowId, std::optional<WindowGeometry> geometry) override {
        std::lock_guard lock(mutex_);
        ++captures_;
        last_geometry_ = geometry;
        return frame_;
    }
    BgrFrame capture_region(int, int, int, int) override {
        std::lock_guard lock(mutex_);
        return frame_;
    }
    BgrFrame capture_full_screen(int) override {
        std::lock_guard lock(mutex_);
        return frame_;
    }
    void set_capture_backend(std::string_view name) override {
        std::lock_guard lock(mutex_);
        backend_calls_.emplace_back(name);
        preference_ = name.empty() ? "auto" : std::string(name);
    }
    void set_wgc_throttle(double interval_s, bool boosted) override {
        std::lock_guard lock(mutex_);
        throttles_.push_back({interval_s, boosted});
    }
    std::optional<std::string> active_window_backend() const override {
        std::lock_guard lock(mutex_);
        if (!window_backends_) return std::nullopt;
        return preference_ == "auto" ? auto_backend : preference_;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        ++stops_;
    }

private:
    const bool window_backends_;
    mutable std::mutex mutex_;  // guards everything below
    BgrFrame frame_ = std::make_shared<const cv::Mat>(48, 64, CV_8UC3, cv::Scalar(90, 90, 90));
    int captures_ = 0;
    std::optional<WindowGeometry> last_geometry_;
    std::string preference_ = "auto";
    std::vector<std::string> backend_calls_;
    std::vector<Throttle> throttles_;
    int stops_ = 0;
};

}  // namespace quillane::testing
