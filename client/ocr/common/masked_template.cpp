/*
 * Finds an alpha-masked template in frames and cuts out regions placed relative to a match. Each
 * search has two stages: correlation with the template's alpha channel proposes positions, and
 * validate_match then tests brightness and contrast in the frame itself. find_all_matches returns
 * every separate hit, while TemplateTracker follows one element and keeps its last position and
 * pixels between calls to avoid whole-frame searches. The tracker holds its template by reference,
 * so the template must outlive it.
 */
#include "ocr/common/masked_template.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "core/logging.h"
#include "image_io/image_file.h"

namespace quillane {
namespace {

// The grey form of a whole frame in a buffer of the calling thread, kept for its next frame: a
// frame's worth of memory given back and taken again on every search costs page faults.
const cv::Mat& frame_gray(const cv::Mat& frame) {
    // The result refers either to the argument or to this thread's buffer, so it must be used
    // before the next call on the same thread overwrites it.
    if (frame.channels() == 1) return frame;
    thread_local cv::Mat gray;
    cv::cvtColor(frame, gray, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

}  // namespace

MaskedTemplate masked_template_from_image(const cv::Mat& bgra) {
    MaskedTemplate t;
    // Any other input gives a template whose loaded() is false, which the searches below treat as
    // having no matches.
    if (bgra.empty() || bgra.channels() < 4 || bgra.depth() != CV_8U) return t;
    cv::extractChannel(bgra, t.gray, 3);
    // OpenCV comparisons write 255 or 0 per pixel, the form cv::mean and countNonZero need for a
    // mask.
    t.mask = t.gray > 0;
    t.inverse_mask = t.gray == 0;
    t.width = bgra.cols;
    t.height = bgra.rows;
    t.opaque = cv::countNonZero(t.mask);
    t.search = TemplateSearch(t.gray);
    return t;
}

MaskedTemplate load_masked_template(const std::filesystem::path& path, const Logger& log) {
    cv::Mat image;
    try {
        image = read_image(path, ImageReadMode::unchanged);
    } catch (const cv::Exception&) {
        // An exception is turned into an empty image, so a file that throws and one that reads as
        // empty share the message below.
        image.release();
    }
    if (image.empty()) {
        log.error("Failed to load template: {}", path.string());
        return {};
    }
    // masked_template_from_image refuses the same images silently; testing here first lets the log
    // name the reason.
    if (image.channels() < 4 || image.depth() != CV_8U) {
        log.error("Template has no alpha channel: {}", path.string());
        return {};
    }
    MaskedTemplate t = masked_template_from_image(image);
    log.info("Template loaded: {}x{} ({}/{} opaque)", t.width, t.height, t.opaque, t.width * t.height);
    return t;
}

cv::Mat to_gray(const cv::Mat& image) {
    // A single-channel image comes back as a header sharing the same pixels, not as a copy.
    if (image.empty() || image.channels() == 1) return image;
    cv::Mat gray;
    cv::cvtColor(image, gray, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

cv::Mat correlation_map(const cv::Mat& gray, const MaskedTemplate& tmpl) {
    // The map has one cell per placement: a 100x50 image and a 20x10 template give 81x41 cells. A
    // smaller image has no placement at all.
    if (!tmpl.loaded() || gray.cols < tmpl.width || gray.rows < tmpl.height) return {};
    cv::Mat map;
    cv::matchTemplate(gray, tmpl.gray, map, cv::TM_CCOEFF_NORMED);
    return map;
}

std::optional<TemplateMatch> best_correlation(const cv::Mat& gray, const MaskedTemplate& tmpl) {
    const cv::Mat map = correlation_map(gray, tmpl);
    if (map.empty()) return std::nullopt;
    // minMaxLoc keeps the first maximum of a row-major scan.
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(map, nullptr, &best, nullptr, &at);
    return TemplateMatch{at.x, at.y, best};
}

bool validate_match(const cv::Mat& frame, int x, int y, const MaskedTemplate& tmpl, const MatchLimits& limits) {
    const cv::Mat region = region_view(frame, x, y, tmpl.width, tmpl.height);
    if (region.empty()) return false;
    const cv::Mat gray = to_gray(region);
    const double inside = cv::mean(gray, tmpl.mask)[0];
    // A fully opaque template has no outside pixels, so outside counts as 0 and the contrast
    // equals the inside brightness. With limits {180, 30}, means of 200 inside and 180 outside
    // pass the first test but fail on a contrast of 20.
    const double outside = tmpl.opaque < tmpl.width * tmpl.height ? cv::mean(gray, tmpl.inverse_mask)[0] : 0.0;
    return inside >= limits.min_inside_brightness && inside - outside >= limits.min_contrast;
}

std::vector<TemplateMatch> find_all_matches(const cv::Mat& frame, const MaskedTemplate& tmpl, double threshold,
                                            const MatchLimits& limits, const cv::Mat& gray) {
    std::vector<TemplateMatch> kept;
    if (!tmpl.loaded() || frame.cols < tmpl.width || frame.rows < tmpl.height) return kept;
    std::vector<TemplateMatch> candidates = tmpl.search.at_least(gray.empty() ? frame_gray(frame) : gray, threshold);
    // Stable: equal scores keep row-major order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TemplateMatch& a, const TemplateMatch& b) { return a.confidence > b.confidence; });
    // Candidates come best first, so a kept match always scores at least as high as those it
    // suppresses. With a 40x12 template kept at (100, 50), a candidate at (139, 61) is dropped,
    // but one at (140, 50) is not, because both distances must be too small.
    for (const TemplateMatch& c : candidates) {
        const bool too_close = std::any_of(kept.begin(), kept.end(), [&](const TemplateMatch& k) {
            return std::abs(c.x - k.x) < tmpl.width && std::abs(c.y - k.y) < tmpl.height;
        });
        if (too_close) continue;
        // Only validated matches enter kept, so a rejected bright area cannot hide a real match
        // next to it.
        if (validate_match(frame, c.x, c.y, tmpl, limits)) kept.push_back(c);
    }
    return kept;
}

cv::Mat region_view(const cv::Mat& frame, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > frame.cols || y + h > frame.rows) return {};
    // The view shares the frame's pixels and shows any later change to them; extract_region is the
    // owning form.
    return frame(cv::Rect(x, y, w, h));
}

cv::Mat extract_region(const cv::Mat& frame, int x, int y, int w, int h) {
    const cv::Mat view = region_view(frame, x, y, w, h);
    return view.empty() ? cv::Mat{} : view.clone();
}

std::optional<Roi> roi_from_json(const Json& record) {
    if (!record.is_object() || record.empty()) return std::nullopt;
    auto read = [&](const char* key) -> int {
        const auto it = record.find(key);
        if (it == record.end() || !it->is_number()) return 0;
        // Fractions are cut toward zero: 12.9 reads as 12 and -3.7 as -3. A value that is not a
        // number counts as 0, like a missing key.
        return static_cast<int>(it->get<double>());
    };
    Roi roi{read("dx"), read("dy"), read("w"), read("h")};
    if (roi.w <= 0 || roi.h <= 0) return std::nullopt;
    return roi;
}

cv::Mat roi_region(const cv::Mat& frame, int tx, int ty, const Json& record, RoiPolicy policy) {
    const std::optional<Roi> roi = roi_from_json(record);
    if (!roi) return {};
    const int x = tx + roi->dx;
    const int y = ty + roi->dy;
    if (policy == RoiPolicy::Strict) return region_view(frame, x, y, roi->w, roi->h);
    // The intersection moves the corner as well as the size: x = -5 with w = 20 becomes x = 0 with
    // width 15.
    const cv::Rect clipped = cv::Rect(x, y, roi->w, roi->h) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (clipped.width <= 0 || clipped.height <= 0) return {};
    return frame(clipped);
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    if (a.empty()) return true;
    // Compared row by row because a view into a larger frame has other pixels between the end of
    // one row and the start of the next.
    const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (!std::equal(a.ptr<std::uint8_t>(y), a.ptr<std::uint8_t>(y) + row_bytes, b.ptr<std::uint8_t>(y)))
            return false;
    return true;
}

std::optional<TemplateMatch> TemplateTracker::accept(const cv::Mat& frame, const TemplateMatch& match, Tier tier) {
    last_position_ = std::pair{match.x, match.y};
    // A copy is needed here: a view would follow whatever is later written to the frame's buffer,
    // and the pixel tier would compare the frame with itself.
    last_pixels_ = extract_region(frame, match.x, match.y, tmpl_.width, tmpl_.height);
    last_tier_ = tier;
    return match;
}

std::optional<TemplateMatch> TemplateTracker::find(const cv::Mat& frame, double threshold, int margin) {
    // A search that finds nothing leaves the tier at None but keeps the position and pixels, so
    // the next call still tries the old place first.
    last_tier_ = Tier::None;
    if (last_position_ && !last_pixels_.empty()) {
        const auto [x, y] = *last_position_;
        const cv::Mat now = region_view(frame, x, y, tmpl_.width, tmpl_.height);
        if (!now.empty() && same_pixels(now, last_pixels_)) {
            last_tier_ = Tier::Pixel;
            // Identical pixels have already passed validation when they were accepted, so neither
            // correlation nor validation runs again.
            return TemplateMatch{x, y, 1.0};
        }
    }
    if (last_position_) {
        const auto [x, y] = *last_position_;
        // The window is the last box grown by margin and cut to the frame: x = 100, width 40 and
        // margin 10 span columns 90 to 150. If the frame has shrunk, what remains may be smaller
        // than the template, and this tier is skipped.
        const int left = std::max(0, x - margin);
        const int top = std::max(0, y - margin);
        const int right = std::min(frame.cols, x + tmpl_.width + margin);
        const int bottom = std::min(frame.rows, y + tmpl_.height + margin);
        if (right - left >= tmpl_.width && bottom - top >= tmpl_.height) {
            const cv::Mat window = frame(cv::Rect(left, top, right - left, bottom - top));
            if (auto best = best_correlation(to_gray(window), tmpl_); best && best->confidence >= threshold) {
                // best is relative to the window, so its corner is added back: an offset of 5 in a
                // window starting at 90 means x = 95 in the frame.
                const TemplateMatch at{left + best->x, top + best->y, best->confidence};
                if (validate_match(frame, at.x, at.y, tmpl_, limits_)) return accept(frame, at, Tier::Local);
            }
        }
    }
    if (frame.cols < tmpl_.width || frame.rows < tmpl_.height) return std::nullopt;
    if (auto best = tmpl_.search.best(frame_gray(frame), threshold); best && best->confidence >= threshold) {
        if (validate_match(frame, best->x, best->y, tmpl_, limits_)) return accept(frame, *best, Tier::Full);
    }
    return std::nullopt;
}

void TemplateTracker::forget() {
    // Without a position both the pixel and the local tier are skipped, so the next find searches
    // the whole frame.
    last_position_.reset();
    last_pixels_.release();
    last_tier_ = Tier::None;
}

}  // namespace quillane
