// One 1080p screenshot and one clip frame through each picture coder the program could use:
// OpenCV's image module (what the program used before), libpng and libjpeg-turbo directly
// (image_io, what it uses now) and Qt's image writer and reader. The program's settings in each:
// PNG at zlib level 1 with the "sub" filter where the coder takes them (Qt's writer takes a
// level only), JPEG at quality 70. Then the whole screenshot save, and the JPEG buffer's snapshot
// of 15 s at 30 fps with the pictures copied (as before) and shared (now).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>

#include "capture/capture_picture.h"
#include "capture/frame_buffer.h"
#include "image_io/jpeg_codec.h"
#include "image_io/png_codec.h"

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

const cv::Mat& frame() {
    static const cv::Mat f = game_like_frame();
    return f;
}

QImage qt_view(const cv::Mat& bgr) {
    return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step), QImage::Format_BGR888);
}

QByteArray qt_encode(const cv::Mat& bgr, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(qt_view(bgr));
    return bytes;
}

enum Coder { OPENCV, IMAGE_IO, QT };

void name_coder(benchmark::State& state) {
    static const char* names[] = {"opencv_imgcodecs", "image_io", "qt_image_io"};
    state.SetLabel(names[state.range(0)]);
}

void BM_Screenshot1080pPng(benchmark::State& state) {
    name_coder(state);
    std::size_t size = 0;
    for (auto _ : state) {
        if (state.range(0) == OPENCV) {
            std::vector<std::uint8_t> out;
            cv::imencode(".png", frame(), out);
            size = out.size();
        } else if (state.range(0) == IMAGE_IO) {
            std::vector<std::uint8_t> out;
            encode_png(frame(), out);
            size = out.size();
        } else {
            // Qt's writer takes a quality that it turns into a zlib level: 89 is level 1.
            size = static_cast<std::size_t>(qt_encode(frame(), "png", 89).size());
        }
    }
    state.counters["kib"] = static_cast<double>(size) / 1024.0;
}
BENCHMARK(BM_Screenshot1080pPng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ClipFrame1080pJpegEncode(benchmark::State& state) {
    name_coder(state);
    std::size_t size = 0;
    for (auto _ : state) {
        if (state.range(0) == OPENCV) {
            std::vector<std::uint8_t> out;
            cv::imencode(".jpg", frame(), out, {cv::IMWRITE_JPEG_QUALITY, 70});
            size = out.size();
        } else if (state.range(0) == IMAGE_IO) {
            std::vector<std::uint8_t> out;
            encode_jpeg(frame(), 70, out);
            size = out.size();
        } else {
            size = static_cast<std::size_t>(qt_encode(frame(), "jpg", 70).size());
        }
    }
    state.counters["kib"] = static_cast<double>(size) / 1024.0;
}
BENCHMARK(BM_ClipFrame1080pJpegEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ClipFrame1080pJpegDecode(benchmark::State& state) {
    name_coder(state);
    std::vector<std::uint8_t> jpeg;
    encode_jpeg(frame(), 70, jpeg);
    const QByteArray qt_bytes(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    for (auto _ : state) {
        if (state.range(0) == OPENCV) {
            benchmark::DoNotOptimize(cv::imdecode(jpeg, cv::IMREAD_COLOR).data);
        } else if (state.range(0) == IMAGE_IO) {
            benchmark::DoNotOptimize(decode_jpeg(jpeg.data(), jpeg.size()).data);
        } else {
            // BGR as the clip writer feeds FFmpeg.
            QImage image = QImage::fromData(qt_bytes, "jpg").convertToFormat(QImage::Format_BGR888);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(BM_ClipFrame1080pJpegDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The whole save of a 1080p screenshot: PNG coding, the hidden temporary file and its rename.
void BM_SaveScreenshot1080p(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "quillane_bench_screenshot";
    std::filesystem::create_directories(folder);
    for (auto _ : state) benchmark::DoNotOptimize(save_screenshot(frame(), folder / "shot.png"));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveScreenshot1080p)->Unit(benchmark::kMillisecond);

// A clip save's snapshot of a full buffer (450 frames of 1080p): every picture's bytes copied
// (0, what the snapshot did before) or the list copied with its pictures shared (1).
void BM_FrameBufferSnapshot450(benchmark::State& state) {
    static FrameBuffer* buffer = [] {
        auto* b = new FrameBuffer(15, 30);
        for (int i = 0; i < 450; ++i) b->push(frame(), i / 30.0);
        return b;
    }();
    state.SetLabel(state.range(0) == 0 ? "bytes copied" : "pictures shared");
    for (auto _ : state) {
        const auto entries = buffer->snapshot();
        if (state.range(0) == 0) {
            std::vector<std::vector<std::uint8_t>> copies;
            copies.reserve(entries.size());
            for (const auto& entry : entries) copies.push_back(entry.jpeg.bytes());
            benchmark::DoNotOptimize(copies.data());
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["mib"] = buffer->memory_mb();
}
BENCHMARK(BM_FrameBufferSnapshot450)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
