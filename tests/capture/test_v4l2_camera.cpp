// The Video4Linux2 cameras without a camera: every pixel format a camera may deliver converted to
// the right colour (a swapped layout shows as a wrong colour), short or foreign buffers refused,
// and nodes that are no camera passed over by the probe and the capture thread.
#include "capture/v4l2_camera.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <thread>

#include <opencv2/imgproc.hpp>

#include "image_io/jpeg_codec.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int W = 8;
constexpr int H = 4;

// The colour's planes as OpenCV's 4:2:0 conversion makes them: Y, then U, then V.
struct Yuv {
    Bytes y, u, v;
};
Yuv yuv_of(cv::Vec3b bgr) {
    cv::Mat i420;
    cv::cvtColor(cv::Mat(H, W, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), i420, cv::COLOR_BGR2YUV_I420);
    const std::uint8_t* p = i420.data;
    Yuv out;
    out.y.assign(p, p + W * H);
    out.u.assign(p + W * H, p + W * H + W * H / 4);
    out.v.assign(p + W * H + W * H / 4, p + W * H * 3 / 2);
    return out;
}

Bytes packed_422(const Yuv& c, bool yuyv, int padding) {
    Bytes out;
    for (int row = 0; row < H; ++row) {
        for (int x = 0; x < W; x += 2) {
            const std::uint8_t y = c.y[0], u = c.u[0], v = c.v[0];
            if (yuyv) out.insert(out.end(), {y, u, y, v});
            else out.insert(out.end(), {u, y, v, y});
        }
        out.insert(out.end(), static_cast<std::size_t>(padding), 0);
    }
    return out;
}

Bytes nv12(const Yuv& c) {
    Bytes out = c.y;
    for (std::size_t i = 0; i < c.u.size(); ++i) out.insert(out.end(), {c.u[i], c.v[i]});
    return out;
}

Bytes i420(const Yuv& c) {
    Bytes out = c.y;
    out.insert(out.end(), c.u.begin(), c.u.end());
    out.insert(out.end(), c.v.begin(), c.v.end());
    return out;
}

Bytes repeated(std::initializer_list<std::uint8_t> pixel, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), pixel);
    return out;
}

Bytes jpeg_of(cv::Vec3b bgr) {
    Bytes out;
    EXPECT_TRUE(encode_jpeg(cv::Mat(H, W, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), 90, out));
    return out;
}

TEST(V4l2Camera, ConvertsEveryPixelFormatToTheRightColour) {
    const cv::Vec3b orange{30, 120, 230};  // blue, green, red: no two samples alike
    const Yuv yuv = yuv_of(orange);
    struct Case {
        const char* name;
        std::uint32_t format;
        Bytes bytes;
        int bytes_per_line;
        cv::Vec3b expected;
    };
    const std::vector<Case> cases{
        {"YUYV", V4L2_PIX_FMT_YUYV, packed_422(yuv, true, 0), 0, orange},
        {"YUYV with padded rows", V4L2_PIX_FMT_YUYV, packed_422(yuv, true, 12), W * 2 + 12, orange},
        {"UYVY", V4L2_PIX_FMT_UYVY, packed_422(yuv, false, 0), 0, orange},
        {"NV12", V4L2_PIX_FMT_NV12, nv12(yuv), 0, orange},
        {"YUV420", V4L2_PIX_FMT_YUV420, i420(yuv), W, orange},
        {"RGB24", V4L2_PIX_FMT_RGB24, repeated({230, 120, 30}, W * H), 0, orange},
        {"BGR24", V4L2_PIX_FMT_BGR24, repeated({30, 120, 230}, W * H), W * 3, orange},
        {"GREY", V4L2_PIX_FMT_GREY, Bytes(W * H, 77), 0, {77, 77, 77}},
        {"MJPEG", V4L2_PIX_FMT_MJPEG, jpeg_of(orange), 0, orange},
        {"JPEG", V4L2_PIX_FMT_JPEG, jpeg_of(orange), 0, orange},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(v4l2_format_supported(c.format)) << c.name;
        cv::Mat frame;
        ASSERT_TRUE(v4l2_frame_to_bgr(c.format, c.bytes.data(), c.bytes.size(), W, H, c.bytes_per_line, frame))
            << c.name;
        ASSERT_EQ(frame.size(), cv::Size(W, H)) << c.name;
        ASSERT_EQ(frame.type(), CV_8UC3) << c.name;
        const cv::Vec3b got = frame.at<cv::Vec3b>(H - 1, W - 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 8) << c.name << " channel " << k << " " << got;
    }
}

TEST(V4l2Camera, RefusesShortForeignAndDamagedBuffers) {
    const Yuv yuv = yuv_of({10, 20, 30});
    struct Case {
        const char* name;
        std::uint32_t format;
        Bytes bytes;
        int width;
        int bytes_per_line;
    };
    const std::vector<Case> cases{
        {"YUYV one row short", V4L2_PIX_FMT_YUYV, Bytes(W * 2 * (H - 1), 0), W, 0},
        {"a stride narrower than a row", V4L2_PIX_FMT_YUYV, packed_422(yuv, true, 0), W, W},
        {"NV12 without its chroma", V4L2_PIX_FMT_NV12, yuv.y, W, 0},
        {"NV12 of an odd width", V4L2_PIX_FMT_NV12, nv12(yuv), W - 1, 0},
        {"RGB24 half there", V4L2_PIX_FMT_RGB24, Bytes(W * H * 3 / 2, 0), W, 0},
        {"an MJPEG frame of noise", V4L2_PIX_FMT_MJPEG, Bytes(500, 0x55), W, 0},
        {"a format nobody converts", V4L2_PIX_FMT_SBGGR8, Bytes(W * H, 0), W, 0},
        {"an empty buffer", V4L2_PIX_FMT_GREY, Bytes{}, W, 0},
    };
    for (const auto& c : cases) {
        cv::Mat frame;
        EXPECT_FALSE(v4l2_frame_to_bgr(c.format, c.bytes.data(), c.bytes.size(), c.width, H, c.bytes_per_line, frame))
            << c.name;
    }
    EXPECT_FALSE(v4l2_format_supported(V4L2_PIX_FMT_SBGGR8));
}

TEST(V4l2Camera, NodesThatAreNoCameraArePassedOver) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "video0", "a plain file");
    std::vector<int> asked;
    auto opener = v4l2_camera_opener([&](int device) {
        asked.push_back(device);
        if (device == 0) return dir.path() / "video0";               // no device at all
        if (device == 1) return std::filesystem::path("/dev/null");  // a device, not a camera
        return dir.path() / "missing";
    });
    EXPECT_EQ(opener->backends(), std::vector<CameraApi>{CameraApi::v4l2});
    EXPECT_STREQ(camera_api_name(CameraApi::v4l2), "V4L2");
    EXPECT_EQ(opener->open(0, CameraApi::v4l2), nullptr);
    EXPECT_EQ(opener->open(1, CameraApi::v4l2), nullptr);
    EXPECT_EQ(opener->open(-1, CameraApi::v4l2), nullptr);

    asked.clear();
    EXPECT_TRUE(WebcamCapture::list_devices(3, opener).empty());
    EXPECT_EQ(asked, (std::vector<int>{0, 1})) << "two misses in a row end the probe";

    testing::LogCapture logs;
    WebcamCapture camera(2, 30, opener);
    camera.start();
    // The thread clears the flag as its last step; the deadline only ends a broken test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (camera.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(camera.running());
    EXPECT_FALSE(camera.get_latest_frame());
    EXPECT_TRUE(logs.contains("Cannot open webcam device 2 with any backend", LogLevel::Warning));
}

}  // namespace
}  // namespace quillane
