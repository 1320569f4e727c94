// Rendering radar templates: one digit, and the whole template set the radar reader renders when
// its font size changes (16 characters at five sizes around the font size).
#include <string_view>

#include <benchmark/benchmark.h>

#include "ocr/radar/scaleform_renderer.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::u32string_view kRadarChars = U"0123456789Lonat:";

void BM_RenderDigit(benchmark::State& state) {
    const quillane::ScaleformRenderer renderer(kFont, 11);
    for (auto _ : state) benchmark::DoNotOptimize(renderer.render_char(U'8'));
}
BENCHMARK(BM_RenderDigit)->Unit(benchmark::kMicrosecond);

void BM_RenderTemplateSet(benchmark::State& state) {
    for (auto _ : state) {
        for (int size = 9; size <= 13; ++size) {
            const quillane::ScaleformRenderer renderer(kFont, size, 0.28, 0.04);
            for (char32_t ch : kRadarChars) benchmark::DoNotOptimize(renderer.render_grid(ch));
        }
    }
}
BENCHMARK(BM_RenderTemplateSet)->Unit(benchmark::kMillisecond);

}  // namespace
