#pragma once
// The records and the plain arithmetic of MultiLineChart: series, the palette, prepared points,
// ranges, the monotone cubic curve, the nearest point under the hover line, the legend's rows and
// the value and time texts. Nothing here paints or needs Qt, so it is tested and measured alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui_base/theme.h"

namespace quillane {

struct ChartSeries {
    std::string name;                                   // legend and read-out
    std::string color;                                  // "#rrggbb": line, fill, dot, swatch
    std::vector<std::pair<std::int64_t, double>> data;  // (Unix seconds, value), any order
    bool visible = true;                                // flipped by legend clicks
    std::string y_axis = "left";                        // "right" for the right axis; anything else is left
    std::vector<int> dash_pattern;                      // dash and gap lengths in pen widths; empty is solid
};

// Callers colour series by index modulo 12: the nine damage colours of the theme, then three more.
inline constexpr std::array<std::string_view, 12> CHART_COLORS = {
    theme::DAMAGE_COLORS[0].second,
    theme::DAMAGE_COLORS[1].second,
    theme::DAMAGE_COLORS[2].second,
    theme::DAMAGE_COLORS[3].second,
    theme::DAMAGE_COLORS[4].second,
    theme::DAMAGE_COLORS[5].second,
    theme::DAMAGE_COLORS[6].second,
    theme::DAMAGE_COLORS[7].second,
    theme::DAMAGE_COLORS[8].second,
    "#a078e8",
    "#e078a0",
    "#78d8a0",
};

inline std::string_view chart_color(std::size_t index) { return CHART_COLORS[index % CHART_COLORS.size()]; }

struct ChartPoint {
    std::int64_t time;
    double value;
};

// A series ready to draw: its points sorted by time (equal times keep their order), in cumulative
// mode each value replaced by the running sum up to and including it, and the value extremes.
struct PreparedSeries {
    std::vector<ChartPoint> points;
    double min_value = 0;  // over points; meaningless without points
    double max_value = 0;
};

PreparedSeries prepare_series(const std::vector<std::pair<std::int64_t, double>>& data, bool cumulative);

struct TimeRange {
    std::int64_t min = 0;
    std::int64_t max = 1;
    double span = 1;  // never 0
};

struct ValueRange {
    double min = 0;
    double max = 1;
    double span = 1;  // never 0
};

// Over every point of the given series: 0 to 1 without points, one second wider on each side
// when all times are equal.
TimeRange time_range(std::span<const PreparedSeries* const> series);
// 0 to 1 without points; when all values are equal, wider on each side by the larger of 10% of
// the value's magnitude and 0.5.
ValueRange value_range(std::span<const PreparedSeries* const> series);

// The index of the point nearest to time (earlier on a tie) in time-sorted points, by binary
// search; points must not be empty.
std::size_t nearest_point(std::span<const ChartPoint> points, double time);

struct PlotPoint {
    double x;
    double y;
};

// Tangents of the monotone cubic through screen points (y grows downward): the mean of the
// neighbouring secants, 0 at a local extreme, then limited so that no segment overshoots.
std::vector<double> monotone_tangents(std::span<const PlotPoint> points);

// One cubic Bezier segment of the curve, from the previous end (or the first point) to end.
struct CubicSegment {
    PlotPoint control1;
    PlotPoint control2;
    PlotPoint end;
};
std::vector<CubicSegment> monotone_cubic(std::span<const PlotPoint> points);

// The polyline that draws a series' line through its screen points: a step line (each value held
// until the next point's x, then a vertical step) or, with smooth and more than two points, the
// monotone cubic curve cut into short straight pieces (a step between points less than a pixel
// apart, where the two look the same). Points that share a pixel column become
// one vertical stroke over their extent (a monotone piece never leaves the range of its ends), so
// the polyline has a few vertices per column of the plot, however many points the series has,
// and looks the same to the pixel.
std::vector<PlotPoint> line_vertices(std::span<const PlotPoint> points, bool smooth);

// The straight pieces that stroke a polyline, each chain of upright pieces at one x joined into one
// (a dense column of a line is a single stroke).
std::vector<std::pair<PlotPoint, PlotPoint>> stroke_pieces(std::span<const PlotPoint> vertices);

// The drawn pieces of a dashed polyline: dash and gap lengths alternate, in units of the pen
// width, starting with a dash; the pattern runs on across the vertices.
std::vector<std::pair<PlotPoint, PlotPoint>> dash_pieces(std::span<const PlotPoint> vertices,
                                                         std::span<const int> pattern, double pen_width);

// Where each legend entry goes: its row and its x offset in the row. An entry that would pass the
// available width starts a new row unless it is the first of its row.
struct LegendSlot {
    int row;
    double x;
};
std::vector<LegendSlot> legend_slots(std::span<const double> entry_widths, double available_width);
// Rows the legend needs: none for at most one entry, one when no width is available.
int legend_rows(std::span<const double> entry_widths, double available_width);

// Value text: 12,345.7 from 1000 up, 3.14 from 1 up, 0.5000 below; the form follows the value
// before rounding, so 999.996 reads 1000.00.
std::string chart_value_text(double value);

// The number of time labels under a plot this wide: one per 60 px, 2 to 7.
int time_label_count(double plot_width);
// A time label in UTC by the range's span: 14:30 under two days, Mar 05 under 90 days, else Mar '26.
std::string time_axis_text(std::int64_t unix_seconds, double span);
// The read-out's header in UTC: Mar 05 14:30 under two days, else Mar 05, 2026.
std::string hover_time_text(std::int64_t unix_seconds, double span);

}  // namespace quillane
