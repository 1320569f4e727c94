// The player status detector's frame on the capture thread, on one thread, at 1920x1080 with the
// heart at a known position: the bars read and the update published (the heart search, by its
// pixel tier, on every fourth frame). Goal: at most 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/detectors/player_status_detector.h"
#include "ocr/recogniser/text_recogniser.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/hud_frames.h"
#include "support/temp_dir.h"

namespace {

using namespace quillane;

void BM_PlayerStatusFrame(benchmark::State& state) {
    cv::setNumThreads(1);
    testing::TempDir assets;
    testing::write_heart_template(assets.path());
    SharedConfig config;
    config.set(&AppConfig::player_status_enabled, true);
    config.set(&AppConfig::ocr_idle_threshold, std::int64_t{1} << 40);  // every frame processed, never throttled
    EventBus bus;
    std::size_t updates = 0;
    const auto token = bus.subscribe(EVENT_PLAYER_STATUS_UPDATE, [&](const PlayerStatusUpdate&) { ++updates; });
    auto frames = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
    // The recogniser is never asked: the tool line is blank.
    TextRecogniser recogniser(RecogniserSettings{});
    PlayerStatusDetector detector(config, bus, frames, nullptr, assets.path(), {.recogniser = &recogniser});
    detector.start();
    const BgrFrame frame = share_frame(testing::draw_hud({.width = 1920,
                                                          .height = 1080,
                                                          .heart_x = 760,
                                                          .heart_y = 980,
                                                          .health_columns = 240,
                                                          .reload_columns = 120,
                                                          .bar_shift = 8}));
    // A frame is handed over and read on the detector's thread; the benchmark waits for the read.
    const auto deliver = [&detector, callback = detector.subscription()->callback](const BgrFrame& f) {
        callback(f, 0.0);
        detector.wait_until_idle();
    };
    deliver(frame);  // the first, full-frame search
    for (auto _ : state) deliver(frame);
    state.counters["updates"] = static_cast<double>(updates);
    detector.stop();
    bus.unsubscribe(EVENT_PLAYER_STATUS_UPDATE, token);
}
BENCHMARK(BM_PlayerStatusFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
