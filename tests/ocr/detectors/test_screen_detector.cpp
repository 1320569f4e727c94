/*
 * Checks the path a frame takes through the screen detectors, with a fake capturer and platform in
 * place of a real screen. Starting a detector registers a subscription with the distributor; its
 * callback hands the frame to the detector's own thread, which reads it in process_image.
 * Subscription and template loading come first, then the masked template search and region cutting
 * as plain calls on drawn frames. The loop tests swap in a recording process_image and invoke the
 * callback by hand, so the detector must be started before frames are delivered and idle before
 * its records are read.
 */
#include <gtest/gtest.h>

#include <future>

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/threads.h"
#include "ocr/detectors/market_detection_log.h"
#include "ocr/detectors/market_price_detector.h"
#include "ocr/detectors/player_status_detector.h"
#include "ocr/detectors/target_lock_detector.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/log_capture.h"
#include "support/market_window.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::LogCapture;
using testing::TempDir;

std::shared_ptr<FrameDistributor> detector_test_distributor() {
    return std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
}

// An assets folder with a template for each detector.
void write_detector_templates(const std::filesystem::path& dir) {
    // The 20 x 12 size gives the 240 pixels that the load message counts later, 128 of them
    // opaque. Detectors load these files in their constructors, so this has to run before one is
    // built.
    for (const char* name : {"player_heart.png", "target_lock.png", "market_price_label.png"})
        testing::write_png(dir / name, testing::simple_template_bgra(20, 12));
}

// A white "X" on a transparent ground: a template with structure for the search tiers.
cv::Mat cross_template_bgra() {
    // The ground is white as well but has alpha 0, so just the alpha channel tells the cross from
    // its surroundings.
    cv::Mat image(16, 16, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    cv::line(image, {2, 2}, {13, 13}, cv::Scalar(255, 255, 255, 255), 2);
    cv::line(image, {13, 2}, {2, 13}, cv::Scalar(255, 255, 255, 255), 2);
    return image;
}

// Draws the template's opaque pixels in the grey level at (x, y) of the BGR frame.
void stamp(cv::Mat& frame, const MaskedTemplate& t, int x, int y, int level) {
    // There is no bounds check: the template must fit in the frame at (x, y), or the write lands
    // outside the image. All three channels get the same level, so a later grey conversion keeps
    // it.
    for (int ty = 0; ty < t.height; ++ty)
        for (int tx = 0; tx < t.width; ++tx)
            if (t.mask.at<std::uint8_t>(ty, tx))
                frame.at<cv::Vec3b>(y + ty, x + tx) =
                    cv::Vec3b(static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level),
                              static_cast<std::uint8_t>(level));
}

TEST(ScreenDetectorSubscription, EachDetectorAtItsOwnRatePausedOnStopAndGoneWithTheDetector) {
    TempDir assets;
    write_detector_templates(assets.path());
    SharedConfig config;
    EventBus bus;
    auto frames = detector_test_distributor();
    MarketPriceDetectorOptions market_options;
    market_options.detection_log = std::make_shared<MarketDetectionLog>(assets.path());
    struct Case {
        std::shared_ptr<ScreenDetector> detector;
        const char* name;
        double hz;
    };
    std::vector<Case> cases{
        {std::make_shared<MarketPriceDetector>(config, bus, frames, nullptr, assets.path(), market_options),
         "market-price", 1.0},
        {std::make_shared<TargetLockDetector>(config, bus, frames, nullptr, assets.path()), "target-lock", 2.0},
        {std::make_shared<PlayerStatusDetector>(config, bus, frames, nullptr, assets.path()), "player-status", 4.0},
    };
    // The start order sets the order of subscriptions(), which is why the loop below can compare
    // index by index.
    for (auto& c : cases) c.detector->start();
    const auto subs = frames->subscriptions();
    ASSERT_EQ(subs.size(), 3u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(subs[i]->name, cases[i].name);
        EXPECT_DOUBLE_EQ(subs[i]->hz, cases[i].hz);
        EXPECT_EQ(cases[i].detector->subscription(), subs[i]);
    }
    // The expected divisors equal the highest subscribed rate over the detector's own: 4.0 / 1.0 =
    // 4 and 4.0 / 2.0 = 2.
    EXPECT_EQ(subs[0]->divisor.load(), 4);
    EXPECT_EQ(subs[1]->divisor.load(), 2);

    // A stop clears the enabled flag and leaves the subscription registered. The second stop
    // checks that repeating it does not upset the restart that follows.
    cases[2].detector->stop();
    EXPECT_FALSE(subs[2]->enabled.load());
    cases[2].detector->stop();
    cases[2].detector->start();
    EXPECT_TRUE(subs[2]->enabled.load());
    EXPECT_EQ(frames->subscriptions().size(), 3u) << "a restart reuses the subscription";

    // Destroys the detector while it is still started, so its destruction alone has to withdraw
    // the subscription. The restarted one and the untouched one make up the remaining two.
    cases[0].detector.reset();
    EXPECT_EQ(frames->subscriptions().size(), 2u) << "a detector that is gone leaves no subscription";
}

TEST(ScreenDetectorSubscription, WithoutADistributorStartsEvenWhereNothingCanBeCaptured) {
    TempDir assets;
    write_detector_templates(assets.path());
    SharedConfig config;
    EventBus bus;
    // With a null distributor there is nothing to subscribe to, so running() has to follow start
    // and stop alone and callers must expect a null subscription().
    TargetLockDetector detector(config, bus, nullptr, nullptr, assets.path());
    detector.start();
    EXPECT_TRUE(detector.running());
    EXPECT_EQ(detector.subscription(), nullptr);
    detector.stop();
    EXPECT_FALSE(detector.running());
}

TEST(ScreenDetectorTemplate, WithoutAnAlphaChannelOrFileTheDetectorNeverStarts) {
    TempDir assets;
    // A three-channel image has no alpha to build a mask from. The target lock template is not
    // written at all, which gives the second kind of load failure.
    testing::write_png(assets.path() / "player_heart.png", cv::Mat(12, 20, CV_8UC3, cv::Scalar(255, 255, 255)));
    SharedConfig config;
    EventBus bus;
    auto frames = detector_test_distributor();
    // Has to exist before the detectors are built, because the load messages are logged during
    // construction.
    LogCapture logs;
    PlayerStatusDetector no_alpha(config, bus, frames, nullptr, assets.path());
    TargetLockDetector no_file(config, bus, frames, nullptr, assets.path());
    EXPECT_TRUE(logs.contains("Template has no alpha channel: " + (assets.path() / "player_heart.png").string()));
    EXPECT_TRUE(
        logs.contains("Failed to load template: " + (assets.path() / "target_lock.png").string(), LogLevel::Error));
    // On a detector without a template, start is a silent no-op: it neither runs nor registers
    // with the distributor.
    for (ScreenDetector* detector : std::initializer_list<ScreenDetector*>{&no_alpha, &no_file}) {
        EXPECT_FALSE(detector->loaded());
        detector->start();
        EXPECT_FALSE(detector->running());
        EXPECT_EQ(detector->subscription(), nullptr);
    }
    EXPECT_TRUE(frames->subscriptions().empty());

    // Replaces the image without alpha. A new detector is built to pick it up, since the template
    // is read at construction.
    write_detector_templates(assets.path());
    LogCapture loaded_logs;
    PlayerStatusDetector loaded(config, bus, frames, nullptr, assets.path());
    EXPECT_TRUE(loaded.loaded());
    EXPECT_TRUE(loaded_logs.contains("Template loaded: 20x12 (128/240 opaque)"));
}

TEST(MaskedTemplateSearch, AFrameSmallerThanTheTemplateGivesNoMatch) {
    const MaskedTemplate t = masked_template_from_image(cross_template_bgra());
    ASSERT_TRUE(t.loaded());
    // The template is 16 x 16, so these frames are one column too narrow, one row too short, and
    // empty. Each search function has to return nothing before it tries to correlate.
    for (const cv::Size size : {cv::Size(15, 40), cv::Size(40, 15), cv::Size(0, 0)}) {
        const cv::Mat frame(size, CV_8UC3, cv::Scalar(0, 0, 0));
        EXPECT_TRUE(find_all_matches(frame, t, 0.5, {}).empty());
        TemplateTracker tracker(t, {});
        EXPECT_FALSE(tracker.find(frame, 0.5, 80));
        EXPECT_FALSE(best_correlation(to_gray(frame), t));
    }
}

TEST(MaskedTemplateSearch, PixelTierThenLocalThenFullTier) {
    const MaskedTemplate t = masked_template_from_image(cross_template_bgra());
    // The first limit is the least brightness inside the silhouette, the second the least contrast
    // between the inside and its surroundings.
    const MatchLimits limits{180, 30};
    // Each call builds a new image, so the tracker can recognise an unchanged region by its pixels
    // and not by a shared buffer.
    auto frame_with = [&](int x, int y) {
        cv::Mat frame(400, 600, CV_8UC3, cv::Scalar(30, 30, 30));
        stamp(frame, t, x, y, 250);
        return frame;
    };
    TemplateTracker tracker(t, limits);
    auto first = tracker.find(frame_with(100, 50), 0.9, 80);
    ASSERT_TRUE(first);
    EXPECT_EQ(tracker.last_tier(), TemplateTracker::Tier::Full);
    EXPECT_EQ(std::pair(first->x, first->y), std::pair(100, 50));

    // The last hit was at (100, 50) and the pixels there are the same, so the cheapest tier
    // answers without correlating. That is why the confidence is compared exactly.
    auto same = tracker.find(frame_with(100, 50), 0.9, 80);
    ASSERT_TRUE(same);
    EXPECT_EQ(tracker.last_tier(), TemplateTracker::Tier::Pixel);
    EXPECT_EQ(same->confidence, 1.0) << "an unchanged region reads 1.0";

    // A move of 30 across and 20 down changes the pixels at the old place but stays inside the
    // margin of 80, so the local window still holds the cross.
    auto near = tracker.find(frame_with(130, 70), 0.9, 80);
    ASSERT_TRUE(near);
    EXPECT_EQ(tracker.last_tier(), TemplateTracker::Tier::Local);
    EXPECT_EQ(std::pair(near->x, near->y), std::pair(130, 70));

    // Beyond the margin: the local window holds no cross, and the full tier finds it in the same call.
    auto far = tracker.find(frame_with(450, 300), 0.9, 80);
    ASSERT_TRUE(far);
    // From (130, 70) the cross moved 320 across and 230 down, both past the margin of 80.
    EXPECT_EQ(tracker.last_tier(), TemplateTracker::Tier::Full);
    EXPECT_EQ(std::pair(far->x, far->y), std::pair(450, 300));

    // A local match that fails validation (a dim cross near the last position) falls through too.
    cv::Mat both = frame_with(500, 40);
    // Ten pixels from the last hit at (450, 300), so the local window contains it, but level 120
    // is under the limit of 180. Correlation ignores brightness, so an exact copy would tie with
    // the bright cross; the pixel changed next, at column 8 and row 2 of the template, lowers its
    // score.
    stamp(both, t, 460, 310, 120);
    both.at<cv::Vec3b>(312, 468) = cv::Vec3b(90, 90, 90);  // not quite the silhouette: below the bright one
    auto valid = tracker.find(both, 0.9, 80);
    ASSERT_TRUE(valid);
    EXPECT_EQ(std::pair(valid->x, valid->y), std::pair(500, 40));
    EXPECT_EQ(tracker.last_tier(), TemplateTracker::Tier::Full);
}

TEST(MaskedTemplateSearch, ValidationRejectsDimAndFlatBrightMatches) {
    const MaskedTemplate t = masked_template_from_image(cross_template_bgra());
    struct Case {
        const char* name;
        int ground;
        int ink;
        bool valid;
    };
    // Both limits are inclusive: ink 180 on ground 150 has brightness 180 and contrast 30 and
    // passes. Ink 150 on 30 has ample contrast, 120, but is too dim; 250 on 235 is bright enough,
    // but its contrast is 15.
    const std::vector<Case> cases{
        {"bright on dark", 30, 250, true},
        {"dim letters", 30, 150, false},               // inside below 180
        {"bright on bright ground", 235, 250, false},  // contrast below 30
        {"just bright enough", 150, 180, true},
    };
    for (const auto& c : cases) {
        cv::Mat frame(60, 60, CV_8UC3, cv::Scalar(c.ground, c.ground, c.ground));
        stamp(frame, t, 20, 20, c.ink);
        const auto best = best_correlation(to_gray(frame), t);
        ASSERT_TRUE(best) << c.name;
        // Correlation alone accepts all four cases, so brightness and contrast have to be judged
        // separately by validate_match, and find_all_matches has to apply that check too.
        EXPECT_GT(best->confidence, 0.99) << c.name << ": the silhouette correlates whatever its brightness";
        EXPECT_EQ(validate_match(frame, 20, 20, t, {180, 30}), c.valid) << c.name;
        EXPECT_EQ(find_all_matches(frame, t, 0.9, {180, 30}).size(), c.valid ? 1u : 0u) << c.name;
    }
    const cv::Mat frame(60, 60, CV_8UC3, cv::Scalar(30, 30, 30));
    // The 16-pixel template at 50 would reach 66 in a frame of 60. Limits of 0 leave the bounds
    // check as the reason for the rejection.
    EXPECT_FALSE(validate_match(frame, 50, 50, t, {0, 0})) << "a region past the edge is no match";
}

TEST(MaskedTemplateSearch, AllMatchesBestFirstWithSuppression) {
    const MaskedTemplate t = masked_template_from_image(cross_template_bgra());
    cv::Mat frame(200, 300, CV_8UC3, cv::Scalar(30, 30, 30));
    stamp(frame, t, 40, 40, 250);
    stamp(frame, t, 200, 120, 250);
    stamp(frame, t, 120, 150, 140);  // correlates, fails validation
    // A flat bright patch meets the brightness limit but has no cross in it, so neither its inside
    // nor its edges may add a match.
    cv::rectangle(frame, cv::Rect(230, 10, 60, 60), cv::Scalar(235, 235, 235), cv::FILLED);
    const auto matches = find_all_matches(frame, t, 0.8, {180, 30});
    // Positions next to a cross can score above 0.8 as well; suppression has to fold them into one
    // match per cross.
    ASSERT_EQ(matches.size(), 2u);
    // The two bright crosses are drawn alike, so their scores hardly differ, and the upper left
    // one is expected first.
    EXPECT_EQ(std::pair(matches[0].x, matches[0].y), std::pair(40, 40));
    EXPECT_EQ(std::pair(matches[1].x, matches[1].y), std::pair(200, 120));
    EXPECT_GE(matches[0].confidence, matches[1].confidence);
}

TEST(DetectorRegions, UnconfiguredStrictAndClippedRegions) {
    const cv::Mat frame(100, 200, CV_8UC3, cv::Scalar(1, 2, 3));
    auto roi = [](int dx, int dy, int w, int h) { return Json{{"dx", dx}, {"dy", dy}, {"w", w}, {"h", h}}; };
    struct Case {
        const char* name;
        Json record;
        RoiPolicy policy;
        cv::Size size;  // empty: nothing
    };
    // Offsets are added to the anchor (10, 10) in a frame 200 wide and 100 high. With dx 180 the
    // region starts at 190 and would end at 220: strict gives nothing, clipped keeps 200 - 190 =
    // 10 columns. With dy -15 it starts at -5, so clipping leaves 15 of 20 rows.
    const std::vector<Case> cases{
        {"inside", roi(10, 10, 30, 20), RoiPolicy::Strict, {30, 20}},
        {"w 0", roi(10, 10, 0, 20), RoiPolicy::Strict, {}},
        {"h negative", roi(10, 10, 30, -2), RoiPolicy::Clipped, {}},
        {"empty record", Json::object(), RoiPolicy::Clipped, {}},
        {"missing keys read 0", Json{{"w", 5}, {"h", 6}}, RoiPolicy::Strict, {5, 6}},
        {"past the right edge, strict", roi(180, 10, 30, 20), RoiPolicy::Strict, {}},
        {"past the right edge, clipped", roi(180, 10, 30, 20), RoiPolicy::Clipped, {10, 20}},
        {"above the top, clipped", roi(0, -15, 30, 20), RoiPolicy::Clipped, {30, 15}},
        {"wholly outside, clipped", roi(250, 10, 30, 20), RoiPolicy::Clipped, {}},
    };
    for (const auto& c : cases) {
        const cv::Mat region = roi_region(frame, 10, 10, c.record, c.policy);
        EXPECT_EQ(region.size(), c.size) << c.name;
        // In a view, datastart still points to the start of the parent's buffer wherever the
        // region begins, so equality shows shared pixels. Such a region must not be kept beyond
        // the frame's own pixels.
        if (!region.empty()) {
            EXPECT_EQ(region.datastart, frame.datastart) << c.name << ": a view of the frame, not a copy";
        }
    }
    // Columns 190 to 209 pass the right edge at 200, and extract_region returns nothing instead of
    // clipping.
    EXPECT_TRUE(extract_region(frame, 190, 0, 20, 10).empty());
    EXPECT_NE(extract_region(frame, 0, 0, 20, 10).datastart, frame.datastart) << "kept regions are copies";
}

// A detector of the skeleton with a counting reading step.
class CountingDetector : public ScreenDetector {
public:
    // Passing PLAYER_STATUS_DETECTOR makes this detector obey player_status_enabled and run on a
    // thread named player-status, as the loop tests expect.
    CountingDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frames,
                     const std::filesystem::path& assets)
        : ScreenDetector(config, bus, std::move(frames), nullptr, assets, PLAYER_STATUS_DETECTOR) {}
    // Done here and not left to the base: by the time the base destructor runs, the vectors and
    // this process_image are gone, and a read still under way would use them.
    ~CountingDetector() override { release_frames(); }
    std::string worker_name() const override { return "CountingDetector"; }

    using ScreenDetector::set_idle_ticks;
    // These records are written on the detector's thread without a lock, so tests look at them
    // after wait_until_idle.
    std::vector<std::uint64_t> processed_ticks;
    // The tick of the frame being read. When waiting frames have been replaced it shows which one
    // was left, for example 3 after 0.
    std::vector<std::uint64_t> frame_ticks;
    std::vector<std::string> threads;
    bool fail = false;
    std::function<void()> during;

protected:
    void process_image(const cv::Mat&) override {
        // Recorded before the hook and the throw, so failed reads count as processed too.
        processed_ticks.push_back(tick_count());
        frame_ticks.push_back(frame_tick());
        threads.push_back(current_thread_name());
        if (during) during();
        if (fail) throw std::runtime_error("cell out of range");
    }
};

class DetectorLoopTest : public ::testing::Test {
protected:
    // The members, detector included, are already built here. The flag still takes effect because
    // it is consulted as frames arrive, which also lets a test switch it in mid-run.
    DetectorLoopTest() { config.set(&AppConfig::player_status_enabled, true); }
    void deliver(int count = 1) {
        // Waiting after each callback means no frame is replaced by the next, so ticks and reads
        // can be matched one to one. The detector must have been started, or there is no
        // subscription to call.
        for (int i = 0; i < count; ++i) {
            detector.subscription()->callback(frame, 0.0);
            detector.wait_until_idle();  // read on the detector's own thread
        }
    }

    TempDir assets;
    SharedConfig config;
    EventBus bus;
    std::shared_ptr<FrameDistributor> frames = detector_test_distributor();
    // Templates are written inside the initialiser because the constructor loads them. It uses
    // assets, config, bus and frames, so they must stay declared above; they then also outlive the
    // detector.
    std::unique_ptr<CountingDetector> made = [this] {
        write_detector_templates(assets.path());
        return std::make_unique<CountingDetector>(config, bus, frames, assets.path());
    }();
    CountingDetector& detector = *made;
    BgrFrame frame = share_frame(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
};

TEST_F(DetectorLoopTest, IdleThrottlingProcessesEveryFifthFrame) {
    detector.start();
    detector.set_idle_ticks(50);
    deliver(56);  // tick counts 0 to 55
    // The window starts at 51 to hold five ticks with a single multiple of 5, namely 55.
    std::vector<std::uint64_t> in_window;
    for (auto tick : detector.processed_ticks)
        if (tick >= 51 && tick <= 55) in_window.push_back(tick);
    EXPECT_EQ(in_window, std::vector<std::uint64_t>{55});
    EXPECT_EQ(detector.tick_count(), 56u) << "skipped frames still advance the tick count";

    // This sets the current idle count, not the threshold: 50 throttles and 49 does not. The
    // counting detector never changes it, so it holds for all three frames.
    detector.set_idle_ticks(49);
    detector.processed_ticks.clear();
    deliver(3);
    EXPECT_EQ(detector.processed_ticks.size(), 3u) << "below the threshold every frame is processed";
}

TEST_F(DetectorLoopTest, EnableFlagStopAndTickErrors) {
    detector.start();
    config.set(&AppConfig::player_status_enabled, false);
    deliver(3);
    EXPECT_TRUE(detector.processed_ticks.empty());
    EXPECT_EQ(detector.tick_count(), 0u) << "a disabled frame does not advance the tick count";

    config.set(&AppConfig::player_status_enabled, true);
    // The disabled frames did not count, so the two failing reads get ticks 0 and 1.
    detector.fail = true;
    {
        LogCapture logs;
        deliver(2);
        EXPECT_EQ(logs.count("Tick error: cell out of range"), 2u);
    }
    EXPECT_EQ(detector.processed_ticks, (std::vector<std::uint64_t>{0, 1})) << "a failure does not stop the loop";
    detector.fail = false;

    // A frame in delivery when stop comes returns at once; none arrives afterwards.
    detector.during = [&] { detector.stop(); };
    deliver();
    detector.during = nullptr;
    const auto seen = detector.processed_ticks.size();
    // Calling the callback directly bypasses the distributor, so the detector itself has to refuse
    // these frames; run_one_tick then checks the route through the distributor.
    deliver(3);
    frames->run_one_tick();
    EXPECT_EQ(detector.processed_ticks.size(), seen);
    EXPECT_FALSE(detector.subscription()->enabled.load());
}

// The capture thread only hands frames over: a long read on the detector's thread never holds it,
// and of the frames that arrive meanwhile only the newest waits.
TEST_F(DetectorLoopTest, FramesAreReadOnTheDetectorsOwnThreadAndOnlyTheNewestWaits) {
    detector.start();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> entered;
    int reads = 0;
    // The first read reports that it has begun and then blocks until released; later reads pass
    // straight through.
    detector.during = [&] {
        if (reads++ == 0) {
            entered.set_value();
            gate.wait();
        }
    };
    // The callback runs on another thread so that one that waits for the read shows up as a
    // timeout and does not hang the test.
    auto first = std::async(std::launch::async, [&] { detector.subscription()->callback(frame, 0.0); });
    const bool returned = first.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Must come before the assertion: a failed ASSERT returns at once, and the destructor of a
    // future from std::async waits for its task, which would still be stuck at the gate.
    if (!returned) release.set_value();
    ASSERT_TRUE(returned) << "the capture thread waited for the read";
    // Makes sure frame 0 is being read, not just waiting; otherwise the next frames could replace
    // it and the first recorded tick would not be 0.
    entered.get_future().wait();
    // While frame 0 is held, 2 replaces 1 and 3 replaces 2, so two reads cover four ticks.
    for (int i = 0; i < 3; ++i) detector.subscription()->callback(frame, 0.0);  // ticks 1 to 3
    release.set_value();
    detector.wait_until_idle();
    EXPECT_EQ(detector.frame_ticks, (std::vector<std::uint64_t>{0, 3}));
    EXPECT_EQ(detector.tick_count(), 4u) << "replaced frames had their turn";
    EXPECT_EQ(detector.threads, (std::vector<std::string>{"player-status", "player-status"}));
}

}  // namespace
}  // namespace quillane
