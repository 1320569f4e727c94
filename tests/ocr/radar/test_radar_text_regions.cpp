/*
 * Checks how a radar circle, given as centre and radius, becomes two text rows, and how the reader
 * finds and keeps a calibration for reading them. The geometry test compares pixel offsets in the
 * frame and on the screen. The calibration tests replace image reading with a scripted evaluator
 * that returns chosen confidences and logs its calls, so the order and number of trials can be
 * checked exactly. The last test runs the whole reader over a drawn frame, where the first read
 * has to calibrate by itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ocr/radar/radar_digit_templates.h"
#include "ocr/radar/radar_text_regions.h"
#include "support/log_capture.h"
#include "support/radar_rows.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

TEST(RadarTextRegions, GeometryFollowsTheRadius) {
    struct Case {
        // Positions are relative to the centre of the circle; row_h is a plain height.
        int r, left, right, row_h, lon_top, lat_top;
        double pitch;
    };
    // The pitch is 0.138 of the radius, so 94 gives 12.972, and the first row starts one radius
    // below the centre.
    const std::vector<Case> cases{
        {56, -29, -3, 9, 56, 66, 7.728},    {94, -48, -3, 14, 94, 111, 12.972},  {127, -64, -5, 19, 127, 150, 17.526},
        {150, -76, -6, 24, 150, 177, 20.7}, {190, -96, -6, 29, 190, 224, 26.22},
    };
    for (const auto& c : cases) {
        // The centre is far from every edge of the 2000 by 2000 frame, so nothing is clamped and
        // the offsets are the pure geometry.
        const auto g = radar_text_geometry({1000, 1000, c.r}, 2000, 2000);
        EXPECT_EQ(g.text_left - 1000, c.left) << c.r;
        EXPECT_EQ(g.text_right - 1000, c.right) << c.r;
        EXPECT_EQ(g.row_h, c.row_h) << c.r;
        EXPECT_EQ(g.lon_top - 1000, c.lon_top) << c.r;
        EXPECT_EQ(g.lat_top - 1000, c.lat_top) << c.r;
        EXPECT_NEAR(radar_expected_pitch(c.r), c.pitch, 1e-9) << c.r;
    }

    const cv::Mat frame(600, 1000, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat grey(600, 1000, CV_8UC1, cv::Scalar(0));
    const auto base = compute_base_rois({500, 300, 94}, 1000, 600);
    ASSERT_TRUE(base);
    const auto regions = build_row_regions(grey, frame, *base, {});
    ASSERT_TRUE(regions);
    // The offsets for radius 94 applied to the centre (500, 300): 500 - 48 = 452, 500 - 3 = 497,
    // and rows of 14 from 300 + 94 = 394 and 300 + 111 = 411.
    EXPECT_EQ(std::pair(regions->xl, regions->xr), std::pair(452, 497));
    EXPECT_EQ(std::pair(regions->lon_top, regions->lon_bot), std::pair(394, 408));
    EXPECT_EQ(std::pair(regions->lat_top, regions->lat_bot), std::pair(411, 425));

    // A circle near the left edge: the frame form clamps, the screen form keeps the true edge.
    const auto edge = compute_base_rois({30, 300, 94}, 1000, 600);
    ASSERT_TRUE(edge);
    // 30 - 48 would be -18, so the frame form stops at 0.
    EXPECT_EQ(edge->text_left, 0);
    const auto [lon_roi, lat_roi] = radar_screen_rois({30, 300, 94}, {100, 50});
    // Left, top, width and height, moved by the frame's screen origin (100, 50). The left edge is
    // 82 and the width is 48 - 3 = 45, with nothing cut off.
    EXPECT_EQ(lon_roi, (std::array<int, 4>{100 + 30 - 48, 50 + 394, 45, 14}));
    EXPECT_EQ(lat_roi[1], 50 + 411);
    // The text would span -248 to -203, wholly outside the frame, so there are no regions at all.
    EXPECT_FALSE(compute_base_rois({-200, 300, 94}, 1000, 600));
}

// A scripted evaluator: the confidence of each calibration, recorded in call order.
struct Script {
    // An empty result means that the evaluation failed, which differs from a low confidence.
    std::function<std::optional<double>(const RadarCalibration&, bool)> conf;
    std::vector<std::pair<RadarCalibration, bool>> calls;
    // The returned function points back to this Script, which must stay alive and in place while a
    // reader uses it.
    RadarCoordinateReader::Evaluator evaluator() {
        return [this](const RadarCalibration& c, bool fast) -> std::optional<RadarEvaluation> {
            // Logged before the script answers, so failed evaluations are counted too.
            calls.emplace_back(c, fast);
            const auto value = conf(c, fast);
            if (!value) return std::nullopt;
            return RadarEvaluation{1234, 5678, *value, *value};
        };
    }
};

class RadarCalibrationTest : public ::testing::Test {
protected:
    // Each test gets its own pack and templates; the file has to be written before the templates
    // open it.
    void SetUp() override {
        testing::write_radar_pack(dir_.path() / "radar_digits.stpk", {.sizes = {16, 22, 30}});
        templates_ = std::make_unique<RadarDigitTemplates>(dir_.path() / "radar_digits.stpk");
    }
    testing::TempDir dir_;
    std::unique_ptr<RadarDigitTemplates> templates_;
};

TEST_F(RadarCalibrationTest, TiesKeepTheEarlierCandidateAndOnlyBrightScenesTryHues) {
    RadarCoordinateReader reader(*templates_);
    Script flat{[](const RadarCalibration&, bool) { return 0.9; }};
    reader.calibrate_once(flat.evaluator(), 11, [](const RadarCalibration&) { return false; });
    ASSERT_TRUE(reader.calibration());
    // At 0.9 throughout, no later trial beats the first candidate, so only the template size
    // differs from a default calibration.
    EXPECT_EQ(*reader.calibration(), (RadarCalibration{.template_size = 22}));
    EXPECT_EQ(flat.calls.size(), 1u + 3u + 81u + 1u);
    // The search ends with one full evaluation of the winner.
    EXPECT_FALSE(flat.calls.back().second);

    // Hue 6 alone scores higher, so it can win only if the hue trials are run; they account for
    // the 11 extra calls.
    Script bright{[](const RadarCalibration& c, bool) { return c.hue_threshold == 6 ? 0.95 : 0.9; }};
    reader.calibrate_once(bright.evaluator(), 11, [](const RadarCalibration&) { return true; });
    EXPECT_EQ(bright.calls.size(), 1u + 3u + 81u + 11u + 1u);
    EXPECT_EQ(reader.calibration()->hue_threshold, 6);

    // The final full evaluation fails: no calibration is kept.
    Script failing{[](const RadarCalibration&, bool fast) -> std::optional<double> {
        return fast ? std::optional(0.9) : std::nullopt;
    }};
    // The reader still holds the result of the bright run, so finding none afterwards shows that a
    // failed search also discards the earlier calibration.
    reader.calibrate_once(failing.evaluator(), 11, {});
    EXPECT_FALSE(reader.calibration());
}

TEST_F(RadarCalibrationTest, HueAdjustsOnlyDownwardAndReadingsFallBackToTheFullMode) {
    RadarCoordinateReader reader(*templates_);
    reader.set_calibration(RadarCalibration{.template_size = 22, .hue_threshold = 4});
    // The best hue, 1, lies below the current 4, and every other hue is as weak as the present
    // reading.
    Script weak{[](const RadarCalibration& c, bool) { return c.hue_threshold == 1 ? 0.8 : 0.6; }};
    EXPECT_TRUE(reader.adjust_runtime_calibration(weak.evaluator(), {1, 2, 0.6, 0.6}));
    std::vector<int> hues;
    for (const auto& [c, fast] : weak.calls)
        if (fast) hues.push_back(c.hue_threshold);
    // The sweep starts at the current hue and goes down to 0. It does not stop at 1, although that
    // is already better, and it tries nothing above 4.
    EXPECT_EQ(hues, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(reader.calibration()->hue_threshold, 1);
    // A good reading needs no sweep.
    EXPECT_FALSE(reader.adjust_runtime_calibration(weak.evaluator(), {1, 2, 0.9, 0.9}));

    // The fast evaluation fails and the full one reads.
    Script full_only{[](const RadarCalibration&, bool fast) -> std::optional<double> {
        return fast ? std::nullopt : std::optional(0.85);
    }};
    const auto reading = reader.read_with(full_only.evaluator(), 11, {});
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->lon, 1234);
    // The confidence is that of the full evaluation, as the fast one gave none.
    EXPECT_DOUBLE_EQ(reading->confidence, 0.85);

    Script low{[](const RadarCalibration&, bool) { return 0.3; }};
    // Here both modes do return a reading, but 0.3 is too low to be accepted.
    EXPECT_FALSE(reader.read_with(low.evaluator(), 11, {}));
}

TEST_F(RadarCalibrationTest, ReadsTheSyntheticRadarAndWarnsOnceWithoutAPack) {
    RadarCoordinateReader reader(*templates_);
    const cv::Mat frame = testing::draw_radar_frame({.lon = "01234", .lat = "56789"});
    const auto reading = reader.read(frame, {500, 300, 94}, 11);
    ASSERT_TRUE(reading);
    // Coordinates are numbers, so the drawn "01234" comes back as 1234.
    EXPECT_EQ(reading->lon, 1234);
    EXPECT_EQ(reading->lat, 56789);
    EXPECT_GE(reading->confidence, CONF_FAIL_THRESHOLD);
    ASSERT_TRUE(reader.calibration());

    // Capture starts after the successful read, so the count below covers the reader without
    // templates alone.
    testing::LogCapture log;
    RadarDigitTemplates none(dir_.path() / "absent.stpk");
    RadarCoordinateReader empty(none);
    EXPECT_FALSE(empty.read(frame, {500, 300, 94}, 11));
    // The second attempt fails in the same way but must not repeat the warning.
    EXPECT_FALSE(empty.read(frame, {500, 300, 94}, 11));
    EXPECT_EQ(log.count("Radar calibration skipped: no radar digit STPK templates loaded"), 1u);
}

}  // namespace
}  // namespace quillane
