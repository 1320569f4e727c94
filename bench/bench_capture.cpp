// The capture thread's share of media capture: FrameBuffer::push of a 1080p frame at JPEG quality
// 70 (goal: 10 ms or less) and the privacy blur of three regions of 20 % of a 1080p frame (goal:
// 8 ms or less). Each runs once with the image library's default worker pool and once with one
// worker thread, the two ways the process may run it.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/capture_picture.h"
#include "capture/frame_buffer.h"

namespace {

using namespace quillane;

// A game-like 1080p picture: smooth shading, flat panels, text and a little sensor-like noise.
cv::Mat game_like_frame() {
    cv::Mat frame(1080, 1920, CV_8UC3);
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 + x / 16), static_cast<uchar>(60 + y / 10),
                                                  static_cast<uchar>(90 + (x + y) / 24));
    cv::RNG rng(11);
    for (int i = 0; i < 40; ++i) {
        const cv::Point corner(rng.uniform(0, 1700), rng.uniform(0, 950));
        cv::rectangle(frame, cv::Rect(corner, cv::Size(rng.uniform(80, 220), rng.uniform(40, 130))),
                      cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED);
        cv::putText(frame, "Sample Target 125.50 PED", corner + cv::Point(4, 24), cv::FONT_HERSHEY_SIMPLEX, 0.6,
                    cv::Scalar(240, 240, 240), 1, cv::LINE_AA);
    }
    cv::Mat noise(frame.size(), frame.type());
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    frame += noise;
    return frame;
}

void set_threads(const benchmark::State& state) { cv::setNumThreads(state.range(0) == 0 ? -1 : 1); }

void BM_FrameBufferPush1080p(benchmark::State& state) {
    set_threads(state);
    const cv::Mat frame = game_like_frame();
    FrameBuffer buffer(15, 30);
    double t = 0;
    for (auto _ : state) buffer.push(frame, t += 1.0 / 30);
    state.counters["kib_per_frame"] = buffer.memory_mb() * 1024.0 / static_cast<double>(buffer.frame_count());
    cv::setNumThreads(-1);
}
BENCHMARK(BM_FrameBufferPush1080p)->ArgName("one_thread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BlurThreeRegions1080p(benchmark::State& state) {
    set_threads(state);
    const cv::Mat frame = game_like_frame();
    const std::vector<BlurRegion> regions{{0.05, 0.05, 0.2, 0.2}, {0.4, 0.4, 0.2, 0.2}, {0.75, 0.7, 0.2, 0.2}};
    cv::Mat picture = frame.clone();
    for (auto _ : state) {
        apply_blur_regions(picture, regions);
        benchmark::DoNotOptimize(picture.data);
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_BlurThreeRegions1080p)->ArgName("one_thread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
