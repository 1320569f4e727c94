#pragma once
// Recognising one radar digit: a digit column of the binary row image is cut to its ink, placed at
// the bottom left of a grid of the template's size and compared with all templates of a set by an
// overlap score that tolerates a horizontal offset of two columns. Full mode also sweeps the
// column's bounds by two columns each way and settles digits the font makes look alike (0/9, 3/8,
// ...) by their shape when their scores are close. Five digit decisions make a row's value and
// confidence. Pure functions over small 8-bit grids; any thread may call them.
#include <map>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ocr/radar/radar_digit_templates.h"

namespace quillane {

inline constexpr double RADAR_SECOND_BEST_CLEAR_MARGIN = 0.1;
inline constexpr double RADAR_GATED_DIGIT_SCORE_FLOOR = 0.02;

struct DigitBlobScore {
    int x0 = 0;  // the bounds that scored best
    int x1 = 0;
    std::map<char, double> all_scores;
    char best_ch = 0;
    double best_score = 0;
};

struct RadarDigitDecision {
    char digit = 0;
    double effective_score = 0;
    bool clear = false;
};

struct RadarRowReading {
    int value = 0;
    double confidence = 0;
    double lowest_digit_score = 0;
};

// The content copied whole into an all-zero grid_h x grid_w grid at its bottom left; larger content
// keeps its bottom rows and left columns.
cv::Mat place_in_grid(const cv::Mat& content, int grid_h, int grid_w);
// The ink of rows text_top .. text_top + text_h - 1 and columns x0 .. x1, cut to its box and placed
// at the grid's bottom left (larger ink keeps its top rows and left columns).
cv::Mat normalize_radar_blob(const cv::Mat& image, int x0, int x1, int text_top, int text_h, int grid_w, int grid_h);

// The overlap score of a candidate against each template of a stack of same-sized grids: the best
// over the column shifts 0, -2, -1, 1, 2 of (6 overlap - 2 sum(t) - sum(c)) / (3 sum(t)). A copy
// scores 1, an empty template 0, and a candidate of another size -1 against every template.
std::vector<double> score_grid_batch(const cv::Mat& candidate, const std::vector<cv::Mat>& stack);
double score_grid(const cv::Mat& candidate, const cv::Mat& templ);
// The unshifted score.
double score_grid_raw(const cv::Mat& candidate, const cv::Mat& templ);

// The best digit of a blob against the sets; in full mode over the 5 x 5 sweep of its bounds.
// Absent when the bounds are empty or no tried bounds hold ink.
std::optional<DigitBlobScore> score_digit_blob(const cv::Mat& image, int text_top, int text_h, int x0, int x1,
                                               const std::vector<RadarTemplateSet>& sets, bool fast);

// The pairwise tie-breaks, in table order; the first rule that applies and decides gives the digit.
char disambiguate_digit(const cv::Mat& grid, char best, double best_score, const std::map<char, double>& all_scores);
// The shape rules, each absent when the grid's ink is too small to judge.
std::optional<char> disambiguate_0_9(const cv::Mat& grid);
std::optional<char> disambiguate_0_8(const cv::Mat& grid);
std::optional<char> disambiguate_3_8(const cv::Mat& grid);
std::optional<char> disambiguate_3_5(const cv::Mat& grid);
std::optional<char> disambiguate_5_6(const cv::Mat& grid);
std::optional<char> disambiguate_6_9(const cv::Mat& grid);
std::optional<char> disambiguate_0_6(const cv::Mat& grid);
std::optional<char> disambiguate_6_8(const cv::Mat& grid);
std::optional<char> disambiguate_2_7(const cv::Mat& grid);

// The decision for a digit whose score is known: the margin over the second best, the tie-break in
// full mode (on the blob placed in a grid of at least the given size), clearness and the
// effective score.
RadarDigitDecision decide_scored_digit(const DigitBlobScore& score, const cv::Mat& tie_break_grid, bool fast);
// Scores the digit at (x0, x1) and decides it; the tie-break grid is at least grid_w x grid_h.
std::optional<RadarDigitDecision> decide_digit(const cv::Mat& image, int text_top, int text_h, int x0, int x1,
                                               const std::vector<RadarTemplateSet>& sets, bool fast, int grid_w,
                                               int grid_h);
// The row from its five decisions: absent when any effective score is 0; the value is the digits
// read as one number, the confidence their geometric mean.
std::optional<RadarRowReading> radar_row_result(const std::vector<RadarDigitDecision>& digits);

}  // namespace quillane
