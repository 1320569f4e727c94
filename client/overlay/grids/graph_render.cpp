/*
 * Paints a list of values as a line, bar, returns or pie chart, or a message in its place.
 * paint_graph is the way in: it saves the painter, fills the background, picks one chart painter
 * by chart_type and restores the painter, so the chart painters may change pen, brush and font
 * freely. It calls them only with at least one value, which the bar and returns painters rely on
 * when they dereference min_element and max_element. graph_style prepares the style record from
 * the settings beforehand.
 */
#include "overlay/grids/graph_render.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/json_field.h"
#include "core/text_format.h"

namespace quillane {
namespace {

// The plot box of every chart but the pie: 6 px inside the area.
struct GraphBox {
    // Left, top, width and height. Painter y grows downward, so the charts measure values up from
    // y0 + h.
    int x0, y0, w, h;
};

// An area of 112 by 62 leaves a box of 100 by 50.
GraphBox graph_box(const QRect& area) { return {area.x() + 6, area.y() + 6, area.width() - 12, area.height() - 12}; }

// Pixel coordinates are cut toward zero where they reach a drawing call.
int px(double v) { return static_cast<int>(v); }

// Leaves its own pen on the painter, so anything drawn afterwards has to set a pen again, as the
// labels of paint_line do.
void graph_axis(QPainter& p, int x1, int y1, int x2, int y2) {
    p.setPen(QPen(GRAPH_AXIS, 1));
    p.drawLine(x1, y1, x2, y2);
}

// Stretches the values so that the least lies on the box's bottom edge and the greatest on its
// top. In a box at 6,6 of 100 by 50, the values 10, 20, 15 land at (6,56), (56,6) and (106,31).
void paint_line(QPainter& p, const GraphBox& b, const std::vector<double>& v, const GraphStyle& s) {
    const std::size_t n = v.size();
    // One value makes no line, and n - 1 below would divide by zero.
    if (n < 2) return;
    const auto [mn_it, mx_it] = std::minmax_element(v.begin(), v.end());
    const double mn = *mn_it, mx = *mx_it;
    // A flat series has no span; 1 avoids the division by zero and puts the line on the bottom
    // edge.
    const double span = mx - mn != 0.0 ? mx - mn : 1.0;
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(n) + 2);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = b.x0 + static_cast<double>(i) / static_cast<double>(n - 1) * b.w;
        const double y = b.y0 + b.h - (v[i] - mn) / span * b.h;
        points.append(QPointF(px(x), px(y)));
    }
    if (s.fill_alpha > 0) {
        QPolygonF area = points;
        // The two bottom corners, right then left, close the line into an area that reaches down
        // to the box's edge, not to the value 0.
        area.append(QPointF(b.x0 + b.w, b.y0 + b.h));
        area.append(QPointF(b.x0, b.y0 + b.h));
        QColor colour = s.line_color;
        // graph_style passes the setting on unchecked, so the upper limit is applied here.
        colour.setAlpha(std::clamp(s.fill_alpha, 0, 255));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(area, Qt::WindingFill);
    }
    // Each piece as a line of its own: the raster engine strokes separate lines on its fast path,
    // while a path of hundreds of pieces goes through its general stroker, several frames' worth.
    QList<QLineF> lines;
    lines.reserve(static_cast<qsizetype>(n) - 1);
    for (qsizetype i = 1; i < points.size(); ++i) lines.append(QLineF(points[i - 1], points[i]));
    p.setPen(QPen(s.line_color, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLines(lines);
    graph_axis(p, b.x0, b.y0 + b.h, b.x0 + b.w, b.y0 + b.h);
    QFont font = p.font();
    // A tenth of the box height, held between 6 and 8 points: a height of 70 gives 7.
    font.setPointSize(std::max(6, std::min(8, b.h / 10)));
    p.setFont(font);
    p.setPen(GRAPH_LABEL);
    // Drawn after the line so that the greatest and least values stay readable on top of it.
    p.drawText(b.x0 + 2, b.y0 + 10, QString::fromStdString(format_fixed(mx, 2)));
    p.drawText(b.x0 + 2, b.y0 + b.h - 2, QString::fromStdString(format_fixed(mn, 2)));
}

// Widens the range to include 0 so that the zero line lies inside the box. For 3 and -1 in a
// height of 80 the span is 4, the zero line sits 20 px above the bottom, and the bars are 60 px up
// and 20 px down.
void paint_bars_vertical(QPainter& p, const GraphBox& b, const std::vector<double>& v, const GraphStyle& s) {
    const double mn = std::min(0.0, *std::min_element(v.begin(), v.end()));
    const double mx = std::max(0.0, *std::max_element(v.begin(), v.end()));
    const double span = mx - mn != 0.0 ? mx - mn : 1.0;
    const double zero_y = b.y0 + b.h - (-mn) / span * b.h;
    const double bw = std::max(1.0, static_cast<double>(b.w) / static_cast<double>(v.size()));
    // A slot of 10 px gets a bar of 8, started 1 px in, which leaves a gap between neighbours.
    const int bar_w = std::max(1, px(bw - 2));
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const int x = px(b.x0 + static_cast<double>(i) * bw + 1);
        // At least 1 px, so a value of 0 still shows.
        const int height = std::max(1, px(std::abs(v[i]) / span * b.h));
        if (v[i] >= 0) p.fillRect(x, px(zero_y) - height, bar_w, height, s.line_color);
        else p.fillRect(x, px(zero_y), bar_w, height, s.negative_color);
    }
    graph_axis(p, b.x0, px(zero_y), b.x0 + b.w, px(zero_y));
}

// Lengths are relative to the largest magnitude; positive bars grow from the left edge and
// negative ones from the right. With a width of 100, the values 4 and -2 give 100 px from the left
// and 50 px from the right.
void paint_bars_horizontal(QPainter& p, const GraphBox& b, const std::vector<double>& v, const GraphStyle& s) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    // With only zeros the divisor becomes 1 and each bar is 1 px long.
    if (m == 0.0) m = 1.0;
    const double bh = std::max(1.0, static_cast<double>(b.h) / static_cast<double>(v.size()));
    const int bar_h = std::max(1, px(bh - 2));
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const int y = px(b.y0 + static_cast<double>(i) * bh + 1);
        const int length = std::max(1, px(std::abs(v[i]) / m * b.w));
        if (v[i] >= 0) p.fillRect(b.x0, y, length, bar_h, s.line_color);
        else p.fillRect(b.x0 + b.w - length, y, length, bar_h, s.negative_color);
    }
    graph_axis(p, b.x0, b.y0, b.x0, b.y0 + b.h);
}

void paint_returns(QPainter& p, const GraphBox& b, const std::vector<double>& v, const GraphStyle& s) {
    const std::size_t n = v.size();
    const double base = s.baseline;
    // The range takes in a tenth of the baseline on either side, so small moves are not blown up
    // to full height: a baseline of 100 with values from 98 to 103 is drawn from 90 to 110.
    const double mn = std::min(*std::min_element(v.begin(), v.end()), 0.9 * base);
    const double mx = std::max(*std::max_element(v.begin(), v.end()), 1.1 * base);
    // The span is 0 when, for instance, the baseline and the values are all 0.
    const double span = mx - mn != 0.0 ? mx - mn : 1.0;
    auto y_of = [&](double value) { return b.y0 + b.h - (value - mn) / span * b.h; };
    auto x_of = [&](std::size_t i) {
        return b.x0 + static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(n - 1, 1)) * b.w;
    };
    const int base_y = px(y_of(base));
    p.setPen(QPen(GRAPH_BASELINE, 1, Qt::DashLine));
    p.drawLine(b.x0, base_y, b.x0 + b.w, base_y);
    if (s.candle_mode) {
        const double width = std::max(2.0, static_cast<double>(b.w) / static_cast<double>(n));
        const int bar_w = std::max(1, px(width - 2));
        p.setPen(Qt::NoPen);
        for (std::size_t i = 0; i < n; ++i) {
            const int x = px(b.x0 + static_cast<double>(i) * width + 1);
            const int y = px(y_of(v[i]));
            // fillRect needs a top and a positive height, so the candle runs between the value and
            // the baseline whichever is higher; a value on the baseline gives 1 px.
            const int top = std::min(y, base_y);
            const int height = std::max(1, std::abs(y - base_y));
            p.fillRect(x, top, bar_w, height, v[i] >= base ? s.positive_color : s.negative_color);
        }
    } else {
        // With a single value only the dashed baseline is drawn.
        if (n < 2) return;
        for (std::size_t i = 1; i < n; ++i) {
            // A segment takes one colour, from its midpoint, and is not split where it crosses:
            // from 98 to 103 around 100 the mean is 100.5, so it counts as up.
            const bool up = (v[i - 1] + v[i]) / 2.0 >= base;
            p.setPen(QPen(up ? s.positive_color : s.negative_color, 1.5));
            p.drawLine(QPointF(px(x_of(i - 1)), px(y_of(v[i - 1]))), QPointF(px(x_of(i)), px(y_of(v[i]))));
        }
    }
    graph_axis(p, b.x0, b.y0 + b.h, b.x0 + b.w, b.y0 + b.h);
}

// One slice as drawPie draws it (angles in sixteenths of a degree, counter-clockwise from three
// o'clock), its arc cut into steps of at most 3 degrees: a polygon fills far faster than the
// curves of a pie path, which counts with a full buffer of thin slices.
QPolygonF graph_pie_slice(const QRect& circle, int from16, int span16) {
    const QPointF centre = QRectF(circle).center();
    const double rx = circle.width() / 2.0;
    const double ry = circle.height() / 2.0;
    // A quarter circle has a span16 of 1440 and gets 1440 / 48 = 30 steps; the minimum of 1 keeps
    // thin slices from dividing by zero below.
    const int steps = std::max(1, span16 / (3 * 16));
    QPolygonF slice;
    slice.reserve(steps + 2);
    slice << centre;
    for (int k = 0; k <= steps; ++k) {
        const double degrees = (from16 + static_cast<double>(span16) * k / steps) / 16.0;
        const double r = degrees * std::numbers::pi / 180.0;
        // The sine is negated because y grows downward; 90 degrees thus lands at the top.
        slice << centre + QPointF(rx * std::cos(r), -ry * std::sin(r));
    }
    return slice;
}

void paint_pie(QPainter& p, const QRect& area, const std::vector<double>& v) {
    double sum = 0.0;
    // Negative values take no share, just as the loop below skips them.
    for (double x : v) sum += std::max(0.0, x);
    if (sum <= 0.0) return;
    // Leaves 10 px on each side of the shorter dimension: 200 by 120 gives a radius of 50.
    const int radius = (std::min(area.width(), area.height()) - 20) / 2;
    if (radius <= 0) return;
    const int cx = area.x() + area.width() / 2;
    const int cy = area.y() + area.height() / 2;
    const QRect circle(cx - radius, cy - radius, 2 * radius, 2 * radius);
    const std::vector<QColor>& colours = graph_pie_colours();
    // Slices are filled first and their 1 px borders drawn after them in one pass (the radii at
    // every slice's start and the circle): the same picture as outlining each slice, at a fraction
    // of the cost for a full buffer.
    std::vector<double> starts;
    double start = 0.0;
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] <= 0.0) continue;
        const double span = 360.0 * v[i] / sum;
        // start adds up unrounded degrees, so cutting to sixteenths does not build up from slice
        // to slice. The values 1, 1, 2 start at 0, 1440 and 2880.
        const int from16 = static_cast<int>(start * 16);
        const int span16 = static_cast<int>(span * 16);
        // Indexed by the position in the buffer, so a skipped value still uses up its colour.
        p.setBrush(colours[i % colours.size()]);
        p.drawPolygon(graph_pie_slice(circle, from16, span16));
        // Keeps the cut angle, not start, so that the border falls on the filled edge.
        starts.push_back(from16 / 16.0);
        start += span;
    }
    p.setPen(QPen(GRAPH_PIE_BORDER, 1));
    // Without this the closing ellipse would be filled over the slices.
    p.setBrush(Qt::NoBrush);
    const QPointF centre = QRectF(circle).center();
    for (double degrees : starts) {
        const double r = degrees * std::numbers::pi / 180.0;
        p.drawLine(centre, centre + QPointF(radius * std::cos(r), -radius * std::sin(r)));
    }
    p.drawEllipse(circle);
}

}  // namespace

GraphStyle graph_style(const Json& settings) {
    GraphStyle s;
    auto colour = [&](const char* key, const char* fallback) {
        return QColor(QString::fromStdString(json_field<std::string>(settings, key).value_or(fallback)));
    };
    s.chart_type = QString::fromStdString(json_field<std::string>(settings, "chart_type").value_or("line"));
    s.line_color = colour("line_color", "#00ff88");
    s.fill_alpha = json_field<int>(settings, "fill_alpha", Fraction::Truncate).value_or(40);
    s.positive_color = colour("positive_color", "#00cc44");
    s.negative_color = colour("negative_color", "#cc2244");
    s.candle_mode = json_field<bool>(settings, "candle_mode").value_or(false);
    const double baseline = json_field<double>(settings, "baseline").value_or(100.0);
    // A baseline that is not finite would spoil the range and every coordinate derived from it.
    s.baseline = std::isfinite(baseline) ? baseline : 100.0;
    return s;
}

const std::vector<QColor>& graph_pie_colours() {
    // Built on the first call and kept, so the returned reference stays valid; paint_pie takes a
    // modulo by its size, so it must not be empty.
    static const std::vector<QColor> colours = {{0, 180, 120},  {80, 140, 200}, {200, 120, 60}, {180, 60, 120},
                                                {120, 180, 60}, {60, 120, 180}, {180, 180, 60}, {60, 180, 180}};
    return colours;
}

void paint_graph(QPainter& painter, const QRect& area, const std::vector<double>& values, const GraphStyle& style,
                 const QString& message) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(area, GRAPH_BACKGROUND);
    // A message wins over values; with neither, only the background is painted.
    if (!message.isEmpty()) {
        painter.setPen(GRAPH_LABEL);
        QFont font = painter.font();
        font.setPointSize(8);
        painter.setFont(font);
        painter.drawText(area.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, message);
    } else if (!values.empty()) {
        // The pie gets the full area instead of the box because it sets its own margin.
        const GraphBox box = graph_box(area);
        if (style.chart_type == "bar_v") paint_bars_vertical(painter, box, values, style);
        else if (style.chart_type == "bar_h") paint_bars_horizontal(painter, box, values, style);
        else if (style.chart_type == "returns") paint_returns(painter, box, values, style);
        else if (style.chart_type == "pie") paint_pie(painter, area, values);
        else paint_line(painter, box, values, style);
    }
    painter.restore();
}

}  // namespace quillane
