#pragma once
// Where the radar's two coordinate rows stand and how they are read. The rows are not searched
// for: their boxes follow from the radar circle by fixed ratios of the radius. Because the game
// draws its interface at any UI scale and the boxes are only roughly right, the reader calibrates
// once per circle (the template size, one-pixel box shifts, a pitch tweak and, on bright scenes,
// stricter colour filters, keeping whatever reads both rows with the highest confidence); after
// that only the colour filter is adjusted, and only downward. Owned by the radar detector and used
// on its frame thread only.
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "ocr/radar/radar_row_reader.h"

namespace quillane {

class RadarDigitTemplates;

inline constexpr int BASE_RADAR_RADIUS_PX = 94;
inline constexpr int RADAR_DEFAULT_HUE_THRESHOLD = 10;
inline constexpr double CONF_FAIL_THRESHOLD = 0.38;
inline constexpr double RADAR_DIGIT_CONFIDENCE_TARGET = 0.8;
inline constexpr double RADAR_HUE_ADJUST_MIN_DIGIT_CONF = 0.7;
inline constexpr double RADAR_HUE_ADJUST_MIN_OVERALL_CONF = 0.75;

struct RadarCircle {
    int cx = 0;
    int cy = 0;
    int r = 0;
    bool operator==(const RadarCircle&) const = default;
};

// The text geometry of a circle: columns (right exclusive), the row height and the two tops.
struct RadarBaseRois {
    int h = 0;
    int w = 0;
    int text_left = 0;
    int text_right = 0;
    int row_h = 0;
    int lon_top = 0;
    int lat_top = 0;
};

struct RadarCalibration {
    int template_size = 0;
    int x_offset = 0;
    int y_lon_offset = 0;
    int y_lat_offset = 0;
    int stride_tweak_px = 0;
    int hue_threshold = RADAR_DEFAULT_HUE_THRESHOLD;
    bool operator==(const RadarCalibration&) const = default;
};

struct RadarRowRegions {
    cv::Mat lon_gray, lat_gray, lon_bgr, lat_bgr;
    int xl = 0;
    int xr = 0;
    int lon_top = 0;
    int lon_bot = 0;
    int lat_top = 0;
    int lat_bot = 0;
};

struct RadarEvaluation {
    int lon = 0;
    int lat = 0;
    double conf = 0;
    double min_digit_conf = 0;
};

struct RadarReading {
    int lon = 0;
    int lat = 0;
    double confidence = 0;
};

// The unclamped geometry; frame_w and frame_h are recorded as given.
RadarBaseRois radar_text_geometry(const RadarCircle& circle, int frame_w, int frame_h);
// The frame form: clamped to the frame; absent when the columns vanish.
std::optional<RadarBaseRois> compute_base_rois(const RadarCircle& circle, int frame_w, int frame_h);
// The screen form of the two boxes, (x, y, width, height) from the game origin, unclamped.
std::pair<std::array<int, 4>, std::array<int, 4>> radar_screen_rois(const RadarCircle& circle,
                                                                    std::pair<int, int> origin);
// The digit pitch at twice the size.
double radar_expected_pitch(int r, int stride_tweak_px = 0);
std::optional<RadarRowRegions> build_row_regions(const cv::Mat& grey, const cv::Mat& bgr, const RadarBaseRois& base,
                                                 const RadarCalibration& calibration);

class RadarCoordinateReader {
public:
    // One evaluation of a calibration, fast or full; replaceable for tests.
    using Evaluator = std::function<std::optional<RadarEvaluation>(const RadarCalibration&, bool fast)>;
    // Whether the rows under a calibration show a bright scene (a mean grey level above 128).
    using BrightScene = std::function<bool(const RadarCalibration&)>;

    explicit RadarCoordinateReader(const RadarDigitTemplates& templates);

    // The coordinates of the frame (BGR or grey) for the circle, or absent.
    std::optional<RadarReading> read(const cv::Mat& frame, const RadarCircle& circle, int font_size);

    const std::optional<RadarCalibration>& calibration() const { return calibration_; }
    void set_calibration(std::optional<RadarCalibration> calibration) { calibration_ = calibration; }
    void forget_calibration() { calibration_.reset(); }

    // The steps of a reading, each on the evaluator: the one-time search from the font size, and
    // the hue adjustment given the current evaluation (whether the calibration changed).
    void calibrate_once(const Evaluator& evaluate, int font_size, const BrightScene& bright_scene);
    bool adjust_runtime_calibration(const Evaluator& evaluate, const RadarEvaluation& current);
    std::optional<RadarReading> read_with(const Evaluator& evaluate, int font_size, const BrightScene& bright_scene);

    // One evaluation of both rows on a frame with the frame's preparation cache.
    std::optional<RadarEvaluation> evaluate(const cv::Mat& grey, const cv::Mat& bgr, const RadarBaseRois& base, int r,
                                            const RadarCalibration& calibration, bool fast,
                                            RadarPrepCache& cache) const;

private:
    const RadarDigitTemplates& templates_;
    std::optional<RadarCalibration> calibration_;
    bool no_pack_warned_ = false;
};

}  // namespace quillane
