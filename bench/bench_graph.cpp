// The graph tile on the GUI thread: the first tick of a file source over a 100 MB append-only file
// (reads only the tail; goal: under 100 ms), and one paint of a full buffer (500 values) of each
// chart type into a 480 x 320 image, a 6 x 4 tile at the largest tile size (goal: under 16 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/grids/graph_data.h"
#include "overlay/grids/graph_render.h"

namespace quillane {
namespace {

// A 100 MB CSV file of price lines, made once and removed at exit.
class GraphBenchFile {
public:
    GraphBenchFile() {
        path_ = std::filesystem::temp_directory_path() / ("bench_graph_" + std::to_string(::getpid()) + ".csv");
        std::ofstream out(path_, std::ios::binary);
        std::string block;
        for (int i = 0; block.size() < (1 << 20); ++i)
            block += std::to_string(i) + "," + std::to_string(i * 0.25) + "\n";
        for (std::size_t written = 0; written < 100u * 1024 * 1024; written += block.size()) out << block;
    }
    ~GraphBenchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

void BM_FirstFileTickOf100MB(benchmark::State& state) {
    static GraphBenchFile file;
    for (auto _ : state) {
        GraphFileTail tail(file.path());
        const std::optional<std::string> line = tail.poll();
        if (!line || !graph_line_number(*line, 1)) state.SkipWithError("no last line");
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_FirstFileTickOf100MB)->Unit(benchmark::kMillisecond);

void BM_PaintFullBuffer(benchmark::State& state) {
    static const char* const TYPES[] = {"line", "bar_v", "bar_h", "returns", "returns", "pie"};
    const auto index = static_cast<std::size_t>(state.range(0));
    Json settings{{"chart_type", TYPES[index]}, {"candle_mode", index == 4}};
    const GraphStyle style = graph_style(settings);
    std::vector<double> values;
    for (int i = 0; i < 500; ++i) values.push_back(100.0 + 20.0 * std::sin(i * 0.1) + (i % 7));
    QImage image(480, 320, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        paint_graph(painter, image.rect(), values, style);
    }
    state.SetLabel(std::string(TYPES[index]) + (index == 4 ? " (candles)" : ""));
}
BENCHMARK(BM_PaintFullBuffer)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
