/*
 * Decides which digit a stretch of a text row shows and joins such decisions into a number. A blob
 * is normalised into a grid and scored against the template sets, in full mode over several
 * slightly moved bounds, and the best-scoring bounds supply one score per digit. When two easily
 * confused digits score close together, a shape rule looks at the grid and may overturn the
 * winner. The decision then carries an effective score, where zero means unreadable, and one such
 * digit voids the whole row. The functions keep no state between calls.
 */
#include "ocr/radar/radar_digit_scoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <tuple>

#include <opencv2/core.hpp>

#include "ocr/common/normalize_blob.h"

namespace quillane {
namespace {

constexpr std::array<int, 5> SCORE_SHIFTS{0, -2, -1, 1, 2};
// Applied to both edges independently, which makes up to 25 pairs of bounds per blob.
constexpr std::array<int, 5> SWEEP_OFFSETS{-2, -1, 0, 1, 2};
// Stands in for a digit that has no score, so that the lead over it is far wider than any
// tie-break margin.
constexpr double MISSING_SCORE = -999.0;

// Adds up cell values, not lit cells, so a faint cell weighs less than a bright one.
int grid_sum(const cv::Mat& grid) { return static_cast<int>(cv::sum(grid)[0]); }

// Overlap of the candidate's column j with the template's column j + shift, over all j where both exist.
std::int32_t shifted_overlap(const cv::Mat& c, const cv::Mat& t, int shift) {
    const int width = c.cols;
    // Limits j so that j + shift stays inside the template. At width 10 a shift of 2 pairs columns
    // 0 to 7 with 2 to 9, and a shift of -2 pairs 2 to 9 with 0 to 7.
    const int j0 = std::max(0, -shift);
    const int j1 = std::min(width, width - shift);
    std::int32_t total = 0;
    for (int r = 0; r < c.rows; ++r) {
        const auto* cr = c.ptr<std::uint8_t>(r);
        const auto* tr = t.ptr<std::uint8_t>(r);
        // The smaller of the two values is what both grids share at that cell.
        for (int j = j0; j < j1; ++j) total += std::min(cr[j], tr[j + shift]);
    }
    return total;
}

// Returns the best score over the allowed shifts. An identical pair scores 1, since (6 - 2 - 1) /
// 3 = 1; two grids of equal sum score 0 when half of it overlaps and -1 when nothing does. Extra
// ink in the candidate costs too: a fully covered template under a candidate of twice its sum gets
// 0.67. Grids of different size give -1, and a blank template gives 0 because its sum is the
// divisor.
double score_with_shifts(const cv::Mat& candidate, int candidate_sum, const cv::Mat& templ, bool shifted) {
    if (candidate.size() != templ.size()) return -1.0;
    const int templ_sum = grid_sum(templ);
    if (templ_sum == 0) return 0.0;
    double best = -1e300;
    for (int shift : SCORE_SHIFTS) {
        if (!shifted && shift != 0) continue;
        // With a shift this large no column would overlap.
        if (std::abs(shift) >= candidate.cols) continue;
        const double o = shifted_overlap(candidate, templ, shift);
        best = std::max(best, (6.0 * o - 2.0 * templ_sum - candidate_sum) / (3.0 * templ_sum));
    }
    return best;
}

struct RuleZone {
    int r0, r1, c0, c1;  // inclusive, cut to the grid
};

// Cutting can leave an end before its start. Such a zone is empty, and the helpers below treat it
// as having no cells.
RuleZone rule_zone(const cv::Mat& grid, int r0, int r1, int c0, int c1) {
    return {std::max(r0, 0), std::min(r1, grid.rows - 1), std::max(c0, 0), std::min(c1, grid.cols - 1)};
}

int lit_cells(const cv::Mat& grid, const RuleZone& z) {
    int lit = 0;
    for (int r = z.r0; r <= z.r1; ++r)
        for (int c = z.c0; c <= z.c1; ++c) lit += grid.at<std::uint8_t>(r, c) != 0;
    return lit;
}

// Each side is held at zero on its own, or two negative sides would multiply to a positive count.
int zone_cells(const RuleZone& z) { return std::max(0, z.r1 - z.r0 + 1) * std::max(0, z.c1 - z.c0 + 1); }

double lit_share(const cv::Mat& grid, const RuleZone& z) {
    const int cells = zone_cells(z);
    // An empty zone has a share of 0, which also avoids dividing by zero.
    return cells == 0 ? 0.0 : static_cast<double>(lit_cells(grid, z)) / cells;
}

struct RuleBox {
    int left, right, top, bottom, cw, ch;
};

// Finds the part of the grid that holds content, so the shape rules work relative to the digit and
// not to the grid. Both ends are inclusive: columns 2 to 6 are 5 wide. Content narrower than 3 or
// lower than least_ch gives no box, and the rule then abstains.
std::optional<RuleBox> rule_box(const cv::Mat& grid, int least_ch) {
    const auto bounds = get_content_bounds(grid);
    if (!bounds) return std::nullopt;
    const int cw = bounds->col_right - bounds->col_left + 1;
    const int ch = bounds->row_bottom - bounds->row_top + 1;
    if (cw < 3 || ch < least_ch) return std::nullopt;
    return RuleBox{bounds->col_left, bounds->col_right, bounds->row_top, bounds->row_bottom, cw, ch};
}

// A pair of digits that are easily confused. margin_best_a applies when a is ahead of b,
// margin_best_b when b is ahead; the rule is asked only if the lead is smaller than that margin.
struct RadarTieBreak {
    char a;
    char b;
    double margin_best_a;
    double margin_best_b;
    std::optional<char> (*rule)(const cv::Mat&);
};

// The order matters, because the first row that applies and gives an answer ends the search. The
// first row is lopsided: a leading 0 is questioned up to a lead of 0.15, a leading 9 only up to
// 0.05.
const std::array<RadarTieBreak, 9> TIE_BREAKS{{
    {'0', '9', 0.15, 0.05, disambiguate_0_9},
    {'0', '8', 0.12, 0.12, disambiguate_0_8},
    {'3', '8', 0.2, 0.2, disambiguate_3_8},
    {'3', '5', 0.12, 0.12, disambiguate_3_5},
    {'5', '6', 0.15, 0.15, disambiguate_5_6},
    {'6', '9', 0.12, 0.12, disambiguate_6_9},
    {'0', '6', 0.05, 0.05, disambiguate_0_6},
    {'6', '8', 0.12, 0.12, disambiguate_6_8},
    {'2', '7', 0.15, 0.15, disambiguate_2_7},
}};

double rival_score(const std::map<char, double>& scores, char digit) {
    const auto found = scores.find(digit);
    return found == scores.end() ? MISSING_SCORE : found->second;
}

}  // namespace

// Puts the content at the bottom left without scaling. Spare room stays blank at the top and
// right, and content that is too large loses its top rows and right columns. Content of 10 rows in
// a grid of 12 lands in rows 2 to 11; of 14 rows, the lower 12 are kept.
cv::Mat place_in_grid(const cv::Mat& content, int grid_h, int grid_w) {
    cv::Mat grid = cv::Mat::zeros(std::max(grid_h, 0), std::max(grid_w, 0), CV_8UC1);
    if (content.empty() || grid.empty()) return grid;
    const int copy_w = std::min(content.cols, grid_w);
    const int copy_h = std::min(content.rows, grid_h);
    content(cv::Rect(0, content.rows - copy_h, copy_w, copy_h))
        .copyTo(grid(cv::Rect(0, grid_h - copy_h, copy_w, copy_h)));
    return grid;
}

// Both the grid that is scored and the grid for the tie-break rules come from here, so they are
// normalised alike.
cv::Mat normalize_radar_blob(const cv::Mat& image, int x0, int x1, int text_top, int text_h, int grid_w, int grid_h) {
    return normalize_blob(image, x0, x1, text_top, text_h, grid_w, grid_h, false);
}

std::vector<double> score_grid_batch(const cv::Mat& candidate, const std::vector<cv::Mat>& stack) {
    // One score per template, in the order of the stack, which lets the caller match them by
    // index. Templates that cannot be compared keep -1.
    std::vector<double> scores(stack.size(), -1.0);
    if (stack.empty() || candidate.size() != stack.front().size()) return scores;
    const int candidate_sum = grid_sum(candidate);
    for (std::size_t i = 0; i < stack.size(); ++i)
        scores[i] = score_with_shifts(candidate, candidate_sum, stack[i], true);
    return scores;
}

double score_grid(const cv::Mat& candidate, const cv::Mat& templ) {
    return score_with_shifts(candidate, grid_sum(candidate), templ, true);
}

// Compares without any sideways shift, so a digit that sits one column off scores lower than in
// score_grid.
double score_grid_raw(const cv::Mat& candidate, const cv::Mat& templ) {
    return score_with_shifts(candidate, grid_sum(candidate), templ, false);
}

// Scores the blob at each tried pair of bounds and returns the pair whose best digit scores
// highest, together with the digit scores from that pair alone. Gives nothing for an empty image,
// for bounds that span less than two columns after cutting, or when every tried grid is blank.
std::optional<DigitBlobScore> score_digit_blob(const cv::Mat& image, int text_top, int text_h, int x0, int x1,
                                               const std::vector<RadarTemplateSet>& sets, bool fast) {
    if (image.empty()) return std::nullopt;
    const int last = image.cols - 1;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, last);
    if (x1 <= x0) return std::nullopt;

    std::vector<std::pair<int, int>> tries;
    if (fast) {
        tries.emplace_back(x0, x1);
    } else {
        for (int d0 : SWEEP_OFFSETS) {
            for (int d1 : SWEEP_OFFSETS) {
                // Cutting at the image edge can produce the same pair twice. That changes no
                // result, since a later try has to be strictly better to win.
                const int a = std::max(x0 + d0, 0);
                const int b = std::min(x1 + d1, last);
                if (b > a) tries.emplace_back(a, b);
            }
        }
    }

    // Placed template stacks, made once per set and grid size for all tried bounds.
    std::map<std::tuple<std::size_t, int, int>, std::vector<cv::Mat>> stacks;
    std::optional<DigitBlobScore> best;
    for (const auto& [a, b] : tries) {
        const int width = b - a + 1;
        std::map<char, double> scores;
        std::vector<char> order;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const auto& set = sets[s];
            // The grid grows when the blob is wider or taller than the set's own size, so its size
            // can differ between tried bounds.
            const int grid_w = std::max(set.grid_w, width);
            const int grid_h = std::max(set.grid_h, text_h);
            const cv::Mat observation = normalize_radar_blob(image, a, b, text_top, text_h, grid_w, grid_h);
            // A blank grid says nothing about the digit, so the set adds no scores for these
            // bounds.
            if (cv::countNonZero(observation) == 0) continue;
            // The grid size is part of the key because templates placed for one size cannot be
            // compared at another.
            auto& stack = stacks[{s, grid_w, grid_h}];
            if (stack.empty()) {
                stack.reserve(set.templates.size());
                // Follows the order of set.templates, since the scores are matched to their digits
                // by index further down.
                for (const auto& [ch, grid] : set.templates)
                    stack.push_back(grid.rows == grid_h && grid.cols == grid_w ? grid
                                                                               : place_in_grid(grid, grid_h, grid_w));
            }
            const auto batch = score_grid_batch(observation, stack);
            for (std::size_t i = 0; i < set.templates.size(); ++i) {
                const char ch = set.templates[i].first;
                // A digit can occur in several templates and sets; its highest score counts. order
                // keeps the digits as first met, so that on equal scores the earlier one wins.
                const auto [it, added] = scores.emplace(ch, batch[i]);
                if (added) order.push_back(ch);
                else it->second = std::max(it->second, batch[i]);
            }
        }
        if (order.empty()) continue;
        char best_ch = order.front();
        for (char ch : order)
            if (scores[ch] > scores[best_ch]) best_ch = ch;
        // Read before the map is moved away on the next line.
        const double best_score = scores[best_ch];
        if (!best || best_score > best->best_score) best = DigitBlobScore{a, b, std::move(scores), best_ch, best_score};
    }
    return best;
}

// Answers 9 if some row in the middle third is lit over at least three quarters of the digit's
// width, as by the bar that closes the loop of a 9. A digit 12 high and 8 wide is checked in rows
// 4 to 8, and 6 lit cells in one row are enough.
std::optional<char> disambiguate_0_9(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    for (int r = box->top + box->ch / 3; r <= box->top + (2 * box->ch) / 3; ++r) {
        if (lit_cells(grid, rule_zone(grid, r, r, box->left, box->right)) >= 0.75 * box->cw) return '9';
    }
    return '0';
}

// Looks at a narrow band around half height, where an 8 has its waist and a 0 is open. For 12 by 8
// the band is rows 5 to 7 with 24 cells, and 11 lit ones make an 8.
std::optional<char> disambiguate_0_8(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    const int half = std::max(1, box->ch / 10);
    const int middle = box->top + box->ch / 2;
    const RuleZone band =
        rule_zone(grid, std::max(box->top, middle - half), std::min(box->bottom, middle + half), box->left, box->right);
    return lit_share(grid, band) >= 0.42 ? '8' : '0';
}

// A 3 is open at the upper left, so one lit cell there is enough for an 8. For a digit 12 high and
// 9 wide the zone is rows 0 to 4 and columns 0 to 2.
std::optional<char> disambiguate_3_8(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    const RuleZone zone =
        rule_zone(grid, box->top, box->top + box->ch / 3, box->left, box->left + std::max(2, box->cw / 3) - 1);
    return lit_cells(grid, zone) > 0 ? '8' : '3';
}

// Examines the left third at middle height. At 12 high and 9 wide that is 15 cells, and 3 lit ones
// reach the 0.2 needed for a 5.
std::optional<char> disambiguate_3_5(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    const RuleZone zone = rule_zone(grid, box->top + box->ch / 3, box->top + (2 * box->ch) / 3, box->left,
                                    box->left + std::max(2, box->cw / 3) - 1);
    return lit_share(grid, zone) >= 0.2 ? '5' : '3';
}

// Counts rows near the top that are lit over at least 70 percent of the width, as the flat bar of
// a 5 is. At height 12 it checks 3 rows and needs 2 of them; with only 2 rows checked both must
// qualify.
std::optional<char> disambiguate_5_6(const cv::Mat& grid) {
    const auto box = rule_box(grid, 4);
    if (!box) return std::nullopt;
    const int rows = std::max(2, box->ch / 4);
    int full = 0;
    for (int r = box->top; r < box->top + rows && r < grid.rows; ++r)
        full += lit_cells(grid, rule_zone(grid, r, r, box->left, box->right)) >= 0.7 * box->cw;
    return full >= rows / 2 + 1 ? '5' : '6';
}

// Compares the lower left corner with the upper right one, since a 6 is closed below and a 9
// above. Equal shares give 6.
std::optional<char> disambiguate_6_9(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    const int rows = std::max(2, box->ch / 3);
    const int cols = std::max(2, box->cw / 3);
    const RuleZone lower_left = rule_zone(grid, box->bottom - rows + 1, box->bottom, box->left, box->left + cols - 1);
    const RuleZone upper_right = rule_zone(grid, box->top, box->top + rows - 1, box->right - cols + 1, box->right);
    return lit_share(grid, lower_left) >= lit_share(grid, upper_right) ? '6' : '9';
}

std::optional<char> disambiguate_0_6(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    const RuleZone centre = rule_zone(grid, box->top + box->ch / 3, box->top + (2 * box->ch) / 3,
                                      box->left + box->cw / 3, box->left + (2 * box->cw) / 3);
    // Sums the cell values and does not count lit cells, so traces too faint to reach 80 together
    // still leave a 0, while one bright cell can make a 6.
    int total = 0;
    for (int r = centre.r0; r <= centre.r1; ++r)
        for (int c = centre.c0; c <= centre.c1; ++c) total += grid.at<std::uint8_t>(r, c);
    return total >= 80 ? '6' : '0';
}

// The upper right of a 6 is open, so one lit cell in the right half of the top third means 8.
std::optional<char> disambiguate_6_8(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    const RuleZone zone = rule_zone(grid, box->top, box->top + box->ch / 3 - 1, box->left + box->cw / 2, box->right);
    return lit_cells(grid, zone) > 0 ? '8' : '6';
}

// A 2 has its bar at the bottom and a 7 at the top, so the band with the larger lit share decides.
// Equal shares give 2.
std::optional<char> disambiguate_2_7(const cv::Mat& grid) {
    const auto box = rule_box(grid, 5);
    if (!box) return std::nullopt;
    const int band = std::max(2, box->ch / 4);
    const RuleZone top = rule_zone(grid, box->top, box->top + band - 1, box->left, box->right);
    const RuleZone bottom = rule_zone(grid, box->bottom - band + 1, box->bottom, box->left, box->right);
    return lit_share(grid, bottom) >= lit_share(grid, top) ? '2' : '7';
}

// Hands a close call to the matching shape rule. If 0 leads with 0.80 and 9 has 0.70, the lead of
// 0.10 is under 0.15 and the rule is asked; with the scores swapped it is not under 0.05, and that
// row is passed over. A rule that abstains lets later rows try, while an answer that confirms the
// leader also ends the search.
char disambiguate_digit(const cv::Mat& grid, char best, double best_score, const std::map<char, double>& all_scores) {
    for (const auto& row : TIE_BREAKS) {
        const bool applies = (best == row.a && best_score - rival_score(all_scores, row.b) < row.margin_best_a) ||
                             (best == row.b && best_score - rival_score(all_scores, row.a) < row.margin_best_b);
        if (!applies) continue;
        if (const auto digit = row.rule(grid)) return *digit;
    }
    return best;
}

RadarDigitDecision decide_scored_digit(const DigitBlobScore& score, const cv::Mat& tie_break_grid, bool fast) {
    // If there is no second digit, the margin becomes very large and the decision counts as clear.
    double second = MISSING_SCORE;
    for (const auto& [ch, value] : score.all_scores)
        if (ch != score.best_ch) second = std::max(second, value);
    const double margin = score.best_score - second;

    char digit = score.best_ch;
    double digit_score = score.best_score;
    bool applied = false;
    if (!fast && !tie_break_grid.empty() && cv::countNonZero(tie_break_grid) > 0) {
        const char chosen = disambiguate_digit(tie_break_grid, score.best_ch, score.best_score, score.all_scores);
        if (chosen != score.best_ch) {
            applied = true;
            digit = chosen;
            // The digit takes its own score along with it, not the score of the one it displaced.
            digit_score = rival_score(score.all_scores, chosen);
        }
    }
    // A verdict from a shape rule counts as clear even though the scores themselves were close.
    const bool clear = applied || margin >= RADAR_SECOND_BEST_CLEAR_MARGIN;
    double effective = std::max(0.0, digit_score);
    // A score of zero or below is lifted only when the choice was clear: a best of -0.1 against a
    // second of -0.5 has a margin of 0.4 and gets at least that. An unclear one stays at 0, which
    // makes radar_row_result reject the row.
    if (effective == 0.0 && clear) effective = std::max(RADAR_GATED_DIGIT_SCORE_FLOOR, margin);
    return {digit, effective, clear};
}

std::optional<RadarDigitDecision> decide_digit(const cv::Mat& image, int text_top, int text_h, int x0, int x1,
                                               const std::vector<RadarTemplateSet>& sets, bool fast, int grid_w,
                                               int grid_h) {
    const auto score = score_digit_blob(image, text_top, text_h, x0, x1, sets, fast);
    if (!score) return std::nullopt;
    cv::Mat grid;
    if (!fast) {
        // The tie-break grid is cut at the bounds passed in, not at those the sweep preferred.
        // Fast mode leaves it empty, and no shape rule is asked.
        const int a = std::max(x0, 0);
        const int b = std::min(x1, image.cols - 1);
        grid =
            normalize_radar_blob(image, a, b, text_top, text_h, std::max(grid_w, b - a + 1), std::max(grid_h, text_h));
    }
    return decide_scored_digit(*score, grid, fast);
}

// Reads the digits from left to right as one decimal number and reports the geometric mean and the
// lowest of their scores. Digits 1 and 2 with scores 0.9 and 0.4 give 12, a mean of 0.6 and a
// lowest of 0.4.
std::optional<RadarRowReading> radar_row_result(const std::vector<RadarDigitDecision>& digits) {
    if (digits.empty()) return std::nullopt;
    double product = 1.0;
    double lowest = 1e300;
    int value = 0;
    for (const auto& d : digits) {
        // One unreadable digit voids the row, because leaving it out would yield a different
        // number that looks valid.
        if (d.effective_score == 0.0 || d.digit < '0' || d.digit > '9') return std::nullopt;
        value = value * 10 + (d.digit - '0');
        product *= d.effective_score;
        lowest = std::min(lowest, d.effective_score);
    }
    return RadarRowReading{value, std::pow(product, 1.0 / static_cast<double>(digits.size())), lowest};
}

}  // namespace quillane
