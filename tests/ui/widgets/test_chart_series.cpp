// The chart's arithmetic: prepared points, ranges, the nearest point under the hover line, the
// monotone curve, the legend's rows and the value and time texts.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ui/widgets/chart_series.h"

namespace quillane {
namespace {

TEST(ChartSeries, PaletteIsTheDamageColoursThenThreeMoreByIndexModuloTwelve) {
    // The first ten chart colours must equal the damage colours entry by entry; the literals below
    // also pin both ends of that run, so a change to the shared theme table shows up here.
    for (std::size_t i = 0; i < theme::DAMAGE_COLORS.size(); ++i)
        EXPECT_EQ(CHART_COLORS[i], theme::DAMAGE_COLORS[i].second);
    EXPECT_EQ(CHART_COLORS[0], "#94a3b8");
    EXPECT_EQ(CHART_COLORS[9], "#a078e8");
    EXPECT_EQ(CHART_COLORS[10], "#e078a0");
    EXPECT_EQ(CHART_COLORS[11], "#78d8a0");
    // Indexes wrap: 12 % 12 = 0 gives the first colour again and 23 % 12 = 11 the last.
    EXPECT_EQ(chart_color(12), "#94a3b8");
    EXPECT_EQ(chart_color(23), "#78d8a0");
}

TEST(ChartSeries, PreparedPointsAreSortedStablyAndSummedInCumulativeMode) {
    // Two points share time 10, with values 2 and 4 in that order. Sorted by time the values are
    // 2, 4, 3, 1, so the running sums are 2, 6, 9, 10.
    std::vector<std::pair<std::int64_t, double>> data{{30, 1}, {10, 2}, {20, 3}, {10, 4}};
    auto plain = prepare_series(data, false).points;
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0].time, 10);
    EXPECT_EQ(plain[0].value, 2) << "equal times keep their given order";
    EXPECT_EQ(plain[1].value, 4);
    EXPECT_EQ(plain[3].time, 30);
    auto summed = prepare_series(data, true);
    std::vector<double> values;
    for (const auto& p : summed.points) values.push_back(p.value);
    EXPECT_EQ(values, (std::vector<double>{2, 6, 9, 10}));
    // In cumulative mode the range covers the sums, not the raw values: the maximum is 10 although
    // the largest input is 4.
    EXPECT_EQ(summed.min_value, 2);
    EXPECT_EQ(summed.max_value, 10);
    // By time the values run 4, -8, -3. The minimum sits in the middle, so the range can't be
    // taken from the first and last points.
    auto negative = prepare_series({{5, -3}, {1, 4}, {3, -8}}, false);
    EXPECT_EQ(negative.min_value, -8);
    EXPECT_EQ(negative.max_value, 4);
}

TEST(ChartSeries, RangesWidenWhereTheyWouldBeEmpty) {
    // A single time is widened by 1 on both sides. A single value is widened by a tenth of its
    // magnitude: 50 gives 45 to 55, and -20 gives -22 to -18. Zero has no tenth to use and gets
    // 0.5 each way. With no points at all, both ranges are 0 to 1. In every case the span stays
    // above zero, so it can serve as a divisor.
    const struct {
        const char* name;
        std::vector<std::vector<std::pair<std::int64_t, double>>> series;
        TimeRange time;
        ValueRange value;
    } cases[] = {
        {"no points", {}, {0, 1, 1}, {0, 1, 1}},
        {"one point", {{{100, 5}}}, {99, 101, 2}, {4.5, 5.5, 1}},
        {"two equal points", {{{100, 50}, {100, 50}}}, {99, 101, 2}, {45, 55, 10}},
        {"a negative value", {{{7, -20}}}, {6, 8, 2}, {-22, -18, 4}},
        {"zero", {{{7, 0}}}, {6, 8, 2}, {-0.5, 0.5, 1}},
        {"two series", {{{10, 1}, {40, 3}}, {{0, -1}, {20, 2}}}, {0, 40, 40}, {-1, 3, 4}},
        {"an empty series beside one", {{}, {{5, 2}, {6, 4}}}, {5, 6, 1}, {2, 4, 2}},
    };
    for (const auto& c : cases) {
        std::vector<PreparedSeries> prepared;
        for (const auto& s : c.series) prepared.push_back(prepare_series(s, false));
        // The pointers are collected in a second pass, once the vector is complete. Taking them
        // while it still grows would leave them dangling after a reallocation.
        std::vector<const PreparedSeries*> pointers;
        for (const auto& p : prepared) pointers.push_back(&p);
        TimeRange t = time_range(pointers);
        ValueRange v = value_range(pointers);
        EXPECT_EQ(t.min, c.time.min) << c.name;
        EXPECT_EQ(t.max, c.time.max) << c.name;
        EXPECT_EQ(t.span, c.time.span) << c.name;
        EXPECT_DOUBLE_EQ(v.min, c.value.min) << c.name;
        EXPECT_DOUBLE_EQ(v.max, c.value.max) << c.name;
        EXPECT_DOUBLE_EQ(v.span, c.value.span) << c.name;
    }
}

TEST(ChartSeries, NearestPointPrefersTheEarlierOnATie) {
    // Time 15 is 5 away from both 10 and 20 and goes to index 0; 25 lies between 20 and 30 and
    // goes to index 1. Index 2 repeats time 20, so it is never the answer: the first of equal
    // times wins, also when approached from the right.
    std::vector<ChartPoint> points{{10, 0}, {20, 1}, {20, 2}, {30, 3}};
    const struct {
        double time;
        std::size_t index;
    } cases[] = {
        {-5, 0}, {10, 0}, {14.9, 0}, {15, 0}, {15.1, 1}, {20, 1}, {25, 1}, {25.5, 3}, {30, 3}, {1e9, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(nearest_point(points, c.time), c.index) << c.time;
    // With all times equal, each point is equally near from either side, so the first one is
    // expected.
    std::vector<ChartPoint> same{{50, 1}, {50, 2}};
    EXPECT_EQ(nearest_point(same, 80), 0u);
    EXPECT_EQ(nearest_point(same, 20), 0u);
}

TEST(ChartSeries, NearestPointAgreesWithAFullScanOnRandomSeries) {
    // The fixed seed makes a failing round repeatable. Up to 50 times drawn from 0 to 200 also
    // bring in duplicates, which the search has to resolve like the scan.
    std::mt19937 random(46);
    std::uniform_int_distribution<std::int64_t> time(0, 200);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::pair<std::int64_t, double>> data;
        for (int i = 0; i < 1 + round; ++i) data.emplace_back(time(random), i);
        auto points = prepare_series(data, false).points;
        // Half steps are exact in binary and hit the midpoint between any two whole times, so ties
        // are really tested. The range starts before and ends after every possible point.
        for (double t = -10; t <= 210; t += 0.5) {
            // The scan is the reference. Its strict comparison keeps the earliest index on a tie,
            // and starting at 0 is valid because each round has at least one point.
            std::size_t best = 0;
            for (std::size_t i = 1; i < points.size(); ++i)
                if (std::abs(points[i].time - t) < std::abs(points[best].time - t)) best = i;
            ASSERT_EQ(nearest_point(points, t), best) << "round " << round << " time " << t;
        }
    }
}

TEST(ChartSeries, MonotoneTangentsAreFlatAtAnExtremeAndLimited) {
    // Values 1, 3, 2 at equal spacing, as screen points (y grows downward).
    std::vector<PlotPoint> peak{{0, 100}, {50, 0}, {100, 50}};
    // The secants are (0 - 100) / 50 = -2 and (50 - 0) / 50 = 1. The end points take their own
    // secant; the signs differ around the middle point, so its tangent is 0.
    auto m = monotone_tangents(peak);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_DOUBLE_EQ(m[0], -2);
    EXPECT_DOUBLE_EQ(m[1], 0) << "the middle point is a maximum: flat top";
    EXPECT_DOUBLE_EQ(m[2], 1);

    // Steepening secants 1 then 9: the first segment's tangents are scaled back onto the circle of 3.
    std::vector<PlotPoint> steep{{0, 0}, {1, 1}, {2, 10}};
    // The middle tangent starts as the mean (1 + 9) / 2 = 5. Against the first secant of 1 the
    // pair is (1, 5), and 1 + 25 exceeds 3 squared, so both are multiplied by 3 / sqrt(26), giving
    // about 0.59 and 2.94. The second segment is then within the limit and its end keeps 9.
    m = monotone_tangents(steep);
    double r = std::sqrt(1.0 + 25.0);
    EXPECT_DOUBLE_EQ(m[0], 3 / r);
    EXPECT_DOUBLE_EQ(m[1], 3 / r * 5);
    EXPECT_DOUBLE_EQ(m[2], 9);

    // A flat segment zeroes both of its tangents.
    std::vector<PlotPoint> plateau{{0, 0}, {1, 5}, {2, 5}, {3, 9}};
    // The secants are 5, 0 and 4. Any slope at either end of the level piece would make the curve
    // bulge above or below it.
    m = monotone_tangents(plateau);
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[2], 0);

    // Two points at one x: the secant counts as 0.
    std::vector<PlotPoint> vertical{{5, 0}, {5, 10}};
    // The x distance is 0 here, so dividing by it would give an infinite slope.
    m = monotone_tangents(vertical);
    EXPECT_EQ(m, (std::vector<double>{0, 0}));
    EXPECT_TRUE(monotone_tangents({}).empty());
}

// Evaluates one coordinate of a cubic Bezier curve: t = 0 gives p0 and t = 1 gives p1. Tests use
// it to recompute points independently of the code that produced the control points.
double bezier(double p0, double c1, double c2, double p1, double t) {
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p1;
}

TEST(ChartSeries, MonotoneCurveNeverLeavesTheRangeOfEachSegment) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(0.0, 40.0);
    std::uniform_real_distribution<double> gap(1.0, 30.0);
    for (int round = 0; round < 200; ++round) {
        std::vector<PlotPoint> points{{0, 0}};
        for (int i = 0; i < 8; ++i) {
            // Mixes rises, falls and level pieces, so that the extremes and plateaus where a plain
            // cubic would overshoot come up often. The gap of at least 1 keeps x strictly
            // increasing.
            double dy = step(random) * (random() % 3 == 0 ? -1 : 1) * (random() % 4 == 0 ? 0 : 1);
            points.push_back({points.back().x + gap(random), points.back().y + dy});
        }
        auto segments = monotone_cubic(points);
        ASSERT_EQ(segments.size(), points.size() - 1);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& s = segments[i];
            // The small allowance covers rounding only; a real overshoot is far larger.
            double low = std::min(points[i].y, points[i + 1].y) - 1e-7;
            double high = std::max(points[i].y, points[i + 1].y) + 1e-7;
            for (double t = 0; t <= 1; t += 0.05) {
                double y = bezier(points[i].y, s.control1.y, s.control2.y, s.end.y, t);
                ASSERT_GE(y, low) << "round " << round << " segment " << i;
                ASSERT_LE(y, high) << "round " << round << " segment " << i;
            }
            // Control points a third of the way along make x linear in t. The vertex test further
            // down depends on this to recover t from x.
            EXPECT_NEAR(s.control1.x - points[i].x, (points[i + 1].x - points[i].x) / 3, 1e-9);
        }
    }
}

// The vertical extent a polyline covers in each pixel column, for pieces inside one column or
// upright; a piece that crosses columns marks each column at its end points.
std::map<int, std::pair<double, double>> column_extents(const std::vector<PlotPoint>& line) {
    std::map<int, std::pair<double, double>> extents;
    auto mark = [&](double x, double y) {
        // Rounds down rather than toward zero, so a column is one pixel wide on both sides of 0.
        int column = static_cast<int>(std::floor(x));
        // When the column exists already, try_emplace leaves its extent alone and reports added as
        // false; the extent is then stretched to include y.
        auto [it, added] = extents.try_emplace(column, y, y);
        if (!added) it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    };
    for (const auto& p : line) mark(p.x, p.y);
    return extents;
}

TEST(ChartSeries, SparseStepLinesKeepEveryCornerAndSmoothCurvesFollowTheCubic) {
    std::vector<PlotPoint> points{{0, 100}, {50, 0}, {100, 50}};
    // Each value is held until the next point's x and then jumps there, so three points give 2 * 3
    // - 1 = 5 corners.
    auto step = line_vertices(points, false);
    std::vector<std::pair<double, double>> corners;
    for (const auto& v : step) corners.emplace_back(v.x, v.y);
    EXPECT_EQ(corners, (std::vector<std::pair<double, double>>{{0, 100}, {50, 100}, {50, 0}, {100, 0}, {100, 50}}));

    auto two = line_vertices(std::vector<PlotPoint>{{0, 10}, {80, 30}}, true);
    ASSERT_EQ(two.size(), 3u) << "smooth with two points stays a step";
    EXPECT_EQ(two[1].x, 80);
    EXPECT_EQ(two[1].y, 10);

    auto curve = line_vertices(points, true);
    ASSERT_GT(curve.size(), 10u);
    EXPECT_EQ(curve.front().x, 0);
    EXPECT_EQ(curve.back().y, 50);
    auto segments = monotone_cubic(points);
    for (const auto& v : curve) {
        // Every vertex lies on the cubic of its segment.
        std::size_t i = v.x < 50 ? 0 : 1;
        // The shared vertex at x = 50 counts as the start of the second segment, where t is 0.
        // Both segments meet there, so either would give the same y.
        const PlotPoint& from = points[i];
        const auto& s = segments[i];
        double t = (v.x - from.x) / (s.end.x - from.x);  // x runs evenly along t: controls at thirds
        EXPECT_NEAR(v.y, bezier(from.y, s.control1.y, s.control2.y, s.end.y, t), 1e-9) << v.x;
    }
    // At x = 45, t is 0.9 and the cubic gives about 1.9, whereas a straight line from (0, 100) to
    // (50, 0) would still be at 10.
    EXPECT_TRUE(std::any_of(curve.begin(), curve.end(), [](const PlotPoint& v) {
        return v.x > 40 && v.x < 50 && v.y < 3;
    })) << "the top is flat";
}

TEST(ChartSeries, DensePointsBecomeAFewVerticesPerColumnCoveringTheSameExtent) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-20, 20);
    std::vector<PlotPoint> points;
    double y = 300;
    // Steps of 0.1 px put about ten points in each column, and the walk moves at most 2 px per
    // point.
    for (int i = 0; i < 10000; ++i) points.push_back({70 + i * 0.1, y += noise(random) * 0.1});

    // Step mode: the full step line, corner by corner, covers the same extent in every column.
    std::vector<PlotPoint> exact{points[0]};
    for (std::size_t i = 1; i < points.size(); ++i) {
        // The corner comes first, at the new x with the old y, followed by the point itself.
        exact.push_back({points[i].x, points[i - 1].y});
        exact.push_back(points[i]);
    }
    auto step = line_vertices(points, false);
    EXPECT_LT(step.size(), 1000u * 6) << "10,000 points over 1000 columns";
    auto full = column_extents(exact);
    auto drawn = column_extents(step);
    // Equal sizes matter before the loop: looking up a missing column with [] would insert a zero
    // extent instead of failing.
    ASSERT_EQ(drawn.size(), full.size());
    for (const auto& [column, extent] : full) {
        EXPECT_DOUBLE_EQ(drawn[column].first, extent.first) << column;
        EXPECT_DOUBLE_EQ(drawn[column].second, extent.second) << column;
    }

    // Smooth mode: each column covers its points' extent and, the curve being monotone between
    // points, never passes the points of it and its neighbours.
    auto smooth = line_vertices(points, true);
    EXPECT_LT(smooth.size(), 1000u * 8);
    auto own = column_extents(points);
    drawn = column_extents(smooth);
    for (const auto& [column, extent] : own) {
        EXPECT_LE(drawn[column].first, extent.first) << column;
        EXPECT_GE(drawn[column].second, extent.second) << column;
        // The curve crosses column edges between points, so a column may show values that belong
        // partly to its neighbours. The count check keeps the lookup from inserting zero extents
        // into the map being walked.
        double low = extent.first, high = extent.second;
        for (int beside : {column - 1, column + 1})
            if (own.count(beside)) low = std::min(low, own[beside].first), high = std::max(high, own[beside].second);
        EXPECT_GE(drawn[column].first, low - 1e-9) << column;
        EXPECT_LE(drawn[column].second, high + 1e-9) << column;
    }
}

TEST(ChartSeries, UprightChainsBecomeOneStroke) {
    // At x = 5 the line goes 10, 2, 30, 20, which collapses into one stroke from 2 to 30. The next
    // piece still starts at 20, where the chain ended, not at an end of the stroke.
    std::vector<PlotPoint> vertices{{0, 10}, {5, 10}, {5, 2}, {5, 30}, {5, 20}, {9, 20}, {9, 25}, {12, 0}};
    auto pieces = stroke_pieces(vertices);
    std::vector<std::array<double, 4>> got;
    for (const auto& [a, b] : pieces) got.push_back({a.x, a.y, b.x, b.y});
    EXPECT_EQ(got, (std::vector<std::array<double, 4>>{
                       {0, 10, 5, 10}, {5, 2, 5, 30}, {5, 20, 9, 20}, {9, 20, 9, 25}, {9, 25, 12, 0}}));
    EXPECT_TRUE(stroke_pieces(std::vector<PlotPoint>{{1, 1}}).empty());
}

TEST(ChartSeries, DashesAlternateInPenWidthsAcrossTheVertices) {
    // A 40 px corner: [6, 3] at 2 px is 12 px dashes and 6 px gaps, running on round the corner.
    std::vector<PlotPoint> line{{0, 0}, {20, 0}, {20, 20}};
    std::vector<int> pattern{6, 3};
    // Measured along the line: dash 0 to 12, gap to 18, dash to 30, gap to 36, dash to 40. The
    // second dash passes the corner at 20 and becomes two pieces, which makes four in total.
    auto pieces = dash_pieces(line, pattern, 2);
    double drawn = 0;
    for (const auto& [a, b] : pieces) drawn += std::hypot(b.x - a.x, b.y - a.y);
    EXPECT_NEAR(drawn, 12 + (2 + 10) + 4, 1e-9) << "dash, gap, a dash split by the corner, gap, dash";
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].first.x, 0);
    EXPECT_EQ(pieces[0].second.x, 12);
    EXPECT_EQ(pieces[1].first.x, 18);
    EXPECT_EQ(pieces[1].second.x, 20);
    EXPECT_EQ(pieces[2].first.y, 0);
    EXPECT_EQ(pieces[2].second.y, 10);
    EXPECT_EQ(pieces[3].first.y, 16);
    EXPECT_EQ(pieces[3].second.y, 20);
    // A pattern without any length can't advance along the line and must end with no pieces.
    EXPECT_TRUE(dash_pieces(line, std::vector<int>{0, 0}, 2).empty());
}

TEST(ChartSeries, LegendWrapsAnEntryThatWouldPassTheWidth) {
    const struct {
        std::vector<double> widths;
        double available;
        int rows;
    } cases[] = {
        {{}, 300, 0},
        {{500}, 300, 0},  // a single entry needs no legend
        {{100, 100}, 300, 1},
        {{100, 100, 100}, 300, 1},  // exactly fits
        {{100, 100, 101}, 300, 2},
        {{400, 50}, 300, 2},  // the first of a row stays even when too wide
        {{100, 100}, 0, 1},   // no width at all still keeps one row
        {{100, 100}, -20, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(legend_rows(c.widths, c.available), c.rows) << c.available;
    // 100 + 150 leaves 50 of 300, too little for 60, so the third entry starts row 1 at x = 0. The
    // fourth follows at 60 and ends at 260.
    std::vector<double> widths{100, 150, 60, 200};
    auto placed = legend_slots(widths, 300);
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[1].row, 0);
    EXPECT_EQ(placed[1].x, 100);
    EXPECT_EQ(placed[2].row, 1);
    EXPECT_EQ(placed[2].x, 0);
    EXPECT_EQ(placed[3].row, 1);
    EXPECT_EQ(placed[3].x, 60);
}

TEST(ChartSeries, ValueTextsFollowTheMagnitudeBeforeRounding) {
    // The number of decimals is chosen from the unrounded magnitude: 999.996 is below 1000, so it
    // gets two decimals and no thousands separator even though it rounds to 1000.00. In the same
    // way 0.99999 keeps four. The sign plays no part in the choice.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12345.67, "12,345.7"}, {3.14159, "3.14"},          {0.5, "0.5000"},     {999.996, "1000.00"},
        {1000, "1,000.0"},      {-1500.25, "-1,500.2"},     {-0.25, "-0.2500"},  {0, "0.0000"},
        {0.99999, "1.0000"},    {1234567.0, "1,234,567.0"}, {-3.14159, "-3.14"},
    };
    for (const auto& c : cases) EXPECT_EQ(chart_value_text(c.value), c.text) << c.value;
}

TEST(ChartSeries, TimeTextsFollowTheSpan) {
    constexpr std::int64_t MAR_05_2026_1430 = 1772721000;
    constexpr std::int64_t LAST_SECOND_OF_1999 = 946684799;
    // The hover header changes form once, at 172800 seconds (2 * 86400). The axis text changes
    // there and again at 7776000 (90 * 86400). Each limit is tested at its exact value and one
    // second below, which shows that the limit itself belongs to the longer form.
    const struct {
        std::int64_t time;
        double span;
        const char* axis;
        const char* header;
    } cases[] = {
        {MAR_05_2026_1430, 3600, "14:30", "Mar 05 14:30"},         // an hour
        {MAR_05_2026_1430 + 59, 172799, "14:30", "Mar 05 14:30"},  // seconds are cut, not rounded
        {MAR_05_2026_1430, 172800, "Mar 05", "Mar 05, 2026"},      // exactly two days: day labels
        {MAR_05_2026_1430, 7 * 86400, "Mar 05", "Mar 05, 2026"},   // a week
        {MAR_05_2026_1430, 7775999, "Mar 05", "Mar 05, 2026"},
        {MAR_05_2026_1430, 7776000, "Mar '26", "Mar 05, 2026"},          // ninety days
        {MAR_05_2026_1430, 2 * 365 * 86400, "Mar '26", "Mar 05, 2026"},  // two years
        {LAST_SECOND_OF_1999, 2 * 365 * 86400, "Dec '99", "Dec 31, 1999"},
        {LAST_SECOND_OF_1999, 60, "23:59", "Dec 31 23:59"},
        {0, 60, "00:00", "Jan 01 00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_axis_text(c.time, c.span), c.axis) << c.time << " over " << c.span;
        EXPECT_EQ(hover_time_text(c.time, c.span), c.header) << c.time << " over " << c.span;
    }
}

TEST(ChartSeries, TimeLabelCountIsOnePerSixtyPixelsHeldBetweenTwoAndSeven) {
    // 179 / 60 is cut to 2 and 419 / 60 to 6, so a label is added only when its full 60 pixels are
    // there. Negative and zero widths still give 2.
    const struct {
        double width;
        int count;
    } cases[] = {{-50, 2}, {0, 2}, {179, 2}, {180, 3}, {419, 6}, {420, 7}, {2000, 7}};
    for (const auto& c : cases) EXPECT_EQ(time_label_count(c.width), c.count) << c.width;
}

}  // namespace
}  // namespace quillane
