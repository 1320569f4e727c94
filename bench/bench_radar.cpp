// The radar reader on 1920x1080 frames with the radar at UI scale 100 %: the first reading of a
// circle with its one-time calibration (goal: at most 300 ms), a steady reading with the
// calibration made (goal: at most 10 ms), and the circle search over the whole frame.
#include <benchmark/benchmark.h>

#include "ocr/radar/radar_detector.h"
#include "ocr/radar/radar_digit_templates.h"
#include "ocr/radar/radar_text_regions.h"
#include "support/radar_rows.h"
#include "support/temp_dir.h"

namespace {

using namespace quillane;

struct RadarFixture {
    RadarFixture() {
        testing::write_radar_pack(dir.path() / "radar_digits.stpk");
        templates.emplace(dir.path() / "radar_digits.stpk");
        frame = testing::draw_radar_frame(
            {.width = 1920, .height = 1080, .cx = 1750, .cy = 160, .lon = "31415", .lat = "92653"});
    }
    testing::TempDir dir;
    std::optional<RadarDigitTemplates> templates;
    cv::Mat frame;
    const RadarCircle circle{1750, 160, 94};
};

RadarFixture& fixture() {
    static RadarFixture f;
    return f;
}

void BM_RadarFirstCalibration(benchmark::State& state) {
    auto& f = fixture();
    RadarCoordinateReader reader(*f.templates);
    for (auto _ : state) {
        reader.forget_calibration();
        benchmark::DoNotOptimize(reader.read(f.frame, f.circle, 11));
    }
    if (!reader.calibration()) state.SkipWithError("no calibration");
}
BENCHMARK(BM_RadarFirstCalibration)->Unit(benchmark::kMillisecond);

void BM_RadarSteadyReading(benchmark::State& state) {
    auto& f = fixture();
    RadarCoordinateReader reader(*f.templates);
    if (!reader.read(f.frame, f.circle, 11)) {
        state.SkipWithError("the radar does not read");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(reader.read(f.frame, f.circle, 11));
}
BENCHMARK(BM_RadarSteadyReading)->Unit(benchmark::kMillisecond);

void BM_RadarCircleSearch(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(RadarDetector::find_radar_circle(f.frame));
}
BENCHMARK(BM_RadarCircleSearch)->Unit(benchmark::kMillisecond);

}  // namespace
