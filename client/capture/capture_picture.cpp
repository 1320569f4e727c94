/*
 * Loads background pictures, converts and blurs frames, and saves screenshots. save_screenshot
 * runs the whole chain: compose, shrink, blur, write to a hidden temporary file, rename. Copying a
 * cv::Mat shares its pixels, so a step may hand back the very frame it was given, and whatever
 * writes in place needs its own copy first. Blur regions are kept as fractions and become pixel
 * rectangles only against the size of the picture being blurred.
 */
#include "capture/capture_picture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/capture_constants.h"
#include "capture/capture_paths.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/video_frames.h"
#include "core/logging.h"
#include "image_io/image_file.h"

namespace quillane {
namespace {

const Logger& screenshot_log() { return get_logger("Screenshot"); }

constexpr std::array<std::string_view, 7> VIDEO_EXTENSIONS{".avi", ".flv", ".mkv", ".mov", ".mp4", ".wmv", ".webm"};

// A value that is not a number, such as the text "0.5", counts as 0 just like a missing key,
// instead of making get throw. A region left with no width or height is dropped later by
// blur_region_rect.
double fraction(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number() ? it->get<double>() : 0.0;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

bool is_video_file(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // signed char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end(), extension) != VIDEO_EXTENSIONS.end();
}

Json blur_regions_to_json(const std::vector<BlurRegion>& regions) {
    Json list = Json::array();
    for (const auto& region : regions)
        list.push_back({{"x", region.x}, {"y", region.y}, {"w", region.w}, {"h", region.h}});
    return list;
}

std::vector<BlurRegion> blur_regions_from_json(const Json& list) {
    std::vector<BlurRegion> regions;
    if (!list.is_array()) return regions;
    for (const auto& entry : list)
        if (entry.is_object())
            regions.push_back({fraction(entry, "x"), fraction(entry, "y"), fraction(entry, "w"), fraction(entry, "h")});
    return regions;
}

std::optional<cv::Mat> load_background_image(const std::filesystem::path& path, const std::string& ffmpeg) {
    std::error_code ec;
    // This test stands outside the try block, so it uses the form that reports through ec; a path
    // that cannot be examined counts as no file.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    try {
        cv::Mat picture;
        if (!is_video_file(path)) picture = read_image(path);
        // Videos, and pictures in a format of their own (BMP, WebP, TIFF), are read by FFmpeg.
        if (picture.empty()) {
            // A program named by the caller wins; the search runs only when none was given.
            const auto program = ffmpeg.empty() ? find_ffmpeg() : std::optional<std::string>(ffmpeg);
            if (program) picture = read_first_video_frame(*program, path).value_or(cv::Mat());
        }
        if (picture.empty()) return std::nullopt;
        return picture;
    } catch (const std::exception& e) {
        screenshot_log().debug("Background {} unreadable: {}", path.string(), e.what());
        return std::nullopt;
    }
}

cv::Mat compose_on_background(const cv::Mat& frame, const cv::Mat& background, int target_w, int target_h,
                              std::string_view scaling) {
    // Besides the matching size, whatever cannot be composed returns the frame unchanged. This
    // also keeps zero sizes away from the divisions below.
    if ((frame.cols == target_w && frame.rows == target_h) || target_w <= 0 || target_h <= 0 || frame.empty() ||
        background.empty())
        return frame;
    const int interpolation = get_interpolation(scaling);
    cv::Mat canvas;
    cv::resize(background, canvas, cv::Size(target_w, target_h), 0, 0, interpolation);
    // The smaller ratio makes both sides fit. A 1600 × 1200 frame on 1920 × 1080 has the ratios
    // 1.2 and 0.9, so it becomes 1440 × 1080 and sits 240 pixels from the left and 0 from the top.
    const double scale =
        std::min(static_cast<double>(target_w) / frame.cols, static_cast<double>(target_h) / frame.rows);
    // At least one pixel, because a very thin frame could otherwise truncate to 0, a size resize
    // rejects.
    const int new_w = std::max(1, static_cast<int>(frame.cols * scale));
    const int new_h = std::max(1, static_cast<int>(frame.rows * scale));
    cv::Mat fitted;
    cv::resize(frame, fitted, cv::Size(new_w, new_h), 0, 0, interpolation);
    // canvas(...) is a view into the canvas, so the copy writes straight into its pixels.
    fitted.copyTo(canvas(cv::Rect((target_w - new_w) / 2, (target_h - new_h) / 2, new_w, new_h)));
    return canvas;
}

std::optional<cv::Rect> blur_region_rect(const BlurRegion& region, int width, int height) {
    // The region cut to the picture: for regions inside it (x and y from 0) this is left =
    // int(x × W), width = min(W − left, int(w × W)); a region reaching out past the left or top
    // edge keeps only its part inside instead of sliding into the picture.
    const cv::Rect wanted(static_cast<int>(region.x * width), static_cast<int>(region.y * height),
                          static_cast<int>(region.w * width), static_cast<int>(region.h * height));
    // With x = -0.25, w = 0.5 and a width of 1000, the wanted span starts at -250 and is 500 wide;
    // the intersection leaves 0 to 250.
    const cv::Rect rect = wanted & cv::Rect(0, 0, width, height);
    if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
    return rect;
}

void bgr_to_i420(const cv::Mat& bgr, int width, int height, cv::Mat& out) {
    cv::Mat fitted;
    if (bgr.cols >= width && bgr.rows >= height) {
        // Only a view, with no pixels copied: the conversion below reads from it and writes to
        // out.
        fitted = bgr(cv::Rect(0, 0, width, height));
    } else {
        cv::copyMakeBorder(bgr, fitted, 0, std::max(0, height - bgr.rows), 0, std::max(0, width - bgr.cols),
                           cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
        // Needed when one side is too small and the other too large. For 1920 × 1080, a 2000 × 900
        // picture is padded by 180 rows and then cut to 1920 columns.
        fitted = fitted(cv::Rect(0, 0, width, height));
    }
    cv::cvtColor(fitted, out, cv::COLOR_BGR2YUV_I420);
}

// GaussianBlur accepts only odd kernel sides, hence the | 1. A 300 × 200 region gives 66, made 67;
// a 60 × 40 one gives 13, raised to 31.
int blur_kernel_size(int width, int height) { return std::max(31, (std::min(width, height) / 3) | 1); }

void apply_blur_regions(cv::Mat& picture, const std::vector<BlurRegion>& regions) {
    struct Blur {
        cv::Rect rect;
        int kernel;
    };
    std::vector<Blur> blurs;
    for (const auto& region : regions)
        if (const auto rect = blur_region_rect(region, picture.cols, picture.rows))
            blurs.push_back({*rect, blur_kernel_size(rect->width, rect->height)});
    auto blur = [&picture](const Blur& b) {
        cv::Mat area = picture(b.rect);
        // area shares the picture's pixels, so the result needs no copying back. Sigma 0 lets
        // OpenCV derive it from the kernel size.
        cv::GaussianBlur(area, area, cv::Size(b.kernel, b.kernel), 0);
    };
    // A region's blur reads the picture around it, up to half its kernel beyond its edges. When
    // no region's reach meets another region, the order makes no difference and the regions are
    // blurred side by side on the image library's workers; otherwise one after the other.
    bool apart = true;
    for (std::size_t i = 0; i < blurs.size() && apart; ++i) {
        // A kernel of 67 reads 33 pixels past each edge; one more is added as a margin.
        const int reach = blurs[i].kernel / 2 + 1;
        const cv::Rect read(blurs[i].rect.x - reach, blurs[i].rect.y - reach, blurs[i].rect.width + 2 * reach,
                            blurs[i].rect.height + 2 * reach);
        // Each pair is tested from both sides, because a large region can reach into a small one
        // that does not reach back.
        for (std::size_t j = 0; j < blurs.size() && apart; ++j)
            if (j != i && (read & blurs[j].rect).area() > 0) apart = false;
    }
    if (apart && blurs.size() > 1) {
        // The call returns only when every range is done, so capturing blurs and blur by reference
        // holds. Each worker writes only inside its own rectangles.
        cv::parallel_for_(cv::Range(0, static_cast<int>(blurs.size())), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) blur(blurs[static_cast<std::size_t>(i)]);
        });
        return;
    }
    for (const Blur& b : blurs) blur(b);
}

bool save_screenshot(const cv::Mat& frame, const std::filesystem::path& output_path, const ScreenshotOptions& options) {
    // Built before the try block so that the handler can remove the file too.
    const std::filesystem::path temp = hidden_temp_path(output_path, ".saving");
    try {
        cv::Mat picture = frame;
        if (options.background && options.target_resolution)
            picture = compose_on_background(picture, *options.background, options.target_resolution->first,
                                            options.target_resolution->second, options.scaling);
        // Shrinking comes before the blur, so the regions and kernels are measured on the size
        // that is saved. At 50 a 1920 × 1080 picture becomes 960 × 540; values of 100 and above
        // change nothing.
        if (options.size_pct < 100) {
            const int w = std::max(1, static_cast<int>(picture.cols * options.size_pct / 100.0));
            const int h = std::max(1, static_cast<int>(picture.rows * options.size_pct / 100.0));
            cv::Mat scaled;
            cv::resize(picture, scaled, cv::Size(w, h), 0, 0, get_interpolation(options.scaling));
            picture = scaled;
        }
        // The data pointers are equal when no earlier step made a new picture: nothing was scaled,
        // and composition was skipped or returned the frame itself.
        if (!options.blur_regions.empty()) {
            // The capturer hands the same picture to every frame subscriber: blur a copy of it.
            if (picture.data == frame.data) picture = frame.clone();
            apply_blur_regions(picture, options.blur_regions);
        }
        if (output_path.has_parent_path()) std::filesystem::create_directories(output_path.parent_path());
        if (!write_image(temp, picture)) {
            screenshot_log().error("Could not write screenshot {}", output_path.string());
            remove_quietly(temp);
            return false;
        }
        // Renaming only after a complete write means output_path never holds a half-written
        // picture.
        std::filesystem::rename(temp, output_path);
    } catch (const std::exception& e) {
        // OpenCV and filesystem errors both derive from std::exception, so a failed resize, folder
        // or rename ends here as false.
        screenshot_log().error("Failed to save screenshot: {}", e.what());
        remove_quietly(temp);
        return false;
    }
    screenshot_log().info("Screenshot saved: {}", output_path.string());
    return true;
}

}  // namespace quillane
