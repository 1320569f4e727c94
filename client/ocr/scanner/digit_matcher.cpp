/*
 * Scores an observed digit grid against stored variants with an integer overlap measure and
 * re-decides close calls between look-alike digits by their shape. The constructor lays the
 * variants out digit by digit, score_all fills scratch_ with one score per variant, and best_digit
 * and best_score reduce that buffer straight afterwards. The tie-breakers run later, on blobs
 * already classified: they compare the two stored scores of a pair, draw the blob's grid again and
 * let a shape test overrule the digit. The const scoring methods write to shared buffers, so two
 * calls on one matcher must not overlap.
 */
#include "ocr/scanner/digit_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/logging.h"
#include "ocr/common/normalize_blob.h"

namespace quillane {

namespace {

const Logger& disambiguation_log() {
    static const Logger& log = get_logger("Disambiguation");
    return log;
}

}  // namespace

// Works in two passes: the first checks the grids and counts them, so the second can reserve the
// exact size and append without reallocating.
DigitMatcher::DigitMatcher(const std::vector<std::vector<cv::Mat>>& digit_templates) {
    for (std::size_t d = 0; d < 10 && d < digit_templates.size(); ++d)
        for (const auto& grid : digit_templates[d]) {
            if (grid.type() != CV_8UC1 || grid.empty())
                throw std::invalid_argument("DigitMatcher: variants are non-empty 8-bit single-channel grids");
            // The first grid met fixes the size that later grids must have.
            if (rows_ == 0) {
                grid_w_ = grid.cols;
                grid_h_ = grid.rows;
                cells_ = grid_w_ * grid_h_;
            } else if (grid.cols != grid_w_ || grid.rows != grid_h_) {
                throw std::invalid_argument("DigitMatcher: variants of different sizes");
            }
            ++rows_;
        }
    variants_.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cells_));
    twice_sum_.reserve(static_cast<std::size_t>(rows_));
    int row = 0;
    for (std::size_t d = 0; d < 10; ++d) {
        // Set even for a digit without variants, whose range is then empty. With three variants of
        // 0, none of 1 and two of 2, first_ begins 0, 3, 3 and count_ begins 3, 0, 2.
        first_[d] = row;
        if (d >= digit_templates.size()) continue;
        for (const auto& grid : digit_templates[d]) {
            std::int32_t sum = 0;
            for (int r = 0; r < grid_h_; ++r) {
                const auto* p = grid.ptr<std::uint8_t>(r);
                for (int c = 0; c < grid_w_; ++c) {
                    variants_.push_back(static_cast<std::int16_t>(p[c]));
                    sum += p[c];
                }
            }
            twice_sum_.push_back(2 * sum);
            ++count_[d];
            ++row;
        }
    }
    observed_.resize(static_cast<std::size_t>(cells_));
    scratch_.resize(static_cast<std::size_t>(rows_));
}

// An exact match scores three times its ink sum, and ink missing on either side lowers the score.
// For o = {10, 0, 5} and t = {8, 2, 5} the minima add up to 13, giving 6*13 - 30 - 15 = 33,
// against 45 if t equalled o.
void DigitMatcher::score_all(const cv::Mat& observed) const {
    // A matcher built without variants keeps the size 0x0, so it refuses every non-empty grid
    // here.
    if (observed.type() != CV_8UC1 || observed.rows != grid_h_ || observed.cols != grid_w_)
        throw std::invalid_argument("DigitMatcher: an observed grid of the variants' size");
    std::int32_t observed_sum = 0;
    std::size_t i = 0;
    for (int r = 0; r < grid_h_; ++r) {
        const auto* p = observed.ptr<std::uint8_t>(r);
        for (int c = 0; c < grid_w_; ++c, ++i) {
            observed_[i] = static_cast<std::int16_t>(p[c]);
            observed_sum += p[c];
        }
    }
    const std::int16_t* o = observed_.data();
    const std::int16_t* t = variants_.data();
    const auto cells = static_cast<std::size_t>(cells_);
    // t advances by one variant per round, in step with v, so the order of variants_ and
    // twice_sum_ must stay the same.
    for (int v = 0; v < rows_; ++v, t += cells) {
        std::int32_t min_sum = 0;
        for (std::size_t k = 0; k < cells; ++k) min_sum += std::min(o[k], t[k]);
        scratch_[static_cast<std::size_t>(v)] = 6 * min_sum - twice_sum_[static_cast<std::size_t>(v)] - observed_sum;
    }
}

DigitChoice DigitMatcher::best_digit(const cv::Mat& observed) const {
    score_all(observed);
    DigitChoice choice;
    choice.scores.fill(NO_VARIANT);
    // Scores can be negative, so the initial score of 0 can't serve as a starting maximum; this
    // flag lets the first digit with variants in whatever its score.
    bool chosen = false;
    for (std::size_t d = 0; d < 10; ++d) {
        for (int v = first_[d]; v < first_[d] + count_[d]; ++v)
            choice.scores[d] = std::max(choice.scores[d], scratch_[static_cast<std::size_t>(v)]);
        if (count_[d] > 0 && (!chosen || choice.scores[d] > choice.score)) {
            choice.digit = static_cast<int>(d);
            choice.score = choice.scores[d];
            chosen = true;
        }
    }
    // If no digit has variants, this is digit 0 with score 0 and ten NO_VARIANT entries.
    return choice;
}

int DigitMatcher::best_score(const cv::Mat& observed) const {
    score_all(observed);
    // Also the result when the matcher holds no variants.
    int best = NO_VARIANT;
    for (int v = 0; v < rows_; ++v) best = std::max(best, scratch_[static_cast<std::size_t>(v)]);
    return best;
}

namespace {

struct DigitGridShape {
    ContentBounds box;
    int cw = 0;
    int ch = 0;
};

std::optional<DigitGridShape> digit_shape_of(const cv::Mat& grid) {
    const auto box = get_content_bounds(grid);
    if (!box) return std::nullopt;
    return DigitGridShape{*box, box->col_right - box->col_left + 1, box->row_bottom - box->row_top + 1};
}

// Sums an inclusive block after clamping it to the grid; a block wholly outside gives an empty
// loop and 0.
int digit_block_sum(const cv::Mat& grid, int r0, int r1, int c0, int c1) {
    r0 = std::max(r0, 0);
    c0 = std::max(c0, 0);
    r1 = std::min(r1, grid.rows - 1);
    c1 = std::min(c1, grid.cols - 1);
    int sum = 0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) sum += grid.at<std::uint8_t>(r, c);
    return sum;
}

}  // namespace

// Looks for a nearly full row in the middle third of the content, which a 9 has where its loop
// closes and a 0 lacks. With content 8 wide and 12 high, rows top+4 to top+8 are searched for one
// with at least 6 lit cells.
std::optional<int> disambiguate_zero_nine(const cv::Mat& grid) {
    const auto shape = digit_shape_of(grid);
    if (!shape || shape->cw < 3 || shape->ch < 5) return std::nullopt;
    const int top = shape->box.row_top;
    const double needed = 0.75 * shape->cw;
    for (int r = top + shape->ch / 3; r <= top + (2 * shape->ch) / 3; ++r) {
        int lit = 0;
        for (int c = shape->box.col_left; c <= shape->box.col_right; ++c)
            if (grid.at<std::uint8_t>(r, c) != 0) ++lit;
        if (lit >= needed) return 9;
    }
    return 0;
}

// Judges by row 0 of the grid itself, not by the top of the content box: ink there means 5, a
// blank row 6.
std::optional<int> disambiguate_five_six(const cv::Mat& grid) {
    if (grid.empty()) return std::nullopt;
    return digit_block_sum(grid, 0, 0, 0, grid.cols - 1) == 0 ? 6 : 5;
}

// Checks the two leftmost content columns in the upper part, where an 8 has ink and a 3 is open.
// With content 12 high these are rows top to top+4.
std::optional<int> disambiguate_three_eight(const cv::Mat& grid) {
    const auto shape = digit_shape_of(grid);
    if (!shape || shape->ch < 5) return std::nullopt;
    const int top = shape->box.row_top;
    const int left = shape->box.col_left;
    return digit_block_sum(grid, top, top + shape->ch / 3, left, left + 1) > 0 ? 8 : 3;
}

// Sums the centre block, which is hollow in a 0. With content 9 wide and 12 high the block is 5
// rows by 4 columns, so the minimum of 80 asks for an average level of 4 over its 20 cells.
std::optional<int> disambiguate_zero_six(const cv::Mat& grid) {
    const auto shape = digit_shape_of(grid);
    if (!shape || shape->cw < 3 || shape->ch < 5) return std::nullopt;
    const int top = shape->box.row_top;
    const int left = shape->box.col_left;
    const int r0 = top + shape->ch / 3, r1 = top + (2 * shape->ch) / 3;
    const int c0 = left + shape->cw / 3, c1 = left + (2 * shape->cw) / 3;
    if (r1 < r0 || c1 < c0) return std::nullopt;
    return digit_block_sum(grid, r0, r1, c0, c1) >= ZERO_SIX_CENTER_SUM_MIN ? 6 : 0;
}

// The order of the pairs matters, because a later pair sees the digit an earlier one has set: a 9
// turned into 0 is then also tested as 0 against 6, and so is a 5 turned into 6.
void apply_digit_tiebreakers(std::vector<ClassifiedBlob>& classified, const cv::Mat& intensity_4bit, int text_top,
                             int text_h, int grid_w, int grid_h) {
    struct Pair {
        // limit_a applies while the blob reads a, limit_b while it reads b. At a margin of 60 a 0
        // may still become 9, but a 9 stays as it is.
        int a, b, limit_a, limit_b;
        std::optional<int> (*test)(const cv::Mat&);
    };
    static constexpr Pair PAIRS[] = {
        {0, 9, ZERO_NINE_MAX_MARGIN_0TO9, ZERO_NINE_MAX_MARGIN_9TO0, &disambiguate_zero_nine},
        {5, 6, FIVE_SIX_MAX_MARGIN, FIVE_SIX_MAX_MARGIN, &disambiguate_five_six},
        {3, 8, THREE_EIGHT_MAX_MARGIN, THREE_EIGHT_MAX_MARGIN, &disambiguate_three_eight},
        {0, 6, ZERO_SIX_MAX_MARGIN, ZERO_SIX_MAX_MARGIN, &disambiguate_zero_six},
    };
    cv::Mat grid;
    for (const auto& pair : PAIRS) {
        for (auto& blob : classified) {
            if (blob.digit != pair.a && blob.digit != pair.b) continue;
            const int score_a = blob.scores[static_cast<std::size_t>(pair.a)];
            const int score_b = blob.scores[static_cast<std::size_t>(pair.b)];
            // A digit without variants is never chosen, so neither is the pair's other digit.
            if (score_a == DigitMatcher::NO_VARIANT || score_b == DigitMatcher::NO_VARIANT) continue;
            const double margin = std::abs(static_cast<double>(score_a) - static_cast<double>(score_b));
            if (margin > (blob.digit == pair.a ? pair.limit_a : pair.limit_b)) continue;
            normalize_blob_into(grid, intensity_4bit, blob.x0, blob.x1, text_top, text_h, grid_w, grid_h, true);
            const auto decided = pair.test(grid);
            // An undecided test leaves the matcher's choice in place.
            if (!decided || *decided == blob.digit) continue;
            disambiguation_log().debug("{}→{} override: x{}-{} margin={:.1f}", blob.digit, *decided, blob.x0, blob.x1,
                                       margin);
            blob.digit = *decided;
            // Keeps score equal to the entry of the current digit in scores; it may drop, since
            // the new digit can have the lower score.
            blob.score = blob.scores[static_cast<std::size_t>(*decided)];
        }
    }
}

}  // namespace quillane
