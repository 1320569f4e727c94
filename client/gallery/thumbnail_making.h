#pragma once
// The making of a capture's thumbnail: the source picture (a screenshot file; for a clip its
// preview image, else its first video frame read by the outside FFmpeg), scaled with area
// interpolation into the picture box (a source smaller than the box is enlarged) and, for the
// cache, coded as JPEG at quality 85. Nothing raises: every failure gives none.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "gallery/thumbnail_cache.h"

namespace quillane {

struct GalleryItem;

// The size a source of width by height takes in the box: the smaller of the two scales, each side
// truncated. A side of 0 means no thumbnail.
struct ScaledSize {
    int width = 0;
    int height = 0;
};
ScaledSize thumbnail_size(int source_width, int source_height, int box_width, int box_height);

// The source in the box (BGR); none when a side would be 0 or the source is empty.
std::optional<cv::Mat> scale_into_box(const cv::Mat& source, int box_width, int box_height);

// The first frame of a clip (BGR): none without FFmpeg, for a file below MIN_CLIP_SIZE or of
// unknown size (most likely still being written), or when FFmpeg gives no frame.
std::optional<cv::Mat> read_clip_frame(const std::string& clip_path, const std::optional<std::string>& ffmpeg);

// The source picture of a capture of that kind (BGR), or none.
std::optional<cv::Mat> thumbnail_source(const std::string& path, const std::string& kind,
                                        const std::optional<std::string>& ffmpeg);

// The scaled picture of a clip (BGR) for the views' retries of pending clips; none on any failure.
std::optional<cv::Mat> make_clip_thumbnail(const std::string& clip_path, int box_width, int box_height,
                                           const std::optional<std::string>& ffmpeg);

// The cache's form of a capture's thumbnail: JPEG bytes at quality 85 with the picture's size.
std::optional<CachedThumbnail> make_thumbnail_jpeg(const std::string& path, const std::string& kind, int box_width,
                                                   int box_height, const std::optional<std::string>& ffmpeg);

// What a scan calls to make a thumbnail that was not in the cache (tests count the calls).
using ThumbnailMaker =
    std::function<std::optional<CachedThumbnail>(const GalleryItem& item, int box_width, int box_height)>;

// The real maker; FFmpeg is looked for (from the configured path, as capture does) at its first clip.
ThumbnailMaker default_thumbnail_maker(std::string ffmpeg_setting);

}  // namespace quillane
