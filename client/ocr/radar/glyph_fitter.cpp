/*
 * Collects an outline as whole-unit contours and builds a table that maps each unfitted row to its
 * fitted row. The outline calls come first, then fit_glyph, which finds bounds and winding, marks
 * event bits per row, picks fixed points from them and interpolates the table. snap_vertex only
 * looks rows up, and leaves a vertex unchanged while the table is empty. Event bytes and table
 * share one index, y minus min_y_.
 */
#include "ocr/radar/glyph_fitter.h"

#include <algorithm>
#include <cmath>

namespace quillane {

long long c_div(long long a, long long b) { return b == 0 ? 0 : a / b; }
long long c_mod(long long a, long long b) { return b == 0 ? 0 : a % b; }
double c_div(double a, double b) { return b == 0.0 ? 0.0 : std::trunc(a / b); }
double c_mod(double a, double b) { return b == 0.0 ? 0.0 : a - c_div(a, b) * b; }

namespace {

int truncate(double v) { return static_cast<int>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)); }

// Nominal units per pixel: the nominal height over the pixel size, floored; 1 for a size of 0.
int units_per_pixel(int nominal, double pixels) {
    if (pixels == 0.0) return 1;
    return static_cast<int>(std::clamp(std::floor(nominal / pixels), -1.0e6, 1.0e6));
}

}  // namespace

GlyphFitter::GlyphFitter(int nominal_font_height) : nominal_font_height_(nominal_font_height) {}

void GlyphFitter::move_to(double x, double y) { contours_.push_back({GlyphPoint{truncate(x), truncate(y)}}); }

void GlyphFitter::line_to(double x, double y) {
    const GlyphPoint p{truncate(x), truncate(y)};
    if (contours_.empty()) {
        contours_.push_back({p});
        return;
    }
    auto& contour = contours_.back();
    if (contour.empty() || contour.back() != p) contour.push_back(p);
}

void GlyphFitter::clear() {
    contours_.clear();
    events_.clear();
    lerp_pairs_.clear();
    vertical_ramp_.clear();
}

int GlyphFitter::compute_top_y() {
    compute_bounds_and_direction();
    return max_y_;
}

// Adding snapped_height_, a multiple of the pixel, keeps the dividend from going negative for v
// down to -snapped_height_, so truncation rounds down there too. With 85 units and a height of
// 1020, v = -657 gives 363 / 85 = 4, then 340 - 1020 = -680.
int GlyphFitter::snap_to_pixel(int v, int units_per_pixel) const {
    return static_cast<int>(c_div(static_cast<long long>(v) + snapped_height_, units_per_pixel) * units_per_pixel) -
           snapped_height_;
}

void GlyphFitter::fit_glyph(double height_in_pixels, double width_in_pixels, int lower_case_top, int upper_case_top) {
    units_per_pixel_x_ = units_per_pixel(nominal_font_height_, width_in_pixels);
    units_per_pixel_y_ = units_per_pixel(nominal_font_height_, height_in_pixels);
    // The whole pixels that fit in the nominal height: 1024 at 12 pixels gives 85 units, then 12 *
    // 85 = 1020.
    snapped_height_ =
        units_per_pixel_y_ == 0
            ? 0
            : static_cast<int>(std::floor(static_cast<double>(nominal_font_height_) / units_per_pixel_y_)) *
                  units_per_pixel_y_;
    if (height_in_pixels == 0.0 && width_in_pixels == 0.0) return;
    remove_duplicate_closures();
    compute_bounds_and_direction();
    // Without a contour of three or more vertices max_y_ stays below min_y_, and the row tables
    // would get a negative size.
    if (height_in_pixels != 0.0 && max_y_ > min_y_) {
        detect_events_y();
        compute_lerp_ramp_y(units_per_pixel_y_, min_y_ + (max_y_ - min_y_) / 3, lower_case_top, upper_case_top);
    }
}

void GlyphFitter::remove_duplicate_closures() {
    for (auto& contour : contours_)
        if (contour.size() > 2 && contour.back() == contour.front()) contour.pop_back();
}

// The box accumulates over the contours, so the direction comes from the last one that widened it;
// a hole inside an earlier outline does not change it. The sum is twice the signed area: (0,0),
// (10,0), (10,10), (0,10) gives 200, hence DIR_CCW.
void GlyphFitter::compute_bounds_and_direction() {
    min_x_ = min_y_ = 32767;
    max_x_ = max_y_ = -32767;
    int box_min_x = 32767, box_min_y = 32767, box_max_x = -32767, box_max_y = -32767;
    for (const auto& contour : contours_) {
        if (contour.size() <= 2) continue;
        long long sum = 0;
        GlyphPoint prev = contour.back();
        for (const auto& p : contour) {
            box_min_x = std::min(box_min_x, p.x);
            box_min_y = std::min(box_min_y, p.y);
            box_max_x = std::max(box_max_x, p.x);
            box_max_y = std::max(box_max_y, p.y);
            sum += static_cast<long long>(prev.x) * p.y - static_cast<long long>(prev.y) * p.x;
            prev = p;
        }
        if (box_min_x < min_x_ || box_min_y < min_y_ || box_max_x > max_x_ || box_max_y > max_y_) {
            min_x_ = box_min_x;
            min_y_ = box_min_y;
            max_x_ = box_max_x;
            max_y_ = box_max_y;
            direction_ = sum > 0 ? DIR_CCW : DIR_CW;
        }
    }
}

void GlyphFitter::detect_events_y() {
    events_.assign(static_cast<std::size_t>(max_y_ - min_y_ + 1), 0);
    const std::uint8_t forward = direction_ == DIR_CW ? DIR_CCW : DIR_CW;
    const std::uint8_t backward = forward == DIR_CW ? DIR_CCW : DIR_CW;
    for (const auto& contour : contours_) {
        const std::size_t n = contour.size();
        if (n <= 2) continue;
        // The top row gets both bits, so the ramp considers it whatever the shape there.
        events_[0] = DIR_CW | DIR_CCW;
        for (std::size_t j = 0; j < n; ++j) {
            const GlyphPoint& p = contour[j];
            const GlyphPoint& q = contour[(j + 1) % n];
            const GlyphPoint& r = contour[(j + 2) % n];
            auto& e = events_[static_cast<std::size_t>(q.y - min_y_)];
            const bool extreme = (p.y >= q.y && r.y >= q.y) || (p.y <= q.y && r.y <= q.y);
            bool handled = false;
            if (extreme) {
                if (p.x <= q.x && q.x <= r.x) {
                    e |= forward;
                    handled = true;
                }
                if (p.x >= q.x && q.x >= r.x) {
                    e |= backward;
                    handled = true;
                }
            }
            // Reached by a flat edge whose next edge turns back in x; its own direction then picks
            // the bit.
            if (!handled && p.y == q.y) {
                if (p.x < q.x) e |= forward;
                if (p.x > q.x) e |= backward;
            }
        }
    }
}

void GlyphFitter::compute_lerp_ramp_y(int u, int middle, int lower_case_top, int upper_case_top) {
    lerp_pairs_.clear();
    // Identity points far outside the glyph bracket the ramp, so rows before the first event or
    // after the last can interpolate too.
    lerp_pairs_.emplace_back(-4 * snapped_height_, -4 * snapped_height_);
    int prev = -32767;
    const int d = u + 1;
    const int top1 = lower_case_top;
    const int top2 = upper_case_top;
    const int snapped_top1 = snap_to_pixel(top1 + u, u);
    const int snapped_top2 = snap_to_pixel(top2 + u, u);
    for (int y = min_y_; y <= max_y_; ++y) {
        const std::uint8_t e = events_[static_cast<std::size_t>(y - min_y_)];
        if (y <= middle) {
            // In the upper third the earlier row wins, and rows within d of it are skipped. The
            // target is the nearest pixel line: with 85 units, y = -700 goes to -680.
            if ((e & DIR_CW) != 0 && y > prev + d) {
                const int s = snap_to_pixel(y + u / 2 + 1, u);
                if (lerp_pairs_.back().second != s) lerp_pairs_.emplace_back(y, s);
                prev = y;
            }
        } else if ((e & DIR_CCW) != 0) {
            // Rows up to u past a case top share its target, so a small overshoot lands on the
            // same line. With u = 85, top2 = 10 and snapped_height_ = 1020, y = 90 goes to 85,
            // where its own rounding would give 170.
            int target;
            if (top2 != 0 && top2 <= y && y < top2 + d) target = snapped_top2;
            else if (top2 != 0 && top1 <= y && y < top1 + d) target = snapped_top1;
            else target = snap_to_pixel(y + u, u);
            // Here the later row wins: it replaces the previous point when the rows lie within d
            // or the targets would be at most one pixel apart.
            if (!lerp_pairs_.empty() && (y <= prev + d || lerp_pairs_.back().second + u >= target))
                lerp_pairs_.pop_back();
            lerp_pairs_.emplace_back(y, target);
            prev = y;
        }
    }
    lerp_pairs_.emplace_back(4 * snapped_height_, 4 * snapped_height_);

    vertical_ramp_.clear();
    vertical_ramp_.reserve(static_cast<std::size_t>(max_y_ - min_y_ + 1));
    std::size_t next = 2;
    auto p1 = lerp_pairs_[0];
    auto p2 = lerp_pairs_[1];
    for (int y = min_y_; y <= max_y_; ++y) {
        if (y >= p2.first && next < lerp_pairs_.size()) {
            p1 = p2;
            p2 = lerp_pairs_[next++];
        }
        if (p2.first == p1.first) {
            vertical_ramp_.push_back(p1.second - min_y_);
        } else {
            // Between (-700, -680) and (0, 85), y = -350 adds 382 and gives -298, stored as 402
            // when min_y_ is -700.
            const long long step = c_div(static_cast<long long>(y - p1.first) * (p2.second - p1.second),
                                         static_cast<long long>(p2.first - p1.first));
            vertical_ramp_.push_back(static_cast<int>(p1.second + step) - min_y_);
        }
    }
}

GlyphPoint GlyphFitter::snap_vertex(int x, int y) const {
    const long long i = static_cast<long long>(y) - min_y_;
    if (i >= 0 && i < static_cast<long long>(vertical_ramp_.size()))
        return {x, vertical_ramp_[static_cast<std::size_t>(i)] + min_y_};
    return {x, y};
}

}  // namespace quillane
