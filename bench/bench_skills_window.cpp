// The skills window detector's two matches: the whole-frame title match of detection and
// relocation, coarse to fine (goal 5 to 20 ms on a 1920 x 1080 frame; the exhaustive correlation
// beside it for comparison), and the local match of adjust on every monitoring tick (82 x 31
// pixels with the default margin, goal under 0.1 ms).
#include <benchmark/benchmark.h>

#include <filesystem>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/common/template_search.h"
#include "ocr/scanner/skills_window_detector.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"

namespace {

using namespace quillane;

cv::Mat bench_title() {
    cv::Mat alpha(NATIVE_TEMPLATE_H, NATIVE_TEMPLATE_W, CV_8UC1, cv::Scalar(0));
    cv::putText(alpha, "SKILLS", {2, 13}, cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(255), 1, cv::LINE_AA);
    return alpha;
}

cv::Mat bench_frame(cv::Point title) {
    cv::Mat gray(1080, 1920, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(gray, cv::RNG::UNIFORM, 30, 50);
    const cv::Mat alpha = bench_title();
    cv::Mat patch = gray(cv::Rect(title.x, title.y, alpha.cols, alpha.rows));
    patch.setTo(40);
    patch.setTo(230, alpha > 0);
    cv::Mat bgr;
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// state.range(0): 1 the coarse-to-fine search of detect and relocate, 0 every position.
void BM_FullFrameTitleMatch(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat gray;
    cv::cvtColor(bench_frame({1000, 300}), gray, cv::COLOR_BGR2GRAY);
    const TemplateSearch search(bench_title());
    const bool coarse = state.range(0) != 0;
    for (auto _ : state) {
        auto best = coarse ? search.best(gray, TEMPLATE_MATCH_THRESHOLD) : search.best_exhaustive(gray);
        benchmark::DoNotOptimize(best);
    }
    state.counters["factor"] = coarse ? search.factor() : 1;
}
BENCHMARK(BM_FullFrameTitleMatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Adjust on a monitoring tick while the panel holds still: the local match finds the title where it
// was (a move also logs and publishes, which is rare between ticks).
void BM_QuickAdjust(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "quillane_bench_skills_window";
    std::filesystem::create_directories(folder);
    const cv::Mat alpha = bench_title();
    std::vector<cv::Mat> planes{alpha, alpha, alpha, alpha};
    cv::Mat bgra;
    cv::merge(planes, bgra);
    cv::imwrite((folder / TEMPLATE_FILE).string(), bgra);

    testing::FakeBackend platform;
    platform.set_window(1, {GAME_TITLE_PREFIX, {0, 0, 1920, 1080}});
    testing::FakeCapturer capturer;
    capturer.set_frame(share_frame(bench_frame({1000, 300})));
    SkillsWindowDetector detector({&capturer, &platform, nullptr, nullptr, nullptr, folder / TEMPLATE_FILE});
    if (!detector.detect()) {
        state.SkipWithError("no panel found");
        return;
    }
    const cv::Mat here = bench_frame({1000, 300});
    for (auto _ : state) benchmark::DoNotOptimize(detector.quick_adjust(here));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_QuickAdjust)->Unit(benchmark::kMicrosecond);

}  // namespace
