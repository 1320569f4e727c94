#pragma once
// The program's one time-series chart, painted with QPainter: step lines or monotone cubic curves,
// optionally as running sums, on one value axis or on two, with a hover line and read-out that
// follow the mouse and a legend whose entries hide and show their series (the last shown series
// cannot be hidden). The chart emits nothing and owns no timers or threads; GUI thread only.
#include <vector>

#include <QFont>
#include <QRectF>
#include <QWidget>

#include "ui/widgets/chart_series.h"

class QPainter;

namespace quillane {

class MultiLineChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int PADDING_LEFT = 70;
    static constexpr int PADDING_RIGHT = 16;
    static constexpr int PADDING_RIGHT_DUAL = 70;
    static constexpr int PADDING_TOP = 20;
    static constexpr int PADDING_BOTTOM = 34;
    static constexpr int LEGEND_ROW_HEIGHT = 22;
    static constexpr int MIN_HEIGHT = 200;

    explicit MultiLineChart(QWidget* parent = nullptr);

    // Takes the series and shows every one of them; the hover and the legend start afresh.
    void set_data(std::vector<ChartSeries> series);
    void set_cumulative(bool cumulative);
    void set_smooth(bool smooth);
    // Removes every series: the chart shows "No data".
    void clear();

    // The series as shown, with the visible flags the legend set.
    const std::vector<ChartSeries>& series() const { return series_; }
    bool cumulative() const { return cumulative_; }
    bool smooth() const { return smooth_; }

    // The time-sorted (and, in cumulative mode, summed) points of series i.
    const std::vector<ChartPoint>& prepared_points(std::size_t i) const { return prepared_[i].points; }
    // For each shown series (others give npos), the index of its prepared point nearest to the
    // time under x in the current geometry; what the read-out marks.
    std::vector<std::size_t> hover_points(double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout;
    struct LegendHit {
        QRectF area;
        std::size_t series;
    };

    Layout layout() const;
    bool is_shown(std::size_t i) const;
    std::size_t shown_count() const;
    void prepare();
    void measure_legend();

    void paint_axes(QPainter& painter, const Layout& layout) const;
    void paint_lines(QPainter& painter, const Layout& layout) const;
    void paint_read_out(QPainter& painter, const Layout& layout) const;
    void paint_legend(QPainter& painter, const Layout& layout);

    std::vector<ChartSeries> series_;
    std::vector<PreparedSeries> prepared_;  // one per series, rebuilt when data or mode change
    QFont label_font_;                      // the widget's font at 10 px
    std::vector<double> legend_widths_;     // one per series, in label_font_, rebuilt with the data or font
    bool cumulative_ = false;
    bool smooth_ = false;
    double hover_x_ = -1;                 // -1: no hover line
    std::vector<LegendHit> legend_hits_;  // rebuilt on every paint
};

}  // namespace quillane
