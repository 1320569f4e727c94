#pragma once
// The picture work of a capture, shared by screenshots, clips and recordings: the background
// picture (an image, or a video's first frame), placing a frame on it, blurring private regions,
// and writing a screenshot. None of them changes the frame it is given.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/json.h"

namespace quillane {

// A region to hide: fractions 0..1 of the picture's width (x, w) and height (y, h).
struct BlurRegion {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

// The capture_blur_regions list; a missing key counts as 0, an entry that is no map is skipped.
std::vector<BlurRegion> blur_regions_from_json(const Json& list);
// The same list as written to capture_blur_regions: one {"x", "y", "w", "h"} map per region.
Json blur_regions_to_json(const std::vector<BlurRegion>& regions);

// Whether a background file is read as a video: .avi .flv .mkv .mov .mp4 .wmv .webm, any letter case.
bool is_video_file(const std::filesystem::path& path);

// A background picture from an image file or, for .avi .flv .mkv .mov .mp4 .wmv .webm (any
// letter case), the video's first frame. Empty path, missing file or unreadable content: none.
// PNG and JPEG files are read here; videos and other picture formats by FFmpeg (ffmpeg empty:
// the one find_ffmpeg finds), so without FFmpeg only PNG and JPEG backgrounds load.
std::optional<cv::Mat> load_background_image(const std::filesystem::path& path, const std::string& ffmpeg = {});

// The background stretched to target_w × target_h with the frame scaled to fit inside it, aspect
// kept, centred. A frame that already has that size comes back as it is (sharing its pixels).
cv::Mat compose_on_background(const cv::Mat& frame, const cv::Mat& background, int target_w, int target_h,
                              std::string_view scaling);

// The pixel rectangle of a region on a width × height picture, clipped to it; none when empty.
std::optional<cv::Rect> blur_region_rect(const BlurRegion& region, int width, int height);
// The Gaussian kernel side for a region: at least 31, odd, a third of its shorter side.
int blur_kernel_size(int width, int height);

// Blurs each region of picture in list order, in place: picture must be the caller's own.
// Regions far enough apart not to see each other's pixels are blurred at once, on the image
// library's worker threads; the pixels are those of the blurs one after another.
void apply_blur_regions(cv::Mat& picture, const std::vector<BlurRegion>& regions);

// A BGR picture as the encoders take it through their pipes: planar YUV 4:2:0 (I420, the
// full-size Y plane, then the quarter-size U and V planes; width × height × 3 / 2 bytes) of
// exactly width × height, both even. A larger picture is cut at the right and bottom, a smaller
// one padded with black. Converting before the pipe halves its bytes against BGR and spares
// FFmpeg's single-threaded conversion in front of the encoder. out is reused when it fits.
void bgr_to_i420(const cv::Mat& bgr, int width, int height, cv::Mat& out);

struct ScreenshotOptions {
    std::vector<BlurRegion> blur_regions;
    std::optional<cv::Mat> background;
    std::optional<std::pair<int, int>> target_resolution;  // the composition size
    int size_pct = 100;
    std::string scaling = "lanczos";  // a clip_scaling key
};

// Composes (background and size both given), scales below 100 %, blurs, and writes a PNG under a
// hidden temporary name beside output_path that is then moved over it. On failure nothing is left
// of the temporary file; output_path itself is left as it was.
bool save_screenshot(const cv::Mat& frame, const std::filesystem::path& output_path,
                     const ScreenshotOptions& options = {});

}  // namespace quillane
