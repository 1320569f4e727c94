/*
 * Paints a set of time series and lets the mouse inspect and hide them. Data goes from series_
 * through prepare() into prepared_ and legend_widths_; the three vectors share one index, so a
 * change to the list must rebuild the other two before the next paint. A paint works out a fresh
 * Layout from the current size and visible flags, then hands it to the axes, lines, read-out and
 * legend. The legend pass fills legend_hits_, which the mouse handlers test, and those handlers
 * change hover_x_ or a visible flag and ask for a repaint.
 */
#include "ui/widgets/multi_line_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include "gui_base/theme.h"

namespace quillane {
namespace {

constexpr int LABEL_PIXEL_SIZE = 10;
constexpr double LINE_WIDTH = 2;
constexpr int FILL_ALPHA = 30;
// Marks a series without a hover point; no real index can reach this value.
constexpr std::size_t NO_POINT = std::numeric_limits<std::size_t>::max();

QColor colour(std::string_view text) { return QColor(QString::fromUtf8(text.data(), static_cast<int>(text.size()))); }

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Any text other than exactly "right" puts the series on the left axis.
bool on_right_axis(const ChartSeries& series) { return series.y_axis == "right"; }

}  // namespace

// Everything a paint needs, worked out from the current size and data.
struct MultiLineChart::Layout {
    QFont label_font;
    QRectF plot;
    bool dual = false;
    TimeRange time;
    ValueRange left;
    ValueRange right;
    std::vector<std::size_t> listed;  // series with at least one point, in list order
    // Runs parallel to listed, not to series_: entry k is the width for series listed[k].
    std::vector<double> legend_widths;
    double legend_available = 0;
    double legend_height = 0;

    // Needs a span other than zero. With the plot starting at 70 and 600 wide, and times from 1000
    // with a span of 200, t = 1050 lands at 70 + 0.25 * 600 = 220.
    double x_of(double t) const { return plot.left() + (t - static_cast<double>(time.min)) / time.span * plot.width(); }
    // Screen y grows downwards, so the value is subtracted from the bottom edge: range.min sits on
    // it and range.min + range.span on the top edge.
    double y_of(double v, const ValueRange& range) const {
        return plot.bottom() - (v - range.min) / range.span * plot.height();
    }
    const ValueRange& range_of(const ChartSeries& series) const { return dual && on_right_axis(series) ? right : left; }
};

MultiLineChart::MultiLineChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(MIN_HEIGHT);
    // Without tracking, Qt sends move events only while a button is held, and the hover line would
    // not follow a free mouse.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    measure_legend();
}

void MultiLineChart::set_data(std::vector<ChartSeries> series) {
    series_ = std::move(series);
    for (auto& s : series_) s.visible = true;
    prepare();
    hover_x_ = -1;
    // The old areas hold indexes into the previous list; a click arriving before the repaint would
    // apply them to the new one.
    legend_hits_.clear();
    update();
}

void MultiLineChart::set_cumulative(bool cumulative) {
    if (cumulative == cumulative_) return;
    cumulative_ = cumulative;
    // Summing changes the points themselves, so they are prepared again; the visible flags in
    // series_ are left as they were.
    prepare();
    update();
}

// Smoothing is applied to screen positions in paint_lines, so the prepared points stay valid and a
// repaint is enough.
void MultiLineChart::set_smooth(bool smooth) {
    if (smooth == smooth_) return;
    smooth_ = smooth;
    update();
}

void MultiLineChart::clear() {
    series_.clear();
    prepared_.clear();
    legend_widths_.clear();
    hover_x_ = -1;
    legend_hits_.clear();
    update();
}

void MultiLineChart::prepare() {
    prepared_.clear();
    prepared_.reserve(series_.size());
    // A series without points gets its entry too, which keeps the indexes of prepared_ and series_
    // in step.
    for (const auto& s : series_) prepared_.push_back(prepare_series(s.data, cumulative_));
    measure_legend();
}

void MultiLineChart::measure_legend() {
    label_font_ = font();
    label_font_.setPixelSize(LABEL_PIXEL_SIZE);
    // The rows are counted in the font the legend is drawn in, so the space kept for it always
    // holds every entry whatever the application's default font.
    QFontMetricsF metrics(label_font_);
    legend_widths_.clear();
    // Must stay in step with paint_legend, which starts the name 14 px into the entry. A name 50
    // px wide gives an entry of 84 px, of which 70 are left for the text.
    for (const auto& s : series_) legend_widths_.push_back(18 + metrics.horizontalAdvance(qtext(s.name)) + 16);
}

void MultiLineChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) measure_legend();
    QWidget::changeEvent(event);
}

// A series can be missing for two reasons, hidden by the legend or without points; painting,
// hovering and the last-series rule all rely on this one test.
bool MultiLineChart::is_shown(std::size_t i) const { return series_[i].visible && !prepared_[i].points.empty(); }

std::size_t MultiLineChart::shown_count() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < series_.size(); ++i) count += is_shown(i) ? 1 : 0;
    return count;
}

// The order of the steps matters: the shown series decide whether there is a second axis, that
// sets the right margin, the margin sets the legend's width, and the legend's rows set the height
// left for the plot.
MultiLineChart::Layout MultiLineChart::layout() const {
    Layout l;
    l.label_font = label_font_;

    std::vector<const PreparedSeries*> shown, left, right;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        if (!prepared_[i].points.empty()) {
            // Hidden series are listed as well, or there would be no legend entry to click to
            // bring them back.
            l.listed.push_back(i);
            l.legend_widths.push_back(legend_widths_[i]);
        }
        if (!is_shown(i)) continue;
        shown.push_back(&prepared_[i]);
        (on_right_axis(series_[i]) ? right : left).push_back(&prepared_[i]);
    }
    // Counts shown series only, so hiding the last right-axis series turns the chart back to one
    // axis.
    l.dual = !right.empty();
    l.time = time_range(shown);
    // When every shown series is on the right, the left list is empty, so value_range has to
    // accept an empty list.
    l.left = value_range(l.dual ? left : shown);
    l.right = l.dual ? value_range(right) : l.left;

    double right_margin = l.dual ? PADDING_RIGHT_DUAL : PADDING_RIGHT;
    l.legend_available = width() - PADDING_LEFT - right_margin;
    l.legend_height = legend_rows(l.legend_widths, l.legend_available) * LEGEND_ROW_HEIGHT;

    // At a height of 300 with two legend rows, the plot is 300 - 20 - 34 - 44 = 202 px high.
    l.plot = QRectF(PADDING_LEFT, PADDING_TOP, width() - PADDING_LEFT - right_margin,
                    height() - PADDING_TOP - PADDING_BOTTOM - l.legend_height);
    return l;
}

// Runs x_of backwards to get a time, then looks up each shown series. The layout is worked out
// anew, so no paint has to come first. x is not clamped: left of the plot it gives a time before
// the range.
std::vector<std::size_t> MultiLineChart::hover_points(double x) const {
    std::vector<std::size_t> out(series_.size(), NO_POINT);
    Layout l = layout();
    if (l.plot.width() <= 0) return out;
    double time = static_cast<double>(l.time.min) + (x - l.plot.left()) / l.plot.width() * l.time.span;
    for (std::size_t i = 0; i < series_.size(); ++i)
        if (is_shown(i)) out[i] = nearest_point(prepared_[i].points, time);
    return out;
}

void MultiLineChart::paintEvent(QPaintEvent*) {
    // Cleared before the early return, so a chart showing "No data" keeps no clickable areas.
    legend_hits_.clear();
    QPainter painter(this);
    if (shown_count() == 0) {
        painter.setPen(colour(theme::TEXT_MUTED));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No data"));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    Layout l = layout();
    painter.setFont(l.label_font);
    paint_axes(painter, l);
    paint_lines(painter, l);
    // The upper bound drops a position left over from when the widget was wider. The read-out
    // comes after the lines because its box must cover them.
    if (hover_x_ >= 0 && hover_x_ <= width()) paint_read_out(painter, l);
    paint_legend(painter, l);
}

void MultiLineChart::paint_axes(QPainter& painter, const Layout& l) const {
    QPen grid(colour(theme::BORDER), 1, Qt::DashLine);
    QColor muted = colour(theme::TEXT_MUTED);
    // Five grid lines, at 0, 25, 50, 75 and 100 percent of the height. A left range from 0 with a
    // span of 200 is labelled 0, 50, 100, 150 and 200; a right axis labels the same lines in its
    // own scale.
    for (int i = 0; i <= 4; ++i) {
        double fraction = i / 4.0;
        double y = l.plot.bottom() - fraction * l.plot.height();
        painter.setPen(grid);
        painter.drawLine(QPointF(l.plot.left(), y), QPointF(l.plot.right(), y));
        painter.setPen(muted);
        painter.drawText(QRectF(0, y - 8, PADDING_LEFT - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         qtext(chart_value_text(l.left.min + fraction * l.left.span)));
        if (l.dual)
            painter.drawText(QRectF(l.plot.right() + 6, y - 8, PADDING_RIGHT_DUAL - 12, 16),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             qtext(chart_value_text(l.right.min + fraction * l.right.span)));
    }
    int count = time_label_count(l.plot.width());
    for (int i = 0; i < count; ++i) {
        // Needs a count of at least 2. The first label is centred on the left edge and the last on
        // the right edge; five labels give 0, 0.25, 0.5, 0.75 and 1.
        double fraction = static_cast<double>(i) / (count - 1);
        double t = static_cast<double>(l.time.min) + fraction * l.time.span;
        double x = l.plot.left() + fraction * l.plot.width();
        painter.drawText(QRectF(x - 30, l.plot.bottom() + 4, 60, 20), Qt::AlignCenter,
                         qtext(time_axis_text(static_cast<std::int64_t>(std::trunc(t)), l.time.span)));
    }
}

void MultiLineChart::paint_lines(QPainter& painter, const Layout& l) const {
    std::size_t shown_left = 0;
    for (std::size_t i = 0; i < series_.size(); ++i) shown_left += is_shown(i) && !on_right_axis(series_[i]) ? 1 : 0;
    // Only a lone line is filled; translucent areas under several lines would overlap and mix
    // their colours.
    bool fill = !l.dual && shown_left == 1;

    std::vector<PlotPoint> screen;
    QList<QLineF> lines;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const auto& points = prepared_[i].points;
        // A single point makes no line, but the series still counts as shown and appears in the
        // read-out.
        if (!is_shown(i) || points.size() < 2) continue;
        const ChartSeries& s = series_[i];
        const ValueRange& range = l.range_of(s);
        screen.clear();
        screen.reserve(points.size());
        for (const auto& p : points) screen.push_back({l.x_of(static_cast<double>(p.time)), l.y_of(p.value, range)});
        auto vertices = line_vertices(screen, smooth_);

        QColor line = colour(s.color);
        if (fill) {
            QPolygonF area;
            // The two extra corners drop the first and last vertex to the plot's bottom edge. That
            // edge stands for the range's minimum, which need not be zero.
            area.reserve(static_cast<qsizetype>(vertices.size()) + 2);
            area.append(QPointF(vertices.front().x, l.plot.bottom()));
            for (const auto& v : vertices) area.append(QPointF(v.x, v.y));
            area.append(QPointF(vertices.back().x, l.plot.bottom()));
            QColor under = line;
            under.setAlpha(FILL_ALPHA);
            painter.setPen(Qt::NoPen);
            painter.setBrush(under);
            painter.drawPolygon(area, Qt::WindingFill);
            painter.setBrush(Qt::NoBrush);
        }
        // Separate straight lines take the raster engine's fast path for wide pens; a path
        // stroke of thousands of pieces would take far longer than a frame.
        lines.clear();
        // Dashes are cut into separate pieces here, which is why the pen below is solid even for a
        // dashed series.
        auto pieces =
            s.dash_pattern.empty() ? stroke_pieces(vertices) : dash_pieces(vertices, s.dash_pattern, LINE_WIDTH);
        lines.reserve(static_cast<qsizetype>(pieces.size()));
        for (const auto& [a, b] : pieces) lines.append(QLineF(a.x, a.y, b.x, b.y));
        painter.setPen(QPen(line, LINE_WIDTH, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawLines(lines);
    }
}

void MultiLineChart::paint_read_out(QPainter& painter, const Layout& l) const {
    if (hover_x_ < l.plot.left() || hover_x_ > l.plot.right() || l.plot.width() <= 0) return;
    painter.setPen(QPen(colour(theme::TEXT_MUTED), 1, Qt::DotLine));
    painter.drawLine(QPointF(hover_x_, l.plot.top()), QPointF(hover_x_, l.plot.bottom()));

    double hover_time = static_cast<double>(l.time.min) + (hover_x_ - l.plot.left()) / l.plot.width() * l.time.span;
    struct Row {
        QColor colour;
        QString text;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        if (!is_shown(i)) continue;
        const ChartSeries& s = series_[i];
        const auto& points = prepared_[i].points;
        // is_shown guarantees at least one point. The nearest one may lie beside the hover line,
        // so the value can belong to a slightly different time than the header shows.
        const ChartPoint& p = points[nearest_point(points, hover_time)];
        QColor c = colour(s.color);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawEllipse(QPointF(l.x_of(static_cast<double>(p.time)), l.y_of(p.value, l.range_of(s))), 4, 4);
        rows.push_back({c, qtext(s.name + ": " + chart_value_text(p.value))});
    }

    QString header = qtext(hover_time_text(static_cast<std::int64_t>(std::trunc(hover_time)), l.time.span));
    QFontMetricsF metrics(l.label_font);
    double h = metrics.height() + 2;
    // One header line and one line per row, plus gaps: with h = 15 and two rows, 15 + 4 + 30 + 8 =
    // 57.
    double box_height = h + 4 + static_cast<double>(rows.size()) * h + 8;
    double box_width = metrics.horizontalAdvance(header) + 16;
    // The 30 px are the 22 before the text, which hold the colour square, and 8 after it.
    for (const auto& row : rows) box_width = std::max(box_width, metrics.horizontalAdvance(row.text) + 30);
    double left = hover_x_ + 12;
    double top = l.plot.top() + 10;
    // Flips the box to the other side of the line near the right edge. In a widget 800 wide with
    // the mouse at 700 and a box of 120, 712 + 120 passes 796, so the box starts at 568.
    if (left + box_width > width() - 4) left = hover_x_ - 12 - box_width;
    if (top + box_height > l.plot.bottom()) top = l.plot.bottom() - box_height;

    QRectF box(left, top, box_width, box_height);
    painter.setPen(QPen(colour(theme::BORDER), 1));
    painter.setBrush(colour(theme::PRIMARY));
    painter.drawRoundedRect(box, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(colour(theme::TEXT_MUTED));
    painter.drawText(QRectF(left + 8, top + 4, box_width - 8, h), Qt::AlignLeft | Qt::AlignVCenter, header);
    QColor text = colour(theme::TEXT);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double row_top = top + h + 4 + static_cast<double>(r) * h;
        painter.fillRect(QRectF(left + 8, row_top + (h - 8) / 2, 8, 8), rows[r].colour);
        painter.setPen(text);
        painter.drawText(QRectF(left + 22, row_top, box_width - 22, h), Qt::AlignLeft | Qt::AlignVCenter, rows[r].text);
    }
}

void MultiLineChart::paint_legend(QPainter& painter, const Layout& l) {
    if (l.listed.size() < 2) return;
    double top = height() - l.legend_height;
    // Gets the same widths and available width as legend_rows in layout(), so that the entries fit
    // the height reserved there.
    auto placed = legend_slots(l.legend_widths, l.legend_available);
    QFont struck = l.label_font;
    struck.setStrikeOut(true);
    for (std::size_t k = 0; k < l.listed.size(); ++k) {
        const ChartSeries& s = series_[l.listed[k]];
        QRectF entry(PADDING_LEFT + placed[k].x, top + placed[k].row * LEGEND_ROW_HEIGHT, l.legend_widths[k],
                     LEGEND_ROW_HEIGHT);
        QColor swatch = colour(s.color);
        QColor name = colour(theme::TEXT_MUTED);
        if (!s.visible) {
            swatch.setAlpha(60);
            name.setAlpha(100);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(swatch);
        painter.drawRoundedRect(QRectF(entry.left(), entry.top() + (LEGEND_ROW_HEIGHT - 10) / 2.0, 10, 10), 2, 2);
        painter.setBrush(Qt::NoBrush);
        painter.setFont(s.visible ? l.label_font : struck);
        painter.setPen(name);
        painter.drawText(QRectF(entry.left() + 14, entry.top(), entry.width() - 14, LEGEND_ROW_HEIGHT),
                         Qt::AlignLeft | Qt::AlignVCenter, qtext(s.name));
        // Stores the index into series_, not k: if series 0 has no points, the first entry stands
        // for series 1.
        legend_hits_.push_back({entry, l.listed[k]});
    }
    // The last entry may have left the struck-out font set.
    painter.setFont(l.label_font);
}

void MultiLineChart::mouseMoveEvent(QMouseEvent* event) {
    QPointF at = event->position();
    bool over_legend = std::any_of(legend_hits_.begin(), legend_hits_.end(),
                                   [&](const LegendHit& hit) { return hit.area.contains(at); });
    setCursor(over_legend ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The read-out depends on x alone, so a purely vertical move needs no repaint.
    if (at.x() != hover_x_) {
        hover_x_ = at.x();
        update();
    }
}

void MultiLineChart::leaveEvent(QEvent* event) {
    if (hover_x_ != -1) {
        hover_x_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

void MultiLineChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        for (const auto& hit : legend_hits_) {
            if (!hit.area.contains(event->position())) continue;
            ChartSeries& s = series_[hit.series];
            // The last shown series stays: a chart never hides everything.
            if (s.visible && shown_count() <= 1) return;
            s.visible = !s.visible;
            // The points do not change; the next paint works out the axis ranges again from the
            // series still shown.
            update();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace quillane
