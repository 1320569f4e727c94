// The chart's goals: a paint of 12 series of 10,000 points within a 60 Hz frame (16 ms), and the
// hover look-up of every series' nearest point, done on each mouse move, within 50 us.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <random>

#include "ui/widgets/multi_line_chart.h"

namespace {

using quillane::ChartSeries;
using quillane::MultiLineChart;

// Twelve random walks over a month, a point every few minutes, in shuffled order.
std::vector<ChartSeries> twelve_series(int points) {
    std::mt19937 random(46);
    std::normal_distribution<double> step(0.0, 1.0);
    std::vector<ChartSeries> all;
    for (int s = 0; s < 12; ++s) {
        ChartSeries series;
        series.name = "Skill " + std::to_string(s + 1);
        series.color = std::string(quillane::chart_color(static_cast<std::size_t>(s)));
        double value = 1000.0 * (s + 1);
        for (int i = 0; i < points; ++i) series.data.emplace_back(1767225600 + i * 260, value += step(random));
        std::shuffle(series.data.begin(), series.data.end(), random);
        all.push_back(std::move(series));
    }
    return all;
}

void paint(benchmark::State& state, bool smooth, bool hover) {
    MultiLineChart chart;
    chart.resize(1200, 600);
    chart.set_data(twelve_series(10000));
    chart.set_smooth(smooth);
    if (hover) {
        QMouseEvent move(QEvent::MouseMove, QPointF(600, 300), QPointF(600, 300), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
    }
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintTwelveStepSeries(benchmark::State& state) { paint(state, false, false); }
BENCHMARK(BM_PaintTwelveStepSeries)->Unit(benchmark::kMillisecond);

void BM_PaintTwelveSmoothSeriesWithReadOut(benchmark::State& state) { paint(state, true, true); }
BENCHMARK(BM_PaintTwelveSmoothSeriesWithReadOut)->Unit(benchmark::kMillisecond);

void BM_HoverLookUpOfTwelveSeries(benchmark::State& state) {
    MultiLineChart chart;
    chart.resize(1200, 600);
    chart.set_data(twelve_series(10000));
    double x = 70;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart.hover_points(x));
        x = x >= 1100 ? 70 : x + 7;
    }
}
BENCHMARK(BM_HoverLookUpOfTwelveSeries)->Unit(benchmark::kMicrosecond);

}  // namespace
