// The skill scanner's per-page and start-up costs: a page's 12 rows cut from the table crop (views,
// no copies), the two bar readings of a row, and reading a names pack of 160 rendered skill names
// plain and zlib-compressed (done once at start-up, on the scanner's own thread).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "ocr/common/stpk.h"
#include "ocr/scanner/image_preprocessor.h"
#include "ocr/scanner/progress_bar_reader.h"
#include "support/glyph_renderer.h"
#include "support/skill_frames.h"
#include "support/stpk_writer.h"

namespace {

using namespace quillane;

void BM_ExtractRows(benchmark::State& state) {
    const cv::Mat table(300, 400, CV_8UC3, cv::Scalar(20, 20, 20));
    const ImagePreprocessor pre;
    for (auto _ : state) benchmark::DoNotOptimize(pre.extract_rows(table, 22, 25));
}
BENCHMARK(BM_ExtractRows);

void BM_ReadProgressBar(benchmark::State& state) {
    const cv::Mat bar =
        testing::draw_bar_filled(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 2);
    const ProgressBarReader reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.read_progress(bar));
}
BENCHMARK(BM_ReadProgressBar)->Arg(94)->Arg(188);

std::vector<std::uint8_t> names_pack(bool compress) {
    const testing::GlyphRenderer renderer(13);
    std::vector<std::string> names;
    for (int i = 0; i < 160; ++i) names.push_back("Skill name number " + std::to_string(i));
    return testing::write_stpk(renderer.make_header(24, 8), renderer.make_entries(names, 24, 8),
                               {.compress = compress});
}

void BM_DecodeNamesPack(benchmark::State& state) {
    const auto bytes = names_pack(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(decode_stpk(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeNamesPack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
