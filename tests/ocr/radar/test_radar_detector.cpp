/*
 * Runs the radar detector on drawn frames and checks the circle it finds, the coordinates it
 * reads, the events it publishes and the settings it saves. The fixture draws the frames and
 * writes the digit pack once, records events in debug_, coords_ and lost_, and supplies a clock
 * that tests move by hand. Frames reach a detector in three ways: straight through process_frame,
 * from a FrameDistributor after start(), or by its own polling of the game window. Border
 * measurement and the sample collector are also tested on their own, without a detector.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/config.h"
#include "core/event_bus.h"
#include "hotkeys/hotkey_events.h"
#include "ocr/frames/frame_distributor.h"
#include "ocr/radar/radar_detector.h"
#include "ocr/radar/radar_events.h"
#include "ocr/radar/radar_sample_collector.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/log_capture.h"
#include "support/radar_rows.h"
#include "support/temp_dir.h"
#include "support/written_config.h"

namespace quillane {
namespace {

// Frames drawn once for the suite, and the pack every detector reads.
class RadarDetectorTest : public ::testing::Test {
protected:
    // The pack must be on disk before a test makes a detector, as options() hands out its path.
    // The three frames are shared by the whole suite, so a test that needs to hand one over clones
    // it instead of changing it.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testing::TempDir>();
        testing::write_radar_pack(dir_->path() / "radar_digits.stpk");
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

    // Handlers run inside publish, so a test can look at these records as soon as process_frame
    // returns.
    void SetUp() override {
        debug_token_ = bus_.subscribe(EVENT_RADAR_DEBUG, [this](const Json& j) { debug_.push_back(j); });
        coords_token_ = bus_.subscribe(EVENT_RADAR_COORDINATES, [this](const Json& j) { coords_.push_back(j); });
        lost_token_ = bus_.subscribe(EVENT_RADAR_LOST, [this] { ++lost_; });
    }

    // The clock lambda reads clock_ at each call, so assigning clock_ moves time for a detector
    // that already exists. A small fails_before_scan lets a test reach the rescan within a few
    // frames.
    RadarDetectorOptions options(int fails_before_scan = 120) {
        return RadarDetectorOptions{[this] { return clock_; }, dir_->path() / "radar_digits.stpk", fails_before_scan,
                                    false};
    }

    // Each call replaces config_ and destroys the SharedConfig before it. A test that makes a
    // second detector therefore drives only the newer one from then on.
    SharedConfig& configure(std::optional<Json> persisted = std::nullopt) {
        AppConfig values;
        values.radar_enabled = true;
        values.radar_last_circle = persisted;
        config_ = std::make_unique<SharedConfig>(values, config_dir_.file("config.json"));
        return *config_;
    }

    // The null distributor means no frames arrive by themselves; the test passes each one to
    // process_frame.
    std::unique_ptr<RadarDetector> make(std::optional<Json> persisted = std::nullopt, int fails_before_scan = 120) {
        return std::make_unique<RadarDetector>(configure(std::move(persisted)), bus_,
                                               std::shared_ptr<FrameDistributor>(), options(fails_before_scan));
    }

    static std::unique_ptr<testing::TempDir> dir_;
    static cv::Mat* radar_;
    static cv::Mat* blank_;
    static cv::Mat* none_;
    // Declared before config_, so it is destroyed after it and the folder outlives the
    // SharedConfig that has its file there.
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

// Each component is checked on its own and the limit is inclusive: against 500 with tolerance 2, a
// centre at 502 passes and one at 503 fails, however well the other two match.
bool near(const RadarCircle& c, int cx, int cy, int r, int tolerance = 2) {
    return std::abs(c.cx - cx) <= tolerance && std::abs(c.cy - cy) <= tolerance && std::abs(c.r - r) <= tolerance;
}

TEST_F(RadarDetectorTest, FindsTheCircleReadsTheRowsAndPersistsTheCircle) {
    auto detector = make();
    // The second argument is where the frame's top left corner lies on the screen. circle() stays
    // in frame coordinates while the published circle_cx has the origin added, hence the 10 +
    // below.
    detector->process_frame(*radar_, {10, 20});
    ASSERT_TRUE(detector->circle());
    EXPECT_TRUE(near(*detector->circle(), 500, 300, 94)) << detector->circle()->cx << "," << detector->circle()->r;
    EXPECT_EQ(detector->font_size(), 11);
    ASSERT_EQ(debug_.size(), 1u);
    EXPECT_EQ(debug_[0]["needs_recalibrate"], false);
    EXPECT_EQ(debug_[0]["game_origin"], Json::array({10, 20}));
    ASSERT_EQ(coords_.size(), 1u);
    // The row "01234" is published as a number, so its leading zero is gone.
    EXPECT_EQ(coords_[0]["lon"], 1234);
    EXPECT_EQ(coords_[0]["lat"], 56789);
    // The first reading counts as calibration and has no later readings to average, so the field
    // is null rather than 0. The second frame fills it and leaves the calibration time as it was.
    EXPECT_TRUE(coords_[0]["avg_subsequent_ms"].is_null());
    EXPECT_TRUE(coords_[0]["first_calibration_ms"].is_number());
    EXPECT_EQ(coords_[0]["circle_cx"], 10 + detector->circle()->cx);
    const auto saved = testing::written_config(*config_);
    ASSERT_TRUE(saved.radar_last_circle);
    // The saved array holds cx, cy and r in that order, the same form make() takes as its
    // persisted circle.
    EXPECT_EQ((*saved.radar_last_circle)[2], detector->circle()->r);

    detector->process_frame(*radar_, {10, 20});
    ASSERT_EQ(coords_.size(), 2u);
    EXPECT_TRUE(coords_[1]["avg_subsequent_ms"].is_number());
    EXPECT_EQ(coords_[1]["first_calibration_ms"], coords_[0]["first_calibration_ms"]);

    const auto big = RadarDetector::find_radar_circle(testing::draw_radar_frame({.r = 150, .lon = "", .lat = ""}));
    ASSERT_TRUE(big);
    EXPECT_TRUE(near(*big, 500, 300, 150, 3)) << big->r;
    EXPECT_FALSE(RadarDetector::find_radar_circle(*none_));
}

TEST_F(RadarDetectorTest, APersistedCircleSkipsTheSearchAndAMalformedOneIsIgnored) {
    auto restored = make(Json::array({500, 300, 94}));
    ASSERT_TRUE(restored->circle());
    // The frame has no radar, so an update can only come from the saved circle. Had the detector
    // searched, nothing would have been published.
    restored->process_frame(*none_);
    EXPECT_EQ(debug_.size(), 1u);
    EXPECT_EQ(debug_[0]["circle_r"], 94);
    // The second number is the circle's lower edge, 300 + 94 = 394, which is where the longitude
    // row starts.
    EXPECT_EQ(debug_[0]["lon_roi"], Json::array({452, 394, 45, 14}));

    debug_.clear();
    // Too few elements, a string instead of an array, and an element that is not a number. Each
    // must leave the detector without a circle and without throwing, and as none_ gives the search
    // nothing to find, no debug update may appear.
    for (const Json& bad : {Json::array({500, 300}), Json("500,300,94"), Json::array({500, "x", 94})}) {
        auto detector = make(bad);
        EXPECT_FALSE(detector->circle()) << bad.dump();
        detector->process_frame(*none_);
    }
    EXPECT_TRUE(debug_.empty());
}

TEST_F(RadarDetectorTest, WithoutARadarLostComesEveryFiveSeconds) {
    auto detector = make();
    // The first failed frame, at 100.0, only starts the timing. The limit is inclusive, so 105.0
    // publishes while 104.9 does not, and the next five seconds count from 105.0, giving the
    // second event at 110.0.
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
    // The saved centre is about 11 pixels from the drawn one at (500, 300). blank_ shows the
    // circle but no digits, so both reads fail and the second one triggers the rescan, which finds
    // the drawn circle yet keeps the saved values exactly.
    auto near_one = make(Json::array({510, 305, 94}), 2);
    near_one->process_frame(*blank_);
    near_one->process_frame(*blank_);
    EXPECT_EQ(*near_one->circle(), (RadarCircle{510, 305, 94}));
    EXPECT_EQ(debug_.size(), 3u);  // two steps and the rescan

    // Here the saved centre is 200 pixels off, so the rescan's result replaces it and is written
    // to the config that this make() created.
    auto far_one = make(Json::array({700, 300, 94}), 2);
    far_one->process_frame(*blank_);
    far_one->process_frame(*blank_);
    EXPECT_TRUE(near(*far_one->circle(), 500, 300, 94));
    const auto saved = testing::written_config(*config_);
    ASSERT_TRUE(saved.radar_last_circle);
    EXPECT_EQ((*saved.radar_last_circle)[0], far_one->circle()->cx);
}

TEST_F(RadarDetectorTest, RecalibrationWaitsForTheNextStep) {
    auto detector = make(Json::array({500, 300, 94}));
    // Neither of these may trigger anything: the first uses the right event name but carries a
    // bare string instead of a HotkeyTrigger, the second names another hotkey. The detector
    // already listens here although start() was never called.
    bus_.publish(EVENT_HOTKEY_TRIGGERED.name, std::string("radar_recalibrate"));
    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"screenshot"});
    detector->process_frame(*none_);
    EXPECT_TRUE(detector->circle());

    // Publishing only leaves a request. Circle and setting stay until the next process_frame,
    // which drops both; none_ offers no replacement, so they remain empty.
    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"radar_recalibrate"});
    EXPECT_TRUE(detector->circle());
    EXPECT_TRUE(config_->get(&AppConfig::radar_last_circle));
    detector->process_frame(*none_);
    EXPECT_FALSE(detector->circle());
    EXPECT_FALSE(config_->get(&AppConfig::radar_last_circle));

    // A stopped detector no longer hears the hotkey.
    detector->stop();
    // process_frame still works after stop and finds the circle again. The frame after the hotkey
    // has no radar, so a request that was heard would have left circle() empty.
    detector->process_frame(*radar_);
    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"radar_recalibrate"});
    detector->process_frame(*none_);
    EXPECT_TRUE(detector->circle());
}

TEST_F(RadarDetectorTest, ARescanWithoutACircleKeepsTheOldOneAndRunsTheLostTiming) {
    // Persisted circle, no radar on screen: every second step fails its second read and rescans.
    auto detector = make(Json::array({500, 300, 94}), 2);
    // The rescans fall on the second and fourth steps, at 100.5 and 105.5. They are exactly five
    // seconds apart, so the fourth step publishes the loss.
    const std::vector<std::pair<double, int>> steps{{0.0, 0}, {0.5, 0}, {4.0, 0}, {5.5, 1}};
    for (const auto& [at, lost] : steps) {
        clock_ = 100.0 + at;
        detector->process_frame(*none_);
        EXPECT_EQ(lost_, lost) << at;
    }
    EXPECT_EQ(*detector->circle(), (RadarCircle{500, 300, 94}));
    EXPECT_EQ(debug_.size(), 4u) << "one update per step, none from a rescan that found nothing";

    // A lost timing from before the circle was found, with no reading since: the first failed
    // rescan publishes at once.
    lost_ = 0;
    auto fresh = make(std::nullopt, 2);
    clock_ = 200.0;
    // This failed search starts the lost timing at 200.0. At 206.0 blank_ yields a circle but no
    // digits, which is the first failed read; the next frame is the second and rescans in vain.
    // Six seconds have passed by then, so the event comes at once.
    fresh->process_frame(*none_);
    clock_ = 206.0;
    fresh->process_frame(*blank_);
    ASSERT_TRUE(fresh->circle());
    EXPECT_EQ(lost_, 0);
    fresh->process_frame(*none_);
    EXPECT_EQ(lost_, 1);
    EXPECT_TRUE(fresh->circle());
}

TEST_F(RadarDetectorTest, BorderAndRingMeasurementsOfTheDrawnRadar) {
    struct Case {
        const char* what;
        testing::RadarFrameSpec spec;
        int r_hint;
    };
    const Case cases[] = {
        {"r 94, hint exact", {.lon = "", .lat = ""}, 94},
        {"r 94, hint short: the scan reaches the border from inside", {.lon = "", .lat = ""}, 80},
        {"r 150", {.r = 150, .lon = "", .lat = ""}, 150},
        {"r 94 on a bright scene", {.lon = "", .lat = "", .bright = true}, 94},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat grey;
        cv::cvtColor(testing::draw_radar_frame(c.spec), grey, cv::COLOR_BGR2GRAY);
        // The centre is given and only the radius is searched. With a hint of 80 the scan has to
        // go 14 pixels past the hint to meet the border at 94.
        const auto [radius, share] = RadarDetector::find_white_border(grey, c.spec.cx, c.spec.cy, c.r_hint);
        EXPECT_NEAR(radius, c.spec.r, 2);
        EXPECT_GE(share, 0.5) << "five sixths of the border are drawn";
        EXPECT_EQ(RadarDetector::count_interior_rings(grey, c.spec.cx, c.spec.cy, c.spec.r), 4);
    }

    cv::Mat grey;
    cv::cvtColor(*none_, grey, cv::COLOR_BGR2GRAY);
    // The centre is the middle of the 320 by 200 frame, so a circle of 94 still fits, from row 6
    // to row 194. When nothing is white the returned radius says nothing about the picture; only
    // the share of 0 tells that no border was found.
    const auto [radius, share] = RadarDetector::find_white_border(grey, 160, 100, 94);
    EXPECT_EQ(radius, 79) << "no white anywhere: the first radius, with the largest share";
    EXPECT_EQ(share, 0.0);
    EXPECT_EQ(RadarDetector::count_interior_rings(grey, 160, 100, 94), 0);
}

TEST_F(RadarDetectorTest, PushModeReadsTheDistributorsFramesAtTheGameOrigin) {
    auto capturer = std::make_shared<testing::FakeCapturer>();
    capturer->set_frame(share_frame(radar_->clone()));
    auto desktop = std::make_shared<testing::FakeBackend>();
    // The suffix shows that the window is matched by the start of its title, not the whole of it.
    // Its position is what later appears as game_origin.
    desktop->set_window(7, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {10, 20, radar_->cols, radar_->rows}});
    desktop->set_foreground(7);
    auto now = std::make_shared<double>(1000.0);
    auto distributor = std::make_shared<FrameDistributor>(
        std::nullopt,
        FrameDistributorOptions{.capturer = capturer, .platform = desktop, .clock = [now] { return *now; }});
    auto detector = std::make_unique<RadarDetector>(configure(), bus_, distributor, options());
    // Runs up to 20 ticks of half a second and tells whether count readings have arrived. Checks
    // that expect false go through all 20, ten seconds of fake time, so a late reading would still
    // be caught.
    auto tick_until = [&](std::size_t count) {
        for (int i = 0; i < 20 && coords_.size() < count; ++i) {
            distributor->run_one_tick();
            *now += 0.5;
        }
        return coords_.size() >= count;
    };
    EXPECT_FALSE(tick_until(1)) << "nothing before start";
    // With no started detector to serve, the distributor does not even capture.
    EXPECT_EQ(capturer->captures(), 0);

    detector->start();
    ASSERT_TRUE(tick_until(1));
    EXPECT_EQ(coords_[0]["lon"], 1234);
    EXPECT_EQ(coords_[0]["game_origin"], Json::array({10, 20}));
    EXPECT_EQ(coords_[0]["circle_cx"], 10 + detector->circle()->cx);
    EXPECT_EQ(coords_[0]["circle_cy"], 20 + detector->circle()->cy);

    config_->set(&AppConfig::radar_enabled, false);  // read on every frame
    const std::size_t before = coords_.size();
    // The capture count is kept to show that the distributor went on working: it is the detector
    // that drops the frames while the setting is off, so switching it on again needs no restart.
    const int captures = capturer->captures();
    EXPECT_FALSE(tick_until(before + 1));
    EXPECT_GT(capturer->captures(), captures) << "frames kept coming";
    config_->set(&AppConfig::radar_enabled, true);
    ASSERT_TRUE(tick_until(before + 1));

    detector->stop();
    EXPECT_FALSE(tick_until(coords_.size() + 1)) << "a stopped detector reads nothing";
}

TEST_F(RadarDetectorTest, PollModeFindsTheGameWindowItself) {
    auto capturer = std::make_shared<testing::FakeCapturer>();
    capturer->set_frame(share_frame(radar_->clone()));
    auto desktop = std::make_shared<testing::FakeBackend>();
    auto detector = std::make_unique<RadarDetector>(configure(), bus_, capturer, desktop, options());

    detector->poll_step();
    EXPECT_EQ(capturer->captures(), 0) << "no game window: nothing is captured";

    const std::string title = std::string(GAME_TITLE_PREFIX) + " (64-bit)";
    desktop->set_window(7, {title, {30, 40, radar_->cols, radar_->rows}});
    detector->poll_step();
    EXPECT_EQ(capturer->last_geometry(), (WindowGeometry{30, 40, radar_->cols, radar_->rows}));
    ASSERT_EQ(coords_.size(), 1u);
    EXPECT_EQ(coords_[0]["game_origin"], Json::array({30, 40}));

    // The geometry is read again only when the window is found again.
    desktop->set_window(7, {title, {50, 60, radar_->cols, radar_->rows}});
    // The window has moved to 50, but the detector still uses the position it stored when it found
    // window 7.
    detector->poll_step();
    EXPECT_EQ(capturer->last_geometry()->x, 30);
    // With false in its last field window 7 no longer serves, so the detector searches again,
    // finds window 8 and reads that window's position.
    desktop->set_window(7, {title, {50, 60, radar_->cols, radar_->rows}, false});
    desktop->set_window(8, {title, {70, 80, radar_->cols, radar_->rows}});
    detector->poll_step();
    EXPECT_EQ(capturer->last_geometry()->x, 70);
    EXPECT_EQ(coords_.back()["game_origin"], Json::array({70, 80}));

    config_->set(&AppConfig::radar_enabled, false);
    const int captures = capturer->captures();
    // Unlike push mode, a disabled detector skips the capture itself here, since no one else needs
    // the frame.
    detector->poll_step();
    EXPECT_EQ(capturer->captures(), captures);

    // The poll thread: its first step comes at once, and stop ends its pause.
    config_->set(&AppConfig::radar_enabled, true);
    std::mutex mutex;
    std::condition_variable read;
    int readings = 0;
    // This handler runs on the poll thread, so the counter needs the mutex. The fixture's handler
    // fills coords_ on that thread without a lock, so the test must not read coords_ while the
    // thread runs.
    const auto token = bus_.subscribe(EVENT_RADAR_COORDINATES, [&](const Json&) {
        std::lock_guard lock(mutex);
        ++readings;
        read.notify_all();
    });
    detector->start();
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a reading that came before the wait began. Thirty seconds is
        // only the limit for failure; normally the wait ends with the first reading.
        EXPECT_TRUE(read.wait_for(lock, std::chrono::seconds(30), [&] { return readings > 0; }));
    }
    detector->stop();
    EXPECT_FALSE(detector->running());
    // The handler refers to locals of this test, so it is removed before they go out of scope, and
    // only after stop() has ended the thread that calls it.
    bus_.unsubscribe(EVENT_RADAR_COORDINATES.name, token);
}

// A fixed local time, so the sample names are known.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int h, int m, int s, int ms) {
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = h;
    parts.tm_min = m;
    parts.tm_sec = s;
    // A negative value lets mktime work out whether daylight saving applies, so the hour comes out
    // as given in whichever zone the test runs.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(ms);
}

TEST_F(RadarDetectorTest, SamplesAreKeptAtMostEveryFiveSecondsAndNeverTwiceAlike) {
    testing::TempDir folder;
    // Two clocks with separate jobs: now decides whether five seconds have passed, wall gives the
    // file names and timestamps. The lambdas read both by reference, so the test advances each on
    // its own.
    double now = 100.0;
    auto wall = local_time(2026, 12, 16, 11, 30, 5, 42);
    {
        RadarSampleCollector collector({folder.path() / "samples", [&] { return now; }, [&] { return wall; }});
        const RadarCircle circle{500, 300, 94};
        EXPECT_TRUE(collector.offer(*radar_, circle, {1234, 56789, 0.987654}));
        // offer() returns before the files have to exist; flush() waits for them, so it must come
        // before reading them.
        collector.flush();
        const auto stem = folder.path() / "samples" / "radar_20261216_113005_042";
        const cv::Mat png = cv::imread(stem.string() + ".png");
        // The diameter plus 10 pixels on each side, 208. The height of 137 is less than that
        // because the lower part of the circle is left out.
        EXPECT_EQ(png.cols, 2 * 94 + 20);
        EXPECT_EQ(png.rows, 33 + 94 + 10) << "the crop ends above the text rows";
        const Json record = Json::parse(testing::read_file(stem.string() + ".json"));
        EXPECT_EQ(record["timestamp"], "2026-12-16T11:30:05.042000");
        EXPECT_EQ(record["circle"], (Json{{"cx", 500}, {"cy", 300}, {"r", 94}}));
        EXPECT_EQ(record["ocr_result"], (Json{{"lon", 1234}, {"lat", 56789}, {"confidence", 0.9877}}));
        EXPECT_EQ(record["frame_size"], Json::array({1000, 600}));
        EXPECT_EQ(record["scale"], 1.0);

        now = 104.9;
        EXPECT_FALSE(collector.offer(*radar_, circle, {1, 2, 0.9})) << "within five seconds";
        now = 105.0;
        EXPECT_FALSE(collector.offer(*radar_, circle, {1, 2, 0.9})) << "the same picture";
        // The last accepted sample was at 100.0, so 105.1 is late enough. Had the refusal at 105.0
        // restarted the interval, the next sample could not come before 110.0.
        now = 105.1;  // the skipped one did not restart the interval
        wall += std::chrono::seconds(5);
        const cv::Mat bright = testing::draw_radar_frame({.lon = "", .lat = "", .bright = true});
        EXPECT_TRUE(collector.offer(bright, circle, {1, 2, 0.9}));
        // Edge circle: the crop is clamped to the frame; written by the time the collector is gone.
        now = 111.0;
        wall += std::chrono::seconds(6);
        // The crop would start at 60 - 94 - 10 = -44 and is cut at column 0. Its right edge stays
        // at 60 + 94 + 10, so the picture is 164 wide instead of 208.
        EXPECT_TRUE(collector.offer(testing::draw_radar_frame({.cx = 60}), {60, 300, 94}, {1, 2, 0.9}));
    }
    const auto last = folder.path() / "samples" / "radar_20261216_113016_042.png";
    ASSERT_TRUE(std::filesystem::exists(last));
    EXPECT_EQ(cv::imread(last.string()).cols, 60 + 94 + 10);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "samples" / "radar_20261216_113010_042.json"));

    // A folder that cannot be made: logged, nothing else happens.
    testing::write_file(folder.path() / "blocked", "a file");
    testing::LogCapture logs;
    RadarSampleCollector blocked({folder.path() / "blocked" / "samples"});
    // offer() still returns true, because the folder is only needed when the sample is written.
    // The failure shows up in the log alone.
    EXPECT_TRUE(blocked.offer(*radar_, {500, 300, 94}, {1, 2, 0.9}));
    blocked.flush();
    EXPECT_TRUE(logs.contains("Dev sample save failed"));
}

TEST_F(RadarDetectorTest, APublishedReadingIsOfferedAsASample) {
    testing::TempDir folder;
    auto opts = options();
    opts.collect_samples = true;
    opts.samples.folder = folder.path() / "samples";
    auto detector = std::make_unique<RadarDetector>(configure(), bus_, std::shared_ptr<FrameDistributor>(), opts);
    detector->process_frame(*none_);
    ASSERT_NE(detector->sample_collector(), nullptr);
    detector->sample_collector()->flush();
    // The folder is made with the first sample written, so its absence proves that none was.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "samples")) << "no reading, no sample";
    detector->process_frame(*radar_);
    ASSERT_EQ(coords_.size(), 1u);
    detector->sample_collector()->flush();
    int pngs = 0;
    // Counts only the pictures, as each sample also has a .json file beside its .png.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "samples"))
        pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 1);
}

}  // namespace
}  // namespace quillane
