#pragma once
// The text recogniser's image preparation and decoding, free of any inference engine: the colour
// and gray preparations, word segmentation, greedy CTC decoding and the coordinate row reading.
// Images are 8-bit OpenCV matrices; the network input is 32 rows by 128 columns.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane::crnn {

inline constexpr int INPUT_HEIGHT = 32;
inline constexpr int INPUT_WIDTH = 128;
inline constexpr int CLASS_COUNT = 127;  // the vocabulary, then the CTC blank
inline constexpr int BLANK_CLASS = 126;
inline constexpr int _WORD_GAP_MIN_PX = 6;
inline constexpr double GRAY_MEAN = 0.694;
inline constexpr double GRAY_STD = 0.29866666666666664;

// The 126 characters of the network's classes in class order, each as UTF-8.
const std::vector<std::string>& vocabulary();

struct Recognition {
    std::string text;
    double confidence = 0.0;
    bool operator==(const Recognition&) const = default;
};

// Greedy CTC decoding of one item's steps x classes scores (the blank is the last class): the
// most probable class per step, repeats collapsed, blanks dropped. The confidence is the smallest
// probability among the emitted characters, 0.0 when nothing is emitted.
Recognition ctc_decode(const float* scores, int steps, int classes = CLASS_COUNT);

// max(1, w * 32 / h rounded to the nearest whole number, halves to even).
int scaled_width(int width, int height);

// Bilinear resize whose kernel widens by the shrink factor when shrinking (antialiasing), of an
// 8-bit image of any channel count; the result holds 32-bit floats on the 0..255 scale.
cv::Mat antialias_resize(const cv::Mat& src, int width, int height);

// The colour path: an 8-bit red-green-blue image of any size becomes the 1 x 3 x 32 x 128 input
// (scaled to height 32, cut or padded with zeros to 128 columns, normalised per channel).
std::vector<float> preprocess_colour(const cv::Mat& rgb);

// A half-open column range [x0, x1).
struct ColumnRange {
    int x0 = 0;
    int x1 = 0;
    bool operator==(const ColumnRange&) const = default;
};

// Word segments of a gray image of height 32 (light text on a darker ground).
std::vector<ColumnRange> find_word_segments(const cv::Mat& gray);

// Splits a range wider than 128 at its darkest column between 20 % and 80 % of its width, again
// and again, until every piece is at most 128 wide.
std::vector<ColumnRange> split_wide(const cv::Mat& gray, int x0, int x1);

// The gray path's preparation: the crop at height 32 and its batch regions, each at most 128
// columns wide, left to right. None for an empty crop or a line without segments.
struct WideBatches {
    cv::Mat gray;
    std::vector<ColumnRange> regions;
};
std::optional<WideBatches> prepare_wide_batches(const cv::Mat& bgr);

// The N x 3 x 32 x 128 input of the given regions of a prepared gray image.
std::vector<float> gray_batch_tensor(const cv::Mat& gray, const std::vector<ColumnRange>& regions);

// A coordinate row's text without its label: row "lon" strips L/l/1/|, O/o/0, N/n and the colons
// and blanks after them, "lat" L/l/1/|, A/a, T/t and the same; other rows strip nothing.
std::string_view strip_coordinate_label(std::string_view text, std::string_view row);

// The number of a coordinate row's stripped text: the first six digits at most of its digits.
// None without a digit.
std::optional<long long> coordinate_value(std::string_view stripped);

// Text without leading and trailing blanks.
std::string trim_blanks(std::string_view text);

}  // namespace quillane::crnn
