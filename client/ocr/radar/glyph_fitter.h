#pragma once
// Vertical grid fitting of one glyph outline, as the game's interface middleware fits its small
// text: the rows where the outline has a horizontal edge or a vertical extreme are snapped to whole
// pixels (one rounding rule in the upper third of the glyph, another below it), and every other
// vertex height follows by linear interpolation between the snapped rows. Whole nominal units, y
// growing downwards. One fitter per glyph; not shared between threads.
#include <cstdint>
#include <utility>
#include <vector>

namespace quillane {

// Division truncated toward zero and its remainder (sign of the dividend); both 0 when b is 0. The
// real-valued forms truncate the real quotient (half-pixel font sizes).
long long c_div(long long a, long long b);
long long c_mod(long long a, long long b);
double c_div(double a, double b);
double c_mod(double a, double b);

struct GlyphPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GlyphPoint&) const = default;
};
using GlyphContour = std::vector<GlyphPoint>;

class GlyphFitter {
public:
    // The two contour directions, also the two event bits.
    static constexpr int DIR_CW = 1;
    static constexpr int DIR_CCW = 2;
    // The axis to fit (only y is fitted).
    static constexpr int FIT_X = 1;
    static constexpr int FIT_Y = 2;

    explicit GlyphFitter(int nominal_font_height = 1024);

    // A new contour starting at (x, y), each truncated toward zero.
    void move_to(double x, double y);
    // Appends (x, y), truncated, unless it equals the contour's last vertex.
    void line_to(double x, double y);

    // Fits the outline for a pixel height (a width of 0 turns horizontal fitting off). The case
    // tops are the heights of lower-case and capital letters above the baseline in nominal units,
    // or 0 when there is none.
    void fit_glyph(double height_in_pixels, double width_in_pixels, int lower_case_top, int upper_case_top);

    // The fitted vertex: y from the vertical ramp when it lies inside it, x unchanged.
    GlyphPoint snap_vertex(int x, int y) const;

    void clear();
    // Recomputes the bounds and returns max_y.
    int compute_top_y();

    const std::vector<GlyphContour>& contours() const { return contours_; }
    int units_per_pixel_x() const { return units_per_pixel_x_; }
    int units_per_pixel_y() const { return units_per_pixel_y_; }
    int snapped_height() const { return snapped_height_; }
    int direction() const { return direction_; }
    int min_x() const { return min_x_; }
    int min_y() const { return min_y_; }
    int max_x() const { return max_x_; }
    int max_y() const { return max_y_; }
    // One byte per y from min_y to max_y, with bits DIR_CW and DIR_CCW.
    const std::vector<std::uint8_t>& events() const { return events_; }
    // (unfitted y, snapped y) fixed points of the ramp, in increasing unfitted y.
    const std::vector<std::pair<int, int>>& lerp_pairs() const { return lerp_pairs_; }
    // Fitted y minus min_y for every unfitted y from min_y to max_y.
    const std::vector<int>& vertical_ramp() const { return vertical_ramp_; }

private:
    void remove_duplicate_closures();
    void compute_bounds_and_direction();
    void detect_events_y();
    void compute_lerp_ramp_y(int units_per_pixel, int middle, int lower_case_top, int upper_case_top);
    int snap_to_pixel(int v, int units_per_pixel) const;

    int nominal_font_height_;
    std::vector<GlyphContour> contours_;
    int min_x_ = 32767, min_y_ = 32767, max_x_ = -32767, max_y_ = -32767;
    int direction_ = DIR_CW;
    int units_per_pixel_x_ = 1, units_per_pixel_y_ = 1;
    int snapped_height_ = 0;
    std::vector<std::uint8_t> events_;
    std::vector<std::pair<int, int>> lerp_pairs_;
    std::vector<int> vertical_ramp_;
};

}  // namespace quillane
