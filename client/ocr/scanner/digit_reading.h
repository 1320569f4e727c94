#pragma once
// Reading a whole number from a cell of the game's SKILLS window, glyph by glyph: a 4-bit
// lightness image of the cell, blobs of ink columns, over-wide blobs split where two digits
// touch, each blob scored in the digits pack's grid, look-alikes re-decided by shape tests.
// FontMatcher::read_points drives it; these pieces are plain functions over the matcher given.
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ocr/scanner/digit_matcher.h"

namespace quillane {

inline constexpr int MAX_DIGITS = 6;
inline constexpr int WHITE_MIN_BRIGHTNESS = 100;
inline constexpr int WHITE_TEXT_MAX_SATURATION = 60;
inline constexpr int MAX_BLOB_WIDTH = 8;
inline constexpr int MAX_SPLIT_DEPTH = 3;
inline constexpr int MIN_SPLIT_MARGIN = 3;
inline constexpr int MIN_UNSPLIT_SCORE = 500;
// The lowest accepted score of the weaker half of a split.
inline constexpr int SPLIT_MIN_SCORE = 65;

// An inclusive column range of a 4-bit image.
struct DigitBlob {
    int x0 = 0;
    int x1 = 0;
    int width() const { return x1 - x0 + 1; }
    bool operator==(const DigitBlob&) const = default;
};

struct PointsImage {
    cv::Mat intensity;    // CV_8UC1, the cell's lightness / 16 (0..15)
    bool orange = false;  // more orange than white pixels (labels the log line only)
};

// The cell's 4-bit lightness. With a three-channel BGR cell: orange pixels (R > 120, R > G > B,
// R - B > 40) give R, white ones (brightest channel > 100, brightest minus darkest < 60) their
// brightest channel, others 0. Without one: the grey level, levels at or below 110 as 0.
PointsImage points_intensity(const cv::Mat& cell_gray, const cv::Mat& cell_bgr);

// The maximal runs, left to right, of columns with a nonzero value in rows text_top..text_bot.
std::vector<DigitBlob> find_digit_blobs(const cv::Mat& intensity, int text_top, int text_bot);

// Appends the pieces of one blob, left to right: kept whole when narrow (MAX_BLOB_WIDTH), deep
// (MAX_SPLIT_DEPTH) or, at 9 and 10 columns, scoring MIN_UNSPLIT_SCORE as one glyph; else cut at
// the column whose weaker half scores best, when that reaches min_split_score, and the halves
// split again.
void split_digit_blob(std::vector<DigitBlob>& out, DigitBlob blob, int depth, const cv::Mat& intensity, int text_top,
                      int text_h, const DigitMatcher& matcher, int min_split_score = SPLIT_MIN_SCORE);

struct PointsReading {
    std::string text;  // the digits left to right
    std::vector<DigitBlob> initial_blobs;
    std::vector<ClassifiedBlob> blobs;
    int text_top = 0;
    int text_h = 0;
    bool orange = false;
};

// Reads the digits of a 4-bit image (logging to "FontMatcher"); absent without ink, without blobs
// or with more than MAX_DIGITS blobs after splitting.
std::optional<PointsReading> read_points_4bit(const PointsImage& image, const DigitMatcher& matcher);

}  // namespace quillane
