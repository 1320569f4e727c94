// The capture path's goals: handing a 1080p frame to five subscribers at a 60 Hz boost adds well
// under 0.1 ms a tick and copies nothing per subscriber; an XShm grab of 1080p stays under 5 ms
// (XGetImage measured beside it); the HDR correction is measured and reported. The X11 grabs need
// a display of at least 1920x1080: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_frame_capture
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "ocr/frames/frame_distributor.h"
#include "ocr/frames/screen_capturer.h"
#include "platform/fallback_backend.h"
#include "platform/game_window.h"
#include "platform/x11_screen_grabber.h"

namespace {

using namespace quillane;

constexpr WindowId GAME = 1;

// A desktop with the game window in front and nothing else.
struct BenchDesktop : FallbackBackend {
    bool supports_focus_detection() override { return false; }
    std::optional<WindowId> find_window_by_title_prefix(std::string_view) override { return GAME; }
    bool is_window_visible(WindowId) override { return true; }
    std::optional<WindowGeometry> get_window_geometry(WindowId) override { return WindowGeometry{0, 0, 1920, 1080}; }
};

// Hands out one prepared frame, so a tick measures distribution and not capture.
struct PreparedCapturer : FrameCapturer {
    BgrFrame frame = std::make_shared<const cv::Mat>(1080, 1920, CV_8UC3, cv::Scalar(40, 80, 120));
    BgrFrame capture_window(WindowId, std::optional<WindowGeometry>) override { return frame; }
    BgrFrame capture_region(int, int, int, int) override { return frame; }
    BgrFrame capture_full_screen(int) override { return frame; }
    void set_capture_backend(std::string_view) override {}
    void set_wgc_throttle(double, bool) override {}
    std::optional<std::string> active_window_backend() const override { return std::nullopt; }
    void stop() override {}
};

void distribute_ticks(benchmark::State& state, bool hdr) {
    auto distributor = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<PreparedCapturer>(),
                                              .platform = std::make_shared<BenchDesktop>()});
    const void* first = nullptr;  // the pixels the first subscriber of the tick was given
    std::int64_t calls = 0;
    std::int64_t copies = 0;  // calls given other pixels than the tick's first subscriber
    for (int i = 0; i < 5; ++i)
        distributor->subscribe(
            "s" + std::to_string(i),
            [&, i](const BgrFrame& frame, double) {
                if (i == 0) first = frame->data;
                if (frame->data != first) ++copies;
                ++calls;
            },
            60.0);
    distributor->boost("capture_manager", 60.0);
    distributor->set_hdr_mode(hdr);
    std::int64_t ticks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(distributor->run_one_tick());
        ++ticks;
    }
    state.counters["calls_per_tick"] = static_cast<double>(calls) / static_cast<double>(ticks);
    state.counters["copies_per_tick"] = static_cast<double>(copies) / static_cast<double>(ticks);
}

void BM_Distribute1080pToFiveSubscribersAt60HzBoost(benchmark::State& state) { distribute_ticks(state, false); }
BENCHMARK(BM_Distribute1080pToFiveSubscribersAt60HzBoost)->Unit(benchmark::kMicrosecond);

void BM_Distribute1080pWithHdrCorrection(benchmark::State& state) { distribute_ticks(state, true); }
BENCHMARK(BM_Distribute1080pWithHdrCorrection)->Unit(benchmark::kMillisecond);

// The capturer of one grab mode, or why this machine cannot run its case. Decided on first use and
// kept for the program's life: Google Benchmark's statistics want every repetition of a case to run
// the same iterations, so a case that cannot run must skip every repetition alike, and a display
// that refuses a later connection (a loaded X server) must not turn a repetition into a skip.
struct X11Grab {
    std::unique_ptr<ScreenCapturer> capturer;
    std::string cannot_run;
};

X11Grab* make_x11_grab(bool shared_memory) {
    auto* grab = new X11Grab;
    if (!std::getenv("DISPLAY")) {
        grab->cannot_run = "no DISPLAY: run under xvfb-run with a 1920x1080 screen";
        return grab;
    }
    try {
        ScreenCapturerOptions options;
        options.make_grabber = [shared_memory] {
            return std::make_unique<X11ScreenGrabber>(X11GrabberOptions{.allow_shared_memory = shared_memory});
        };
        grab->capturer = std::make_unique<ScreenCapturer>(std::nullopt, options);
        const BgrFrame frame = grab->capturer->capture_window(GAME, WindowGeometry{0, 0, 1920, 1080});
        if (!frame || frame->cols != 1920 || frame->rows != 1080)
            grab->cannot_run = "the screen is smaller than 1920x1080";
    } catch (const std::exception& e) {
        grab->cannot_run = e.what();
    }
    if (!grab->cannot_run.empty()) grab->capturer.reset();
    return grab;
}

void x11_capture(benchmark::State& state, bool shared_memory) {
    // Never destroyed: the X connection is closed by the program's end.
    static X11Grab* const with_shm = make_x11_grab(true);
    static X11Grab* const without_shm = make_x11_grab(false);
    X11Grab& grab = shared_memory ? *with_shm : *without_shm;
    if (!grab.cannot_run.empty()) {
        state.SkipWithError(grab.cannot_run.c_str());
        return;
    }
    std::int64_t failed = 0;  // a grab that failed after the first did not: counted, never a skip
    for (auto _ : state) {
        BgrFrame frame = grab.capturer->capture_window(GAME, WindowGeometry{0, 0, 1920, 1080});
        if (!frame) ++failed;
        benchmark::DoNotOptimize(frame);
    }
    state.counters["failed_grabs"] = static_cast<double>(failed);
}

void BM_X11Capture1080pXShm(benchmark::State& state) { x11_capture(state, true); }
BENCHMARK(BM_X11Capture1080pXShm)->Unit(benchmark::kMillisecond);

void BM_X11Capture1080pXGetImage(benchmark::State& state) { x11_capture(state, false); }
BENCHMARK(BM_X11Capture1080pXGetImage)->Unit(benchmark::kMillisecond);

}  // namespace
