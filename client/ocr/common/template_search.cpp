#include "ocr/common/template_search.h"

#include <algorithm>
#include <array>

#include <opencv2/imgproc.hpp>

namespace quillane {
namespace {

// The smallest shrunken template that still carries a shape.
constexpr int MIN_COARSE_WIDTH = 8;
constexpr int MIN_COARSE_HEIGHT = 3;
// Fewer coarse pixels correlate by chance too often: most of a busy frame would need a look.
constexpr int MIN_COARSE_PIXELS = 100;
// A coarse candidate's true position lies within this many blocks of it.
constexpr int COARSE_REACH = 2;
// Beyond this many separate coarse areas the exhaustive search is due.
constexpr int MAX_COARSE_AREAS = 256;
// The calibration: the lowest threshold the readers search with, a square of noise of this side,
// and the share of its positions a coarse pass may take for a match by chance.
constexpr double CALIBRATION_THRESHOLD = 0.7;
constexpr int CALIBRATION_NOISE_SIZE = 256;
constexpr double MAX_CHANCE_SHARE = 0.002;

// How a search shrinks: the factor a side, and the Gaussian's sigma over the shrunken image in
// coarse pixels. Cheapest first: a larger factor costs less, and so does a smaller sigma (fewer
// chance matches to look at).
struct Shrinking {
    int factor = 1;
    double smoothing = 0.0;
};
constexpr std::array<Shrinking, 9> SHRINKINGS{
    {{4, 0.5}, {4, 0.7}, {4, 1.0}, {3, 0.5}, {3, 0.7}, {3, 1.0}, {2, 0.5}, {2, 0.7}, {2, 1.0}}};

// Cut to whole blocks, averaged block by block (coarse pixel (i, j) is block (i, j) exactly) and
// smoothed, so that a template that lies across blocks still resembles its shrunken copy: thin
// strokes of text otherwise fall apart differently at every offset.
// small is the block average, smooth the result.
const cv::Mat& shrink_into(const cv::Mat& gray, const Shrinking& how, cv::Mat& small, cv::Mat& smooth) {
    const int f = how.factor;
    const cv::Mat whole = gray(cv::Rect(0, 0, gray.cols / f * f, gray.rows / f * f));
    cv::resize(whole, small, {whole.cols / f, whole.rows / f}, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, smooth, {0, 0}, how.smoothing);
    return smooth;
}

cv::Mat shrink(const cv::Mat& gray, const Shrinking& how) {
    cv::Mat small;
    cv::Mat smooth;
    shrink_into(gray, how, small, smooth);
    return smooth;
}

const cv::Mat& correlate_into(const cv::Mat& image, const cv::Mat& templ, cv::Mat& map) {
    cv::matchTemplate(image, templ, map, cv::TM_CCOEFF_NORMED);
    // A flat window has no correlation; OpenCV may leave it undefined.
    cv::patchNaNs(map, 0.0);
    return map;
}

cv::Mat correlate(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat map;
    correlate_into(image, templ, map);
    return map;
}

// The buffers of one thread's searches, kept from one search to the next: taking a frame's worth
// of memory and giving it back on every search costs page faults that are a good share of it.
struct Scratch {
    cv::Mat small;
    cv::Mat smooth;
    cv::Mat coarse_map;
    cv::Mat seen;
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    cv::Mat map;
};

Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

double best_of(const cv::Mat& map) {
    double best = 0.0;
    cv::minMaxLoc(map, nullptr, &best);
    return best;
}

// The weakest, over the offsets within a block, of the best correlation of the shrunken template
// with its own shrunken copy placed at that offset.
double coarse_self_score(const cv::Mat& templ, const cv::Mat& coarse, const Shrinking& how) {
    const int f = how.factor;
    double worst = 1.0;
    for (int dy = 0; dy < f; ++dy) {
        for (int dx = 0; dx < f; ++dx) {
            cv::Mat canvas(templ.rows + 3 * f, templ.cols + 3 * f, CV_8UC1, cv::Scalar(0));
            templ.copyTo(canvas(cv::Rect(f + dx, f + dy, templ.cols, templ.rows)));
            worst = std::min(worst, best_of(correlate(shrink(canvas, how), coarse)));
        }
    }
    return worst;
}

// The share of positions of a frame of noise at which the shrunken template reaches a score: how
// often the coarse pass would look somewhere for nothing.
double coarse_chance_share(const cv::Mat& coarse, const Shrinking& how, double score) {
    cv::Mat noise(CALIBRATION_NOISE_SIZE, CALIBRATION_NOISE_SIZE, CV_8UC1);
    cv::RNG random(0x5eed);
    random.fill(noise, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat map = correlate(shrink(noise, how), coarse);
    return cv::countNonZero(map >= score) / static_cast<double>(map.total());
}

// First in row-major order wins a tie.
bool better(const TemplateMatch& a, const TemplateMatch& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

bool overlaps(const cv::Rect& a, const cv::Rect& b) { return (a & b).area() > 0; }

}  // namespace

struct TemplateSearch::Area {
    cv::Rect positions;  // template positions, in frame pixels
};

TemplateSearch::TemplateSearch(const cv::Mat& templ) : templ_(templ.clone()) {
    if (templ_.empty() || templ_.type() != CV_8UC1) {
        templ_.release();
        return;
    }
    for (const Shrinking& how : SHRINKINGS) {
        const int coarse_w = templ_.cols / how.factor;
        const int coarse_h = templ_.rows / how.factor;
        if (coarse_w < MIN_COARSE_WIDTH || coarse_h < MIN_COARSE_HEIGHT || coarse_w * coarse_h < MIN_COARSE_PIXELS)
            continue;
        cv::Mat coarse = shrink(templ_, how);
        const double score = coarse_self_score(templ_, coarse, how);
        if (score < COARSE_MIN_SELF_SCORE) continue;
        if (coarse_chance_share(coarse, how, CALIBRATION_THRESHOLD * score - COARSE_SLACK) > MAX_CHANCE_SHARE) continue;
        factor_ = how.factor;
        smoothing_ = how.smoothing;
        self_score_ = score;
        coarse_templ_ = std::move(coarse);
        return;
    }
}

const cv::Mat& TemplateSearch::scores(const cv::Mat& gray) const { return correlate_into(gray, templ_, scratch().map); }

std::optional<std::vector<TemplateSearch::Area>> TemplateSearch::coarse_areas(const cv::Mat& gray, double threshold,
                                                                              bool keep_best) const {
    if (factor_ == 1 || gray.total() < static_cast<std::size_t>(COARSE_MIN_FRAME_PIXELS)) return std::nullopt;
    Scratch& buffers = scratch();
    const cv::Mat& coarse = shrink_into(gray, {factor_, smoothing_}, buffers.small, buffers.smooth);
    if (coarse.cols < coarse_templ_.cols || coarse.rows < coarse_templ_.rows) return std::nullopt;
    const cv::Mat& map = correlate_into(coarse, coarse_templ_, buffers.coarse_map);
    const auto limit = static_cast<float>(threshold * self_score_ - COARSE_SLACK);
    cv::Mat& seen = buffers.seen;
    cv::compare(map, limit, seen, cv::CMP_GE);
    if (keep_best) {
        cv::Point at;
        cv::minMaxLoc(map, nullptr, nullptr, nullptr, &at);
        seen.at<std::uint8_t>(at) = 255;
    }
    // Components are labelled within the box that holds every candidate, mostly a small part of
    // the coarse map: labelling the whole map took about 7 % of a full-frame search.
    const cv::Rect box = cv::boundingRect(seen);
    const cv::Mat& stats = buffers.stats;
    const int count = box.empty() ? 1
                                  : cv::connectedComponentsWithStats(seen(box), buffers.labels, buffers.stats,
                                                                     buffers.centroids, 8, CV_32S);
    if (count - 1 > MAX_COARSE_AREAS) return std::nullopt;

    // Positions in frame pixels that a template can take.
    const cv::Rect frame_positions(0, 0, gray.cols - templ_.cols + 1, gray.rows - templ_.rows + 1);
    std::vector<cv::Rect> rects;
    for (int label = 1; label < count; ++label) {
        const int x = box.x + stats.at<int>(label, cv::CC_STAT_LEFT);
        const int y = box.y + stats.at<int>(label, cv::CC_STAT_TOP);
        const int w = stats.at<int>(label, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(label, cv::CC_STAT_HEIGHT);
        const cv::Rect reach((x - COARSE_REACH) * factor_, (y - COARSE_REACH) * factor_,
                             (w + 2 * COARSE_REACH) * factor_ + 1, (h + 2 * COARSE_REACH) * factor_ + 1);
        const cv::Rect positions = reach & frame_positions;
        if (!positions.empty()) rects.push_back(positions);
    }
    // Merged until apart, so every position is correlated once.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                if (!overlaps(rects[i], rects[j])) continue;
                rects[i] |= rects[j];
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
                break;
            }
        }
    }
    double share = 0.0;
    for (const cv::Rect& r : rects) share += static_cast<double>(r.area());
    if (share > COARSE_MAX_REFINED_SHARE * frame_positions.area()) return std::nullopt;
    std::vector<Area> areas;
    areas.reserve(rects.size());
    for (const cv::Rect& r : rects) areas.push_back({r});
    return areas;
}

std::vector<TemplateMatch> TemplateSearch::at_least_exhaustive(const cv::Mat& gray, double threshold) const {
    std::vector<TemplateMatch> found;
    if (empty() || gray.cols < templ_.cols || gray.rows < templ_.rows) return found;
    const cv::Mat& map = scores(gray);
    const auto limit = static_cast<float>(threshold);
    for (int y = 0; y < map.rows; ++y) {
        const float* row = map.ptr<float>(y);
        for (int x = 0; x < map.cols; ++x)
            if (row[x] >= limit) found.push_back({x, y, static_cast<double>(row[x])});
    }
    return found;
}

std::optional<TemplateMatch> TemplateSearch::best_exhaustive(const cv::Mat& gray) const {
    if (empty() || gray.cols < templ_.cols || gray.rows < templ_.rows) return std::nullopt;
    const cv::Mat& map = scores(gray);
    // minMaxLoc keeps the first maximum of a row-major scan.
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(map, nullptr, &best, nullptr, &at);
    return TemplateMatch{at.x, at.y, best};
}

std::vector<TemplateMatch> TemplateSearch::at_least(const cv::Mat& gray, double threshold) const {
    if (empty() || gray.cols < templ_.cols || gray.rows < templ_.rows) return {};
    const auto areas = coarse_areas(gray, threshold, false);
    if (!areas) return at_least_exhaustive(gray, threshold);
    std::vector<TemplateMatch> found;
    const auto limit = static_cast<float>(threshold);
    for (const Area& area : *areas) {
        const cv::Rect& p = area.positions;
        const cv::Mat& map = scores(gray(cv::Rect(p.x, p.y, p.width + templ_.cols - 1, p.height + templ_.rows - 1)));
        for (int y = 0; y < map.rows; ++y) {
            const float* row = map.ptr<float>(y);
            for (int x = 0; x < map.cols; ++x)
                if (row[x] >= limit) found.push_back({p.x + x, p.y + y, static_cast<double>(row[x])});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const TemplateMatch& a, const TemplateMatch& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return found;
}

std::optional<TemplateMatch> TemplateSearch::best(const cv::Mat& gray, double threshold) const {
    if (empty() || gray.cols < templ_.cols || gray.rows < templ_.rows) return std::nullopt;
    const auto areas = coarse_areas(gray, threshold, true);
    if (!areas) return best_exhaustive(gray);
    std::optional<TemplateMatch> best;
    for (const Area& area : *areas) {
        const cv::Rect& p = area.positions;
        const cv::Mat& map = scores(gray(cv::Rect(p.x, p.y, p.width + templ_.cols - 1, p.height + templ_.rows - 1)));
        double score = 0.0;
        cv::Point at;
        cv::minMaxLoc(map, nullptr, &score, nullptr, &at);
        const TemplateMatch here{p.x + at.x, p.y + at.y, score};
        if (!best || better(here, *best)) best = here;
    }
    return best;
}

}  // namespace quillane
