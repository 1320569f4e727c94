// The webcam tab's preview tick on the GUI thread with the chroma key on: a 1280 by 720 camera
// frame reduced to the overlay's width (220 pixels) and keyed into premultiplied colours, against
// keying the whole frame unreduced. Goal: the reduced tick well under a 16 ms frame (a 60 fps
// preview leaves the GUI thread its paint time).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ui/capture/webcam_tab.h"

namespace {

using namespace quillane;

// A person-like blob in front of a green screen, with sensor noise on both.
cv::Mat green_screen_frame() {
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(40, 220, 30));
    cv::ellipse(frame, cv::Point(640, 420), cv::Size(220, 300), 0, 0, 360, cv::Scalar(90, 120, 180), cv::FILLED);
    cv::Mat noise(frame.size(), frame.type());
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    frame += noise;
    return frame;
}

void BM_ChromaPreviewReduced(benchmark::State& state) {
    const cv::Mat frame = green_screen_frame();
    constexpr int width = 220;
    for (auto _ : state) {
        cv::Mat reduced;
        cv::resize(frame, reduced, cv::Size(width, frame.rows * width / frame.cols), 0, 0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(premultiplied_chroma_preview(reduced, "#00ff00", 40, 5));
    }
}
BENCHMARK(BM_ChromaPreviewReduced)->Unit(benchmark::kMillisecond);

void BM_ChromaPreviewWholeFrame(benchmark::State& state) {
    const cv::Mat frame = green_screen_frame();
    for (auto _ : state) benchmark::DoNotOptimize(premultiplied_chroma_preview(frame, "#00ff00", 40, 5));
}
BENCHMARK(BM_ChromaPreviewWholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
