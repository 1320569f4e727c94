// Clip frame intake on the encode-first route: the frame callback's cost with the real FFmpeg
// encoder behind it (goal: at most 50 µs a frame, queue inserts only), and the effects of one
// 1080p frame with a 384 × 288 webcam overlay and a resize (goal: at most 5 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/encode_first_pipeline.h"
#include "capture/frame_effects.h"

namespace {

using namespace quillane;

BgrFrame test_frame(int width, int height) {
    auto frame = std::make_shared<cv::Mat>(height, width, CV_8UC3);
    cv::randu(*frame, cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
    cv::GaussianBlur(*frame, *frame, cv::Size(9, 9), 0);
    return frame;
}

void BM_EncodeFirstFrameCallback(benchmark::State& state) {
    const auto root = std::filesystem::temp_directory_path() / "quillane_bench_clip_intake";
    std::filesystem::create_directories(root);
    EncodeFirstOptions options;
    options.ffmpeg_path = "/usr/bin/ffmpeg";
    options.fps = 60;
    options.target = std::pair{1920, 1080};
    options.temp_root = root;
    EncodeFirstPipeline pipeline(options);
    pipeline.start();
    if (!pipeline.active()) {
        state.SkipWithError("FFmpeg did not start");
        return;
    }
    const auto frame = test_frame(1920, 1080);
    const auto webcam = state.range(0) ? test_frame(640, 480) : nullptr;
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pipeline.take_frame(frame, t, webcam, false));
        t += 1.0 / 60;
    }
    pipeline.stop();
    std::filesystem::remove_all(root);
}
// 0: straight to the encoder's queue; 1: with a webcam frame, to the effects processor's queue.
BENCHMARK(BM_EncodeFirstFrameCallback)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Effects1080pWebcamAndResize(benchmark::State& state) {
    cv::setNumThreads(1);  // as the effects thread runs
    const auto frame = test_frame(1920, 1080);
    const auto webcam = test_frame(640, 480);
    EffectsSettings settings;
    settings.target_res = std::pair{1280, 720};  // after the 384 × 288 overlay
    for (auto _ : state) {
        cv::Mat out = process_effects(*frame, webcam.get(), settings);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_Effects1080pWebcamAndResize)->Unit(benchmark::kMillisecond);

}  // namespace
