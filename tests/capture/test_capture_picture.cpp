// The picture work of a capture: background pictures, composition, scaling, region blur and the
// screenshot writer, on frames made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "capture/capture_picture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A frame with detail everywhere, so that any blur or move shows.
cv::Mat noisy_frame(int width, int height, int seed = 7) {
    // cv::Mat takes rows before columns, the reverse of this function's parameters.
    cv::Mat frame(height, width, CV_8UC3);
    // The fixed seed gives the same pixels on each run, so two calls with equal arguments are
    // equal frames.
    cv::RNG rng(seed);
    // The upper bound is exclusive: the values run from 0 to 255.
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// Size and type are compared first because cv::norm throws on pictures that do not match. The
// infinity norm is the largest difference of any channel value, so 0 means identical.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Searches subfolders too but lists regular files only, so an empty folder does not count. The
// order of the result is not defined.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) out.push_back(entry.path());
    return out;
}

TEST(CapturePicture, ComposesAFrameCentredOnTheBackground) {
    // The frame is red and the background blue, as OpenCV orders channels blue, green, red. To fit
    // 1080 rows the frame grows by 1080 / 1024, so 1280 columns become 1350, and (1920 - 1350) / 2
    // leaves 285 on each side. Nearest scaling mixes no colours, so the edge can be checked to the
    // pixel.
    const cv::Mat frame(1024, 1280, CV_8UC3, cv::Scalar(0, 0, 255));
    const cv::Mat background(90, 160, CV_8UC3, cv::Scalar(255, 0, 0));
    const cv::Mat out = compose_on_background(frame, background, 1920, 1080, "nearest");
    ASSERT_EQ(out.size(), cv::Size(1920, 1080));
    // at() takes the row first: this is y 540, x 284.
    EXPECT_EQ(out.at<cv::Vec3b>(540, 284), (cv::Vec3b{255, 0, 0})) << "background left of the frame";
    EXPECT_EQ(out.at<cv::Vec3b>(540, 285), (cv::Vec3b{0, 0, 255})) << "the frame starts at x 285";
    EXPECT_EQ(out.at<cv::Vec3b>(540, 285 + 1349), (cv::Vec3b{0, 0, 255})) << "1350 wide";
    EXPECT_EQ(out.at<cv::Vec3b>(540, 285 + 1350), (cv::Vec3b{255, 0, 0}));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 960), (cv::Vec3b{0, 0, 255})) << "1080 high";

    const cv::Mat already(1080, 1920, CV_8UC3, cv::Scalar(1, 2, 3));
    // Comparing the data pointers shows that the same pixel buffer comes back, without a copy.
    EXPECT_EQ(compose_on_background(already, background, 1920, 1080, "cubic").data, already.data)
        << "a frame of the target size shows no background";
}

TEST(CapturePicture, BlurRegionsAreClippedAndSized) {
    struct Case {
        BlurRegion region;
        std::optional<cv::Rect> rect;
        int kernel;
    };
    // Regions are fractions of the picture. The first one starts at 900, 720 and would reach 1400,
    // 1120, so clipping leaves 100 by 80. The last one runs from -50 to 50 across, of which 50
    // columns remain.
    const int W = 1000, H = 800;
    const std::vector<Case> cases{
        {{0.9, 0.9, 0.5, 0.5}, cv::Rect(900, 720, 100, 80), 31},  // clipped at the edge
        {{0.1, 0.1, 0.0, 0.5}, std::nullopt, 0},                  // width 0: skipped
        {{0.0, 0.0, 0.06, 0.075}, cv::Rect(0, 0, 60, 60), 31},
        {{0.2, 0.25, 0.3, 0.25}, cv::Rect(200, 200, 300, 200), 67},
        {{-0.5, -0.5, 0.1, 0.1}, std::nullopt, 0},             // entirely outside, left of and above the picture
        {{-0.05, 0.0, 0.1, 0.1}, cv::Rect(0, 0, 50, 80), 31},  // only its part inside
    };
    for (const auto& c : cases) {
        const auto rect = blur_region_rect(c.region, W, H);
        EXPECT_EQ(rect, c.rect) << c.region.x << "," << c.region.y;
        // A skipped region has no kernel, so the 0 in those rows is not compared.
        if (rect) {
            EXPECT_EQ(blur_kernel_size(rect->width, rect->height), c.kernel);
        }
    }
}

TEST(CapturePicture, BlurReplacesOnlyTheRegionsWithTheirGaussianBlur) {
    const cv::Mat original = noisy_frame(1000, 800);
    cv::Mat picture = original.clone();
    // The third region has no width and must change nothing, so the expected picture below is
    // built from the first two alone.
    apply_blur_regions(picture, {{0.2, 0.25, 0.3, 0.25}, {0.9, 0.9, 0.5, 0.5}, {0.5, 0.5, 0.0, 0.2}});

    cv::Mat expected = original.clone();
    // A cv::Mat made from a rectangle shares the pixels of its parent, so blurring area in place
    // changes expected. The blur also reads parent pixels beyond the rectangle, which an isolated
    // copy of the area would not give it.
    cv::Mat area = expected(cv::Rect(200, 200, 300, 200));
    cv::GaussianBlur(area, area, cv::Size(67, 67), 0);
    cv::Mat corner = expected(cv::Rect(900, 720, 100, 80));
    cv::GaussianBlur(corner, corner, cv::Size(31, 31), 0);
    EXPECT_TRUE(same_pixels(picture, expected));

    // Shows that the comparison can tell kernel sizes apart, so the match above is not met by just
    // any blur.
    cv::Mat smaller_kernel = original.clone();
    cv::Mat other = smaller_kernel(cv::Rect(200, 200, 300, 200));
    cv::GaussianBlur(other, other, cv::Size(31, 31), 0);
    EXPECT_FALSE(same_pixels(picture(cv::Rect(200, 200, 300, 200)), other)) << "the 300 by 200 region takes 67";

    // Regions apart (blurred side by side) and regions within each other's reach (in list order,
    // the later one blurring the earlier one's pixels): each gives the pixels of the blurs one
    // after another.
    const std::vector<std::vector<BlurRegion>> region_sets{
        {{0.05, 0.05, 0.2, 0.2}, {0.4, 0.4, 0.2, 0.2}, {0.75, 0.7, 0.2, 0.2}},
        {{0.1, 0.1, 0.3, 0.3}, {0.42, 0.1, 0.3, 0.3}},  // 20 pixels apart, a kernel of 81
        {{0.1, 0.1, 0.4, 0.4}, {0.3, 0.3, 0.4, 0.4}},   // overlapping
        {{0.3, 0.3, 0.4, 0.4}, {0.1, 0.1, 0.4, 0.4}}};  // the same, the other order
    // In the second set the regions cover columns 100 to 400 and 420 to 720. A kernel of 81
    // reaches 40 pixels to each side, across the gap of 20, so the second blur reads pixels the
    // first has changed. Blurring such regions at the same time, or in another order, would give
    // other pixels.
    for (const auto& set : region_sets) {
        cv::Mat blurred = original.clone();
        apply_blur_regions(blurred, set);
        cv::Mat one_by_one = original.clone();
        for (const BlurRegion& region : set) {
            // Dereferenced without a check, as each region in these sets has an area inside the
            // picture.
            const cv::Rect rect = *blur_region_rect(region, one_by_one.cols, one_by_one.rows);
            const int k = blur_kernel_size(rect.width, rect.height);
            cv::Mat part = one_by_one(rect);
            cv::GaussianBlur(part, part, cv::Size(k, k), 0);
        }
        EXPECT_TRUE(same_pixels(blurred, one_by_one)) << set.size() << " regions from " << set.front().x;
    }

    // The 3 is not an object and is dropped, while the two objects count although each lacks keys.
    EXPECT_EQ(blur_regions_from_json(Json::parse(R"([{"x": 0.5, "w": 0.25}, 3, {"y": 0.1, "h": 0.2}])")).size(), 2u);
    const auto parsed = blur_regions_from_json(Json::parse(R"([{"x": 0.5, "w": 0.25}])"));
    EXPECT_EQ(parsed[0].y, 0.0) << "a missing key counts as 0";
    EXPECT_EQ(parsed[0].w, 0.25);
}

TEST(CapturePicture, BackgroundFromAnImageOrAVideosFirstFrame) {
    TempDir dir;
    // PNG is lossless, so the loaded picture can be compared pixel by pixel.
    const cv::Mat picture(40, 60, CV_8UC3, cv::Scalar(10, 200, 30));
    ASSERT_TRUE(cv::imwrite(dir.file("bg.png"), picture));
    const auto image = load_background_image(dir.file("bg.png"));
    ASSERT_TRUE(image);
    EXPECT_TRUE(same_pixels(*image, picture));

    // One second of video at 10 fps: a bright first frame, dark ones after it.
    const std::string video_path = dir.file("bg.MP4");
    {
        // The writer lives in its own block because the file is complete only once the writer is
        // destroyed, and it is read right after.
        cv::VideoWriter writer(video_path, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 10, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened()) << "OpenCV writes MP4 here";
        writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(230, 230, 230)));
        for (int i = 1; i < 10; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(20, 20, 20)));
    }
    const auto first = load_background_image(video_path);
    ASSERT_TRUE(first) << "the upper-case extension is a video too";
    EXPECT_EQ(first->size(), cv::Size(64, 48));
    // Video compression is lossy, so the brightness is compared with a limit between the 230 of
    // the first frame and the 20 of the others.
    EXPECT_GT(cv::mean(*first)[0], 200) << "the first frame, not a later one";

    testing::write_file(dir.path() / "not-a-picture.png", "plain text");
    testing::write_file(dir.path() / "not-a-video.mkv", "plain text");
    // Content that cannot be decoded gives an empty result, whichever of the two loading paths the
    // extension leads to.
    EXPECT_FALSE(load_background_image(dir.path() / "not-a-picture.png"));
    EXPECT_FALSE(load_background_image(dir.path() / "not-a-video.mkv"));
    EXPECT_FALSE(load_background_image(dir.path() / "missing.png"));
    EXPECT_FALSE(load_background_image(""));
    EXPECT_FALSE(load_background_image(dir.path())) << "a folder is no file";
}

TEST(CapturePicture, SaveScalesComposesAndBlurs) {
    TempDir dir;
    struct Case {
        const char* what;
        cv::Mat frame;
        // The initializers below must name the options in the order of their declaration, or they
        // do not compile.
        ScreenshotOptions options;
        cv::Size expected;
    };
    const cv::Mat background(9, 16, CV_8UC3, cv::Scalar(255, 255, 255));
    std::vector<Case> cases;
    cases.push_back({"half of 2560 by 1440", noisy_frame(2560, 1440), {.size_pct = 50}, {1280, 720}});
    // A quarter of 3 is 0.75, and the result must still be one pixel, as a picture cannot have a
    // side of 0.
    cases.push_back({"a quarter of 3 by 3", noisy_frame(3, 3), {.size_pct = 25}, {1, 1}});
    // A background alone does not change the size; composition needs a target resolution as well.
    cases.push_back({"background without a size", noisy_frame(1280, 1024), {.background = background}, {1280, 1024}});
    cases.push_back({"background at 1920x1080",
                     noisy_frame(1280, 1024),
                     {.background = background, .target_resolution = std::pair{1920, 1080}},
                     {1920, 1080}});
    // The order shows in the size: composing first and halving after gives 960 by 540, while
    // halving first would end at the full 1920 by 1080.
    cases.push_back({"composed then halved",
                     noisy_frame(1280, 1024),
                     {.background = background, .target_resolution = std::pair{1920, 1080}, .size_pct = 50},
                     {960, 540}});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const fs::path out = dir.path() / ("shot" + std::to_string(i) + ".png");
        ASSERT_TRUE(save_screenshot(c.frame, out, c.options)) << c.what;
        EXPECT_EQ(cv::imread(out.string()).size(), c.expected) << c.what;
    }
    // Composition makes room at the sides, and blur regions are measured on the final picture.
    const cv::Mat composed = cv::imread((dir.path() / "shot3.png").string());
    // shot3 is the fourth case, 1920 by 1080. Its frame starts at x 285, so x 100 must show the
    // white background.
    EXPECT_EQ(composed.at<cv::Vec3b>(540, 100), (cv::Vec3b{255, 255, 255}));
}

TEST(CapturePicture, SavingNeverChangesTheGivenFrame) {
    TempDir dir;
    const cv::Mat frame = noisy_frame(200, 100);
    // Assigning a cv::Mat shares its pixels, so only a clone can reveal a change to the frame.
    const cv::Mat before = frame.clone();
    // The region covers the whole picture, and the folder "sub" does not exist yet, so saving has
    // to make it.
    ASSERT_TRUE(save_screenshot(frame, dir.path() / "sub" / "blurred.png", {.blur_regions = {{0, 0, 1, 1}}}));
    EXPECT_TRUE(same_pixels(frame, before));
    const cv::Mat written = cv::imread((dir.path() / "sub" / "blurred.png").string());
    EXPECT_FALSE(same_pixels(written, before)) << "the file has the blur";
}

TEST(CapturePicture, AFailedSaveLeavesNothingBehind) {
    TempDir dir;
    const cv::Mat frame = noisy_frame(32, 32);
    EXPECT_FALSE(save_screenshot(frame, dir.path() / "shot.unknown-format")) << "the image library refuses it";
    testing::write_file(dir.path() / "blocker", "a file where a folder should be");
    EXPECT_FALSE(save_screenshot(frame, dir.path() / "blocker" / "shot.png"));
    EXPECT_FALSE(save_screenshot(cv::Mat(), dir.path() / "empty.png"));
    const auto left = files_in(dir.path());
    // The one file left is the blocker written above. Temporary files and claims would be counted
    // too, so each failed save must also clear up what it created on the way.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].filename(), "blocker");

    // An older file of the final name stays as it was.
    testing::write_file(dir.path() / "kept.png", "older");
    // A save that fails must not truncate or remove the file already there.
    EXPECT_FALSE(save_screenshot(cv::Mat(), dir.path() / "kept.png"));
    EXPECT_EQ(testing::read_file(dir.path() / "kept.png"), "older");
}

}  // namespace
}  // namespace quillane
