#include "gallery/thumbnail_making.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "capture/ffmpeg_discovery.h"
#include "capture/video_frames.h"
#include "gallery/gallery_item.h"
#include "image_io/image_file.h"
#include "image_io/jpeg_codec.h"

namespace quillane {

ScaledSize thumbnail_size(int source_width, int source_height, int box_width, int box_height) {
    if (source_width <= 0 || source_height <= 0) return {};
    const double scale =
        std::min(static_cast<double>(box_width) / source_width, static_cast<double>(box_height) / source_height);
    return {static_cast<int>(source_width * scale), static_cast<int>(source_height * scale)};
}

std::optional<cv::Mat> scale_into_box(const cv::Mat& source, int box_width, int box_height) {
    if (source.empty()) return std::nullopt;
    const ScaledSize size = thumbnail_size(source.cols, source.rows, box_width, box_height);
    if (size.width < 1 || size.height < 1) return std::nullopt;
    cv::Mat scaled;
    try {
        // A large reduction goes in two area steps: first whole blocks of k by k pixels averaged
        // (the image library's fast path; the few columns and rows past the last whole block are
        // left out), to at least twice the box, then the area resize to the final size. One area
        // resize of a 1080p picture costs three times as long.
        const int k = std::min(source.cols / (2 * size.width), source.rows / (2 * size.height));
        cv::Mat reduced = source;
        if (k >= 2) {
            const cv::Rect whole(0, 0, source.cols - source.cols % k, source.rows - source.rows % k);
            cv::resize(source(whole), reduced, cv::Size(whole.width / k, whole.height / k), 0, 0, cv::INTER_AREA);
        }
        cv::resize(reduced, scaled, cv::Size(size.width, size.height), 0, 0, cv::INTER_AREA);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return scaled;
}

std::optional<cv::Mat> read_clip_frame(const std::string& clip_path, const std::optional<std::string>& ffmpeg) {
    if (!ffmpeg) return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(clip_path, ec);
    // FFmpeg is started only on a clip of a plausible size: a file still being written can make
    // some decoders wait for ever.
    if (ec || size < MIN_CLIP_SIZE) return std::nullopt;
    auto frame = read_first_video_frame(*ffmpeg, clip_path);
    if (!frame || frame->cols < 1 || frame->rows < 1) return std::nullopt;
    return frame;
}

std::optional<cv::Mat> thumbnail_source(const std::string& path, const std::string& kind,
                                        const std::optional<std::string>& ffmpeg) {
    if (kind == KIND_SCREENSHOT) {
        cv::Mat picture = read_image(path, ImageReadMode::color);
        if (picture.empty()) return std::nullopt;
        return picture;
    }
    if (kind != KIND_CLIP) return std::nullopt;
    const std::string preview = clip_preview_path(path);
    std::error_code ec;
    if (std::filesystem::exists(preview, ec)) {
        cv::Mat picture = read_image(preview, ImageReadMode::color);
        if (!picture.empty()) return picture;
    }
    return read_clip_frame(path, ffmpeg);
}

std::optional<cv::Mat> make_clip_thumbnail(const std::string& clip_path, int box_width, int box_height,
                                           const std::optional<std::string>& ffmpeg) {
    const auto source = thumbnail_source(clip_path, std::string(KIND_CLIP), ffmpeg);
    if (!source) return std::nullopt;
    return scale_into_box(*source, box_width, box_height);
}

std::optional<CachedThumbnail> make_thumbnail_jpeg(const std::string& path, const std::string& kind, int box_width,
                                                   int box_height, const std::optional<std::string>& ffmpeg) {
    const auto source = thumbnail_source(path, kind, ffmpeg);
    if (!source) return std::nullopt;
    const auto scaled = scale_into_box(*source, box_width, box_height);
    if (!scaled) return std::nullopt;
    CachedThumbnail out;
    if (!encode_jpeg(*scaled, THUMB_JPEG_QUALITY, out.jpeg)) return std::nullopt;
    out.width = scaled->cols;
    out.height = scaled->rows;
    return out;
}

ThumbnailMaker default_thumbnail_maker(std::string ffmpeg_setting) {
    // Looked for once per maker, at the first clip that needs it; the maker runs on one thread.
    auto found = std::make_shared<std::optional<std::optional<std::string>>>();
    return [setting = std::move(ffmpeg_setting), found](const GalleryItem& item, int box_width, int box_height) {
        if (item.type == KIND_CLIP && !*found) *found = find_ffmpeg(setting);
        const std::optional<std::string> ffmpeg = *found ? **found : std::nullopt;
        return make_thumbnail_jpeg(item.path, item.type, box_width, box_height, ffmpeg);
    };
}

}  // namespace quillane
