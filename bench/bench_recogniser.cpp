// The text recogniser's costs: the gray preparation and segmentation of a tool-name crop (aim
// at most 1 ms), greedy CTC decoding of one item (aim at most 50 us), and one item's inference
// through the OpenCV dnn engine on the generated test model (reported; a tool line of up to six
// items must stay well under 250 ms with the real model).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "ocr/recogniser/crnn_pipeline.h"
#include "ocr/recogniser/opencv_dnn_backend.h"

namespace {

cv::Mat tool_line() {
    cv::Mat crop(14, 315, CV_8UC3, cv::Scalar::all(25));
    cv::putText(crop, "Sollomate Opalo (L) Improved", cv::Point(2, 11), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                cv::Scalar::all(230), 1, cv::LINE_AA);
    return crop;
}

void BM_PrepareWideLine(benchmark::State& state) {
    const cv::Mat crop = tool_line();
    for (auto _ : state) benchmark::DoNotOptimize(quillane::crnn::prepare_wide_batches(crop));
}
BENCHMARK(BM_PrepareWideLine)->Unit(benchmark::kMicrosecond);

void BM_CtcDecode(benchmark::State& state) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0F, 2.0F);
    std::vector<float> scores(32 * quillane::crnn::CLASS_COUNT);
    for (float& s : scores) s = noise(random);
    for (auto _ : state) benchmark::DoNotOptimize(quillane::crnn::ctc_decode(scores.data(), 32));
}
BENCHMARK(BM_CtcDecode)->Unit(benchmark::kMicrosecond);

void BM_InferOneItemOnTheTestModel(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "quillane_bench_recogniser";
    const std::string command =
        fmt::format("{} {} {}", QUILLANE_TEST_PYTHON, QUILLANE_CRNN_MODEL_GENERATOR, dir.string());
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("the model generator failed");
        return;
    }
    std::string error;
    auto backend = quillane::open_opencv_dnn_backend(dir / "crnn_qdq.onnx", error);
    std::filesystem::remove_all(dir);
    if (!backend) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<float> input(3 * 32 * 128, 0.25F);
    for (auto _ : state) benchmark::DoNotOptimize(backend->run(input, 1));
}
BENCHMARK(BM_InferOneItemOnTheTestModel)->Unit(benchmark::kMicrosecond);

}  // namespace
