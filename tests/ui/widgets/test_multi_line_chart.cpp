// The chart painted offscreen into an image whose pixels are sampled: step and smooth lines, the
// fill, the two axes, the hover read-out and the legend, driven by mouse events as a user makes them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "gui_base/theme.h"
#include "ui/widgets/multi_line_chart.h"

namespace quillane {
namespace {

// The expected pixel positions all follow from this size, so changing it means working through the
// literal coordinates in the tests again.
constexpr int W = 400;
constexpr int H = 300;
// On black, a translucent colour comes out as the colour times its alpha, which makes the fill
// easy to compute.
const QColor BACKGROUND(0, 0, 0);
const char* RED = "#e06060";
const char* BLUE = "#38a8d8";

// With one axis and no legend: the plot runs from x 70 to 384 and from y 20 to 266.
constexpr double LEFT = 70;
constexpr double RIGHT = W - 16;
constexpr double TOP = 20;
constexpr double BOTTOM = H - 34;

// Compares channel by channel. The tolerance of 40 admits pixels softened by antialiasing but not
// the fill: red 224 at alpha 30 is 26 on black, 198 away from the line's colour.
bool close_to(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The chart is never shown. Tests set data, paint into an image, sample pixels, send mouse events
// to the chart and paint again to see the effect.
class ChartTest : public ::testing::Test {
protected:
    ChartTest() { chart.resize(W, H); }

    QImage paint() {
        // The format has no alpha channel, so sampled pixels are opaque and can be compared with
        // the background for equality.
        QImage image(W, H, QImage::Format_RGB32);
        image.fill(BACKGROUND);
        // Only what the chart paints itself, over a known background.
        chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Whether a pixel within two pixels of (x, y) is drawn in the colour itself (not a fill).
    static bool line_near(const QImage& image, double x, double y, const char* colour, int reach = 2) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
                // Pixels outside the image are skipped, so points on its edge can be asked for as
                // well.
                if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
                if (close_to(image.pixelColor(px, py), QColor(colour))) return true;
            }
        return false;
    }

    // No button is held, and Qt drops such moves for a widget without mouse tracking. Every hover
    // test therefore relies on the tracking that the first test checks.
    void move_to(double x, double y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), chart.mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
    }
    // Sends a press and no release, so the legend has to react to the press itself.
    void click(double x, double y) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), chart.mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&chart, &press);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&chart, &event);
    }

    // Fills in the name, colour and points only. Visibility, axis and dash pattern keep the
    // defaults of the struct, and tests that need others set them afterwards.
    static ChartSeries series(const std::string& name, const char* colour,
                              std::vector<std::pair<std::int64_t, double>> data) {
        ChartSeries s;
        s.name = name;
        s.color = colour;
        s.data = std::move(data);
        return s;
    }

    // Measures in the legend's 10 pixel size whatever the chart's own font is, so the positions
    // computed here agree with the drawn ones.
    double label_width(const std::string& text) const {
        QFont font = chart.font();
        font.setPixelSize(10);
        return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
    }
    // The centre of legend entry k, for entries on one row.
    QPointF legend_entry(const std::vector<std::string>& names, std::size_t k, double rows = 1) const {
        double x = MultiLineChart::PADDING_LEFT;
        // An entry takes 18 pixels before its name, the name itself and 16 after it.
        for (std::size_t i = 0; i < k; ++i) x += 18 + label_width(names[i]) + 16;
        // The legend's rows are counted up from the bottom edge of the chart, and the point lies
        // 11 pixels below the top of the first one. Being 6 pixels in, it falls before the name.
        return {x + 6, H - rows * MultiLineChart::LEGEND_ROW_HEIGHT + 11};
    }

    MultiLineChart chart;
};

TEST_F(ChartTest, WithoutShownSeriesOnlyNoDataIsDrawn) {
    EXPECT_EQ(chart.minimumHeight(), 200);
    EXPECT_TRUE(chart.hasMouseTracking());
    // Sorts each pixel that differs from the background into one of two flags: grey within 40
    // pixels across and 12 down of the centre counts as the text, the rest as something else.
    // Axes, grid or a legend would set the second flag.
    auto only_no_data = [&](const char* state) {
        QImage image = paint();
        bool text = false, other = false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                QColor c = image.pixelColor(x, y);
                if (c == BACKGROUND) continue;
                bool central = std::abs(x - W / 2) < 40 && std::abs(y - H / 2) < 12;
                (central && c.red() == c.green() && c.green() == c.blue() && c.red() <= 0xaa ? text : other) = true;
            }
        EXPECT_TRUE(text) << state << ": \"No data\" in the muted grey, centred";
        EXPECT_FALSE(other) << state << ": nothing else";
    };
    only_no_data("new");
    chart.set_data({series("empty", RED, {})});
    only_no_data("a series without points");
    chart.set_data({series("a", RED, {{0, 1}, {10, 2}})});
    chart.clear();
    only_no_data("cleared");
}

// With values 0 to 10 over times 0 to 200, t=100 lies at x 227, and the values 0, 5 and 10 lie at
// y 266, 143 and 20.
TEST_F(ChartTest, StepLineHoldsEachValueUntilTheNextTimeAndFillsUnderASingleSeries) {
    chart.set_data({series("kills", RED, {{200, 5}, {0, 0}, {100, 10}})});  // any order
    QImage image = paint();
    double x100 = LEFT + (RIGHT - LEFT) / 2;
    EXPECT_TRUE(line_near(image, (LEFT + x100) / 2, BOTTOM, RED)) << "0 holds until t=100";
    EXPECT_TRUE(line_near(image, x100, 150, RED)) << "then a vertical step up";
    EXPECT_TRUE(line_near(image, (x100 + RIGHT) / 2, TOP, RED)) << "10 holds until t=200";
    // The last step runs down x 384 from y 20 to 143, so y 123 is on it.
    EXPECT_TRUE(line_near(image, RIGHT, (TOP + BOTTOM) / 2 - 20, RED)) << "down to 5 at the end";
    // A straight line from the first point to the second would pass through the middle of that
    // stretch, at about (148, 143).
    EXPECT_FALSE(line_near(image, (LEFT + x100) / 2, (TOP + BOTTOM) / 2, RED)) << "no diagonal";

    QColor red(RED);
    QColor fill = image.pixelColor(static_cast<int>((x100 + RIGHT) / 2), 100);
    // For this red the sum gives 26, 11 and 11.
    EXPECT_TRUE(close_to(fill, QColor(red.red() * 30 / 255, red.green() * 30 / 255, red.blue() * 30 / 255), 6))
        << "under the line: the series' colour at alpha 30";
    EXPECT_EQ(image.pixelColor(static_cast<int>((LEFT + x100) / 2), 100), BACKGROUND) << "above the line: nothing";
}

TEST_F(ChartTest, SmoothModeGivesAFlatTopWithoutOvershootAndTwoPointsStayAStep) {
    chart.set_data({series("skill", RED, {{0, 1}, {100, 3}, {200, 2}})});
    double x_peak = LEFT + (RIGHT - LEFT) / 2;
    QImage step = paint();
    // Looks at x 212 to 218 and y 20 to 26, where a step line still lies at the bottom because it
    // rises only at x 227. This shows that the next check can tell the modes apart.
    EXPECT_FALSE(line_near(step, x_peak - 12, TOP + 3, RED, 3)) << "a step line rises only at the point";

    chart.set_smooth(true);
    QImage smooth = paint();
    EXPECT_TRUE(line_near(smooth, x_peak - 12, TOP + 3, RED, 3)) << "the curve arrives flat at the maximum";
    EXPECT_TRUE(line_near(smooth, x_peak + 12, TOP + 3, RED, 3)) << "and leaves it flat";
    // Halfway along the first segment's Bezier (t = 0.5) from (70, 266) to the peak at (227, 20).
    EXPECT_TRUE(line_near(smooth, (LEFT + x_peak) / 2, 112, RED, 3)) << "a curve, not a step";
    // The height 112 is the middle of a Bezier that leaves along the straight line to the peak and
    // arrives level, with control points at y 184 and 20: (266 + 3*184 + 3*20 + 20) / 8 is about
    // 112. A straight line would be at 143.
    EXPECT_FALSE(line_near(step, (LEFT + x_peak) / 2, 112, RED, 3));
    // The maximum lies at y 20. The two rows just above it are left out because the line's own
    // thickness may reach into them.
    for (int y = 0; y < TOP - 2; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_FALSE(close_to(smooth.pixelColor(x, y), QColor(RED))) << "overshoot at " << x << "," << y;

    // Smooth mode is still on here. Two points give the curve no inner point to bend at, so the
    // step is drawn.
    chart.set_data({series("two", RED, {{0, 1}, {200, 3}})});
    QImage two = paint();
    EXPECT_TRUE(line_near(two, x_peak, BOTTOM, RED)) << "with two points the value holds as a step";
    EXPECT_FALSE(line_near(two, x_peak, (TOP + BOTTOM) / 2, RED)) << "no curve between two points";
}

TEST_F(ChartTest, CumulativeModeDrawsRunningSums) {
    chart.set_data({series("loot", RED, {{0, 1}, {100, 1}, {200, 1}})});
    chart.set_cumulative(true);
    std::vector<double> values;
    for (const auto& p : chart.prepared_points(0)) values.push_back(p.value);
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
    QImage image = paint();
    double x150 = LEFT + (RIGHT - LEFT) * 0.75;
    // The sum 2 holds from t=100 to t=200, and t=150 is the middle of that stretch.
    EXPECT_TRUE(line_near(image, x150, (TOP + BOTTOM) / 2, RED)) << "2 of 1..3 sits mid-height";
    chart.set_cumulative(false);
    // Switching back gives the original value, so the sums must not overwrite the data that was
    // set.
    EXPECT_EQ(chart.prepared_points(0)[2].value, 1);
}

TEST_F(ChartTest, OnePointAndEqualPointsShowTheirDotWithoutALineOrLegend) {
    // Both cases have a single time and a single value, so neither axis has any extent of its own.
    // The second also has two points on the same spot.
    for (const auto& data : {std::vector<std::pair<std::int64_t, double>>{{100, 5}},
                             std::vector<std::pair<std::int64_t, double>>{{100, 50}, {100, 50}}}) {
        chart.set_data({series("lonely", RED, data)});
        QImage still = paint();
        double x = (LEFT + RIGHT) / 2, y = (TOP + BOTTOM) / 2;  // the ranges widen around the point
        EXPECT_FALSE(line_near(still, x + 6, y, RED, 1)) << "no line through the point";
        // Only the x matters for finding the point: the mouse is at y 200 and the dot appears at y
        // 143.
        move_to(x, 200);
        QImage hover = paint();
        EXPECT_TRUE(close_to(hover.pixelColor(static_cast<int>(x), static_cast<int>(y)), QColor(RED)))
            << "the read-out's dot sits at the centre of both ranges";
        EXPECT_FALSE(close_to(hover.pixelColor(static_cast<int>(x), static_cast<int>(y) + 8), QColor(RED)));
        EXPECT_TRUE(close_to(hover.pixelColor(W / 2, H - 5), BACKGROUND, 0)) << "no legend below the labels";
        // Takes the read-out away, so the next case's still image is painted without the dot.
        leave();
    }
}

TEST_F(ChartTest, HoverMarksTheNearestPointsAndTheReadOutFlipsAtTheRightEdge) {
    chart.set_data({series("kills", RED, {{0, 0}, {100, 10}, {200, 5}})});
    double x100 = LEFT + (RIGHT - LEFT) / 2;
    // Two pixels right of and below the point at (227, 20): clear of the step up and of the level
    // line, but covered by the dot.
    QPoint dot_side(static_cast<int>(x100) + 2, static_cast<int>(TOP) + 2);  // in the dot of (100, 10), off the line
    QImage before = paint();
    EXPECT_FALSE(close_to(before.pixelColor(dot_side), QColor(RED)));

    move_to(x100 - 40, 150);  // nearer t=100 than t=0
    // One index for the one series. x 187 stands for about t=75, which is 25 from the second point
    // and 75 from the first.
    EXPECT_EQ(chart.hover_points(x100 - 40), (std::vector<std::size_t>{1}));
    QImage image = paint();
    EXPECT_TRUE(close_to(image.pixelColor(dot_side), QColor(RED)));
    QFont font = chart.font();
    font.setPixelSize(10);
    double h = QFontMetricsF(font).height() + 2;
    // The box's lower edge for one series: two text lines of height h, with gaps of 10, 4 and 8
    // pixels counted from the top of the plot.
    double box_bottom = TOP + 10 + h + 4 + h + 8;
    QColor primary(theme::PRIMARY);
    // Samples 4 pixels inside the box's lower left corner, where no text covers its colour. The
    // box starts 12 pixels from the hover line.
    EXPECT_EQ(image.pixelColor(static_cast<int>(x100 - 40 + 12 + 4), static_cast<int>(box_bottom - 4)), primary)
        << "the box opens to the right of the line";
    // A dotted line leaves some rows empty, and at a whole x it can touch the pixel columns on
    // both sides. So four rows and two columns are searched for any change against the image
    // without hover.
    bool hover_line = false;
    for (int y = 150; y < 154; ++y)
        for (int x = static_cast<int>(x100) - 41; x <= static_cast<int>(x100) - 40; ++x)
            hover_line = hover_line || image.pixelColor(x, y) != before.pixelColor(x, y);
    EXPECT_TRUE(hover_line) << "the dotted hover line";

    move_to(RIGHT - 10, 150);
    image = paint();
    // Opened to the right, the box would begin at x 386, beyond the plot's edge at 384. It is
    // mirrored, so its right edge is 12 pixels left of the line.
    EXPECT_EQ(image.pixelColor(static_cast<int>(RIGHT - 10 - 12 - 4), static_cast<int>(box_bottom - 4)), primary)
        << "near the right edge the box goes to the left of the line";

    leave();
    EXPECT_TRUE(paint() == before) << "leaving removes the read-out";
    move_to(LEFT - 20, 150);
    EXPECT_TRUE(paint() == before) << "outside the plot: no read-out";
}

TEST_F(ChartTest, TwoAxesLabelBothSidesAndHidingTheRightSeriesGivesBackTheMarginAndTheFill) {
    ChartSeries right = series("price", BLUE, {{0, 100}, {200, 300}});
    right.y_axis = "right";
    // Qt counts dashes in pen widths, so 6 and 3 give the 12 and 6 pixels measured below with a
    // pen 2 pixels wide.
    right.dash_pattern = {6, 3};
    std::vector<std::string> names{"kills", "price"};
    chart.set_data({series("kills", RED, {{0, 0}, {100, 10}, {200, 5}}), right});

    // Two axes and a legend row: the plot runs from 70 to 330 and from 20 to 244.
    double dual_right = W - 70, dual_bottom = H - 34 - 22;
    QImage image = paint();
    auto drawn_in = [&](const QImage& img, int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (img.pixelColor(x, y) != BACKGROUND) return true;
        return false;
    };
    EXPECT_TRUE(drawn_in(image, static_cast<int>(dual_right) + 6, W, 10, static_cast<int>(dual_bottom) + 8))
        << "the right axis has its labels";
    EXPECT_TRUE(drawn_in(image, 0, 64, 10, static_cast<int>(dual_bottom) + 8)) << "and so has the left";
    double x100 = LEFT + (dual_right - LEFT) / 2;
    // The sampled point is under the red line, where a single series would have its fill. With two
    // shown, neither gets one.
    EXPECT_EQ(image.pixelColor(static_cast<int>((x100 + dual_right) / 2), 100), BACKGROUND) << "nothing is filled";
    // The dashed right series rises along x = 330 from 244 to 20: 12 px dashes, 6 px gaps.
    int on = 0, off = 0;
    // Counts rows with and without blue. The red line's last drop runs down the same x, but red is
    // too far from blue to count, so it does not close the gaps.
    for (int y = static_cast<int>(TOP) + 4; y < dual_bottom - 4; ++y)
        (line_near(image, dual_right, y, BLUE, 0) || line_near(image, dual_right - 1, y, BLUE, 0) ? on : off)++;
    EXPECT_GT(on, 0);
    // The 216 rows hold 12 periods of 18 pixels, so about 72 rows are gap. The limit of 20 leaves
    // room for softened dash ends.
    EXPECT_GT(off, 20) << "the line has gaps";

    click(legend_entry(names, 1).x(), legend_entry(names, 1).y());
    ASSERT_FALSE(chart.series()[1].visible);
    image = paint();
    // The area starts at x 386, to the right of the widened plot, and stops above the time labels
    // and the legend row, which is still drawn.
    EXPECT_FALSE(drawn_in(image, static_cast<int>(RIGHT) + 2, W, 10, static_cast<int>(BOTTOM - 22) - 10))
        << "no right labels once the right series is hidden";
    x100 = LEFT + (RIGHT - LEFT) / 2;
    EXPECT_NE(image.pixelColor(static_cast<int>((x100 + RIGHT) / 2), 100), BACKGROUND) << "the one series is filled";
    // x 360 was in the right margin before, so red there shows that the plot grew.
    EXPECT_TRUE(line_near(image, 360, TOP, RED)) << "the plot widened to 384";

    // Hiding this one too would leave an empty chart and "No data", so the click has no effect.
    click(legend_entry(names, 0).x(), legend_entry(names, 0).y());
    EXPECT_TRUE(chart.series()[0].visible) << "the last shown series cannot be hidden";
    click(legend_entry(names, 1).x(), legend_entry(names, 1).y());
    EXPECT_TRUE(chart.series()[1].visible) << "a hidden series comes back";
    click(legend_entry(names, 0).x(), legend_entry(names, 0).y());
    EXPECT_FALSE(chart.series()[0].visible) << "with two shown, either may go";

    // The series passed in still has its visible flag off, so set_data has to switch it on and not
    // take it over.
    chart.set_data(chart.series());
    EXPECT_TRUE(chart.series()[0].visible && chart.series()[1].visible) << "new data shows every series";
}

TEST_F(ChartTest, LegendCursorAndClicksEndWithClear) {
    std::vector<std::string> names{"a", "b"};
    chart.set_data({series("a", RED, {{0, 1}, {10, 2}}), series("b", BLUE, {{0, 2}, {10, 1}})});
    // Paints first, so the legend has been laid out for these series before the mouse asks about
    // it.
    paint();
    QPointF entry = legend_entry(names, 0);
    move_to(entry.x(), entry.y());
    EXPECT_EQ(chart.cursor().shape(), Qt::PointingHandCursor);
    // The same x, but up in the plot, so the pointing hand must depend on the legend's row as
    // well.
    move_to(entry.x(), 50);
    EXPECT_EQ(chart.cursor().shape(), Qt::ArrowCursor);

    chart.clear();
    paint();
    move_to(entry.x(), entry.y());
    EXPECT_EQ(chart.cursor().shape(), Qt::ArrowCursor) << "no legend after clear";
    // The old entry's place must no longer lead to a series, as there is none left to toggle.
    click(entry.x(), entry.y());
    EXPECT_TRUE(chart.series().empty());
}

TEST_F(ChartTest, EveryLegendRowFitsInsideTheChartWhateverTheDefaultFont) {
    // A small default font would count fewer rows than the legend's own 10 px font needs.
    QFont small = chart.font();
    // At 4 pixels the names measure much narrower than at 10, so a row count taken in this font
    // would come out too low and push the last rows off the chart.
    small.setPixelSize(4);
    chart.setFont(small);
    std::vector<ChartSeries> many;
    for (int i = 0; i < 8; ++i)
        many.push_back(series("series number " + std::to_string(i), RED, {{0, double(i)}, {10, double(i + 1)}}));
    chart.set_data(many);
    paint();
    // Place the entries as the legend does, in its 10 px font.
    std::vector<double> widths;
    for (const auto& s : many) widths.push_back(18 + label_width(s.name) + 16);
    // Gives each entry its row and its x within the width left between the two paddings.
    auto placed = legend_slots(widths, W - MultiLineChart::PADDING_LEFT - MultiLineChart::PADDING_RIGHT);
    int rows = placed.back().row + 1;
    // With everything on one row, a wrong row count would go unnoticed and the click below would
    // prove nothing.
    ASSERT_GT(rows, 1);
    double top = H - rows * MultiLineChart::LEGEND_ROW_HEIGHT;
    const auto& last = placed.back();
    // Aims at the last entry of the last row, the first to be lost if the space kept for the
    // legend were too small.
    click(MultiLineChart::PADDING_LEFT + last.x + 6, top + last.row * MultiLineChart::LEGEND_ROW_HEIGHT + 11);
    EXPECT_FALSE(chart.series().back().visible) << "the last entry is on the chart and answers a click";
}

}  // namespace
}  // namespace quillane
