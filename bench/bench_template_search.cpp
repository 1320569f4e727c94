// Locating the market price label, on one thread. Goals: the full-frame search (coarse to fine) at
// most 30 ms at 1920x1080 and 60 ms at 2560x1440; the local tier at most 2 ms; the pixel tier and
// the detector's fast path (every tracked label unchanged) at most 0.1 ms. The exhaustive
// correlation over every position is measured beside it, for comparison.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/common/masked_template.h"
#include "ocr/detectors/market_detection_log.h"
#include "ocr/detectors/market_price_detector.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/market_window.h"
#include "support/temp_dir.h"

namespace {

using namespace quillane;

const testing::GlyphRenderer& bench_renderer() {
    static const testing::GlyphRenderer renderer(testing::MARKET_FONT_PX, testing::market_font());
    return renderer;
}

cv::Mat bench_frame(int width, int height, int x, int y) {
    cv::Mat frame = testing::market_scene(width, height, 7);
    testing::draw_market_window(frame, bench_renderer(), testing::market_label_bgra(bench_renderer()), x, y);
    return frame;
}

void BM_FullFrameCorrelation(benchmark::State& state) {
    cv::setNumThreads(1);
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const MaskedTemplate label = masked_template_from_image(testing::market_label_bgra(bench_renderer()));
    const cv::Mat frame = bench_frame(width, height, width / 3, height / 4);
    for (auto _ : state) {
        auto matches = find_all_matches(frame, label, 0.9, {180, 30});
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_FullFrameCorrelation)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

void BM_FullFrameExhaustive(benchmark::State& state) {
    cv::setNumThreads(1);
    const MaskedTemplate label = masked_template_from_image(testing::market_label_bgra(bench_renderer()));
    const cv::Mat gray = to_gray(bench_frame(1920, 1080, 640, 270));
    for (auto _ : state) {
        auto positions = label.search.at_least_exhaustive(gray, 0.9);
        benchmark::DoNotOptimize(positions);
    }
}
BENCHMARK(BM_FullFrameExhaustive)->Unit(benchmark::kMillisecond);

// Alternates between two positions 20 pixels apart, so every search is a local-tier find.
void BM_LocalTier(benchmark::State& state) {
    cv::setNumThreads(1);
    const MaskedTemplate label = masked_template_from_image(testing::market_label_bgra(bench_renderer()));
    const cv::Mat a = bench_frame(1920, 1080, 600, 300);
    const cv::Mat b = bench_frame(1920, 1080, 620, 310);
    TemplateTracker tracker(label, {180, 30});
    tracker.find(a, 0.9, 80);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        auto match = tracker.find(flip ? b : a, 0.9, 80);
        benchmark::DoNotOptimize(match);
    }
    if (tracker.last_tier() != TemplateTracker::Tier::Local) state.SkipWithError("not the local tier");
}
BENCHMARK(BM_LocalTier)->Unit(benchmark::kMicrosecond);

void BM_PixelTier(benchmark::State& state) {
    const MaskedTemplate label = masked_template_from_image(testing::market_label_bgra(bench_renderer()));
    const cv::Mat frame = bench_frame(1920, 1080, 600, 300);
    TemplateTracker tracker(label, {180, 30});
    tracker.find(frame, 0.9, 80);
    for (auto _ : state) {
        auto match = tracker.find(frame, 0.9, 80);
        benchmark::DoNotOptimize(match);
    }
    if (tracker.last_tier() != TemplateTracker::Tier::Pixel) state.SkipWithError("not the pixel tier");
}
BENCHMARK(BM_PixelTier)->Unit(benchmark::kMicrosecond);

// A whole frame of the detector while its one window's label stays unchanged.
void BM_DetectorFastPath(benchmark::State& state) {
    cv::setNumThreads(1);
    const testing::TempDir assets;
    testing::write_market_assets(assets.path(), bench_renderer());
    SharedConfig config;
    EventBus bus;
    auto frames = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
    MarketPriceDetectorOptions options;
    options.detection_log = std::make_shared<MarketDetectionLog>(assets.path());
    MarketPriceDetector detector(config, bus, frames, nullptr, assets.path(), options);
    detector.start();
    const BgrFrame frame = share_frame(bench_frame(1920, 1080, 600, 300));
    const FrameSubscriptionPtr subscription = detector.subscription();
    // Handed over, then read on the detector's thread; the benchmark waits for each read.
    subscription->callback(frame, 0.0);  // reads the window once
    detector.wait_until_idle();
    for (auto _ : state) {
        subscription->callback(frame, 0.0);
        detector.wait_until_idle();
    }
}
BENCHMARK(BM_DetectorFastPath)->Unit(benchmark::kMicrosecond);

}  // namespace
