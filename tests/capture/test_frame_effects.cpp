// The webcam overlay (placement, crop, chroma key), the settings check and the effects processor
// thread with its queue, on frames of preset and odd sizes.
#include "capture/frame_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "core/threads.h"

namespace quillane {
namespace {

const cv::Scalar GREY(80, 80, 80);
const cv::Scalar WEBCAM_BGR(200, 30, 60);

cv::Mat solid(int w, int h, cv::Scalar colour) { return cv::Mat(h, w, CV_8UC3, colour); }

// The bounding box of the pixels that are not the frame's grey.
cv::Rect changed_area(const cv::Mat& frame) {
    cv::Mat diff;
    cv::absdiff(frame, GREY, diff);
    cv::Mat grey;
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> points;
    cv::findNonZero(grey > 0, points);
    return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

TEST(CompositeWebcam, PlacesTheScaledPictureAroundItsCentreInsideTheFrame) {
    struct Case {
        int fw, fh;
        double x, y, scale;
        cv::Rect expected;
    };
    const std::vector<Case> cases = {
        {1920, 1080, 0.88, 0.85, 0.2, {1497, 774, 384, 288}},
        {1920, 1080, 1.0, 1.0, 0.2, {1536, 792, 384, 288}},  // pushed back into the corner
        {1920, 1080, 0.0, 0.0, 0.2, {0, 0, 384, 288}},
        {1921, 1081, 0.88, 0.85, 0.2, {1498, 774, 384, 288}},  // odd size: floors throughout
        {1280, 720, 0.5, 0.5, 0.6, {256, 72, 768, 576}},
    };
    const cv::Mat webcam = solid(640, 480, WEBCAM_BGR);
    for (const auto& c : cases) {
        cv::Mat frame = solid(c.fw, c.fh, GREY);
        composite_webcam(frame, webcam, c.x, c.y, nullptr, nullptr, c.scale, "cubic");
        EXPECT_EQ(changed_area(frame), c.expected) << c.fw << "x" << c.fh << " at " << c.x << "," << c.y;
    }
}

TEST(CompositeWebcam, CropsKeepTheirColumnsAndAspect) {
    // Each column of the webcam picture carries its index in the red byte; the frame is as wide
    // as the scaled picture would be, so the kept columns can be counted by scaling back.
    cv::Mat webcam(480, 640, CV_8UC3);
    for (int x = 0; x < 640; ++x) webcam.col(x).setTo(cv::Scalar(0, 0, x % 256));
    struct Case {
        WebcamCrop crop;
        int width, height;  // of the cropped picture
    };
    const std::vector<Case> cases = {
        {{0.0, 0.0, 0.5, 1.0}, 320, 480},
        {{0.99, 0.0, 0.5, 1.0}, 7, 480},
        {{1.0, 0.0, 0.5, 1.0}, 1, 480},
        {{0.0, 0.5, 1.0, 0.5}, 640, 240},
    };
    for (const auto& c : cases) {
        // Scale so the overlay is exactly the cropped size: then its pixels are the kept ones.
        const int fw = 1024;  // a power of two: the scale is exact
        const double scale = static_cast<double>(c.width) / fw;
        cv::Mat frame = solid(fw, 1000, GREY);
        composite_webcam(frame, webcam, 0.0, 0.0, &c.crop, nullptr, scale, "nearest");
        const cv::Rect area = changed_area(frame);
        EXPECT_EQ(area.width, c.width) << c.crop.x;
        EXPECT_EQ(area.height, c.height) << c.crop.x;
        const int first_column = static_cast<int>(std::min(c.crop.x * 640, 639.0));
        EXPECT_EQ(frame.at<cv::Vec3b>(0, 0)[2], first_column % 256) << c.crop.x;
        EXPECT_EQ(frame.at<cv::Vec3b>(0, c.width - 1)[2], (first_column + c.width - 1) % 256) << c.crop.x;
    }
    // The 0.5 crop scaled to 0.2 of 1920: 384 wide, 576 high.
    cv::Mat frame = solid(1920, 1080, GREY);
    WebcamCrop half{0, 0, 0.5, 1};
    composite_webcam(frame, solid(640, 480, WEBCAM_BGR), 0.5, 0.5, &half, nullptr, 0.2, "cubic");
    EXPECT_EQ(changed_area(frame).size(), cv::Size(384, 576));
}

TEST(CompositeWebcam, APictureThatDoesNotFitLeavesTheFrameUnchanged) {
    cv::Mat frame = solid(640, 360, GREY);
    WebcamCrop tall{0, 0, 0.1, 1};  // 64 × 480 picture scaled to 128 wide: 960 high
    EXPECT_THROW(composite_webcam(frame, solid(640, 480, WEBCAM_BGR), 0.5, 0.5, &tall, nullptr, 0.2),
                 std::invalid_argument);
    EXPECT_THROW(composite_webcam(frame, solid(640, 480, WEBCAM_BGR), 0.5, 0.5, nullptr, nullptr, 0.0),
                 std::invalid_argument);
    ChromaKey bad{true, "green", 40, 0};
    EXPECT_THROW(composite_webcam(frame, solid(640, 480, WEBCAM_BGR), 0.5, 0.5, nullptr, &bad, 0.2),
                 std::invalid_argument);
    EXPECT_EQ(changed_area(frame), cv::Rect());
}

TEST(ChromaKey, DistanceDecidesAndSmoothingSoftensTheEdge) {
    // Pure green (distance 0), near green (0,200,0: distance 55), a pixel at exactly 40 and far.
    cv::Mat webcam(1, 4, CV_8UC3);
    webcam.at<cv::Vec3b>(0, 0) = {0, 255, 0};
    webcam.at<cv::Vec3b>(0, 1) = {0, 200, 0};
    webcam.at<cv::Vec3b>(0, 2) = {0, 215, 0};
    webcam.at<cv::Vec3b>(0, 3) = {200, 30, 60};
    const cv::Mat hard = apply_chroma_key(webcam, ChromaKey{true, "#00ff00", 40, 1});
    EXPECT_EQ(hard.type(), CV_8UC1);
    EXPECT_EQ(hard.at<std::uint8_t>(0, 0), 0);
    EXPECT_EQ(hard.at<std::uint8_t>(0, 1), 255);
    EXPECT_EQ(hard.at<std::uint8_t>(0, 2), 0);  // exactly the threshold is keyed out
    EXPECT_EQ(hard.at<std::uint8_t>(0, 3), 255);
    // A key colour in any letter case; the pair order is red, green, blue.
    const cv::Mat blue = apply_chroma_key(webcam, ChromaKey{true, "#3C1EC8", 1, 0});
    EXPECT_EQ(blue.at<std::uint8_t>(0, 3), 0);

    struct Kernel {
        int smoothing, kernel;
    };
    for (const Kernel& k : {Kernel{0, 0}, Kernel{1, 0}, Kernel{4, 5}, Kernel{5, 5}, Kernel{6, 7}})
        EXPECT_EQ(chroma_kernel_size(k.smoothing), k.kernel) << k.smoothing;

    // A green square on red: smoothing 6 blurs the edge over 3 pixels each side, smoothing 1 not.
    cv::Mat square = solid(40, 40, cv::Scalar(0, 0, 255));
    square(cv::Rect(10, 10, 20, 20)).setTo(cv::Scalar(0, 255, 0));
    const cv::Mat soft = apply_chroma_key(square, ChromaKey{true, "#00ff00", 40, 6});
    const cv::Mat sharp = apply_chroma_key(square, ChromaKey{true, "#00ff00", 40, 1});
    const int edge = soft.at<std::uint8_t>(20, 10);
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    EXPECT_EQ(sharp.at<std::uint8_t>(20, 10), 0);
    EXPECT_EQ(soft.at<std::uint8_t>(20, 6), 255);  // 4 away: outside a kernel of 7
    EXPECT_LT(soft.at<std::uint8_t>(20, 7), 255);  // 3 away: inside it
}

TEST(ChromaKey, KeyedPixelsShowTheFrameAndTheRestTheWebcam) {
    cv::Mat webcam = solid(640, 480, cv::Scalar(0, 255, 0));
    webcam(cv::Rect(320, 0, 320, 480)).setTo(WEBCAM_BGR);
    cv::Mat frame = solid(1920, 1080, GREY);
    ChromaKey key{true, "#00ff00", 40, 0};
    composite_webcam(frame, webcam, 0.88, 0.85, nullptr, &key, 0.2, "nearest");
    EXPECT_EQ(frame.at<cv::Vec3b>(900, 1500), cv::Vec3b(80, 80, 80));  // keyed: the game shows
    EXPECT_EQ(frame.at<cv::Vec3b>(900, 1870), cv::Vec3b(200, 30, 60));
}

TEST(EffectsSettings, BadValuesAreMadeUsable) {
    EffectsSettings bad;
    bad.webcam_position_x = 3.0;
    bad.webcam_position_y = std::nan("");
    bad.webcam_scale = 2.0;
    bad.webcam_crop = WebcamCrop{-0.5, 1.5, 0.0, 7.0};
    bad.webcam_chroma = ChromaKey{true, "#00gg00", -3, -2};
    const auto good = validated_effects(bad);
    EXPECT_EQ(good.webcam_position_x, 1.0);
    EXPECT_EQ(good.webcam_position_y, WEBCAM_DEFAULT_POS_Y);
    EXPECT_EQ(good.webcam_scale, WEBCAM_MAX_SCALE);
    EXPECT_EQ(good.webcam_crop->x, 0.0);
    EXPECT_EQ(good.webcam_crop->y, 1.0);
    EXPECT_EQ(good.webcam_crop->w, 1.0);
    EXPECT_EQ(good.webcam_crop->h, 1.0);
    EXPECT_EQ(good.webcam_chroma->color, "#00ff00");
    EXPECT_EQ(good.webcam_chroma->threshold, 40);
    EXPECT_EQ(good.webcam_chroma->smoothing, 0);
    bad.webcam_scale = 0.01;
    EXPECT_EQ(validated_effects(bad).webcam_scale, WEBCAM_MIN_SCALE);
    for (const char* colour : {"#00ff00", "#ABCdef"}) EXPECT_TRUE(parse_key_color(colour)) << colour;
    for (const char* colour : {"00ff00", "#00ff0", "#00ff000", "", "#00fg00"})
        EXPECT_FALSE(parse_key_color(colour)) << colour;
}

TEST(ProcessEffects, BackgroundThenWebcamThenResizeNeverOnTheGivenFrame) {
    const cv::Mat webcam = solid(640, 480, WEBCAM_BGR);
    const cv::Mat background = solid(100, 100, cv::Scalar(10, 200, 10));
    struct Case {
        cv::Size frame;
        bool with_background, with_webcam;
        std::optional<std::pair<int, int>> target;
        cv::Size out;
    };
    const std::vector<Case> cases = {
        {{2560, 1440}, false, false, std::pair{1920, 1080}, {1920, 1080}},  // stretched to the target
        {{1921, 1081}, false, true, std::pair{1920, 1080}, {1920, 1080}},
        {{1280, 1024}, true, false, std::pair{1920, 1080}, {1920, 1080}},  // composed, no resize
        {{1921, 1081}, false, true, std::nullopt, {1921, 1081}},
    };
    for (const auto& c : cases) {
        const cv::Mat frame = solid(c.frame.width, c.frame.height, GREY);
        EffectsSettings settings;
        settings.target_res = c.target;
        if (c.with_background) settings.background = std::make_shared<const cv::Mat>(background);
        const cv::Mat out = process_effects(frame, c.with_webcam ? &webcam : nullptr, settings);
        EXPECT_EQ(out.size(), c.out) << c.frame;
        EXPECT_EQ(changed_area(frame), cv::Rect()) << "the given frame was drawn on";
        if (c.with_background) {
            EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 200, 10));  // the pillarbox shows it
        }
        if (c.with_webcam) {
            EXPECT_NE(out.at<cv::Vec3b>(out.rows - 200, out.cols - 200), cv::Vec3b(80, 80, 80));
        }
    }
    // A webcam that does not fit is left out; the frame still comes.
    EffectsSettings too_big;
    too_big.webcam_crop = WebcamCrop{0, 0, 0.05, 1};
    const cv::Mat frame = solid(640, 360, GREY);
    const cv::Mat out = process_effects(frame, &webcam, too_big);
    EXPECT_EQ(out.size(), cv::Size(640, 360));
    EXPECT_EQ(changed_area(out), cv::Rect());
}

// Collects what the processor hands on, with the thread it ran on.
struct Sink {
    void add(const BgrFrame& frame, double t) {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
        times.push_back(t);
        thread = current_thread_name();
        cv.notify_all();
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return frames.size() >= n; });
        return true;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<BgrFrame> frames;
    std::vector<double> times;
    std::string thread;
};

TEST(EffectsProcessor, ProcessesOnItsThreadAndDropsBeyondItsQueue) {
    Sink sink;
    // The sink holds the thread on its first frame until the test opens the gate.
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool entered = false;
    bool open = false;
    EffectsSettings settings;
    settings.target_res = std::pair{1920, 1080};
    EffectsProcessor processor(settings, [&](const BgrFrame& f, double t) {
        {
            std::unique_lock lock(gate_mutex);
            entered = true;
            gate_cv.notify_all();
            gate_cv.wait(lock, [&] { return open; });
        }
        sink.add(f, t);
    });
    auto frame = share_frame(solid(2560, 1440, GREY));
    EXPECT_FALSE(processor.push(frame, 0.0));  // not started
    processor.start();
    ASSERT_TRUE(processor.push(frame, 1.0));
    {
        std::unique_lock lock(gate_mutex);
        gate_cv.wait(lock, [&] { return entered; });
    }
    for (int i = 2; i <= 6; ++i) EXPECT_TRUE(processor.push(frame, i)) << i;
    EXPECT_FALSE(processor.push(frame, 99.0));  // a queue of 5 behind the frame in work
    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate_cv.notify_all();
    ASSERT_TRUE(sink.wait_for(6));
    processor.stop();
    EXPECT_EQ(sink.thread, "effects-processor");
    ASSERT_EQ(sink.frames.size(), 6u);
    for (std::size_t i = 0; i < sink.frames.size(); ++i) {
        EXPECT_EQ(sink.frames[i]->size(), cv::Size(1920, 1080));
        EXPECT_EQ(sink.times[i], 1.0 + static_cast<double>(i));
    }
    EXPECT_EQ(frame->size(), cv::Size(2560, 1440));
    EXPECT_FALSE(processor.push(frame, 100.0));  // stopped
}

TEST(EffectsProcessor, ANewConfigurationReachesTheNextFrame) {
    Sink sink;
    EffectsSettings small;
    small.target_res = std::pair{640, 360};
    EffectsProcessor processor(small, [&](const BgrFrame& f, double t) { sink.add(f, t); });
    processor.start();
    auto frame = share_frame(solid(1280, 720, GREY));
    ASSERT_TRUE(processor.push(frame, 1.0));
    ASSERT_TRUE(sink.wait_for(1));
    EffectsSettings large;
    large.target_res = std::pair{1920, 1080};
    processor.update_config(large);
    ASSERT_TRUE(processor.push(frame, 2.0));
    ASSERT_TRUE(sink.wait_for(2));
    processor.stop();
    EXPECT_EQ(sink.frames[0]->size(), cv::Size(640, 360));
    EXPECT_EQ(sink.frames[1]->size(), cv::Size(1920, 1080));
}

}  // namespace
}  // namespace quillane
