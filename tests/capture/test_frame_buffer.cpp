// The JPEG clip buffer: capacity, dropping the oldest, time windows, resizing and its figures.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "capture/frame_buffer.h"

namespace quillane {
namespace {

// cv::Mat takes rows before columns, so the picture is 32 wide and 24 high.
cv::Mat small_frame(int shade) { return cv::Mat(24, 32, CV_8UC3, cv::Scalar(shade, shade, shade)); }

TEST(FrameBuffer, DefaultCapacityDropsTheOldest) {
    FrameBuffer buffer(15, 30);
    EXPECT_EQ(buffer.capacity(), 450u);
    EXPECT_EQ(buffer.duration_seconds(), 15);
    const cv::Mat frame = small_frame(40);
    // 15 seconds at 30 fps is 450 frames, so this loop fills the buffer exactly and the next push
    // has to drop one.
    for (int i = 0; i < 450; ++i) buffer.push(frame, i / 30.0);
    EXPECT_EQ(buffer.frame_count(), 450u);
    buffer.push(frame, 450 / 30.0);
    const auto all = buffer.snapshot();
    ASSERT_EQ(all.size(), 450u);
    EXPECT_DOUBLE_EQ(all.front().timestamp, 1 / 30.0) << "the first frame went";
    EXPECT_DOUBLE_EQ(all.back().timestamp, 15.0);
}

TEST(FrameBuffer, CapacityRule) {
    struct Case {
        int seconds;
        int fps;
        std::size_t capacity;
    };
    // Capacity is seconds times fps, with fps below 1 counted as 1 and a result of at least 1: 10
    // × 0 gives 10, and 0 × 30 gives 1.
    for (const auto& c : std::vector<Case>{{10, 0, 10}, {10, -5, 10}, {0, 30, 1}, {2, 60, 120}}) {
        FrameBuffer buffer(1, 1);
        buffer.resize(c.seconds, c.fps);
        EXPECT_EQ(buffer.capacity(), c.capacity) << c.seconds << " s at " << c.fps << " fps";
        // The constructor and resize must follow the same rule, so both are checked for every row.
        EXPECT_EQ(FrameBuffer(c.seconds, c.fps).capacity(), c.capacity);
    }
}

TEST(FrameBuffer, ResizeKeepsTheNewest) {
    FrameBuffer buffer(2, 10);
    // The buffer holds 2 × 10 = 20 frames stamped 0 to 19. Shrinking it to 1 × 5 leaves the stamps
    // 15 to 19.
    for (int i = 0; i < 20; ++i) buffer.push(small_frame(i * 10), i);
    buffer.resize(1, 5);
    const auto kept = buffer.snapshot();
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_DOUBLE_EQ(kept.front().timestamp, 15);
    EXPECT_DOUBLE_EQ(kept.back().timestamp, 19);
}

TEST(FrameBuffer, SnapshotWindowIsACopy) {
    FrameBuffer buffer(10, 1);
    for (int i = 0; i < 6; ++i) buffer.push(small_frame(30), i);
    // The upper bound is inclusive, so 1.5 to 4.0 picks the frames at 2, 3 and 4.
    auto window = buffer.snapshot(1.5, 4.0);
    ASSERT_EQ(window.size(), 3u);
    EXPECT_DOUBLE_EQ(window.front().timestamp, 2);
    EXPECT_DOUBLE_EQ(window.back().timestamp, 4);
    // A missing lower bound means from the oldest frame on, and a window past the newest frame is
    // empty and not an error.
    EXPECT_EQ(buffer.snapshot(std::nullopt, 0.5).size(), 1u);
    EXPECT_EQ(buffer.snapshot(5.5).size(), 0u);
    buffer.clear();
    EXPECT_EQ(window.size(), 3u) << "later changes leave a snapshot alone";
    EXPECT_EQ(buffer.frame_count(), 0u);
    EXPECT_DOUBLE_EQ(buffer.memory_mb(), 0.0);
}

TEST(FrameBuffer, SnapshotsShareThePicturesAndAChangedCopyBecomesItsOwn) {
    FrameBuffer buffer(10, 1);
    const cv::Mat webcam(16, 16, CV_8UC3, cv::Scalar(1, 2, 3));
    for (int i = 0; i < 3; ++i) buffer.push(small_frame(40 + 30 * i), i, &webcam);
    auto first = buffer.snapshot();
    const auto second = buffer.snapshot();
    ASSERT_EQ(first.size(), 3u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Equal addresses prove sharing, which keeps a snapshot cheap. Reading through data() must
        // therefore not trigger a copy, even on the non-const snapshot.
        EXPECT_EQ(first[i].jpeg.data(), second[i].jpeg.data()) << "the stored bytes themselves, not a copy";
        ASSERT_TRUE(first[i].webcam && second[i].webcam);
        EXPECT_EQ(first[i].webcam->data(), second[i].webcam->data());
    }
    const std::uint8_t kept = second[0].jpeg[20];
    const std::size_t size = second[1].jpeg.size();
    // Flipping all bits guarantees a different value, whatever the byte was. Writing through the
    // index is what gives this entry its own bytes.
    first[0].jpeg[20] = static_cast<std::uint8_t>(kept ^ 0xFF);  // damaged in one copy
    // Replacing the whole content is the second way to change an entry, and it must detach from
    // the shared bytes just as a single write does.
    first[1].jpeg.assign(5, 0);
    EXPECT_NE(first[0].jpeg.data(), second[0].jpeg.data());
    EXPECT_EQ(second[0].jpeg[20], kept) << "the other copies keep their bytes";
    EXPECT_EQ(buffer.snapshot()[0].jpeg[20], kept) << "and so does the buffer";
    EXPECT_EQ(buffer.snapshot()[1].jpeg.size(), size);
    EXPECT_EQ(cv::imdecode(second[2].jpeg, cv::IMREAD_COLOR).size(), small_frame(0).size());
}

TEST(FrameBuffer, StoresDecodableJpegWithTheWebcamWhenItEncodes) {
    FrameBuffer buffer(1, 30);
    cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(0, 0, 200));
    const cv::Mat webcam(16, 16, CV_8UC3, cv::Scalar(200, 0, 0));
    const cv::Mat no_picture;
    buffer.push(frame, 1.0, &webcam);
    buffer.push(frame, 2.0, &no_picture);
    buffer.push(no_picture, 3.0);
    const auto entries = buffer.snapshot();
    // Asserted, since the checks below index both entries.
    ASSERT_EQ(entries.size(), 2u) << "a frame that does not encode is not stored";
    ASSERT_TRUE(entries[0].webcam);
    EXPECT_FALSE(entries[1].webcam) << "a webcam frame that does not encode is left out";
    const cv::Mat decoded = cv::imdecode(entries[0].jpeg, cv::IMREAD_COLOR);
    ASSERT_EQ(decoded.size(), frame.size());
    // Channel 2 is red in OpenCV's BGR order. JPEG is lossy, so the value may be off by a few
    // steps.
    EXPECT_NEAR(decoded.at<cv::Vec3b>(20, 20)[2], 200, 4);
    EXPECT_EQ(cv::imdecode(*entries[0].webcam, cv::IMREAD_COLOR).size(), webcam.size());
    const double expected =
        static_cast<double>(entries[0].jpeg.size() + entries[0].webcam->size() + entries[1].jpeg.size()) / 1'048'576.0;
    EXPECT_DOUBLE_EQ(buffer.memory_mb(), expected);
    // Zero seconds still gives a capacity of 1, so the newest entry stays. It has no webcam
    // picture, and its JPEG alone must make up the figure.
    buffer.resize(0, 1);
    EXPECT_DOUBLE_EQ(buffer.memory_mb(), static_cast<double>(entries[1].jpeg.size()) / 1'048'576.0)
        << "dropped entries leave the estimate";
}

TEST(FrameBuffer, PushesAndSnapshotsFromTwoThreads) {
    FrameBuffer buffer(1, 50);
    const cv::Mat frame = small_frame(80);
    std::thread pusher([&] {
        for (int i = 0; i < 200; ++i) buffer.push(frame, i);
    });
    for (int i = 0; i < 200; ++i) {
        const auto copy = buffer.snapshot();
        EXPECT_LE(copy.size(), 50u);
        // Strictly rising times show that a snapshot never catches a push halfway. Starting at 1
        // also copes with an empty snapshot taken before the first push.
        for (std::size_t k = 1; k < copy.size(); ++k) EXPECT_LT(copy[k - 1].timestamp, copy[k].timestamp);
    }
    // The final count is exact only after the join, when all 200 pushes are done and the last 50
    // remain.
    pusher.join();
    EXPECT_EQ(buffer.frame_count(), 50u);
}

}  // namespace
}  // namespace quillane
