#pragma once
// Locating a fixed element of the game's interface in a frame by an alpha-masked template. The
// template's alpha channel is both the grey image correlated with the frame (so the element's
// silhouette is matched, not its colours) and the mask of a brightness-and-contrast test that
// rejects bright flat areas which happen to correlate well. Frames are read through views and
// never changed; only regions a caller keeps are copied.
//
//   MaskedTemplate label = load_masked_template(assets / "market_price_label.png", log);
//   for (const TemplateMatch& m : find_all_matches(frame, label, 0.9, {180, 30})) ...
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/json.h"
#include "ocr/common/template_search.h"

namespace quillane {

class Logger;

struct MaskedTemplate {
    cv::Mat gray;          // the alpha channel, CV_8UC1: what is correlated
    cv::Mat mask;          // alpha > 0 (255), else 0
    cv::Mat inverse_mask;  // alpha == 0 (255), else 0
    int width = 0;
    int height = 0;
    int opaque = 0;         // pixels in the mask
    TemplateSearch search;  // the whole-frame search of gray

    bool loaded() const { return !gray.empty(); }
};

// The template of a 4-channel image (BGRA); an empty template for fewer channels.
MaskedTemplate masked_template_from_image(const cv::Mat& bgra);

// Reads the file unchanged with all its channels. Logs "Failed to load template: <path>" (error)
// for a missing or unreadable file, "Template has no alpha channel: <path>" without alpha, and
// "Template loaded: WxH (opaque/total opaque)" on success. Empty template on failure.
MaskedTemplate load_masked_template(const std::filesystem::path& path, const Logger& log);

// The brightness test of a detector: mean grey inside the mask at least min_inside_brightness,
// and inside minus outside at least min_contrast.
struct MatchLimits {
    double min_inside_brightness = 0.0;
    double min_contrast = 0.0;
};

// Grey (OpenCV's BGR-to-grey luma) of a BGR view; a CV_8UC1 image is returned as it is.
cv::Mat to_gray(const cv::Mat& image);

// The normalised correlation coefficient map of the template over a grey image (no mask).
// Empty when the image is smaller than the template in either direction.
cv::Mat correlation_map(const cv::Mat& gray, const MaskedTemplate& tmpl);

// The map's global maximum and its position (the first in row-major order wins ties); absent
// when the image is smaller than the template.
std::optional<TemplateMatch> best_correlation(const cv::Mat& gray, const MaskedTemplate& tmpl);

// The brightness test at (x, y) of a BGR frame; false when the template-sized region does not lie
// wholly inside it.
bool validate_match(const cv::Mat& frame, int x, int y, const MaskedTemplate& tmpl, const MatchLimits& limits);

// Every position whose score is at least threshold, best first; a position closer to a kept one
// than the template's width horizontally and its height vertically is dropped, the others are
// validated, and one that fails validation suppresses nothing. The positions come from the
// template's coarse-to-fine search (ocr/common/template_search.h). gray: the frame's grey form
// when the caller has it.
std::vector<TemplateMatch> find_all_matches(const cv::Mat& frame, const MaskedTemplate& tmpl, double threshold,
                                            const MatchLimits& limits, const cv::Mat& gray = {});

// A view of the region when it lies wholly inside the frame, else empty (the strict policy).
cv::Mat region_view(const cv::Mat& frame, int x, int y, int w, int h);
// A copy of the region, or empty when any part lies outside the frame.
cv::Mat extract_region(const cv::Mat& frame, int x, int y, int w, int h);

// A region of interest relative to a template match's top-left corner.
struct Roi {
    int dx = 0;
    int dy = 0;
    int w = 0;
    int h = 0;
};
// The configured record {dx, dy, w, h}: a missing key reads as 0; absent for a missing or empty
// record or a size that is not positive.
std::optional<Roi> roi_from_json(const Json& record);

enum class RoiPolicy {
    Strict,   // a region reaching past the frame gives nothing
    Clipped,  // clipped to the frame; nothing only when nothing remains
};
// A view of the configured region placed at (tx + dx, ty + dy); empty for an unconfigured ROI or
// as the policy says.
cv::Mat roi_region(const cv::Mat& frame, int tx, int ty, const Json& roi, RoiPolicy policy);

// The three-tier search of a detector that follows one element: the pixel tier (the region at
// the last position is byte-identical: confidence 1.0), the local tier (correlation within
// margin pixels around the last position) and the full tier (the whole frame, coarse to fine). A
// tier that fails on threshold or validation falls through to the next in the same call.
class TemplateTracker {
public:
    enum class Tier { None, Pixel, Local, Full };

    TemplateTracker(const MaskedTemplate& tmpl, MatchLimits limits) : tmpl_(tmpl), limits_(limits) {}

    std::optional<TemplateMatch> find(const cv::Mat& frame, double threshold, int margin);
    // The tier of the last find.
    Tier last_tier() const { return last_tier_; }
    std::optional<std::pair<int, int>> last_position() const { return last_position_; }
    void forget();

private:
    std::optional<TemplateMatch> accept(const cv::Mat& frame, const TemplateMatch& match, Tier tier);

    const MaskedTemplate& tmpl_;
    MatchLimits limits_;
    std::optional<std::pair<int, int>> last_position_;
    cv::Mat last_pixels_;
    Tier last_tier_ = Tier::None;
};

// Whether two images have the same size, type and bytes.
bool same_pixels(const cv::Mat& a, const cv::Mat& b);

}  // namespace quillane
