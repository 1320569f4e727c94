#pragma once
// Scoring observed digit grids against the variants of a digits pack, and the shape tests that
// re-decide look-alike digits (0/9, 5/6, 3/8, 0/6). DigitMatcher keeps every variant in one
// contiguous matrix with its sums precomputed, so a scoring call allocates nothing; one matcher
// serves one thread at a time. The shape tests are pure functions.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane {

inline constexpr int ZERO_NINE_MAX_MARGIN_0TO9 = 100;
inline constexpr int ZERO_NINE_MAX_MARGIN_9TO0 = 30;
inline constexpr int FIVE_SIX_MAX_MARGIN = 30;
inline constexpr int THREE_EIGHT_MAX_MARGIN = 100;
inline constexpr int ZERO_SIX_MAX_MARGIN = 30;
inline constexpr int ZERO_SIX_CENTER_SUM_MIN = 80;

// The per-digit scores of one observation, indexed by digit.
using DigitScores = std::array<int, 10>;

struct DigitChoice {
    int digit = 0;
    int score = 0;
    DigitScores scores{};
};

class DigitMatcher {
public:
    // The per-digit score of a digit without variants: below every real score, never chosen.
    static constexpr int NO_VARIANT = std::numeric_limits<int>::min();

    // digit_templates[d]: the variant grids of digit d (CV_8UC1, values 0..15, all of one size);
    // a missing or empty list gives the digit no variants. Throws std::invalid_argument for grids
    // of different sizes or types.
    explicit DigitMatcher(const std::vector<std::vector<cv::Mat>>& digit_templates);

    // The best digit (the lowest on a tie) with its score and the ten per-digit best scores.
    // observed must have the variants' size; score = 6 sum(min(o, t)) - 2 sum(t) - sum(o).
    DigitChoice best_digit(const cv::Mat& observed) const;
    // The best score over all variants of all digits.
    int best_score(const cv::Mat& observed) const;

    int variant_count() const { return rows_; }
    int grid_w() const { return grid_w_; }
    int grid_h() const { return grid_h_; }
    bool has_digit(int digit) const { return count_[static_cast<std::size_t>(digit)] > 0; }

private:
    // Scores observed against every variant into scratch_.
    void score_all(const cv::Mat& observed) const;

    int grid_w_ = 0;
    int grid_h_ = 0;
    int cells_ = 0;
    int rows_ = 0;
    std::vector<std::int16_t> variants_;          // rows_ x cells_, digit 0 first
    std::array<int, 10> first_{};                 // index of each digit's first variant
    std::array<int, 10> count_{};                 // number of variants of each digit
    std::vector<std::int32_t> twice_sum_;         // 2 sum(t) per variant
    mutable std::vector<std::int16_t> observed_;  // the observation widened, reused by every call
    mutable std::vector<std::int32_t> scratch_;   // one score per variant, reused by every call
};

// One classified blob of a points cell.
struct ClassifiedBlob {
    int x0 = 0;
    int x1 = 0;
    int digit = 0;
    int score = 0;
    DigitScores scores{};
};

// The shape tests, on a right-aligned normalised grid; absent when they cannot decide.
std::optional<int> disambiguate_zero_nine(const cv::Mat& grid);
std::optional<int> disambiguate_five_six(const cv::Mat& grid);
std::optional<int> disambiguate_three_eight(const cv::Mat& grid);
std::optional<int> disambiguate_zero_six(const cv::Mat& grid);

// Re-decides look-alike digits in place: the pairs 0/9, 5/6, 3/8 and 0/6 in this order, within a
// pair the blobs left to right. A blob whose two scores lie within the pair's margin for its
// current digit takes the shape test's answer. A digit whose score is DigitMatcher::NO_VARIANT is
// never chosen.
void apply_digit_tiebreakers(std::vector<ClassifiedBlob>& classified, const cv::Mat& intensity_4bit, int text_top,
                             int text_h, int grid_w, int grid_h);

}  // namespace quillane
