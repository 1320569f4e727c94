/*
 * Drives RadarDetector with drawn frames and checks the circle, the events on the bus and the
 * saved config. A test builds a detector with make(), passes frames straight to process_frame()
 * and then looks at debug_, coords_ and lost_, which the fixture's subscribers fill. Time comes
 * from clock_, so a test moves it by assignment instead of waiting. The frames and the digit pack
 * are shared by the suite, while the config folder, bus and counters are new for each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/event_bus.h"
#include "hotkeys/hotkey_events.h"
#include "ocr/ocr_events.h"
#include "ocr/radar_detector.h"
#include "support/radar_rows.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Frames drawn once for the suite, and the pack every detector reads.
class RadarDetectorTest : public ::testing::Test {
protected:
    // The pack has to be on disk before the first make(), which hands its path to the detector.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testing::TempDir>();
        testing::write_radar_pack(dir_->path() / "radar_digits.stpk");
        // The leading zero is deliberate: the row "01234" must come out as the number 1234.
        radar_ = new cv::Mat(testing::draw_radar_frame({.lon = "01234", .lat = "56789"}));
        blank_ = new cv::Mat(testing::draw_radar_frame({.lon = "", .lat = ""}));
        none_ = new cv::Mat(testing::draw_radar_frame({.width = 320, .height = 200, .radar = false}));
    }
    static void TearDownTestSuite() {
        delete radar_;
        delete blank_;
        delete none_;
        dir_.reset();
    }

    void SetUp() override {
        debug_token_ = bus_.subscribe(EVENT_RADAR_DEBUG, [this](const Json& j) { debug_.push_back(j); });
        coords_token_ = bus_.subscribe(EVENT_RADAR_COORDINATES, [this](const Json& j) { coords_.push_back(j); });
        lost_token_ = bus_.subscribe(EVENT_RADAR_LOST, [this] { ++lost_; });
    }

    // Gives a detector whose config already holds the persisted circle, or none for nullopt. The
    // distributor is null because the tests supply each frame themselves. A small
    // fails_before_scan brings the rescan within a few frames.
    std::unique_ptr<RadarDetector> make(std::optional<Json> persisted = std::nullopt, int fails_before_scan = 120) {
        AppConfig values;
        values.radar_enabled = true;
        values.radar_last_circle = persisted;
        config_ = std::make_unique<SharedConfig>(values, config_dir_.file("config.json"));
        // The lambda reads clock_ at each call, so a later assignment to clock_ reaches a detector
        // that already exists.
        return std::make_unique<RadarDetector>(
            *config_, bus_, std::shared_ptr<FrameDistributor>(),
            RadarDetectorOptions{[this] { return clock_; }, dir_->path() / "radar_digits.stpk", fails_before_scan});
    }

    static std::unique_ptr<testing::TempDir> dir_;
    static cv::Mat* radar_;
    static cv::Mat* blank_;
    static cv::Mat* none_;
    testing::TempDir config_dir_;
    std::unique_ptr<SharedConfig> config_;
    EventBus bus_;
    double clock_ = 100.0;
    std::vector<Json> debug_;
    std::vector<Json> coords_;
    int lost_ = 0;
    SubscriptionId debug_token_ = 0, coords_token_ = 0, lost_token_ = 0;
};
std::unique_ptr<testing::TempDir> RadarDetectorTest::dir_;
cv::Mat* RadarDetectorTest::radar_ = nullptr;
cv::Mat* RadarDetectorTest::blank_ = nullptr;
cv::Mat* RadarDetectorTest::none_ = nullptr;

// Compares each component on its own, limits included: with the default tolerance a radius of 96
// matches 94, and 97 does not.
bool near(const RadarCircle& c, int cx, int cy, int r, int tolerance = 2) {
    return std::abs(c.cx - cx) <= tolerance && std::abs(c.cy - cy) <= tolerance && std::abs(c.r - r) <= tolerance;
}

TEST_F(RadarDetectorTest, FindsTheCircleReadsTheRowsAndPersistsTheCircle) {
    auto detector = make();
    detector->process_frame(*radar_, {10, 20});
    ASSERT_TRUE(detector->circle());
    EXPECT_TRUE(near(*detector->circle(), 500, 300, 94)) << detector->circle()->cx << "," << detector->circle()->r;
    EXPECT_EQ(detector->font_size(), 11);
    ASSERT_EQ(debug_.size(), 1u);
    EXPECT_EQ(debug_[0]["needs_recalibrate"], false);
    EXPECT_EQ(debug_[0]["game_origin"], Json::array({10, 20}));
    ASSERT_EQ(coords_.size(), 1u);
    // The values are numbers, so the drawn zero in front of 1234 is gone.
    EXPECT_EQ(coords_[0]["lon"], 1234);
    EXPECT_EQ(coords_[0]["lat"], 56789);
    // One frame gives only the calibration time; an average of later frames needs a second one.
    EXPECT_TRUE(coords_[0]["avg_subsequent_ms"].is_null());
    EXPECT_TRUE(coords_[0]["first_calibration_ms"].is_number());
    // Events carry the circle with the game origin added: a centre near x = 500 in the frame is
    // reported near 510.
    EXPECT_EQ(coords_[0]["circle_cx"], 10 + detector->circle()->cx);
    // Loading the file again proves that the circle reached the disk and not just the config in
    // memory.
    const auto saved = load_config(config_dir_.file("config.json"));
    ASSERT_TRUE(saved.radar_last_circle);
    EXPECT_EQ((*saved.radar_last_circle)[2], detector->circle()->r);

    detector->process_frame(*radar_, {10, 20});
    ASSERT_EQ(coords_.size(), 2u);
    EXPECT_TRUE(coords_[1]["avg_subsequent_ms"].is_number());
    // The calibration time is measured once and repeated unchanged in later events.
    EXPECT_EQ(coords_[1]["first_calibration_ms"], coords_[0]["first_calibration_ms"]);

    const auto big = RadarDetector::find_radar_circle(testing::draw_radar_frame({.r = 150, .lon = "", .lat = ""}));
    ASSERT_TRUE(big);
    EXPECT_TRUE(near(*big, 500, 300, 150, 3)) << big->r;
    EXPECT_FALSE(RadarDetector::find_radar_circle(*none_));
}

TEST_F(RadarDetectorTest, APersistedCircleSkipsTheSearchAndAMalformedOneIsIgnored) {
    auto restored = make(Json::array({500, 300, 94}));
    ASSERT_TRUE(restored->circle());
    // This frame has no radar to find, so a debug event can only rest on the circle from the
    // config.
    restored->process_frame(*none_);
    EXPECT_EQ(debug_.size(), 1u);
    EXPECT_EQ(debug_[0]["circle_r"], 94);
    // The box follows from the circle: its top is 300 + 94 = 394, and its left side lies 48 left
    // of the centre, 500 - 48 = 452.
    EXPECT_EQ(debug_[0]["lon_roi"], Json::array({452, 394, 45, 14}));

    // Drops the event of the restored detector, which would otherwise fail the check for emptiness
    // below.
    debug_.clear();
    // Too few elements, a string instead of an array, and an element that is no number.
    for (const Json& bad : {Json::array({500, 300}), Json("500,300,94"), Json::array({500, "x", 94})}) {
        auto detector = make(bad);
        EXPECT_FALSE(detector->circle()) << bad.dump();
        detector->process_frame(*none_);
    }
    EXPECT_TRUE(debug_.empty());
}

TEST_F(RadarDetectorTest, WithoutARadarLostComesEveryFiveSeconds) {
    auto detector = make();
    // Seconds after the first frame, and the total of lost events by then. The wait starts again
    // at each event: 9.9 is only 4.9 after the one at 5.0, so the second comes at 10.0.
    const std::vector<std::pair<double, int>> steps{{0.0, 0}, {4.9, 0}, {5.0, 1}, {9.9, 1}, {10.0, 2}};
    for (const auto& [at, lost] : steps) {
        clock_ = 100.0 + at;
        detector->process_frame(*none_);
        EXPECT_EQ(lost_, lost) << at;
    }
    EXPECT_TRUE(debug_.empty());
    EXPECT_TRUE(coords_.empty());
}

TEST_F(RadarDetectorTest, RescansKeepANearCircleAndReplaceAFarOne) {
    // The blank frame shows a circle at (500, 300) but no digits, so each step fails to read and
    // the second one reaches the limit of 2 and rescans. The saved centre is off by 10 and 5,
    // close enough to be kept exactly as it was.
    auto near_one = make(Json::array({510, 305, 94}), 2);
    near_one->process_frame(*blank_);
    near_one->process_frame(*blank_);
    EXPECT_EQ(*near_one->circle(), (RadarCircle{510, 305, 94}));
    EXPECT_EQ(debug_.size(), 3u);  // two steps and the rescan

    // Here the centre is off by 200, so the rescan's circle takes its place and is saved as well.
    auto far_one = make(Json::array({700, 300, 94}), 2);
    far_one->process_frame(*blank_);
    far_one->process_frame(*blank_);
    EXPECT_TRUE(near(*far_one->circle(), 500, 300, 94));
    const auto saved = load_config(config_dir_.file("config.json"));
    ASSERT_TRUE(saved.radar_last_circle);
    EXPECT_EQ((*saved.radar_last_circle)[0], far_one->circle()->cx);
}

TEST_F(RadarDetectorTest, RecalibrationWaitsForTheNextStep) {
    auto detector = make(Json::array({500, 300, 94}));
    // Neither of these may reset the circle: the first is a bare string under the event's name
    // instead of a HotkeyTrigger, the second names another action.
    bus_.publish(EVENT_HOTKEY_TRIGGERED.name, std::string("radar_recalibrate"));
    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"screenshot"});
    detector->process_frame(*none_);
    EXPECT_TRUE(detector->circle());

    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"radar_recalibrate"});
    // Publishing only notes the request; the circle and its saved copy stay until the next
    // process_frame().
    EXPECT_TRUE(detector->circle());
    EXPECT_TRUE(config_->get(&AppConfig::radar_last_circle));
    // A frame without a radar keeps the detector from finding a new circle in the same step, which
    // would hide the reset.
    detector->process_frame(*none_);
    EXPECT_FALSE(detector->circle());
    EXPECT_FALSE(config_->get(&AppConfig::radar_last_circle));

    // A stopped detector no longer hears the hotkey.
    detector->stop();
    // Called directly, process_frame() still works after stop() and finds a circle again. Had the
    // hotkey been heard, the empty frame that follows would clear it.
    detector->process_frame(*radar_);
    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"radar_recalibrate"});
    detector->process_frame(*none_);
    EXPECT_TRUE(detector->circle());
}

}  // namespace
}  // namespace quillane
