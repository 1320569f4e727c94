#pragma once
// The whole-frame search of a template by OpenCV's normalised correlation coefficient
// (TM_CCOEFF_NORMED), coarse to fine. Correlating a template over a whole 1080p frame costs about
// a tenth of a second on one core, most of it in the size of the frame, so the search first
// correlates shrunken copies of frame and template (a factor of 2 to 4 a side), then correlates at
// full resolution only around the coarse positions that score high enough, and reports the full-
// resolution scores of those positions: the same positions and scores as the exhaustive search
// wherever the coarse pass sees the match.
//
// Shrinking averages blocks of factor × factor pixels and smooths the result a little, so that a
// template lying across blocks still resembles its shrunken copy. How to shrink is chosen once,
// when the search is built, by two measurements of the template itself: placed at every offset
// within a block, its shrunken copy must still correlate with the shrunken template at
// COARSE_MIN_SELF_SCORE or more (the weakest of those is its coarse score), and on a frame of
// noise the coarse pass may take only a small share of the positions for a match by chance. The
// cheapest way that passes both is used; a coarse position is looked at when it scores at least
// threshold × coarse score − COARSE_SLACK. A template too small or too fine for any way, a frame
// too small to gain from it, and a frame so busy that the coarse pass would ask for a large share
// of the positions are searched exhaustively.
//
//   const TemplateSearch search(template_gray);
//   for (const TemplateMatch& m : search.at_least(frame_gray, 0.9)) ...
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane {

struct TemplateMatch {
    int x = 0;  // top-left corner in frame pixels
    int y = 0;
    double confidence = 0.0;
};

inline constexpr double COARSE_MIN_SELF_SCORE = 0.8;
inline constexpr double COARSE_SLACK = 0.1;
// Frames with fewer pixels are searched exhaustively: the coarse pass would not pay.
inline constexpr int COARSE_MIN_FRAME_PIXELS = 200'000;
// A coarse pass that leaves more than this share of the positions to look at gives way to the
// exhaustive search, which is then no slower.
inline constexpr double COARSE_MAX_REFINED_SHARE = 0.15;

class TemplateSearch {
public:
    TemplateSearch() = default;
    // A CV_8UC1 template; measures its coarse score and picks the factor.
    explicit TemplateSearch(const cv::Mat& templ);

    bool empty() const { return templ_.empty(); }
    int width() const { return templ_.cols; }
    int height() const { return templ_.rows; }
    // The factor a side of the coarse pass; 1 when every search is exhaustive.
    int factor() const { return factor_; }
    // The weakest correlation of the shrunken template with itself over the offsets (1 at factor 1).
    double self_score() const { return self_score_; }

    // Every position of a CV_8UC1 image whose score is at least threshold, in row-major order.
    // Empty when the image is smaller than the template.
    std::vector<TemplateMatch> at_least(const cv::Mat& gray, double threshold) const;
    // The highest score and its position (the first in row-major order on a tie) when a position
    // reaches threshold; otherwise the best the search saw, below threshold. Absent when the image
    // is smaller than the template.
    std::optional<TemplateMatch> best(const cv::Mat& gray, double threshold) const;

    // The same over every position (what the coarse pass must agree with).
    std::vector<TemplateMatch> at_least_exhaustive(const cv::Mat& gray, double threshold) const;
    std::optional<TemplateMatch> best_exhaustive(const cv::Mat& gray) const;

private:
    struct Area;  // positions to correlate at full resolution
    // The areas around the coarse positions that reach threshold (and the best coarse position
    // when keep_best); absent when the exhaustive search is due.
    std::optional<std::vector<Area>> coarse_areas(const cv::Mat& gray, double threshold, bool keep_best) const;
    // The full-resolution scores in this thread's buffer, good until its next search.
    const cv::Mat& scores(const cv::Mat& gray) const;

    cv::Mat templ_;
    cv::Mat coarse_templ_;
    int factor_ = 1;
    double smoothing_ = 0.0;
    double self_score_ = 1.0;
};

}  // namespace quillane
