#include "ui/capture/preview_background.h"

#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "capture/capture_picture.h"
#include "core/logging.h"
#include "ui/capture/blur_region_canvas.h"

namespace quillane {
namespace {

const Logger& background_log() { return get_logger("PreviewBackground"); }

}  // namespace

PreviewBackground::PreviewBackground() = default;

PreviewBackground::~PreviewBackground() { release(); }

void PreviewBackground::release() {
    if (video_) video_->release();
    video_.reset();
}

std::optional<QImage> PreviewBackground::load(const std::string& path) {
    release();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return QImage();
    try {
        if (is_video_file(path)) {
            auto video = std::make_unique<cv::VideoCapture>(path);
            cv::Mat first;
            if (video->isOpened() && video->read(first) && !first.empty()) {
                video_ = std::move(video);
                return rgb_image_from_bgr(first);
            }
        }
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        if (!picture.empty()) return rgb_image_from_bgr(picture);
    } catch (const cv::Exception& e) {
        background_log().debug("Background {} unreadable: {}", path, e.what());
    }
    return std::nullopt;
}

QImage PreviewBackground::next_frame() {
    if (!video_) return {};
    cv::Mat picture;
    try {
        if (!video_->read(picture) || picture.empty()) {
            video_->set(cv::CAP_PROP_POS_FRAMES, 0);
            video_->read(picture);
        }
    } catch (const cv::Exception& e) {
        background_log().debug("Background video frame unreadable: {}", e.what());
        return {};
    }
    return picture.empty() ? QImage() : rgb_image_from_bgr(picture);
}

}  // namespace quillane
