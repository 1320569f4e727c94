/*
 * Does the arithmetic of a line chart without drawing anything. Raw samples are sorted and
 * optionally summed into prepared series, from which the axis ranges and the point nearest to a
 * time are found. Points already in plot coordinates become a polyline, either stepped or smoothed
 * by a monotone cubic, which is then split into separate strokes or dashes. The remaining
 * functions lay out the legend and write the labels. The searches and ranges rely on the time
 * order that prepare_series establishes.
 */
#include "ui/widgets/chart_series.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/text_format.h"

namespace quillane {
namespace {

// Both limits are in seconds: 2 * 86400 and 90 * 86400. A span of exactly a limit already gets the
// coarser format.
constexpr double TWO_DAYS = 172800;
constexpr double NINETY_DAYS = 7776000;

constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct UtcTime {
    int year;
    unsigned month;  // 1 to 12
    unsigned day;
    int hour;
    int minute;
};

UtcTime utc(std::int64_t unix_seconds) {
    using namespace std::chrono;
    sys_seconds when{seconds(unix_seconds)};
    // floor rounds down for times before 1970 too: -1 falls on the previous day at 23:59, whereas
    // truncation would leave a negative time of day.
    auto day = floor<days>(when);
    year_month_day date{day};
    hh_mm_ss clock{when - day};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
            static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count())};
}

const char* month_name(const UtcTime& t) { return MONTHS[t.month - 1]; }

}  // namespace

// The sort is stable, so samples with equal times keep their input order, which also fixes the
// order of summing.
PreparedSeries prepare_series(const std::vector<std::pair<std::int64_t, double>>& data, bool cumulative) {
    PreparedSeries prepared;
    auto& points = prepared.points;
    points.reserve(data.size());
    for (const auto& [time, value] : data) points.push_back({time, value});
    std::stable_sort(points.begin(), points.end(),
                     [](const ChartPoint& a, const ChartPoint& b) { return a.time < b.time; });
    // Sums in time order, in place: 3, 1, 2 becomes 3, 4, 6. The extremes below must be taken
    // afterwards, as they describe the summed values.
    if (cumulative) {
        double sum = 0;
        for (auto& point : points) point.value = sum += point.value;
    }
    if (!points.empty()) {
        auto [low, high] = std::minmax_element(
            points.begin(), points.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.value < b.value; });
        prepared.min_value = low->value;
        prepared.max_value = high->value;
    }
    return prepared;
}

// Null and empty series are skipped; with none left the default range is returned. A single time
// is widened by a second each way, so 100 gives 99 to 101 with span 2.
TimeRange time_range(std::span<const PreparedSeries* const> series) {
    bool any = false;
    TimeRange range;
    for (const auto* s : series) {
        if (!s || s->points.empty()) continue;
        // The points are sorted, so the ends are the extremes.
        std::int64_t first = s->points.front().time;
        std::int64_t last = s->points.back().time;
        range.min = any ? std::min(range.min, first) : first;
        range.max = any ? std::max(range.max, last) : last;
        any = true;
    }
    if (!any) return TimeRange{};
    if (range.min == range.max) {
        range.min -= 1;
        range.max += 1;
    }
    // Converted before subtracting, so that far apart times cannot overflow the integer type. Very
    // large neighbouring times can round to the same double, hence the check for 0 below.
    range.span = static_cast<double>(range.max) - static_cast<double>(range.min);
    if (range.span == 0) range.span = 1;
    return range;
}

ValueRange value_range(std::span<const PreparedSeries* const> series) {
    bool any = false;
    ValueRange range;
    for (const auto* s : series) {
        if (!s || s->points.empty()) continue;
        range.min = any ? std::min(range.min, s->min_value) : s->min_value;
        range.max = any ? std::max(range.max, s->max_value) : s->max_value;
        any = true;
    }
    if (!any) return ValueRange{};
    if (range.min == range.max) {
        // A flat series gets room on both sides: at 20 the range is 18 to 22, and at 0 it is -0.5
        // to 0.5.
        double widen = std::max(std::abs(range.min) * 0.1, 0.5);
        range.min -= widen;
        range.max += widen;
    }
    range.span = range.max - range.min;
    // Extreme values can make the difference infinite or not a number; 1 keeps the span usable as
    // a divisor.
    if (range.span == 0 || !std::isfinite(range.span)) range.span = 1;
    return range;
}

// Needs points sorted by time. Returns 0 for an empty span as well, so the caller must check for
// that before indexing.
std::size_t nearest_point(std::span<const ChartPoint> points, double time) {
    auto after = std::lower_bound(points.begin(), points.end(), time,
                                  [](const ChartPoint& p, double t) { return static_cast<double>(p.time) < t; });
    if (after == points.begin()) return 0;
    if (after == points.end()) {
        // The last of the points with the greatest time: on equal times the first one wins.
        auto last_time = points.back().time;
        auto first_of_last = std::lower_bound(points.begin(), points.end(), last_time,
                                              [](const ChartPoint& p, std::int64_t t) { return p.time < t; });
        return static_cast<std::size_t>(first_of_last - points.begin());
    }
    auto before = after - 1;
    double to_before = time - static_cast<double>(before->time);
    double to_after = static_cast<double>(after->time) - time;
    // A tie goes to the earlier point: with times 10 and 20, 15 picks the first and 16 the second.
    if (to_after < to_before) return static_cast<std::size_t>(after - points.begin());
    // The earliest point at the earlier time.
    auto first_of_before = std::lower_bound(points.begin(), after, before->time,
                                            [](const ChartPoint& p, std::int64_t t) { return p.time < t; });
    return static_cast<std::size_t>(first_of_before - points.begin());
}

// Computes tangents by the Fritsch-Carlson method, so that the cubic between two points never
// leaves their range of values. Expects x in ascending order; two points at the same x count as a
// flat segment.
std::vector<double> monotone_tangents(std::span<const PlotPoint> points) {
    std::size_t n = points.size();
    if (n < 2) return std::vector<double>(n, 0.0);
    std::vector<double> slopes(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        double dx = points[i + 1].x - points[i].x;
        double dy = points[i + 1].y - points[i].y;
        slopes[i] = dx == 0 ? 0 : dy / dx;
    }
    std::vector<double> m(n);
    m[0] = slopes[0];
    m[n - 1] = slopes[n - 2];
    // Where the slope changes sign or is 0, the point is a peak, a valley or the edge of a level
    // stretch; a tangent of 0 there prevents overshoot.
    for (std::size_t i = 1; i + 1 < n; ++i) m[i] = slopes[i - 1] * slopes[i] <= 0 ? 0 : (slopes[i - 1] + slopes[i]) / 2;
    // In segment order and in place: a later segment may shrink a tangent an earlier one set.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Both ends go to 0 to keep a level segment level, which also avoids dividing by zero
        // below.
        if (slopes[i] == 0) {
            m[i] = 0;
            m[i + 1] = 0;
            continue;
        }
        double a = m[i] / slopes[i];
        double b = m[i + 1] / slopes[i];
        double r = std::sqrt(a * a + b * b);
        // Scales the pair back to a circle of radius 3. With slopes 1 and 9 the tangents start as
        // 1, 5, 9; the first segment has r of about 5.1, so its ends shrink to about 0.59 and
        // 2.94. The second segment then has r of about 1.05 and stays.
        if (r > 3) {
            m[i] = 3 / r * a * slopes[i];
            m[i + 1] = 3 / r * b * slopes[i];
        }
    }
    return m;
}

// Each segment holds two control points and its end, but not its start: the path has to begin at
// points[0].
std::vector<CubicSegment> monotone_cubic(std::span<const PlotPoint> points) {
    std::vector<CubicSegment> segments;
    if (points.size() < 2) return segments;
    auto m = monotone_tangents(points);
    segments.reserve(points.size() - 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const PlotPoint& p0 = points[i];
        const PlotPoint& p1 = points[i + 1];
        // A cubic's control points lie a third of the width along the end tangents: from (0,0) to
        // (3,3) with tangents of 1 they are (1,1) and (2,2).
        double d = (p1.x - p0.x) / 3;
        segments.push_back({{p0.x + d, p0.y + m[i] * d}, {p1.x - d, p1.y - m[i + 1] * d}, p1});
    }
    return segments;
}

// Without smoothing, or with just two points, each value is held until the next x: (0,5) and
// (10,8) give (0,5), (10,5), (10,8). Points that share a pixel column are reduced to their extent,
// which bounds the vertices for dense data.
std::vector<PlotPoint> line_vertices(std::span<const PlotPoint> points, bool smooth) {
    std::vector<PlotPoint> out;
    if (points.empty()) return out;
    bool curve = smooth && points.size() > 2;
    std::vector<double> tangents;
    if (curve) tangents = monotone_tangents(points);
    out.push_back(points[0]);
    std::size_t i = 0;
    while (true) {
        // The run of points from i that share i's pixel column.
        std::size_t end = i + 1;
        double column = std::floor(points[i].x);
        double low = points[i].y, high = points[i].y;
        while (end < points.size() && std::floor(points[end].x) == column) {
            low = std::min(low, points[end].y);
            high = std::max(high, points[end].y);
            ++end;
        }
        if (end > i + 1) {
            // The line reaches the run at its first point (the vertical step or the curve ends
            // there); within the column it covers the run's extent.
            // The run's last point moves less than a pixel left, so the column is one upright stroke.
            out.push_back({points[i].x, low});
            out.push_back({points[i].x, high});
            // Ends at the run's last value, where the next step or curve starts: values 4, 9, 2, 6
            // are drawn from 4 to 2, up to 9 and back to 6.
            out.push_back({points[i].x, points[end - 1].y});
        }
        if (end == points.size()) break;
        const PlotPoint& from = points[end - 1];
        const PlotPoint& to = points[end];
        // Between points less than a pixel apart the curve and the step look the same, and
        // upright and level strokes are the cheapest to draw.
        if (curve && to.x - from.x >= 1) {
            double d = (to.x - from.x) / 3;
            PlotPoint c1{from.x + d, from.y + tangents[end - 1] * d};
            PlotPoint c2{to.x - d, to.y - tangents[end] * d};
            // Pieces of about 3 px along the control polygon.
            double length = std::hypot(c1.x - from.x, c1.y - from.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                            std::hypot(to.x - c2.x, to.y - c2.y);
            // A length of 30 gives 10 pieces, so 9 points are computed here and the end point is
            // added after the branch. The cap of 256 limits the work for one very long segment.
            int pieces = static_cast<int>(std::clamp(std::ceil(length / 3), 1.0, 256.0));
            for (int k = 1; k < pieces; ++k) {
                double t = static_cast<double>(k) / pieces, u = 1 - t;
                // The Bernstein weights of the four control points; they add up to 1.
                double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
                out.push_back(
                    {a * from.x + b * c1.x + c * c2.x + e * to.x, a * from.y + b * c1.y + c * c2.y + e * to.y});
            }
        } else {
            out.push_back({to.x, from.y});
        }
        out.push_back(to);
        i = end;
    }
    return out;
}

// Splits a polyline into strokes that can be drawn independently, merging upright chains so that
// no part is drawn twice: y values 4, 2, 9, 6 at one x become one stroke from 2 to 9.
std::vector<std::pair<PlotPoint, PlotPoint>> stroke_pieces(std::span<const PlotPoint> vertices) {
    std::vector<std::pair<PlotPoint, PlotPoint>> pieces;
    if (vertices.size() < 2) return pieces;
    pieces.reserve(vertices.size() / 2 + 1);
    std::size_t i = 0;
    while (i + 1 < vertices.size()) {
        std::size_t end = i + 1;
        // Exact comparison is enough for vertices from line_vertices, which copies the same x into
        // each vertex of an upright chain.
        if (vertices[end].x != vertices[i].x) {
            pieces.push_back({vertices[i], vertices[end]});
            i = end;
            continue;
        }
        // A chain of upright pieces at one x covers the span between its extremes.
        double low = std::min(vertices[i].y, vertices[end].y), high = std::max(vertices[i].y, vertices[end].y);
        while (end + 1 < vertices.size() && vertices[end + 1].x == vertices[i].x) {
            ++end;
            low = std::min(low, vertices[end].y);
            high = std::max(high, vertices[end].y);
        }
        pieces.push_back({{vertices[i].x, low}, {vertices[i].x, high}});
        // Continues from the chain's last vertex, not from an extreme, so the next stroke starts
        // where the line really leaves.
        i = end;
    }
    return pieces;
}

// Pattern lengths count in pen widths, with dashes at even positions and gaps at odd ones. Pattern
// 4, 2 with a pen of 2 on a line of 20 draws 0 to 8 and 12 to 20. pen_width must be above 0, or
// the search for the next length never ends.
std::vector<std::pair<PlotPoint, PlotPoint>> dash_pieces(std::span<const PlotPoint> vertices,
                                                         std::span<const int> pattern, double pen_width) {
    std::vector<std::pair<PlotPoint, PlotPoint>> pieces;
    double total = 0;
    for (int length : pattern) total += std::max(length, 0);
    // Also covers an empty pattern before pattern[0] is read, and one without any positive length,
    // which would keep the inner loop going forever.
    if (vertices.size() < 2 || total <= 0) return pieces;
    std::size_t index = 0;
    double left = std::max(pattern[0], 0) * pen_width;  // of the current dash or gap
    // index and left carry over from one segment to the next, so a dash continues around a corner
    // as two pieces.
    for (std::size_t v = 1; v < vertices.size(); ++v) {
        PlotPoint a = vertices[v - 1];
        const PlotPoint& b = vertices[v];
        double length = std::hypot(b.x - a.x, b.y - a.y);
        double done = 0;
        while (done < length) {
            while (left <= 0) {
                index = (index + 1) % pattern.size();
                left = std::max(pattern[index], 0) * pen_width;
            }
            double step = std::min(left, length - done);
            double t0 = done / length, t1 = (done + step) / length;
            if (index % 2 == 0)
                pieces.push_back({{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0},
                                  {a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1}});
            done += step;
            left -= step;
        }
    }
    return pieces;
}

// Fills rows from left to right: widths 50, 60, 40 in 120 give row 0 at 0 and 50, then row 1 at 0.
std::vector<LegendSlot> legend_slots(std::span<const double> entry_widths, double available_width) {
    std::vector<LegendSlot> placed;
    placed.reserve(entry_widths.size());
    int row = 0;
    double x = 0;
    for (double width : entry_widths) {
        // Checking x > 0 lets an entry wider than the space stay at the start of its row instead
        // of leaving an empty row before it.
        if (x > 0 && x + width > available_width) {
            ++row;
            x = 0;
        }
        placed.push_back({row, x});
        x += width;
    }
    return placed;
}

// No legend row for fewer than two entries. Without any width one row is reported, as wrapping
// would put every entry on its own row.
int legend_rows(std::span<const double> entry_widths, double available_width) {
    if (entry_widths.size() <= 1) return 0;
    if (available_width <= 0) return 1;
    return legend_slots(entry_widths, available_width).back().row + 1;
}

std::string chart_value_text(double value) {
    double magnitude = std::abs(value);
    if (magnitude >= 1000) return format_grouped(value, 1);
    if (magnitude >= 1) return format_fixed(value, 2);
    return format_fixed(value, 4);
}

// One label per 60 units of width, kept between 2 and 7: 300 gives 5 and 100 gives 2.
int time_label_count(double plot_width) {
    double count = std::trunc(plot_width / 60);
    // Written as a negation so that a NaN width also ends here, before the cast to int.
    if (!(count >= 2)) return 2;
    return count > 7 ? 7 : static_cast<int>(count);
}

std::string time_axis_text(std::int64_t unix_seconds, double span) {
    UtcTime t = utc(unix_seconds);
    if (span < TWO_DAYS) return fmt::format("{:02}:{:02}", t.hour, t.minute);
    if (span < NINETY_DAYS) return fmt::format("{} {:02}", month_name(t), t.day);
    // The remainder of a negative year is negative; adding 100 brings it into 0 to 99, so year -1
    // shows as 99.
    return fmt::format("{} '{:02}", month_name(t), ((t.year % 100) + 100) % 100);
}

// Uses UTC like the axis, but adds the day to the clock time, since a span under two days can
// still cross midnight.
std::string hover_time_text(std::int64_t unix_seconds, double span) {
    UtcTime t = utc(unix_seconds);
    if (span < TWO_DAYS) return fmt::format("{} {:02} {:02}:{:02}", month_name(t), t.day, t.hour, t.minute);
    return fmt::format("{} {:02}, {:04}", month_name(t), t.day, t.year);
}

}  // namespace quillane
