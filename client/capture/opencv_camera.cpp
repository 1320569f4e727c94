/*
 * Gives the capture code its cameras through OpenCV. The opener turns a device index and a backend
 * choice into an open cv::VideoCapture, or plays a file in its place when the caller's lookup
 * names one. An opened capture moves into a camera object that owns it and through which frames,
 * size and settings dialog are reached.
 */
#include "capture/opencv_camera.h"

#include <utility>

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

namespace quillane {
namespace {

int opencv_api(CameraApi api) {
    switch (api) {
        case CameraApi::msmf: return cv::CAP_MSMF;
        case CameraApi::dshow: return cv::CAP_DSHOW;
        case CameraApi::v4l2: return cv::CAP_V4L2;
        case CameraApi::any: break;
    }
    return cv::CAP_ANY;
}

class OpenCvCamera : public Camera {
public:
    // Expects a capture that is already open; open() below hands over no other.
    explicit OpenCvCamera(std::unique_ptr<cv::VideoCapture> capture) : capture_(std::move(capture)) {}
    // A grab that reports success but leaves an empty picture counts as a failed read.
    bool read(cv::Mat& frame) override { return capture_->read(frame) && !frame.empty(); }
    int width() const override { return static_cast<int>(capture_->get(cv::CAP_PROP_FRAME_WIDTH)); }
    int height() const override { return static_cast<int>(capture_->get(cv::CAP_PROP_FRAME_HEIGHT)); }
    bool open_settings_dialog() override {
#ifdef _WIN32
        return capture_->set(cv::CAP_PROP_SETTINGS, 1);
#else
        return false;
#endif
    }
    // Swallows exceptions, so a camera can be let go during clean-up without a second failure.
    void release() override {
        try {
            capture_->release();
        } catch (...) {
        }
    }

private:
    std::unique_ptr<cv::VideoCapture> capture_;
};

class OpenCvOpener : public CameraOpener {
public:
    explicit OpenCvOpener(std::function<std::optional<std::string>(int)> file_for_device)
        : file_for_device_(std::move(file_for_device)) {}

    // On Windows the order is the order of preference; a build of OpenCV without Media Foundation
    // leaves the choice to OpenCV.
    std::vector<CameraApi> backends() const override {
#ifdef _WIN32
        if (cv::videoio_registry::hasBackend(cv::CAP_MSMF)) return {CameraApi::msmf, CameraApi::dshow};
#endif
        return {CameraApi::any};
    }
    CameraApi probe_backend() const override {
#ifdef _WIN32
        if (cv::videoio_registry::hasBackend(cv::CAP_MSMF)) return CameraApi::msmf;
#endif
        return CameraApi::any;
    }
    // A file found for the device overrides api as well as the index. Failure gives null, not an
    // exception of its own.
    std::unique_ptr<Camera> open(int device, CameraApi api) override {
        auto capture = std::make_unique<cv::VideoCapture>();
        const auto file = file_for_device_ ? file_for_device_(device) : std::nullopt;
        const bool opened = file ? capture->open(*file, cv::CAP_ANY) : capture->open(device, opencv_api(api));
        if (!opened || !capture->isOpened()) {
            capture->release();
            return nullptr;
        }
        return std::make_unique<OpenCvCamera>(std::move(capture));
    }

private:
    std::function<std::optional<std::string>(int)> file_for_device_;
};

}  // namespace

std::shared_ptr<CameraOpener> opencv_camera_opener(std::function<std::optional<std::string>(int)> file_for_device) {
    return std::make_shared<OpenCvOpener>(std::move(file_for_device));
}

}  // namespace quillane
