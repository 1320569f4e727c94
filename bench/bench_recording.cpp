// The continuous recording's real-time load: 20 s of 1080p frames offered on a frame clock (30 and
// 60 frames a second), queued by the offering thread, converted to I420 by the writer and piped
// into libx264 in its real-time preset. Aim: no frame dropped at 30 frames a second on 8 cores.
// The counters give the drops, the pipe's throughput at both rates (I420: 93 MB/s at 30 frames a
// second) and the encoder's CPU time a frame, which tells whether FFmpeg or the pipe is the limit:
// noise frames cost libx264 several times what a game's pictures do, so a second case records
// screen-like pictures (flat panels, gradients, a moving marker, a small noisy map).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "capture/capture_events.h"
#include "capture/continuous_recording.h"
#include "core/config.h"
#include "core/event_bus.h"

namespace {

using namespace quillane;

BgrFrame test_frame(int width, int height, int index) {
    auto frame = std::make_shared<cv::Mat>(height, width, CV_8UC3);
    cv::randu(*frame, cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
    cv::GaussianBlur(*frame, *frame, cv::Size(9, 9), 0);
    cv::rectangle(*frame, cv::Rect((index * 29) % (width - 200), height / 3, 200, 300), cv::Scalar(250, 250, 250),
                  cv::FILLED);
    return frame;
}

// Flat panels over a gradient, a moving marker and a small noisy map: what a game's interface
// looks like to the encoder, against the noise above.
BgrFrame screen_frame(int width, int height, int index) {
    auto frame = std::make_shared<cv::Mat>(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto* row = frame->ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] = cv::Vec3b(static_cast<uchar>(40 + x / 16), static_cast<uchar>(60 + y / 12), 90);
    }
    cv::rectangle(*frame, cv::Rect(40, 40, 420, 260), cv::Scalar(30, 30, 30), cv::FILLED);
    cv::rectangle(*frame, cv::Rect(width - 460, height - 300, 420, 260), cv::Scalar(200, 190, 170), cv::FILLED);
    cv::Mat map = (*frame)(cv::Rect(width - 260, 40, 220, 220));
    cv::randu(map, cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
    cv::GaussianBlur(map, map, cv::Size(5, 5), 0);
    cv::circle(*frame, cv::Point(200 + (index * 23) % (width - 400), height / 2), 60, cv::Scalar(20, 200, 240),
               cv::FILLED);
    return frame;
}

double child_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double monotonic() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class BenchHost : public RecordingHost {
public:
    explicit BenchHost(BgrFrame first) : first_(std::move(first)) {}
    void ensure_recording_inputs() override {}
    BgrFrame grab_frame() override { return first_; }
    std::shared_ptr<CaptureAudio> game_audio() const override { return nullptr; }
    std::shared_ptr<CaptureAudio> microphone() const override { return nullptr; }
    std::shared_ptr<CaptureWebcam> webcam() const override { return nullptr; }
    std::shared_ptr<const cv::Mat> background() const override { return nullptr; }
    double now() const override { return monotonic(); }

private:
    BgrFrame first_;
};

void record_20s_1080p(benchmark::State& state, BgrFrame (*make_frame)(int, int, int)) {
    const int fps = static_cast<int>(state.range(0));
    constexpr int SECONDS = 20;
    std::string root_template = (std::filesystem::temp_directory_path() / "bench_recording_XXXXXX").string();
    if (!mkdtemp(root_template.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root = root_template;
    cv::setNumThreads(1);
    std::vector<BgrFrame> frames;
    for (int i = 0; i < 30; ++i) frames.push_back(make_frame(1920, 1080, i));

    SharedConfig config;
    config.set(&AppConfig::clip_directory, root.string());
    config.set(&AppConfig::clip_fps, static_cast<std::int64_t>(fps));
    EventBus bus;
    std::mutex mutex;  // guards outcome
    std::condition_variable finished;
    std::optional<Json> outcome;
    bus.subscribe(EVENT_RECORDING_STOPPED, [&](const Json& info) {
        std::lock_guard lock(mutex);
        outcome = info;
        finished.notify_all();
    });
    bus.subscribe(EVENT_CAPTURE_ERROR, [&](const CaptureErrorInfo& info) {
        std::lock_guard lock(mutex);
        outcome = Json{{"error", info.error}};
        finished.notify_all();
    });
    BenchHost host(frames.front());
    std::uint64_t offered = 0;
    std::uint64_t dropped = 0;
    const double child_cpu_before = child_cpu_seconds();
    for (auto _ : state) {
        ContinuousRecording recording(config, bus, host);
        recording.start();
        if (!recording.running()) {
            state.SkipWithError("the recording did not start (no FFmpeg?)");
            break;
        }
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; n < SECONDS * fps; ++n) {
            recording.write_frame(frames[static_cast<std::size_t>(n) % frames.size()], monotonic());
            ++offered;
            next += std::chrono::microseconds(1'000'000 / fps);
            std::this_thread::sleep_until(next);
        }
        recording.stop();
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return outcome.has_value(); });
        lock.unlock();
        recording.wait_finished();
        dropped = recording.dropped_frames();
    }
    // Frames through the pipe include the writer's repeats of the last picture; the pictures that
    // reached it are the offered ones less the drops.
    const double written = outcome && outcome->contains("frames") ? (*outcome)["frames"].get<double>() : 0;
    state.counters["offered"] = static_cast<double>(offered);
    state.counters["queue_drops"] = static_cast<double>(dropped);
    state.counters["written_frames"] = written;
    state.counters["unique_fps"] = static_cast<double>(offered - dropped) / SECONDS;
    state.counters["pipe_MB_per_s"] = written * 1920 * 1080 * 3 / 2 / 1e6 / SECONDS;
    // The encoder is reaped by the finalisation, so its CPU time is in by now.
    state.counters["ffmpeg_cpu_ms_per_frame"] =
        written > 0 ? (child_cpu_seconds() - child_cpu_before) * 1e3 / written : 0;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
void BM_Record20s1080p(benchmark::State& state) { record_20s_1080p(state, test_frame); }
BENCHMARK(BM_Record20s1080p)->Arg(30)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Record20s1080pScreen(benchmark::State& state) { record_20s_1080p(state, screen_frame); }
BENCHMARK(BM_Record20s1080pScreen)->Arg(30)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
