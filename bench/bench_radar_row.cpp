// Reading one coordinate row of the radar: preparing the crop (enlargement, colour filter, CLAHE,
// stretch, binary image) at UI scale 100 %, and reading a prepared row in fast mode (the
// calibration search's) and in full mode. Goal: at most 2 ms for a fast read, so the up to 91 fast
// evaluations of a calibration (two rows each, preparations cached) stay within 300 ms.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "ocr/radar/radar_digit_templates.h"
#include "ocr/radar/radar_row_reader.h"
#include "support/radar_rows.h"
#include "support/temp_dir.h"

namespace {

using namespace quillane;

struct RadarRowFixture {
    RadarRowFixture() {
        testing::write_radar_pack(dir.path() / "radar_digits.stpk");
        templates.emplace(dir.path() / "radar_digits.stpk");
        bgr = testing::draw_radar_row("31415");
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        pitch = 2 * testing::radar_row_pitch();
    }
    testing::TempDir dir;
    std::optional<RadarDigitTemplates> templates;
    cv::Mat bgr;
    cv::Mat grey;
    double pitch = 0;
};

RadarRowFixture& fixture() {
    static RadarRowFixture f;
    return f;
}

void BM_RadarRowPrepare(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(prepare_row_intensity(f.grey, f.bgr, 10));
}
BENCHMARK(BM_RadarRowPrepare)->Unit(benchmark::kMicrosecond);

void BM_RadarRowRead(benchmark::State& state) {
    auto& f = fixture();
    const bool fast = state.range(0) != 0;
    RadarPrepCache cache;
    const RadarPrepKey key{"lon", 0, f.bgr.cols, 0, f.bgr.rows, 10};
    if (!ocr_radar_row(*f.templates, f.grey, f.bgr, f.pitch, 10, 22, fast, cache, key)) {
        state.SkipWithError("the row does not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ocr_radar_row(*f.templates, f.grey, f.bgr, f.pitch, 10, 22, fast, cache, key));
}
BENCHMARK(BM_RadarRowRead)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
