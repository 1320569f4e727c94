#pragma once
// Reading one coordinate row of the radar (Lon or Lat): a small crop around a five-digit number in
// light text over a game scene that may be dark or bright. The crop is enlarged twice, stripped of
// coloured pixels, raised in local contrast and made a binary image (15 lit, 0 dark) with its band
// of text rows; the band is refined, and the text is cut into exactly five digit columns from runs
// of dense columns and connected components, or from the valleys of the column profile at the
// expected digit pitch. Each column is narrowed to its digit and decided against the digit pack.
// The preparation is the costly step, so the caller keeps it per frame in a cache under its own
// key. Pure functions apart from that cache; any thread may call them.
#include <compare>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ocr/radar/radar_digit_scoring.h"

namespace quillane {

class RadarDigitTemplates;

inline constexpr int RADAR_UPSCALE_FACTOR = 2;
inline constexpr int RADAR_TEXT_BRIGHTNESS_THRESHOLD = 100;
inline constexpr int RADAR_BINARIZE_THRESHOLD = 200;
inline constexpr int RADAR_BINARIZE_THRESHOLD_BRIGHT = 250;
inline constexpr double RADAR_STRICT_BIN_MIN_KEEP_RATIO = 0.85;
inline constexpr double RADAR_HUE_FILTER_MIN_KEEP_RATIO = 0.85;
inline constexpr int RADAR_EXPECTED_DIGITS = 5;

struct RadarRowPrep {
    cv::Mat intensity_bin;  // CV_8UC1, 15 or 0, twice the crop's size
    int text_top = 0;
    int text_h = 0;
};

// The caller's key of a prepared crop: the row, its columns and rows, and the hue threshold.
struct RadarPrepKey {
    std::string row;
    int xl = 0;
    int xr = 0;
    int top = 0;
    int bottom = 0;
    int hue_threshold = 0;
    auto operator<=>(const RadarPrepKey&) const = default;
};
using RadarPrepCache = std::map<RadarPrepKey, RadarRowPrep>;

struct ComponentBox {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    int area = 0;
};

struct ColumnBound {
    int x0 = 0;
    int x1 = 0;
    int width() const { return x1 - x0 + 1; }
    bool operator==(const ColumnBound&) const = default;
};

// The row's value, or absent: too few bright pixels, no text band, no template set, not exactly
// five digits, or a digit that cannot be scored. The expected pitch is in enlarged pixels.
std::optional<RadarRowReading> ocr_radar_row(const RadarDigitTemplates& templates, const cv::Mat& grey,
                                             const cv::Mat& bgr, double expected_pitch, int hue_threshold,
                                             int template_size, bool fast, RadarPrepCache& cache,
                                             const RadarPrepKey& key);

std::optional<RadarRowPrep> prepare_row_intensity(const cv::Mat& grey, const cv::Mat& bgr, int hue_threshold);
// The colour filter of an enlarged crop: the grey image with every pixel whose channel spread is
// above the threshold cleared, kept in shadow mode or when it keeps 85 % (and at least 24) of the
// text pixels; else the grey image.
cv::Mat filter_row_colour(const cv::Mat& grey_up, const cv::Mat& bgr_up, int hue_threshold, bool shadow);
// The binary image of the stretched intensity: the strict level's when it keeps 85 % (and at least
// 24) of the lit cells of the base image, else the base image.
cv::Mat binarize_row(const cv::Mat& intensity, bool shadow);

std::vector<ComponentBox> find_component_boxes(const cv::Mat& image, int least_w, int least_h);
std::pair<int, int> refine_text_band(const cv::Mat& binary, int text_top, int text_h, int least_blob_w);

// (width of "1", width of the other digits).
std::pair<int, int> estimate_nominal_digit_widths(const std::vector<RadarTemplateSet>& sets);
// (least blob width, greatest blob width).
std::pair<int, int> estimate_digit_width_range(const std::vector<RadarTemplateSet>& sets, double expected_pitch);

std::vector<ColumnBound> find_column_blobs(const std::vector<bool>& flags);
ColumnBound trim_blob_bounds(const std::vector<int>& densities, const std::vector<double>& profile, int x0, int x1,
                             int least_w, int greatest_w);
ColumnBound tighten_blob_to_component(const cv::Mat& binary, int text_top, int text_h, int x0, int x1, int width_cap);
std::vector<ColumnBound> pick_blob_run(const std::vector<ColumnBound>& blobs, std::size_t count, double pitch);
// Exactly count bounds over the region's columns, or empty.
std::vector<ColumnBound> find_digit_splits(const cv::Mat& region, const std::vector<double>& profile, int count,
                                           double pitch, std::optional<int> least_w = std::nullopt,
                                           std::optional<int> greatest_w = std::nullopt);

}  // namespace quillane
