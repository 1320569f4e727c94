/*
 * Turns a path into the picture drawn behind a preview, trying a looping video first and a still
 * picture second. Only an opened video outlives the call, so next_frame() gives null images after
 * a still picture or a failed load. The earlier video goes before the new path is even checked.
 */
#include "ui/capture/preview_background.h"

#include <filesystem>
#include <system_error>

#include "capture/capture_picture.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/video_frames.h"
#include "core/logging.h"
#include "image_io/image_file.h"
#include "ui/capture/blur_region_canvas.h"

namespace quillane {
namespace {

const Logger& background_log() { return get_logger("PreviewBackground"); }

}  // namespace

PreviewBackground::PreviewBackground() = default;

PreviewBackground::~PreviewBackground() { release(); }

void PreviewBackground::release() { video_.reset(); }

std::optional<QImage> PreviewBackground::load(const std::string& path, const std::string& configured_ffmpeg) {
    release();
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as no background instead
    // of throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return QImage();
    try {
        const auto ffmpeg = find_ffmpeg(configured_ffmpeg);
        const bool video = is_video_file(path);
        if (video && ffmpeg) {
            if (auto opened = LoopingVideo::open(*ffmpeg, path)) {
                video_ = std::move(opened);
                return rgb_image_from_bgr(video_->first_frame());
            }
        }
        // A video that FFmpeg is missing for or cannot open also gets here; an empty picture then
        // ends in nullopt, not in a null image.
        cv::Mat picture = read_image(path);
        // Pictures in a format of their own (BMP, WebP, TIFF) are read by FFmpeg too.
        if (picture.empty() && !video && ffmpeg) picture = read_first_video_frame(*ffmpeg, path).value_or(cv::Mat());
        if (!picture.empty()) return rgb_image_from_bgr(picture);
    } catch (const std::exception& e) {
        background_log().debug("Background {} unreadable: {}", path, e.what());
    }
    return std::nullopt;
}

QImage PreviewBackground::next_frame() {
    if (!video_) return {};
    const cv::Mat picture = video_->next_frame();
    return picture.empty() ? QImage() : rgb_image_from_bgr(picture);
}

}  // namespace quillane
