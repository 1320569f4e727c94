#include "capture/webcam_capture.h"

#include <algorithm>

namespace quillane {

const char* camera_api_name(CameraApi api) {
    switch (api) {
        case CameraApi::msmf: return "MSMF";
        case CameraApi::dshow: return "DSHOW";
        case CameraApi::any: break;
    }
    return "ANY";
}

std::shared_ptr<CameraOpener> opencv_camera_opener(std::function<std::optional<std::string>(int)>) { return nullptr; }

WebcamCapture::WebcamCapture(int device, int fps, std::shared_ptr<CameraOpener> opener, WebcamTiming timing)
    : device_(device), fps_(std::clamp(fps, 1, 60)), opener_(std::move(opener)), timing_(timing) {}
WebcamCapture::~WebcamCapture() { stop(); }
void WebcamCapture::start() {}
void WebcamCapture::stop() {}
std::optional<cv::Mat> WebcamCapture::get_latest_frame() const { return std::nullopt; }
BgrFrame WebcamCapture::latest_frame() const { return nullptr; }
bool WebcamCapture::request_settings_dialog() { return false; }
std::string WebcamCapture::backend() const { return {}; }
void WebcamCapture::discover_devices_async(std::shared_ptr<CameraOpener>) {}
std::optional<std::vector<WebcamDevice>> WebcamCapture::get_cached_devices(std::chrono::milliseconds) {
    return std::nullopt;
}
void WebcamCapture::set_cached_devices(std::optional<std::vector<WebcamDevice>>) {}
void WebcamCapture::invalidate_cache() {}
std::vector<WebcamDevice> WebcamCapture::list_devices(int, std::shared_ptr<CameraOpener>) { return {}; }
void WebcamCapture::open_settings_dialog(int, std::shared_ptr<CameraOpener>) {}
std::shared_ptr<WebcamCapture> WebcamCapture::active_instance() { return nullptr; }
void WebcamCapture::set_active_instance(std::shared_ptr<WebcamCapture>) {}
void WebcamCapture::clear_active_instance(const WebcamCapture*) {}

}  // namespace quillane
