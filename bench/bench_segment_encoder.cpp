// The segment encoder's costs: the BGR to I420 conversion of one 1080p frame on the writer thread,
// as the writer makes it (goal: at most 3 ms), and 20 s of 1080p at 60 frames a second through libx264 in its real-time
// preset, with the frames dropped, written and FFmpeg's CPU use read back from the debug file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

#include "capture/capture_picture.h"
#include "capture/segment_encoder.h"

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

void BM_BgrToI420_1080p(benchmark::State& state) {
    cv::setNumThreads(1);  // as the program runs: one image-library thread for the process
    auto frame = test_frame(1920, 1080, 0);
    cv::Mat i420;
    for (auto _ : state) {
        bgr_to_i420(*frame, 1920, 1080, i420);
        benchmark::DoNotOptimize(i420.data);
    }
    state.SetBytesProcessed(state.iterations() * 1920 * 1080 * 3);
}
BENCHMARK(BM_BgrToI420_1080p)->Unit(benchmark::kMillisecond);

void BM_Encode20s1080p60(benchmark::State& state) {
    std::string root_template = (std::filesystem::temp_directory_path() / "bench_segments_XXXXXX").string();
    if (!mkdtemp(root_template.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root = root_template;
    cv::setNumThreads(1);
    std::vector<BgrFrame> frames;
    for (int i = 0; i < 60; ++i) frames.push_back(test_frame(1920, 1080, i));
    int segments = 0;
    for (auto _ : state) {
        SegmentEncoderOptions options;
        options.ffmpeg_path = "ffmpeg";
        options.width = 1920;
        options.height = 1080;
        options.fps = 60;
        options.cqp = 23;
        options.encode_threads = 8;
        options.temp_root = root;
        options.on_segment = [&](const std::string&, double, double, int, const std::shared_ptr<const SegmentFolder>&) {
            ++segments;
        };
        SegmentEncoder encoder(options);
        encoder.start();
        // A frame clock at 60 frames a second, as the capture thread offers them.
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; n < 20 * 60; ++n) {
            encoder.write_frame(frames[static_cast<std::size_t>(n) % frames.size()], 0.0);
            next += std::chrono::microseconds(1'000'000 / 60);
            std::this_thread::sleep_until(next);
        }
        encoder.cleanup();
    }
    // The debug rows: drops summed, written frames and FFmpeg's CPU averaged over the rows.
    std::ifstream debug(SegmentEncoder::debug_log_path(root));
    std::string line;
    std::getline(debug, line);
    double drops = 0, written = 0, cpu = 0, convert = 0, rows = 0;
    while (std::getline(debug, line)) {
        std::vector<double> columns;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) columns.push_back(std::stod(field));
        if (columns.size() < 9) continue;
        written += columns[2];
        drops += columns[3];
        convert += columns[5];
        cpu += columns[7];
        ++rows;
    }
    state.counters["queue_drops"] = drops;
    state.counters["written_fps"] = rows ? written / rows : 0;
    state.counters["tobytes_ms"] = rows ? convert / rows : 0;
    state.counters["ffmpeg_cpu_pct"] = rows ? cpu / rows : 0;
    state.counters["segments"] = segments;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_Encode20s1080p60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
