/*
 * Reads the digits of one radar row from its grey and colour crops. The crop is enlarged, filtered
 * by colour and made binary, and this preparation is cached under the caller's key. The rows are
 * then narrowed to the text, the columns are cut into one bound per digit, and each bound is
 * tightened to its ink and decided against the pack templates. Positions, widths and the expected
 * pitch are all in pixels of the enlarged image. A stage that finds too little ends the reading
 * without a result.
 */
#include "ocr/radar/radar_row_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "core/rounding.h"
#include "ocr/radar/radar_digit_templates.h"

namespace quillane {
namespace {

// Share of the profile's peak that a column needs to count as content.
constexpr double CONTENT_START_RATIO = 0.25;
// Share of the region's rows that must be lit for a column to be dense: 6 of 30.
constexpr double BLOB_MIN_COL_DENSITY_RATIO = 0.2;
// The two width ratios of the pitch are fallbacks for callers that give find_digit_splits no
// widths; ocr_radar_row gives both.
constexpr double BLOB_MIN_WIDTH_RATIO = 0.35;
constexpr double BLOB_MAX_WIDTH_RATIO = 1.45;
constexpr double VALLEY_SEARCH_RADIUS_RATIO = 0.3;
// How far, in pitches, a bound's centre may lie from a blob's centre and still be replaced by that
// blob.
constexpr double BLOB_ADVANCE_TOL_RATIO = 0.6;
constexpr double ROW_DENSITY_KEEP_RATIO = 0.35;
constexpr int ROW_KEEP_PAD_PX = 1;
constexpr double BLOB_EDGE_KEEP_RATIO = 0.28;
constexpr int LEAST_KEPT_PIXELS = 24;

int round_even(double value) { return static_cast<int>(round_half_even(value)); }

int count_at_least_level(const cv::Mat& image, int level) {
    int count = 0;
    for (int r = 0; r < image.rows; ++r) {
        const auto* row = image.ptr<std::uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) count += row[c] >= level;
    }
    return count;
}

// With few bright pixels the fixed floor decides: below 24 kept pixels the filter result is
// rejected whatever the ratio says.
bool colour_filter_keeps(int kept, int of) {
    return kept >= std::max(LEAST_KEPT_PIXELS, static_cast<int>(RADAR_HUE_FILTER_MIN_KEEP_RATIO * of));
}

std::vector<int> radar_column_densities(const cv::Mat& region) {
    std::vector<int> densities(static_cast<std::size_t>(region.cols), 0);
    for (int r = 0; r < region.rows; ++r) {
        const auto* row = region.ptr<std::uint8_t>(r);
        for (int c = 0; c < region.cols; ++c) densities[static_cast<std::size_t>(c)] += row[c] != 0;
    }
    return densities;
}

std::vector<double> radar_column_profile(const cv::Mat& region) {
    std::vector<double> profile(static_cast<std::size_t>(region.cols), 0.0);
    for (int r = 0; r < region.rows; ++r) {
        const auto* row = region.ptr<std::uint8_t>(r);
        for (int c = 0; c < region.cols; ++c) profile[static_cast<std::size_t>(c)] += row[c];
    }
    return profile;
}

// Both ends are included and must lie within the profile.
double radar_profile_sum(const std::vector<double>& profile, int x0, int x1) {
    double total = 0;
    for (int c = x0; c <= x1; ++c) total += profile[static_cast<std::size_t>(c)];
    return total;
}

// Takes a copy because it sorts. The list must not be empty; callers check that first. Widths 3
// and 4 give 3.5.
double median_width(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double bound_centre(const ColumnBound& b) { return (b.x0 + b.x1) / 2.0; }

}  // namespace

cv::Mat filter_row_colour(const cv::Mat& grey_up, const cv::Mat& bgr_up, int hue_threshold, bool shadow) {
    std::vector<cv::Mat> channels;
    cv::split(bgr_up, channels);
    // Both start as clones because the assignments below may write into the existing pixels;
    // sharing channel 0 would mix the maximum with the minimum.
    cv::Mat high = channels[0].clone();
    cv::Mat low = channels[0].clone();
    for (std::size_t i = 1; i < channels.size(); ++i) {
        high = cv::max(high, channels[i]);
        low = cv::min(low, channels[i]);
    }
    cv::Mat spread = high - low;
    cv::Mat candidate = grey_up.clone();
    // Grey text has nearly equal channels. A pixel of 200, 190, 205 has a spread of 15, while a
    // coloured one of 40, 200, 220 has 180 and is blanked when that exceeds the threshold.
    candidate.setTo(0, spread > hue_threshold);
    // A bright row takes the filtered image without the check below, however little is left in it.
    if (shadow) return candidate;
    return colour_filter_keeps(count_at_least_level(candidate, RADAR_TEXT_BRIGHTNESS_THRESHOLD),
                               count_at_least_level(grey_up, RADAR_TEXT_BRIGHTNESS_THRESHOLD))
               ? candidate
               : grey_up;
}

// Prefers the strict threshold and falls back to all non-zero pixels when too few would survive.
// Lit pixels are 15, the same level as in the pack templates.
cv::Mat binarize_row(const cv::Mat& intensity, bool shadow) {
    const int level = shadow ? RADAR_BINARIZE_THRESHOLD_BRIGHT : RADAR_BINARIZE_THRESHOLD;
    cv::Mat base = cv::Mat::zeros(intensity.size(), CV_8UC1);
    base.setTo(15, intensity != 0);
    cv::Mat strict = cv::Mat::zeros(intensity.size(), CV_8UC1);
    strict.setTo(15, intensity >= level);
    const int strict_lit = cv::countNonZero(strict);
    const int base_lit = cv::countNonZero(base);
    return strict_lit >= std::max(LEAST_KEPT_PIXELS, static_cast<int>(RADAR_STRICT_BIN_MIN_KEEP_RATIO * base_lit))
               ? strict
               : base;
}

std::optional<RadarRowPrep> prepare_row_intensity(const cv::Mat& grey, const cv::Mat& bgr, int hue_threshold) {
    if (grey.empty()) return std::nullopt;
    cv::Mat grey_up;
    cv::resize(grey, grey_up, cv::Size(), RADAR_UPSCALE_FACTOR, RADAR_UPSCALE_FACTOR, cv::INTER_CUBIC);
    // Judged on the enlarged grey image before any filtering, since blanked pixels would pull the
    // mean down.
    const bool shadow = cv::mean(grey_up)[0] > 128;

    cv::Mat chosen = grey_up;
    if (!bgr.empty() && bgr.channels() == 3) {
        cv::Mat bgr_up;
        // Resized to the grey image's exact size rather than by the factor, because the colour
        // mask is applied to it pixel by pixel.
        cv::resize(bgr, bgr_up, grey_up.size(), 0, 0, cv::INTER_CUBIC);
        chosen = filter_row_colour(grey_up, bgr_up, hue_threshold, shadow);
    }

    cv::Mat intensity;
    cv::createCLAHE(3.0, cv::Size(4, 4))->apply(chosen, intensity);
    // The dim background is removed before the stretch, so that it is not brightened along with
    // the text.
    intensity.setTo(0, intensity < RADAR_TEXT_BRIGHTNESS_THRESHOLD);
    // The stretch maps the minimum to 0 and the maximum to 255. With zero pixels present it only
    // raises the others: 160 of a maximum of 240 becomes 170. If nothing was blanked, the dimmest
    // pixels drop towards 0 instead, which is why the threshold is applied again.
    if (cv::countNonZero(intensity) > 0) {
        cv::normalize(intensity, intensity, 0, 255, cv::NORM_MINMAX, CV_8U);
        intensity.setTo(0, intensity < RADAR_TEXT_BRIGHTNESS_THRESHOLD);
    }
    cv::Mat binary = binarize_row(intensity, shadow);

    // A text row needs an eighth of its columns bright, 20 of 160, and at least 3.
    const int least_bright = std::max(3, intensity.cols / 8);
    int top = -1;
    int bottom = -1;
    for (int r = 0; r < intensity.rows; ++r) {
        const auto* row = intensity.ptr<std::uint8_t>(r);
        int bright = 0;
        for (int c = 0; c < intensity.cols; ++c) bright += row[c] > RADAR_BINARIZE_THRESHOLD;
        if (bright < least_bright) continue;
        // The band runs from the first to the last bright row, so dim rows between them stay
        // inside it.
        if (top < 0) top = r;
        bottom = r;
    }
    if (top < 0 || bottom - top + 1 < 3) return std::nullopt;
    return RadarRowPrep{std::move(binary), top, bottom - top + 1};
}

std::vector<ComponentBox> find_component_boxes(const cv::Mat& image, int least_w, int least_h) {
    if (image.empty() || cv::countNonZero(image) == 0) return {};
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(image != 0, labels, stats, centroids, 8);
    std::vector<ComponentBox> boxes;
    // Label 0 is the background.
    for (int i = 1; i < count; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT);
        const int y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        // Besides the least size, a component must fill about 18% of its box, which drops thin
        // diagonal traces: a box of 10 x 12 needs 21 pixels.
        if (w < least_w || h < least_h || area < std::max(4, static_cast<int>(0.18 * w * h))) continue;
        boxes.push_back({x, x + w - 1, y, y + h - 1, area});
    }
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const auto& a, const auto& b) { return a.x0 != b.x0 ? a.x0 < b.x0 : a.y0 < b.y0; });
    return boxes;
}

// Narrows the band in two ways: first around the tallest connected component, then, if that gives
// nothing, by the longest run of well-lit rows. When neither gives 3 rows, the band comes back as
// it was passed in, without clamping. Rows inside are counted from r0, which is added back on
// return.
std::pair<int, int> refine_text_band(const cv::Mat& binary, int text_top, int text_h, int least_blob_w) {
    if (text_h < 3) return {text_top, text_h};
    const int r0 = std::clamp(text_top, 0, binary.rows);
    const int r1 = std::clamp(text_top + text_h, r0, binary.rows);
    if (r1 <= r0 || binary.cols == 0) return {text_top, text_h};
    const cv::Mat region = binary.rowRange(r0, r1);
    const int region_h = region.rows;

    const auto boxes =
        find_component_boxes(region, std::max(2, least_blob_w / 2), std::max(3, round_even(0.28 * region_h)));
    if (!boxes.empty()) {
        const ComponentBox* anchor = &boxes.front();
        // The anchor is the tallest box, and among equally tall ones the one with more ink.
        for (const auto& box : boxes) {
            const int h = box.y1 - box.y0;
            const int anchor_h = anchor->y1 - anchor->y0;
            if (h > anchor_h || (h == anchor_h && box.area > anchor->area)) anchor = &box;
        }
        int top = region_h;
        int bottom = -1;
        for (const auto& box : boxes) {
            // Boxes sharing rows with the anchor or directly touching its rows extend the band. A
            // box ending at row 5 counts for an anchor starting at row 6, but not for one starting
            // at row 7.
            if (std::min(box.y1, anchor->y1) - std::max(box.y0, anchor->y0) + 1 < 0) continue;
            top = std::min(top, box.y0);
            bottom = std::max(bottom, box.y1);
        }
        top = std::max(0, top - 1);
        bottom = std::min(region_h - 1, bottom + 1);
        if (bottom - top + 1 >= 3) return {r0 + top, bottom - top + 1};
    }

    std::vector<int> rows(static_cast<std::size_t>(region_h), 0);
    for (int r = 0; r < region_h; ++r) rows[static_cast<std::size_t>(r)] = cv::countNonZero(region.row(r));
    const int peak = *std::max_element(rows.begin(), rows.end());
    if (peak == 0) return {text_top, text_h};
    // With a peak of 40 and a least width of 6 a row needs 14 lit pixels. The floor follows the
    // digit width, so it can exceed the peak; then no row qualifies and the band stays as given.
    const int keep = std::max(std::max(2, round_even(ROW_DENSITY_KEEP_RATIO * least_blob_w)),
                              round_even(ROW_DENSITY_KEEP_RATIO * peak));
    int best_start = -1;
    int best_len = 0;
    for (int r = 0; r < region_h;) {
        if (rows[static_cast<std::size_t>(r)] < keep) {
            ++r;
            continue;
        }
        int end = r;
        while (end + 1 < region_h && rows[static_cast<std::size_t>(end + 1)] >= keep) ++end;
        // Of equally long runs the upper one is kept.
        if (end - r + 1 > best_len) {
            best_start = r;
            best_len = end - r + 1;
        }
        r = end + 1;
    }
    if (best_start < 0) return {text_top, text_h};
    const int top = std::max(0, best_start - ROW_KEEP_PAD_PX);
    const int bottom = std::min(region_h - 1, best_start + best_len - 1 + ROW_KEEP_PAD_PX);
    if (bottom - top + 1 >= 3) return {r0 + top, bottom - top + 1};
    return {text_top, text_h};
}

// Measures the inked columns of the digit templates, with '1' apart from the others because it is
// narrower, and takes the median of each group. The second width is always at least one more than
// the first.
std::pair<int, int> estimate_nominal_digit_widths(const std::vector<RadarTemplateSet>& sets) {
    std::vector<int> narrow;
    std::vector<int> full;
    for (const auto& set : sets) {
        for (const auto& [ch, grid] : set.templates) {
            // Sets can also hold letters and a colon, whose widths would distort the medians.
            if (ch < '0' || ch > '9') continue;
            int first = -1;
            int last = -1;
            for (int c = 0; c < grid.cols; ++c) {
                if (cv::countNonZero(grid.col(c)) == 0) continue;
                if (first < 0) first = c;
                last = c;
            }
            if (first < 0) continue;
            (ch == '1' ? narrow : full).push_back(last - first + 1);
        }
    }
    if (narrow.empty() && full.empty()) return {3, 8};
    // A missing group is estimated from the other: if the narrowest other digit is 8 wide, '1' is
    // taken as 6.
    int one = narrow.empty() ? std::max(2, round_even(0.75 * *std::min_element(full.begin(), full.end())))
                             : round_even(median_width(narrow));
    int other = full.empty() ? std::max(one + 1, *std::max_element(narrow.begin(), narrow.end()))
                             : round_even(median_width(full));
    one = std::max(one, 2);
    other = std::max(other, one + 1);
    return {one, other};
}

// Widths 4 and 8 with a pitch of 12 give a range of 3 to 11. The pitch cap, 14 here, keeps a blob
// from spanning two digits when the templates are wide, and the range never closes up.
std::pair<int, int> estimate_digit_width_range(const std::vector<RadarTemplateSet>& sets, double expected_pitch) {
    const auto [one, other] = estimate_nominal_digit_widths(sets);
    const int pitch_cap = std::max(3, round_even(1.2 * expected_pitch));
    const int least = std::max(2, round_even(0.7 * one));
    const int greatest = std::max(least + 1, std::min(pitch_cap, round_even(1.35 * other)));
    return {least, greatest};
}

// Both ends of a run are included: the flags 0, 1, 1, 0, 1 give (1, 2) and (4, 4).
std::vector<ColumnBound> find_column_blobs(const std::vector<bool>& flags) {
    std::vector<ColumnBound> blobs;
    const int n = static_cast<int>(flags.size());
    for (int c = 0; c < n;) {
        if (!flags[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < n && flags[static_cast<std::size_t>(end + 1)]) ++end;
        blobs.push_back({c, end});
        c = end + 1;
    }
    return blobs;
}

// Cuts weak columns off both edges, then limits the width. Edge cutting stops at least_w, so a
// thin digit is not cut away; bounds already narrower than that are not widened.
ColumnBound trim_blob_bounds(const std::vector<int>& densities, const std::vector<double>& profile, int x0, int x1,
                             int least_w, int greatest_w) {
    if (x1 <= x0) return {x0, x1};
    const int last = static_cast<int>(densities.size()) - 1;
    x0 = std::clamp(x0, 0, std::max(last, 0));
    x1 = std::clamp(x1, 0, std::max(last, 0));
    if (x1 <= x0) return {x0, x1};
    const auto density = [&](int c) { return densities[static_cast<std::size_t>(c)]; };
    int peak = 0;
    for (int c = x0; c <= x1; ++c) peak = std::max(peak, density(c));
    // With a peak of 18 an edge column needs 5 lit pixels. The floor of 1 makes empty edge columns
    // count as weak even for a faint blob.
    const int keep = std::max(1, round_even(BLOB_EDGE_KEEP_RATIO * peak));
    while (x1 - x0 + 1 > least_w && density(x0) < keep) ++x0;
    while (x1 - x0 + 1 > least_w && density(x1) < keep) --x1;
    // A blob that is still too wide is reduced to the window of greatest_w columns with the
    // largest profile sum, the leftmost on a tie. A greatest_w of 0 or less turns this off.
    if (x1 - x0 + 1 > greatest_w && greatest_w > 0) {
        int best = x0;
        double best_sum = -1;
        for (int start = x0; start + greatest_w - 1 <= x1; ++start) {
            const double sum = radar_profile_sum(profile, start, start + greatest_w - 1);
            if (sum > best_sum) {
                best_sum = sum;
                best = start;
            }
        }
        return {best, best + greatest_w - 1};
    }
    return {x0, x1};
}

// Narrows a bound to the largest connected component inside it, which drops specks and slivers of
// a neighbouring digit. The bound is returned, clamped at most, when nothing suitable is found.
ColumnBound tighten_blob_to_component(const cv::Mat& binary, int text_top, int text_h, int x0, int x1, int width_cap) {
    if (binary.empty()) return {x0, x1};
    x0 = std::clamp(x0, 0, binary.cols - 1);
    x1 = std::clamp(x1, 0, binary.cols - 1);
    const int r0 = std::clamp(text_top, 0, binary.rows);
    const int r1 = std::clamp(text_top + text_h, r0, binary.rows);
    if (x1 <= x0 || r1 <= r0) return {x0, x1};
    const cv::Mat window = binary(cv::Range(r0, r1), cv::Range(x0, x1 + 1));
    if (cv::countNonZero(window) == 0) return {x0, x1};
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(window != 0, labels, stats, centroids, 8);
    if (count <= 1) return {x0, x1};
    const int least_h = std::max(3, round_even(0.35 * window.rows));
    const auto pick = [&](bool capped) {
        int chosen = -1;
        for (int i = 1; i < count; ++i) {
            const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
            const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            if (w < 2 || h < least_h || (capped && w > width_cap + 1)) continue;
            if (chosen < 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(chosen, cv::CC_STAT_AREA)) chosen = i;
        }
        return chosen;
    };
    // Components within the width cap come first; a wider one is taken only when no other
    // qualifies.
    int chosen = pick(true);
    if (chosen < 0) chosen = pick(false);
    if (chosen < 0) return {x0, x1};
    const int left = stats.at<int>(chosen, cv::CC_STAT_LEFT);
    // Component positions are relative to the window, so x0 is added back.
    return {x0 + left, x0 + left + stats.at<int>(chosen, cv::CC_STAT_WIDTH) - 1};
}

// Chooses count neighbouring blobs in list order whose centres lie closest to one pitch apart.
// With centres 10, 22, 35 and a pitch of 12 the spacing error is 1. A blob inside a run can't be
// skipped, so a stray one between two digits spoils the runs that contain it.
std::vector<ColumnBound> pick_blob_run(const std::vector<ColumnBound>& blobs, std::size_t count, double pitch) {
    if (blobs.size() < count || count == 0) return {};
    if (blobs.size() == count) return blobs;
    const int overlap_limit = std::max(1, round_even(0.1 * pitch));
    std::size_t best = 0;
    double best_score = 0;
    for (std::size_t start = 0; start + count <= blobs.size(); ++start) {
        double spacing = 0;
        double penalty = 0;
        int least_w = blobs[start].width();
        int greatest_w = least_w;
        for (std::size_t i = start; i < start + count; ++i) {
            least_w = std::min(least_w, blobs[i].width());
            greatest_w = std::max(greatest_w, blobs[i].width());
            if (i == start) continue;
            spacing += std::abs(bound_centre(blobs[i]) - bound_centre(blobs[i - 1]) - pitch);
            const int overlap = std::min(blobs[i].x1, blobs[i - 1].x1) - std::max(blobs[i].x0, blobs[i - 1].x0) + 1;
            // At a pitch of 12 an overlap of one column adds 12 to the score, while two columns
            // exceed the limit and add 3000, which practically rules the run out.
            if (overlap > 0) penalty += overlap > overlap_limit ? 1000.0 : 4.0 * overlap;
        }
        const double score = spacing + 0.2 * (greatest_w - least_w) + 3.0 * penalty;
        if (start == 0 || score < best_score) {
            best = start;
            best_score = score;
        }
    }
    return {blobs.begin() + static_cast<std::ptrdiff_t>(best),
            blobs.begin() + static_cast<std::ptrdiff_t>(best + count)};
}

// Looks first for count blobs that fit the pitch. If there are none, it cuts the content at the
// weakest columns near the expected digit borders and replaces the pieces by nearby blobs. The
// result has exactly count bounds or is empty. The profile must have one entry for each column of
// the region, as both are indexed alike.
std::vector<ColumnBound> find_digit_splits(const cv::Mat& region, const std::vector<double>& profile, int count,
                                           double pitch, std::optional<int> least_w, std::optional<int> greatest_w) {
    if (profile.empty() || count < 1 || pitch <= 0) return {};
    const double peak = *std::max_element(profile.begin(), profile.end());
    if (peak <= 0) return {};
    const int last = static_cast<int>(profile.size()) - 1;
    int first_content = -1;
    int last_content = -1;
    for (int c = 0; c <= last; ++c) {
        if (profile[static_cast<std::size_t>(c)] < CONTENT_START_RATIO * peak) continue;
        if (first_content < 0) first_content = c;
        last_content = c;
    }
    if (first_content < 0) return {};

    const std::vector<int> densities = radar_column_densities(region);
    const int dense_at = std::max(2, round_even(BLOB_MIN_COL_DENSITY_RATIO * region.rows));
    std::vector<bool> dense(densities.size());
    for (std::size_t c = 0; c < densities.size(); ++c) dense[c] = densities[c] >= dense_at;

    const int least = least_w.value_or(std::max(2, round_even(BLOB_MIN_WIDTH_RATIO * pitch)));
    const int greatest = greatest_w.value_or(std::max(least + 1, round_even(BLOB_MAX_WIDTH_RATIO * pitch)));

    // Two sources complement each other: column runs hold together a digit broken into an upper
    // and a lower part, while components separate neighbours whose columns meet without their ink
    // touching. A digit found by both is reduced to one below.
    std::vector<ColumnBound> candidates = find_column_blobs(dense);
    for (const auto& box :
         find_component_boxes(region, std::max(2, least / 2), std::max(3, round_even(0.35 * region.rows))))
        candidates.push_back({box.x0, box.x1});

    std::vector<ColumnBound> kept;
    for (const auto& c : candidates) {
        const ColumnBound trimmed = trim_blob_bounds(densities, profile, c.x0, c.x1, least, greatest);
        if (trimmed.width() >= std::max(2, least)) kept.push_back(trimmed);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.x0 != b.x0 ? a.x0 < b.x0 : a.width() < b.width(); });

    struct Merged {
        ColumnBound bound;
        double score;
    };
    // Candidates for the same digit are reduced to the one with the higher mean profile per
    // column. (10, 19) and (12, 19) share 8 columns, all of the narrower one, so only one remains.
    std::vector<Merged> merged;
    const double near_centres = std::max(2.0, 0.8 * least);
    for (const auto& c : kept) {
        const double score = radar_profile_sum(profile, c.x0, c.x1) / c.width();
        bool absorbed = false;
        for (auto& m : merged) {
            const int overlap = std::min(c.x1, m.bound.x1) - std::max(c.x0, m.bound.x0) + 1;
            if (overlap <= 0) continue;
            const int narrower = std::min(c.width(), m.bound.width());
            // A slight overlap with centres far apart means two neighbouring digits, so both are
            // kept.
            if (overlap < 0.45 * narrower && std::abs(bound_centre(c) - bound_centre(m.bound)) > near_centres) continue;
            if (score > m.score) m = {c, score};
            absorbed = true;
            break;
        }
        if (!absorbed) merged.push_back({c, score});
    }

    std::vector<ColumnBound> valid;
    for (const auto& m : merged)
        if (m.bound.width() >= least && m.bound.width() <= greatest) valid.push_back(m.bound);

    const auto run = pick_blob_run(valid, static_cast<std::size_t>(count), pitch);
    if (!run.empty()) {
        std::vector<ColumnBound> result;
        for (const auto& b : run) result.push_back(trim_blob_bounds(densities, profile, b.x0, b.x1, least, greatest));
        return result;
    }

    // Too few blobs fit, so the span to cut is set from what is known. With 5 digits, a pitch of
    // 12 and a start of 4 it reaches at least column 52, or 40 when blobs exist, but never beyond
    // the last column.
    const int start = valid.empty() ? first_content : valid.front().x0;
    int end = valid.empty() ? std::max(last_content, start + round_even((count - 1) * pitch))
                            : std::max(valid.back().x1, std::min(last, start + round_even((count - 1) * pitch * 0.75)));
    end = std::min(end, last);
    if (end <= start) return {};

    const int radius = std::max(2, static_cast<int>(VALLEY_SEARCH_RADIUS_RATIO * pitch));
    std::vector<int> splits;
    for (int i = 1; i < count; ++i) {
        // Each border is expected from the start rather than from the split before it, so a
        // shifted split does not move the later ones. With start 4 and pitch 12 the first is
        // expected at 16 and searched from 13 to 19.
        const int expected = start + round_even(i * pitch);
        const int w0 = std::max(start + 1, expected - radius);
        const int w1 = std::min(end, expected + radius + 1);
        // No column is left to search when the content ends early. The clamped splits can then
        // coincide and leave a reversed bound, which gives up the row below unless a blob replaces
        // it.
        if (w0 >= w1) {
            splits.push_back(std::clamp(expected, start + 1, end));
            continue;
        }
        int split = w0;
        for (int c = w0; c < w1; ++c)
            if (profile[static_cast<std::size_t>(c)] < profile[static_cast<std::size_t>(split)]) split = c;
        splits.push_back(split);
    }
    std::vector<ColumnBound> bounds;
    int left = start;
    for (int split : splits) {
        // The split column itself belongs to the digit on its right.
        bounds.push_back({left, split - 1});
        left = split;
    }
    bounds.push_back({left, end});

    if (!valid.empty()) {
        // Each blob replaces at most one piece, the pieces choosing from left to right; otherwise
        // one digit could be read twice.
        std::vector<bool> taken(valid.size(), false);
        for (auto& bound : bounds) {
            int nearest = -1;
            double nearest_d = 0;
            for (std::size_t i = 0; i < valid.size(); ++i) {
                if (taken[i]) continue;
                const double d = std::abs(bound_centre(valid[i]) - bound_centre(bound));
                if (d <= BLOB_ADVANCE_TOL_RATIO * pitch && (nearest < 0 || d < nearest_d)) {
                    nearest = static_cast<int>(i);
                    nearest_d = d;
                }
            }
            if (nearest >= 0) {
                bound = valid[static_cast<std::size_t>(nearest)];
                taken[static_cast<std::size_t>(nearest)] = true;
            }
        }
    }

    std::vector<ColumnBound> result;
    for (const auto& bound : bounds) {
        ColumnBound b = trim_blob_bounds(densities, profile, bound.x0, bound.x1, least, greatest);
        b.x0 = std::clamp(b.x0, 0, last);
        b.x1 = std::clamp(b.x1, 0, last);
        if (b.x1 < b.x0) return {};
        result.push_back(b);
    }
    if (static_cast<int>(result.size()) != count) return {};
    return result;
}

std::optional<RadarRowReading> ocr_radar_row(const RadarDigitTemplates& templates, const cv::Mat& grey,
                                             const cv::Mat& bgr, double expected_pitch, int hue_threshold,
                                             int template_size, bool fast, RadarPrepCache& cache,
                                             const RadarPrepKey& key) {
    // A quick test on the original crop before the costlier steps: a crop of 20 rows needs 60
    // pixels above 200.
    if (grey.empty() || cv::countNonZero(grey > 200) < 3 * grey.rows) return std::nullopt;

    const RadarRowPrep* prep = nullptr;
    // The key has to change with the crops and the hue threshold, as a hit is used without
    // comparing them. Failed preparations are not stored and are tried again on the next call.
    if (const auto found = cache.find(key); found != cache.end()) {
        prep = &found->second;
    } else if (auto made = prepare_row_intensity(grey, bgr, hue_threshold)) {
        prep = &cache.emplace(key, std::move(*made)).first->second;
    }
    if (!prep) return std::nullopt;

    const auto sets = templates.resolve_template_sets(template_size);
    if (sets.empty()) return std::nullopt;
    const auto [least, greatest] = estimate_digit_width_range(sets, expected_pitch);
    const cv::Mat& binary = prep->intensity_bin;
    const auto [top, height] = refine_text_band(binary, prep->text_top, prep->text_h, least);
    const int r0 = std::clamp(top, 0, binary.rows);
    const int r1 = std::clamp(top + height, r0, binary.rows);
    // The region keeps the full image width, so column bounds found in it apply to the binary
    // image unchanged.
    const cv::Mat region = binary.rowRange(r0, r1);
    const auto bounds =
        find_digit_splits(region, radar_column_profile(region), RADAR_EXPECTED_DIGITS, expected_pitch, least, greatest);
    if (bounds.size() != static_cast<std::size_t>(RADAR_EXPECTED_DIGITS)) return std::nullopt;

    const std::vector<int> densities = radar_column_densities(region);
    // The rendered grid size is 0 until something was rendered, so the pack's size then decides.
    const int grid_w = std::max(templates.pack_grid_w(), templates.rendered_grid_w());
    const int grid_h = std::max(templates.pack_grid_h(), templates.rendered_grid_h());
    std::vector<RadarDigitDecision> digits;
    for (const auto& bound : bounds) {
        ColumnBound b = tighten_blob_to_component(binary, top, height, bound.x0, bound.x1, greatest);
        int first = -1;
        int last = -1;
        // Cuts empty columns off both ends. If the bound holds no ink it stays as it is, and
        // decide_digit then gives no decision.
        for (int c = std::max(b.x0, 0); c <= std::min(b.x1, region.cols - 1); ++c) {
            if (densities[static_cast<std::size_t>(c)] == 0) continue;
            if (first < 0) first = c;
            last = c;
        }
        if (first >= 0) b = {first, last};
        const auto decision = decide_digit(binary, top, height, b.x0, b.x1, sets, fast, grid_w, grid_h);
        // One undecided digit drops the whole row, because a number with a missing place would be
        // wrong.
        if (!decision) return std::nullopt;
        digits.push_back(*decision);
    }
    return radar_row_result(digits);
}

}  // namespace quillane
