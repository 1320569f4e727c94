// The capture constants and their small functions, on the values the settings and estimates use.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "capture/capture_constants.h"

namespace quillane {
namespace {

TEST(CaptureConstants, EncodeThreadCountFollowsTheCores) {
    struct Case {
        int configured;
        int cores;
        int expected;
    };
    // A setting of 0 or below means automatic. The automatic results here match a quarter of the
    // cores with a minimum of 1: 16 cores give 4, and 2 cores give 1. A positive setting is kept
    // up to the number of cores, so 64 on 8 cores gives 8.
    const std::vector<Case> cases{{0, 16, 4},  {0, 2, 1}, {64, 8, 8},
                                  {-1, 16, 4}, {3, 8, 3}, {0, 0, 1} /* unknown counts as 4 */,
                                  {6, 0, 4} /* clamped to the assumed 4 */};
    for (const auto& c : cases)
        EXPECT_EQ(get_encode_thread_count(c.configured, c.cores), c.expected)
            << "configured " << c.configured << " on " << c.cores << " cores";
    EXPECT_GE(get_encode_thread_count(0), 1) << "this machine's own cores";
}

TEST(CaptureConstants, BitrateEstimates) {
    // The quality's base rate at 1920 by 1080 is scaled by the pixel ratio to the power 0.75.
    // 3840x2160 has 4 times the pixels, which gives 2.828 times 12,000,000.
    EXPECT_NEAR(estimate_bitrate_bps("3840x2160", "high"), 33'941'125.5, 1.0);
    EXPECT_DOUBLE_EQ(estimate_bitrate_bps("source", "ultra"), 20'000'000.0);
    // An unlisted quality uses the medium base of 6,000,000, here scaled by about 0.544 for
    // 1280x720.
    EXPECT_NEAR(estimate_bitrate_bps("1280x720", "unlisted"), 3'265'986.3, 1.0);
    EXPECT_DOUBLE_EQ(estimate_bitrate_bps("no-such-size", "low"), 3'000'000.0)
        << "an unlisted size keeps the reference";
    EXPECT_DOUBLE_EQ(estimate_bitrate_bps("1080p", "medium"), 6'000'000.0) << "the older key is 1920 by 1080";
}

TEST(CaptureConstants, QualityAndScalingLookUps) {
    EXPECT_EQ(get_cqp("ultra"), 16);
    EXPECT_EQ(get_cqp("low"), 28);
    // An empty or unknown name falls back to a middle choice instead of failing: 23 here, and
    // cubic scaling below.
    EXPECT_EQ(get_cqp(""), 23);
    EXPECT_EQ(get_interpolation("lanczos"), cv::INTER_LANCZOS4);
    EXPECT_EQ(get_interpolation("nearest"), cv::INTER_NEAREST);
    EXPECT_EQ(get_interpolation("area"), cv::INTER_AREA);
    EXPECT_EQ(get_interpolation("bogus"), cv::INTER_CUBIC);
    // FFmpeg has its own spelling for this one, so the setting's name cannot be passed straight
    // through.
    EXPECT_EQ(get_ffmpeg_scale_flag("nearest"), "neighbor");
    EXPECT_EQ(get_ffmpeg_scale_flag("bogus"), "bicubic");
}

TEST(CaptureConstants, ResolutionPresetsKeepTheOlderKeys) {
    EXPECT_EQ(resolution_preset("1080p"), resolution_preset("1920x1080"));
    EXPECT_EQ(resolution_preset("720p"), (std::pair{1280, 720}));
    EXPECT_EQ(resolution_preset("480p"), (std::pair{854, 480}));
    EXPECT_EQ(resolution_preset("5120x2160"), (std::pair{5120, 2160}));
    EXPECT_EQ(resolution_preset("source"), std::nullopt);
    EXPECT_EQ(resolution_preset("4K"), std::nullopt) << "a label is not a key";

    std::size_t keys = 0;
    // Walks every listed preset to check that its key spells out its own size and that looking the
    // key up gives the same size back.
    for (const auto& group : RESOLUTION_GROUPS)
        for (std::size_t i = 0; i < group.count; ++i) {
            const auto& preset = group.presets[i];
            ++keys;
            EXPECT_EQ(preset.key, std::to_string(preset.width) + "x" + std::to_string(preset.height));
            EXPECT_EQ(resolution_preset(preset.key), (std::pair{preset.width, preset.height}));
        }
    // Adding or removing a preset must change this number too.
    EXPECT_EQ(keys, 18u);
    EXPECT_EQ(RESOLUTION_GROUPS[0].name, "16:9");
    EXPECT_EQ(RESOLUTION_GROUPS[3].presets[3].label, "SVGA");
}

TEST(CaptureConstants, FfmpegFlagsOnlyExistOnWindows) {
#ifdef _WIN32
    EXPECT_EQ(get_ffmpeg_flags("idle"), CREATE_NO_WINDOW_FLAG | IDLE_PRIORITY_CLASS_FLAG);
    EXPECT_EQ(get_ffmpeg_flags("below_normal"), CREATE_NO_WINDOW_FLAG | BELOW_NORMAL_PRIORITY_CLASS_FLAG);
    // A priority without a class of its own still gets the flag that keeps a console window from
    // opening.
    EXPECT_EQ(get_ffmpeg_flags("fast"), CREATE_NO_WINDOW_FLAG);
#else
    for (const char* priority : {"normal", "below_normal", "idle"}) EXPECT_EQ(get_ffmpeg_flags(priority), 0u);
    EXPECT_EQ(SUBPROCESS_FLAGS, 0u);
#endif
}

TEST(CaptureConstants, DefaultFoldersSitInPicturesAndVideos) {
    // Only the last two parts of each path are compared, so the test does not depend on the user's
    // home folder.
    EXPECT_EQ(default_screenshot_dir().filename(), "Quillane Screenshots");
    EXPECT_EQ(default_screenshot_dir().parent_path().filename(), "Pictures");
    EXPECT_EQ(default_clip_dir().filename(), "Quillane Clips");
    EXPECT_EQ(default_clip_dir().parent_path().filename(), "Videos");
}

}  // namespace
}  // namespace quillane
