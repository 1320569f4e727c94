/*
 * Finds the Lon and Lat rows below the radar circle, tunes how they are cropped and matched, and
 * turns them into a reading. read() prepares a grey and a colour image, the base rows and a
 * per-frame cache, and wraps them in callbacks for read_with(). That calibrates when no
 * calibration is held, tries the fast evaluation first, and turns to the full one or a lower hue
 * threshold when the result is absent or weak. The calibration outlives the frame and is changed
 * without a lock here, so calls on one reader must not overlap.
 */
#include "ocr/radar/radar_text_regions.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/logging.h"
#include "core/rounding.h"
#include "ocr/radar/radar_digit_templates.h"

namespace quillane {
namespace {

// These ratios are fractions of the circle's radius, so the layout follows the radar's size;
// LEFT_NUDGE_MAX_SCALE below is instead a limit on the scale against the base radius.
constexpr double TEXT_LON_OFFSET_RATIO = 1.01;
constexpr double TEXT_STRIDE_RATIO = 0.181;
constexpr double TEXT_LEFT_RATIO = -0.48;
constexpr double TEXT_WIDTH_RATIO = 0.41;
constexpr double TEXT_HEIGHT_RATIO = 0.13;
constexpr double DIGIT_STRIDE_RATIO = 0.069;
constexpr double LEFT_NUDGE_MAX_SCALE = 1.35;
constexpr std::array<int, 3> CALIBRATION_OFFSETS{-1, 0, 1};

const Logger& regions_log() {
    static const Logger& log = get_logger("Radar");
    return log;
}

int round_px(double value) { return static_cast<int>(round_half_even(value)); }

// An absent evaluation ranks below any real confidence, so the first candidate that can be read
// replaces it.
double conf_or_floor(const std::optional<RadarEvaluation>& e) { return e ? e->conf : -1e300; }

}  // namespace

// Unclamped, so the results may lie outside the frame. At the base radius the scale is 1: the
// padding is 1, x_nudge is 0, and the margins make the text 6 px wider than its rounded 0.41 r.
RadarBaseRois radar_text_geometry(const RadarCircle& circle, int frame_w, int frame_h) {
    const double r = circle.r;
    const double s = r / BASE_RADAR_RADIUS_PX;
    const int left_extra = std::max(1, round_px(2 * s));
    const int right_extra = std::max(1, round_px(1 * s));
    const int pad = std::max(1, round_px(1 * s));
    const int row_h = std::max(5, round_px(TEXT_HEIGHT_RATIO * r + 2 * pad));
    // Moves both edges left as the radar grows: at scale 2 it is -1, while the right edge also
    // gains 4 px from its own scale term.
    const int x_nudge = round_px(-(s - 1));
    const int left_nudge = s <= LEFT_NUDGE_MAX_SCALE ? 1 : 0;
    const int left = round_px(TEXT_LEFT_RATIO * r);
    RadarBaseRois rois;
    rois.w = frame_w;
    rois.h = frame_h;
    rois.text_left = circle.cx + left + x_nudge - left_nudge - left_extra;
    rois.text_right =
        circle.cx + left + x_nudge + round_px(TEXT_WIDTH_RATIO * r) + round_px(4 * (s - 1)) + 2 + right_extra;
    rois.row_h = row_h;
    rois.lon_top = circle.cy + round_px(TEXT_LON_OFFSET_RATIO * r) - pad;
    // Both ratios are summed before rounding, so the rounding errors of two steps do not add up.
    // With r = 100 the rows start 101 and 119 px below the centre, less the padding.
    rois.lat_top = circle.cy + round_px((TEXT_LON_OFFSET_RATIO + TEXT_STRIDE_RATIO) * r) - pad;
    return rois;
}

// Clamps the tops to 0 but leaves the bottom edge to build_row_regions(), which knows the shifted
// rows.
std::optional<RadarBaseRois> compute_base_rois(const RadarCircle& circle, int frame_w, int frame_h) {
    RadarBaseRois rois = radar_text_geometry(circle, frame_w, frame_h);
    rois.text_left = std::max(0, rois.text_left);
    rois.text_right = std::min(frame_w, rois.text_right);
    rois.lon_top = std::max(0, rois.lon_top);
    rois.lat_top = std::max(0, rois.lat_top);
    if (rois.text_right <= rois.text_left) return std::nullopt;
    return rois;
}

std::pair<std::array<int, 4>, std::array<int, 4>> radar_screen_rois(const RadarCircle& circle,
                                                                    std::pair<int, int> origin) {
    // The frame size is merely recorded by the geometry and does not affect these rectangles, so
    // zeros will do. Each result is x, y, width, height, Lon first.
    const RadarBaseRois g = radar_text_geometry(circle, 0, 0);
    const int width = g.text_right - g.text_left;
    return {{origin.first + g.text_left, origin.second + g.lon_top, width, g.row_h},
            {origin.first + g.text_left, origin.second + g.lat_top, width, g.row_h}};
}

// The factor 2 matches the crop's enlargement: r = 100 gives 13.8 enlarged pixels per digit. A
// tweak of 1 is therefore half a source pixel.
double radar_expected_pitch(int r, int stride_tweak_px) { return DIGIT_STRIDE_RATIO * r * 2 + stride_tweak_px; }

std::optional<RadarRowRegions> build_row_regions(const cv::Mat& grey, const cv::Mat& bgr, const RadarBaseRois& base,
                                                 const RadarCalibration& calibration) {
    RadarRowRegions regions;
    regions.xl = base.text_left + calibration.x_offset;
    regions.xr = base.text_right + calibration.x_offset;
    if (regions.xr <= regions.xl) return std::nullopt;
    regions.xl = std::max(0, regions.xl);
    regions.xr = std::min(grey.cols, regions.xr);
    // Tested again because a shift can leave the columns wholly outside the image, where clamping
    // turns the range round and cropping would throw.
    if (regions.xr <= regions.xl) return std::nullopt;
    regions.lon_top = std::max(0, base.lon_top + calibration.y_lon_offset);
    regions.lat_top = std::max(0, base.lat_top + calibration.y_lat_offset);
    // The height is added to the clamped top, so a row pushed above the image keeps its full
    // height unless the bottom edge cuts it.
    regions.lon_bot = std::min(grey.rows, regions.lon_top + base.row_h);
    regions.lat_bot = std::min(grey.rows, regions.lat_top + base.row_h);
    if (regions.lon_bot <= regions.lon_top || regions.lat_bot <= regions.lat_top) return std::nullopt;
    const cv::Range cols(regions.xl, regions.xr);
    // Views into the images, not copies. The limits come from grey, so bgr must have at least its
    // size.
    regions.lon_gray = grey(cv::Range(regions.lon_top, regions.lon_bot), cols);
    regions.lat_gray = grey(cv::Range(regions.lat_top, regions.lat_bot), cols);
    regions.lon_bgr = bgr(cv::Range(regions.lon_top, regions.lon_bot), cols);
    regions.lat_bgr = bgr(cv::Range(regions.lat_top, regions.lat_bot), cols);
    if (regions.lon_gray.empty() || regions.lat_gray.empty()) return std::nullopt;
    return regions;
}

RadarCoordinateReader::RadarCoordinateReader(const RadarDigitTemplates& templates) : templates_(templates) {}

std::optional<RadarEvaluation> RadarCoordinateReader::evaluate(const cv::Mat& grey, const cv::Mat& bgr,
                                                               const RadarBaseRois& base, int r,
                                                               const RadarCalibration& calibration, bool fast,
                                                               RadarPrepCache& cache) const {
    const auto regions = build_row_regions(grey, bgr, base, calibration);
    if (!regions) return std::nullopt;
    const double pitch = radar_expected_pitch(r, calibration.stride_tweak_px);
    if (pitch <= 0) return std::nullopt;
    const int hue = calibration.hue_threshold;
    // The key holds the crop and the hue threshold but neither template size nor pitch, so
    // candidates that differ in those alone share one preparation.
    const auto lon =
        ocr_radar_row(templates_, regions->lon_gray, regions->lon_bgr, pitch, hue, calibration.template_size, fast,
                      cache, {"lon", regions->xl, regions->xr, regions->lon_top, regions->lon_bot, hue});
    const auto lat =
        ocr_radar_row(templates_, regions->lat_gray, regions->lat_bgr, pitch, hue, calibration.template_size, fast,
                      cache, {"lat", regions->xl, regions->xr, regions->lat_top, regions->lat_bot, hue});
    // Both rows must be readable. The joint confidence is the geometric mean, which a weak row
    // pulls down: 0.9 and 0.4 give 0.6, not 0.65.
    if (!lon || !lat) return std::nullopt;
    return RadarEvaluation{lon->value, lat->value, std::sqrt(lon->confidence * lat->confidence),
                           std::min(lon->lowest_digit_score, lat->lowest_digit_score)};
}

// A greedy search in stages, each starting from the winner of the one before: template size, then
// offsets and pitch, then the hue threshold in a bright scene. Searching all of them together
// would multiply the number of evaluations.
void RadarCoordinateReader::calibrate_once(const Evaluator& evaluate, int font_size, const BrightScene& bright_scene) {
    if (templates_.pack_sizes().empty()) {
        if (!no_pack_warned_) {
            no_pack_warned_ = true;
            regions_log().warning("Radar calibration skipped: no radar digit STPK templates loaded");
        }
        // Without templates the calibration stays empty, so each later read comes back here; the
        // flag keeps the warning to one.
        calibration_.reset();
        return;
    }
    // Doubled because digits are matched in the enlarged crop: font size 12 predicts 24, and 3 is
    // raised to 8.
    const int predicted = std::max(8, font_size * 2);
    RadarCalibration best;
    best.template_size = templates_.candidate_sizes(predicted, 1).front();
    std::optional<RadarEvaluation> best_eval = evaluate(best, true);
    const auto consider = [&](const RadarCalibration& candidate) {
        const auto result = evaluate(candidate, true);
        // Strictly greater, so on a tie the earlier candidate stays.
        if (result && result->conf > conf_or_floor(best_eval)) {
            best = candidate;
            best_eval = result;
        }
    };

    // A fixed copy, since consider() changes best while the loop runs.
    const RadarCalibration defaults = best;
    for (int size : templates_.candidate_sizes(predicted, 9)) {
        RadarCalibration candidate = defaults;
        candidate.template_size = size;
        consider(candidate);
    }
    const RadarCalibration start = best;
    // Tries 81 combinations, yet at most 18 crops need preparing: each row has 3 columns shifts
    // times 3 of its own vertical shifts, and the pitch is not part of the cache key.
    for (int x : CALIBRATION_OFFSETS)
        for (int y_lon : CALIBRATION_OFFSETS)
            for (int y_lat : CALIBRATION_OFFSETS)
                for (int stride : CALIBRATION_OFFSETS) {
                    RadarCalibration candidate = start;
                    candidate.x_offset = x;
                    candidate.y_lon_offset = y_lon;
                    candidate.y_lat_offset = y_lat;
                    candidate.stride_tweak_px = stride;
                    consider(candidate);
                }
    if (bright_scene && bright_scene(best)) {
        const RadarCalibration shifted = best;
        // Each step clears pixels of a smaller channel spread. Every threshold has its own cache
        // key and so costs new preparations, which is why this stage is kept for bright scenes.
        for (int hue = RADAR_DEFAULT_HUE_THRESHOLD; hue >= 0; --hue) {
            RadarCalibration candidate = shifted;
            candidate.hue_threshold = hue;
            consider(candidate);
        }
    }
    // The search scored in fast mode; the winner must also be readable in full mode. No least
    // confidence is asked here, and a failure leaves the calibration empty, so the next read
    // searches again.
    const auto full = evaluate(best, false);
    if (full) calibration_ = best;
    else calibration_.reset();
    regions_log().info("Radar calibration: size={} x={} ylon={} ylat={} stride={} hue={} conf={}", best.template_size,
                       best.x_offset, best.y_lon_offset, best.y_lat_offset, best.stride_tweak_px, best.hue_threshold,
                       full ? fmt::format("{:.3f}", full->conf) : std::string("n/a"));
}

bool RadarCoordinateReader::adjust_runtime_calibration(const Evaluator& evaluate, const RadarEvaluation& current) {
    if (!calibration_) return false;
    // Both the weakest digit and the overall confidence must reach their limits to skip the
    // search.
    if (current.min_digit_conf >= RADAR_HUE_ADJUST_MIN_DIGIT_CONF && current.conf >= RADAR_HUE_ADJUST_MIN_OVERALL_CONF)
        return false;
    const RadarCalibration before = *calibration_;
    RadarCalibration best = before;
    RadarEvaluation best_eval = current;
    // Starts at the present threshold and goes down to 0, so this search cannot raise it.
    for (int hue = before.hue_threshold; hue >= 0; --hue) {
        RadarCalibration candidate = before;
        candidate.hue_threshold = hue;
        const auto result = evaluate(candidate, true);
        if (!result) continue;
        // Confidences closer than 1e-6 count as equal, and then the better weakest digit decides.
        if (result->conf > best_eval.conf ||
            (std::abs(result->conf - best_eval.conf) < 1e-6 && result->min_digit_conf > best_eval.min_digit_conf)) {
            best = candidate;
            best_eval = *result;
        }
    }
    const auto full = evaluate(best, false);
    // The old calibration stays unless the full evaluation of the new one at least equals the
    // reading in hand.
    if (!full || full->conf < current.conf) return false;
    calibration_ = best;
    return best != before;
}

std::optional<RadarReading> RadarCoordinateReader::read_with(const Evaluator& evaluate, int font_size,
                                                             const BrightScene& bright_scene) {
    if (!calibration_) calibrate_once(evaluate, font_size, bright_scene);
    if (!calibration_) return std::nullopt;
    // The full evaluation runs when the fast one finds nothing.
    auto current = evaluate(*calibration_, true);
    if (!current) current = evaluate(*calibration_, false);
    if (!current) return std::nullopt;
    if (current->min_digit_conf < RADAR_DIGIT_CONFIDENCE_TARGET && adjust_runtime_calibration(evaluate, *current)) {
        const auto again = evaluate(*calibration_, true);
        // The new calibration is already stored; if its fast result is lower, this frame still
        // keeps the earlier reading.
        if (again && again->conf >= current->conf) current = again;
    }
    // A last full evaluation before the frame is given up. Giving up does not clear the
    // calibration, so the next frame starts from it.
    if (current->conf < CONF_FAIL_THRESHOLD) {
        const auto full = evaluate(*calibration_, false);
        if (full && full->conf >= current->conf) current = full;
    }
    if (current->conf < CONF_FAIL_THRESHOLD) return std::nullopt;
    return RadarReading{current->lon, current->lat, current->conf};
}

std::optional<RadarReading> RadarCoordinateReader::read(const cv::Mat& frame, const RadarCircle& circle,
                                                        int font_size) {
    if (frame.empty()) return std::nullopt;
    cv::Mat grey;
    cv::Mat bgr;
    if (frame.channels() == 1) {
        grey = frame;
        // Equal channels have no spread, so the colour filter clears nothing in a grey frame.
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    } else {
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        bgr = frame;
    }
    const auto base = compute_base_rois(circle, grey.cols, grey.rows);
    if (!base) return std::nullopt;
    // Lives for one frame: its key does not name the frame, so a longer life would return the rows
    // of an older image.
    RadarPrepCache cache;
    const Evaluator evaluator = [&](const RadarCalibration& calibration, bool fast) {
        return evaluate(grey, bgr, *base, circle.r, calibration, fast, cache);
    };
    const BrightScene bright = [&](const RadarCalibration& calibration) {
        const auto regions = build_row_regions(grey, bgr, *base, calibration);
        // One bright row is enough: means of 90 and 140 count as bright. Rows that cannot be
        // cropped do not.
        return regions && (cv::mean(regions->lon_gray)[0] > 128 || cv::mean(regions->lat_gray)[0] > 128);
    };
    return read_with(evaluator, font_size, bright);
}

}  // namespace quillane
