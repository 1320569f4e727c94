// Saving a clip: the remux of a full 15 s buffer (9 segments of 2 s, 18 s with two AAC tracks;
// aim at most 1 s wall) and the JPEG buffer's re-encode of 450 frames at 1080p on 4 workers (aim:
// faster than the 15 s it covers), with the encoder's default thread count (a quarter of the
// cores) and with six. The counters split the CPU time between our process and FFmpeg (per
// remux, per clip), which tells whether FFmpeg is the limit. Fixtures are made once by the real FFmpeg before timing.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/clip_remuxer.h"
#include "capture/clip_writer.h"
#include "platform/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace quillane;

struct Fixture {
    fs::path dir;
    std::vector<SegmentPin> segments;
    std::vector<BufferedFrame> frames;

    Fixture() {
        dir = fs::temp_directory_path() / ("bench_clip_save_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        run_child({"ffmpeg",
                   "-v",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=1920x1080:r=30:d=18",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-pix_fmt",
                   "yuv420p",
                   "-g",
                   "60",
                   "-keyint_min",
                   "60",
                   "-sc_threshold",
                   "0",
                   "-f",
                   "segment",
                   "-segment_time",
                   "2",
                   "-segment_format",
                   "mpegts",
                   "-reset_timestamps",
                   "1",
                   (dir / "seg_%03d.ts").string()},
                  std::chrono::minutes(5));
        for (int i = 0; i < 9; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "seg_%03d.ts", i);
            segments.push_back(
                std::make_shared<const SegmentInfo>(SegmentInfo{dir / name, 100.0 + 2 * i, 102.0 + 2 * i, i, 0}));
        }
        cv::Mat picture(1080, 1920, CV_8UC3);
        for (int i = 0; i < 450; ++i) {
            cv::randu(picture(cv::Rect(0, 0, 1920, 60)), 0, 255);
            picture(cv::Rect(0, 60, 1920, 1020)).setTo(cv::Scalar(30, 90 + i % 100, 160));
            cv::rectangle(picture, cv::Rect((i * 4) % 1800, 400, 120, 120), cv::Scalar(250, 250, 250), cv::FILLED);
            BufferedFrame frame;
            frame.timestamp = 100.0 + i / 30.0;
            std::vector<std::uint8_t> jpeg;
            cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 70});
            frame.jpeg = std::move(jpeg);
            frames.push_back(std::move(frame));
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

AudioSnapshot sine(int channels, int rate, double seconds) {
    AudioSnapshot s;
    s.channels = channels;
    s.sample_rate = rate;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    s.samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        s.samples[i] =
            static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i / channels) / rate));
    return s;
}

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_RemuxFullBuffer(benchmark::State& state) {
    Fixture& f = fixture();
    RemuxRequest request;
    request.segments = f.segments;
    request.audio = sine(2, 48000, 18);
    request.mic = sine(1, 48000, 18);
    request.mic_filters = MicFilterSettings{};
    request.find_model = [] { return std::optional<fs::path>(); };
    request.output_path = f.dir / "remux.mp4";
    request.ffmpeg_path = "ffmpeg";
    request.clip_start = 100.0;
    request.clip_end = 118.0;
    const double own_before = cpu_seconds(RUSAGE_SELF);
    const double ffmpeg_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) remux_clip(request);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ffmpeg_cpu_s"] = (cpu_seconds(RUSAGE_CHILDREN) - ffmpeg_before) / runs;
    state.counters["own_cpu_s"] = (cpu_seconds(RUSAGE_SELF) - own_before) / runs;
}
BENCHMARK(BM_RemuxFullBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_JpegClip450FramesAt1080p(benchmark::State& state) {
    Fixture& f = fixture();
    ClipWriteRequest request;
    request.frames = f.frames;
    request.audio = sine(2, 48000, 15);
    request.output_path = f.dir / "jpeg.mp4";
    request.ffmpeg_path = "/usr/bin/ffmpeg";
    request.fps = 30;
    request.resolution = "1080p";
    request.workers = 4;
    request.encode_threads = static_cast<int>(state.range(0));
    const double own_before = cpu_seconds(RUSAGE_SELF);
    const double ffmpeg_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) write_clip(request);
    // The encoder is reaped when the clip is written, so its CPU time is in by now.
    state.counters["ffmpeg_cpu_s"] = cpu_seconds(RUSAGE_CHILDREN) - ffmpeg_before;
    state.counters["own_cpu_s"] = cpu_seconds(RUSAGE_SELF) - own_before;
}
// 0: the encoder's default thread count; 6: six encoder threads.
BENCHMARK(BM_JpegClip450FramesAt1080p)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
