// gtest and OpenCV come before the X headers, whose macros (None, Bool, Status) would break them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <opencv2/core.hpp>
#include <thread>

#include "ocr/frames/frame_distributor.h"
#include "ocr/frames/screen_capturer.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/log_capture.h"

#ifndef _WIN32
#include "platform/x11_backend.h"

#include <X11/Xlib.h>

#include "support/xvfb_session.h"
#endif

namespace quillane {
namespace {

using testing::FakeBackend;
using testing::FakeCapturer;
using testing::LogCapture;

constexpr WindowId GAME = 42;
constexpr WindowId OTHER = 43;

// A distributor over a fake capturer, desktop and clock, driven one tick at a time by the test.
struct Rig {
    std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>();
    std::shared_ptr<FakeBackend> desktop = std::make_shared<FakeBackend>();
    // Shared and atomic because the distributor's clock reads it, possibly from the loop thread,
    // while the test moves it. Time stands still unless a test changes it, which makes ages and
    // waits exact.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1000.0);
    std::shared_ptr<FrameDistributor> distributor;

    explicit Rig(bool game = true) {
        // The clock lambda gets its own share of the time value instead of capturing the rig, so
        // it stays valid for as long as the distributor keeps it.
        auto clock = now;
        distributor = std::make_shared<FrameDistributor>(
            std::nullopt, FrameDistributorOptions{
                              .capturer = capturer, .platform = desktop, .clock = [clock] { return clock->load(); }});
        // Without the game the desktop starts with no window at all. With it, the title is the
        // known prefix plus a varying tail, and the window is in front, so the foreground check
        // lets captures through.
        if (game) {
            desktop->set_window(GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit) [Calypso]", {10, 20, 64, 48}});
            desktop->set_foreground(GAME);
        }
    }
    // The load and the store are separate steps, so just one thread may advance the clock.
    void advance(double seconds) { now->store(now->load() + seconds); }
};

// Records the ticks at which a subscriber was called.
struct Recorder {
    std::mutex mutex;  // guards ticks and frames
    std::vector<std::uint64_t> ticks;
    std::vector<BgrFrame> frames;
    FrameCallback callback(const std::shared_ptr<FrameDistributor>& d) {
        // The distributor is held by plain pointer because it stores this callback; a shared
        // pointer here would make the two keep each other alive. The recorder is captured by
        // address as well, so it must exist whenever a tick runs.
        return [this, raw = d.get()](const BgrFrame& frame, double) {
            std::lock_guard lock(mutex);
            // The counter is read during delivery, before the tick has been counted, so the first
            // delivered frame is recorded as tick 0.
            ticks.push_back(raw->tick_count());
            frames.push_back(frame);
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

TEST(FrameDistributorTiming, BaseRateAndDivisors) {
    struct Case {
        std::vector<double> subscribers;
        std::vector<double> boosts;
        double base;
        std::vector<int> divisors;
    };
    // The base rate is the highest rate among subscribers and boosts, or 4 Hz when there are none.
    // A divisor is base over own rate, rounded with halves to even: a 4 Hz subscriber under a 30
    // Hz boost has 30/4 = 7.5 and gets 8. The 4 Hz is no lower limit, since a lone 0.1 Hz
    // subscriber brings the base down to 0.1.
    const std::vector<Case> cases{
        {{}, {}, 4.0, {}},
        {{4, 2, 1}, {}, 4.0, {1, 2, 4}},
        {{4, 2, 1}, {30}, 30.0, {8, 15, 30}},
        {{4, 2, 1}, {60}, 60.0, {15, 30, 60}},
        {{4, 0}, {}, 4.0, {1, 40}},  // 0 Hz is taken as 0.1 Hz
        {{0}, {}, 0.1, {1}},
        {{5, 2}, {}, 5.0, {1, 2}},  // 2.5 rounds to the even 2
        {{1}, {}, 1.0, {1}},
    };
    for (const auto& c : cases) {
        Rig rig;
        std::vector<FrameSubscriptionPtr> subs;
        for (double hz : c.subscribers)
            subs.push_back(rig.distributor->subscribe(
                "s", [](const BgrFrame&, double) {}, hz));
        for (std::size_t i = 0; i < c.boosts.size(); ++i) rig.distributor->boost("b" + std::to_string(i), c.boosts[i]);
        EXPECT_DOUBLE_EQ(rig.distributor->base_hz(), c.base);
        for (std::size_t i = 0; i < subs.size(); ++i)
            EXPECT_EQ(subs[i]->divisor.load(), c.divisors[i]) << "subscriber " << i << " of case base " << c.base;
        // The last throttle sent to the capturer must match the final state. The row with no
        // subscribers and no boosts reads it too, so the distributor has to set a throttle at
        // construction.
        const auto throttle = rig.capturer->throttles().back();
        EXPECT_DOUBLE_EQ(throttle.interval_s, 1.0 / c.base);
        EXPECT_EQ(throttle.boosted, !c.boosts.empty());
    }
}

TEST(FrameDistributorTiming, SubscribeLogsAndRaisesLowRates) {
    Rig rig;
    LogCapture logs;
    rig.distributor->subscribe(
        "player-status", [](const BgrFrame&, double) {}, 4.0);
    auto sub = rig.distributor->subscribe(
        "market-price", [](const BgrFrame&, double) {}, 0.0);
    // The raised rate is stored in the subscription itself, and the logged divisor follows from
    // it: 4.0 / 0.1 = 40.
    EXPECT_DOUBLE_EQ(sub->hz, 0.1);
    EXPECT_TRUE(logs.contains("Subscribed 'market-price' (0.1 Hz, divisor=40, base=4.0 Hz)", LogLevel::Info));
    rig.distributor->unsubscribe(sub);
    EXPECT_TRUE(logs.contains("Unsubscribed 'market-price'", LogLevel::Info));
    rig.distributor->unsubscribe(sub);
    EXPECT_EQ(logs.count("Unsubscribed"), 1u) << "a subscription not in the list is ignored silently";
}

TEST(FrameDistributorLoop, SlowerSubscribersTakeEveryDivisorthFrameAndPausedOnesNone) {
    Rig rig;
    Recorder fast, slow, paused;
    rig.distributor->subscribe("fast", fast.callback(rig.distributor), 4.0);
    rig.distributor->subscribe("slow", slow.callback(rig.distributor), 1.0);
    auto pause = rig.distributor->subscribe("paused", paused.callback(rig.distributor), 4.0);
    // Pausing is a flag on the subscription, not a removal, so the distributor keeps counting its
    // 4 Hz towards the base rate.
    pause->enabled.store(false);
    for (int i = 0; i < 9; ++i) {
        // The return value is the wait until the next tick in seconds, here 1 / 4 Hz. The fake
        // clock does not move during the tick, so no working time is taken off.
        EXPECT_NEAR(rig.distributor->run_one_tick(), 0.25, 1e-9);
        rig.advance(0.25);
    }
    EXPECT_EQ(fast.ticks.size(), 9u);
    // The divisor is 4 / 1 = 4, and a subscriber is served when the tick number is a multiple of
    // it: 0, 4 and 8 out of the nine ticks 0 to 8.
    EXPECT_EQ(slow.ticks, (std::vector<std::uint64_t>{0, 4, 8}));
    EXPECT_TRUE(paused.ticks.empty());
    EXPECT_DOUBLE_EQ(rig.distributor->base_hz(), 4.0) << "a paused subscription still holds the base rate";
    EXPECT_EQ(rig.capturer->captures(), 9) << "one capture a tick for every subscriber";
    EXPECT_EQ(fast.frames[0].get(), slow.frames[0].get()) << "the same frame object, not a copy";
}

TEST(FrameDistributorLoop, GatesIdleTheLoopAndBoostsLiftThem) {
    Rig rig;
    Recorder got;
    auto sub = rig.distributor->subscribe("player-status", got.callback(rig.distributor), 4.0);

    // With another window in front the tick returns the idle wait of 1 s instead of the 0.25 s of
    // the base rate, and does not touch the capturer.
    rig.desktop->set_foreground(OTHER);
    EXPECT_NEAR(rig.distributor->run_one_tick(), 1.0, 1e-9) << "the game is in the background";
    EXPECT_EQ(rig.capturer->captures(), 0);

    rig.distributor->boost("capture_manager", 30);
    EXPECT_NEAR(rig.distributor->run_one_tick(), 1.0 / 30, 1e-9);
    EXPECT_EQ(got.size(), 1u) << "a boost captures behind another window";
    rig.distributor->unboost("capture_manager");
    // The other window is still in front, so without the boost the foreground check applies again
    // and the recorder stays at one frame.
    rig.distributor->run_one_tick();
    EXPECT_EQ(got.size(), 1u) << "stops within a tick of the last unboost";

    rig.desktop->set_foreground(GAME);
    sub->enabled.store(false);
    EXPECT_NEAR(rig.distributor->run_one_tick(), 1.0, 1e-9) << "nobody enabled";
    // The single capture is the one made under the boost; the ticks before and after it were held
    // back.
    EXPECT_EQ(rig.capturer->captures(), 1);
    rig.distributor->boost("video_config_dialog", 10);
    // The boost replaces the need for an enabled subscriber as well. The frame is captured for
    // callers that fetch it themselves, while the paused subscription still gets nothing.
    rig.distributor->run_one_tick();
    EXPECT_EQ(rig.capturer->captures(), 2) << "a boost captures for pullers with no subscriber enabled";

    // A desktop that cannot tell the foreground window does not hold the capture back.
    rig.distributor->unboost("video_config_dialog");
    sub->enabled.store(true);
    rig.desktop->set_foreground(OTHER);
    rig.desktop->focus_detection = false;
    // The same window is in front that blocked the first tick, but now the desktop reports no
    // focus detection, so the frame is captured and delivered.
    rig.distributor->run_one_tick();
    EXPECT_EQ(got.size(), 2u);
}

TEST(FrameDistributorLoop, TracksTheWindowAndRefreshesItsGeometryAboutOnceASecond) {
    Rig rig(false);
    LogCapture logs;
    Recorder got;
    rig.distributor->subscribe("target-lock", got.callback(rig.distributor), 2.0);
    // The missing window gives the idle wait of 1 s, although the 2 Hz subscriber alone would give
    // 0.5 s. The origin reads as (0, 0) rather than failing.
    EXPECT_NEAR(rig.distributor->run_one_tick(), 1.0, 1e-9) << "no game window";
    EXPECT_EQ(rig.distributor->game_hwnd(), std::nullopt);
    EXPECT_EQ(rig.distributor->game_origin(), (std::pair<int, int>{0, 0}));

    rig.desktop->set_window(GAME, {std::string(GAME_TITLE_PREFIX) + " [Calypso]", {10, 20, 64, 48}});
    rig.desktop->set_foreground(GAME);
    rig.distributor->boost("capture_manager", 4);  // base 4: geometry every 4th frame
    // The earlier tick without a window was not counted, so this one is tick 0: it finds the
    // window, reads its geometry and captures.
    rig.distributor->run_one_tick();
    EXPECT_EQ(rig.distributor->game_hwnd(), GAME);
    EXPECT_TRUE(logs.contains("Game window found: hwnd=42 geometry=(10, 20, 64, 48)", LogLevel::Info));
    EXPECT_EQ(rig.distributor->game_origin(), (std::pair<int, int>{10, 20}));
    EXPECT_EQ(rig.capturer->last_geometry(), (WindowGeometry{10, 20, 64, 48}));

    // The window moves right after its geometry was read. At 4 Hz the next reading is due at tick
    // 4, so ticks 1 to 3 must still capture at the old place.
    rig.desktop->set_window(GAME, {std::string(GAME_TITLE_PREFIX) + " [Calypso]", {30, 40, 64, 48}});
    for (int tick = 1; tick < 4; ++tick) {
        rig.distributor->run_one_tick();
        EXPECT_EQ(rig.capturer->last_geometry(), (WindowGeometry{10, 20, 64, 48})) << "tick " << tick;
    }
    rig.distributor->run_one_tick();  // tick 4
    EXPECT_EQ(rig.capturer->last_geometry(), (WindowGeometry{30, 40, 64, 48}));

    // The game closes: forgotten within a tick, the last frame stays; a new one is found at once.
    BgrFrame last = rig.distributor->get_latest_frame();
    ASSERT_NE(last, nullptr);
    rig.desktop->remove_window(GAME);
    rig.distributor->run_one_tick();
    EXPECT_EQ(rig.distributor->game_hwnd(), std::nullopt);
    EXPECT_EQ(rig.distributor->get_latest_frame(), last);
    // The new window has another id and another title tail, so it can be found just by the prefix.
    // The boost is still active, which is why it need not be in front.
    rig.desktop->set_window(OTHER, {std::string(GAME_TITLE_PREFIX) + " [Arkadia]", {0, 0, 64, 48}});
    rig.distributor->run_one_tick();
    EXPECT_EQ(rig.distributor->game_hwnd(), OTHER);
}

TEST(FrameDistributorLoop, NoFrameEndsTheTickWithoutCountingIt) {
    Rig rig;
    Recorder got;
    rig.distributor->subscribe("market-price", got.callback(rig.distributor), 1.0);
    // A null frame stands for a capturer that has nothing to give. The wait is still the normal 1
    // / 1 Hz, and no subscriber is called with a null frame.
    rig.capturer->set_frame(nullptr);
    EXPECT_NEAR(rig.distributor->run_one_tick(), 1.0, 1e-9);
    EXPECT_EQ(rig.distributor->tick_count(), 0u);
    EXPECT_EQ(got.size(), 0u);
    rig.capturer->set_frame(std::make_shared<const cv::Mat>(4, 4, CV_8UC3, cv::Scalar(1, 1, 1)));
    rig.distributor->run_one_tick();
    // The failed tick did not use up a number. The first real frame is therefore tick 0, which
    // matches any divisor, and slow subscribers need not wait a whole round for it.
    EXPECT_EQ(got.ticks, (std::vector<std::uint64_t>{0}));
}

TEST(FrameDistributorLoop, ThrowingSubscriberIsLoggedEveryTimeAndOthersGoOn) {
    Rig rig;
    LogCapture logs;
    Recorder after;
    int calls = 0;
    rig.distributor->subscribe(
        "broken",
        [&](const BgrFrame&, double) {
            ++calls;
            throw std::runtime_error("bad pixel");
        },
        4.0);
    rig.distributor->subscribe("after", after.callback(rig.distributor), 4.0);
    // The clock is not advanced, so the three errors fall at the same instant and must still give
    // three log entries. The subscriber stays subscribed after throwing, and the one behind it is
    // served in the same tick.
    for (int i = 0; i < 3; ++i) rig.distributor->run_one_tick();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(logs.count("Subscriber 'broken' raised an exception"), 3u);
    EXPECT_TRUE(logs.contains("bad pixel", LogLevel::Error));
}

TEST(FrameDistributorLoop, OtherTickErrorsAreLoggedRateLimitedAndTheLoopGoesOn) {
    // A desktop whose window lookup fails outright.
    struct Failing : FakeBackend {
        // The lookup fails until the test clears this flag; after that it falls through to the
        // fake's normal search, which finds the window set below.
        std::atomic<bool> fail{true};
        std::optional<WindowId> find_window_by_title_prefix(std::string_view prefix) override {
            if (fail.load()) throw std::runtime_error("display gone");
            return FakeBackend::find_window_by_title_prefix(prefix);
        }
    };
    auto desktop = std::make_shared<Failing>();
    desktop->set_window(GAME, {GAME_TITLE_PREFIX, {0, 0, 8, 8}});
    auto now = std::make_shared<std::atomic<double>>(0.0);
    auto distributor = std::make_shared<FrameDistributor>(
        std::nullopt,
        FrameDistributorOptions{
            .capturer = std::make_shared<FakeCapturer>(), .platform = desktop, .clock = [now] { return now->load(); }});
    LogCapture logs;
    // The failures fall at 0, 1, 2, 3 and 4 seconds. The first is logged at once and the other
    // four are held back by the ten-second limit, yet each still returns the idle wait.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(distributor->run_one_tick(), 1.0, 1e-9);
        now->store(now->load() + 1.0);
    }
    EXPECT_EQ(logs.count("Capture tick failed"), 1u) << "once in ten seconds";
    // The clock goes from 5 to 15 s, past the limit. The next report counts the four suppressed
    // failures and the new one, hence 5.
    now->store(now->load() + 10.0);
    distributor->run_one_tick();
    EXPECT_TRUE(logs.contains("Capture tick failed (5 since the last report): display gone", LogLevel::Error));
    desktop->fail.store(false);
    // One good lookup is enough to recover; the failures before it leave no lasting state that
    // blocks the loop.
    distributor->run_one_tick();
    EXPECT_EQ(distributor->game_hwnd(), GAME);
}

TEST(FrameDistributorBoost, BackendStackFollowsTheBoosters) {
    Rig rig;
    LogCapture logs;
    // The unboosted backend differs from the "bitblt" of the first boost, so the return to it at
    // the end can be seen.
    rig.capturer->auto_backend = "wgc";
    rig.distributor->boost("capture_manager", 30, "bitblt");
    EXPECT_EQ(rig.distributor->active_window_backend(), "bitblt");
    EXPECT_TRUE(logs.contains("Boost: switched backend to bitblt", LogLevel::Info));
    EXPECT_TRUE(logs.contains("Boost activated by 'capture_manager' (30 Hz, base=30.0 Hz, boosters=1)"));
    // The latest booster that names a backend decides it, while the rate is the highest of all
    // boosters, here 60 over 30.
    rig.distributor->boost("video_config_dialog", 60, "wgc");
    EXPECT_EQ(rig.distributor->active_window_backend(), "wgc");
    EXPECT_DOUBLE_EQ(rig.distributor->base_hz(), 60.0);

    // When the upper entry leaves, the backend falls back to that of the remaining booster, not
    // straight to the pre-boost one.
    rig.distributor->unboost("video_config_dialog");
    EXPECT_EQ(rig.distributor->active_window_backend(), "bitblt");
    EXPECT_TRUE(logs.contains("Boost: switched backend to bitblt (after 'video_config_dialog' left)"));
    EXPECT_TRUE(logs.contains("Boost deactivated by 'video_config_dialog' (base=30.0 Hz, boosters=1)"));

    // A second boost by the same caller replaces its rate.
    rig.distributor->boost("capture_manager", 20);
    EXPECT_DOUBLE_EQ(rig.distributor->base_hz(), 20.0);
    EXPECT_EQ(rig.distributor->active_window_backend(), "bitblt") << "a boost without a backend keeps the entry";

    // One call must end the boost although this caller boosted twice: boosts are kept per name and
    // are not counted.
    rig.distributor->unboost("capture_manager");
    EXPECT_EQ(rig.distributor->active_window_backend(), "wgc") << "the pre-boost backend returns";
    EXPECT_TRUE(logs.contains("Boost: reverted backend to wgc"));
    EXPECT_FALSE(rig.distributor->boosted());
    EXPECT_DOUBLE_EQ(rig.distributor->base_hz(), 4.0);

    // An unknown name is no error. It changes neither rate nor backend, and the log line still
    // reports the current state.
    rig.distributor->unboost("never-boosted");
    EXPECT_TRUE(logs.contains("Boost deactivated by 'never-boosted' (base=4.0 Hz, boosters=0)"));
}

TEST(FrameDistributorBoost, BackendChangeWhileBoostedWaitsForTheLastBooster) {
    Rig rig;
    rig.distributor->subscribe(
        "s", [](const BgrFrame&, double) {}, 4.0);
    // A frame must exist before the switches, so that the checks below can tell which of them
    // keeps it and which drops it.
    rig.distributor->run_one_tick();
    ASSERT_NE(rig.distributor->get_latest_frame(), nullptr);

    rig.distributor->boost("capture_manager", 30, "bitblt");
    // Counted after the boost has made its own switch, so any further call would come from the
    // change of preference.
    const auto calls = rig.capturer->backend_calls().size();
    rig.distributor->set_capture_backend("printwindow");
    EXPECT_EQ(rig.capturer->backend_calls().size(), calls) << "nothing changes while boosted";
    EXPECT_NE(rig.distributor->get_latest_frame(), nullptr) << "the boost switch keeps the frame";
    // The preference set during the boost was remembered, so the last unboost goes to
    // "printwindow" and not to the backend in use before the boost.
    rig.distributor->unboost("capture_manager");
    EXPECT_EQ(rig.distributor->active_window_backend(), "printwindow");

    // Without a boost the change applies at once, even to the same name, and drops the frame.
    rig.distributor->set_capture_backend("printwindow");
    EXPECT_EQ(rig.capturer->backend_calls().back(), "printwindow");
    EXPECT_EQ(rig.distributor->get_latest_frame(), nullptr);
    rig.distributor->set_capture_backend(std::nullopt);
    EXPECT_EQ(rig.capturer->backend_calls().back(), "");
}

TEST(FrameDistributorFrames, AgeGreyAndInvalidate) {
    Rig rig;
    rig.distributor->subscribe(
        "s", [](const BgrFrame&, double) {}, 4.0);
    EXPECT_EQ(rig.distributor->get_frame(), nullptr);
    // Restarting the clock at zero stamps the frame with 0.0, so its age equals the clock value
    // exactly. From 1000.0 the subtraction would carry rounding error right at the 40 ms limit
    // tested here.
    rig.now->store(0.0);
    rig.distributor->run_one_tick();
    EXPECT_NE(rig.distributor->get_frame(), nullptr);
    rig.now->store(0.039);
    EXPECT_NE(rig.distributor->get_frame(GAME), nullptr);
    BgrFrame grey = rig.distributor->get_frame_gray();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->type(), CV_8UC1);
    EXPECT_EQ(rig.distributor->get_frame_gray(), grey) << "made once per frame";
    // The limit is exclusive: 39 ms was still accepted, exactly 40 ms is too old. The frame itself
    // is kept, so a larger limit or a request for the latest frame still returns it.
    rig.now->store(0.040);
    EXPECT_EQ(rig.distributor->get_frame(), nullptr) << "40 ms old";
    EXPECT_NE(rig.distributor->get_frame(0, 100.0), nullptr);
    EXPECT_NE(rig.distributor->get_latest_frame(), nullptr);

    rig.distributor->run_one_tick();
    // Comparing pointers is meaningful because the test still holds the old grey image, so its
    // address cannot be reused for the new one.
    EXPECT_NE(rig.distributor->get_frame_gray(), grey) << "a new frame, a new grey form";
    rig.distributor->invalidate();
    EXPECT_EQ(rig.distributor->get_latest_frame(), nullptr);
    // Invalidating drops the grey form along with its frame; even a huge age limit must not bring
    // it back.
    EXPECT_EQ(rig.distributor->get_frame_gray(0, 1e9), nullptr);
}

TEST(FrameDistributorFrames, HdrModeRaisesLocalContrastAndLogsEveryCall) {
    Rig rig;
    LogCapture logs;
    // A dim, flat gradient, as an HDR desktop hands over a game in SDR.
    cv::Mat flat(64, 64, CV_8UC3);
    // Integer division makes steps four columns wide, from 100 at the left to 100 + 63/4 = 115 at
    // the right. That span of 15 is the contrast the correction has to exceed.
    for (int x = 0; x < 64; ++x) flat.col(x).setTo(cv::Scalar::all(100 + x / 4));
    // Copying a cv::Mat copies the header and shares the pixels. A correction made in place would
    // therefore show up in the original, which is what the later check on it relies on.
    auto source = std::make_shared<const cv::Mat>(flat);
    rig.capturer->set_frame(source);
    Recorder got;
    rig.distributor->subscribe("s", got.callback(rig.distributor), 4.0);
    rig.distributor->set_hdr_mode(true);
    rig.distributor->set_hdr_mode(true);
    EXPECT_EQ(logs.count("HDR compatibility mode enabled"), 2u);
    rig.distributor->run_one_tick();
    ASSERT_EQ(got.size(), 1u);
    const cv::Mat& corrected = *got.frames[0];
    EXPECT_EQ(corrected.size(), flat.size());
    EXPECT_EQ(corrected.type(), CV_8UC3);
    const int before = 15;
    // Both samples lie in the middle row at the two outer columns, so they measure the same span
    // that was 15 before the correction.
    const int after = std::abs(corrected.at<cv::Vec3b>(32, 63)[1] - corrected.at<cv::Vec3b>(32, 0)[1]);
    EXPECT_GT(after, before) << "CLAHE spreads the lightness";
    EXPECT_EQ(flat.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 100, 100)) << "the captured frame is left as it was";

    rig.distributor->set_hdr_mode(false);
    EXPECT_TRUE(logs.contains("HDR compatibility mode disabled"));
    rig.distributor->run_one_tick();
    // With the mode off the subscriber gets the captured frame object itself, with no copy and no
    // conversion.
    EXPECT_EQ(got.frames.back(), source);
}

TEST(FrameDistributorThreads, UnsubscribeWaitsForACallbackInFlight) {
    Rig rig;
    // Lets the test go on once the callback is really running. A latch of one may be counted down
    // just once, which holds because this subscription is gone before the next tick.
    std::latch inside(1);
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    auto sub = rig.distributor->subscribe(
        "slow",
        [&](const BgrFrame&, double) {
            inside.count_down();
            while (!release.load()) std::this_thread::yield();
            // Set as the last act of the callback, so seeing it true after unsubscribe returns
            // shows that the callback had ended.
            finished.store(true);
        },
        4.0);
    std::thread tick([&] { rig.distributor->run_one_tick(); });
    inside.wait();
    std::atomic<bool> unsubscribed{false};
    std::thread leave([&] {
        rig.distributor->unsubscribe(sub);
        unsubscribed.store(true);
        EXPECT_TRUE(finished.load()) << "unsubscribe returned while the callback ran";
    });
    // This must come before the joins: the callback spins until it is released, and the
    // unsubscribing thread may be waiting for that callback.
    release.store(true);
    leave.join();
    tick.join();
    EXPECT_TRUE(unsubscribed.load());

    // A callback may unsubscribe itself and stop the distributor it runs on.
    Recorder other;
    // Captured by reference because the subscription does not exist until subscribe returns. It is
    // assigned before the tick, so the callback finds it set.
    FrameSubscriptionPtr self;
    self = rig.distributor->subscribe(
        "self", [&](const BgrFrame&, double) { rig.distributor->unsubscribe(self); }, 4.0);
    // Here the waiting rule needs its exception: a callback that waited for its own end would
    // never return.
    rig.distributor->run_one_tick();
    EXPECT_TRUE(rig.distributor->subscriptions().empty());
}

TEST(FrameDistributorThreads, StartStopRestartAndStopFromInsideASubscriber) {
    Rig rig;
    LogCapture logs;
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    rig.distributor->subscribe(
        "count",
        [&](const BgrFrame&, double) {
            std::lock_guard lock(mutex);
            ++frames;
            changed.notify_all();
        },
        4.0);
    // With a base of 200 Hz the 4 Hz subscriber has a divisor of 50, so it gets the frames of
    // ticks 0, 50 and 100, with about 5 ms between ticks.
    rig.distributor->boost("test", 200);  // short ticks
    auto wait_frames = [&](int n) {
        std::unique_lock lock(mutex);
        // The predicate also covers frames that arrived before the wait began. The 20 seconds just
        // bound a failing run; a passing one goes on as soon as the count is reached.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return frames >= n; });
    };
    rig.distributor->start();
    // A second start while running must not create a second loop, which the single log entry
    // shows.
    rig.distributor->start();
    EXPECT_EQ(logs.count("Started (200.0 Hz base rate)"), 1u);
    ASSERT_TRUE(wait_frames(3));
    rig.distributor->stop();
    EXPECT_FALSE(rig.distributor->boosted()) << "stop clears the boosts";
    EXPECT_GE(rig.capturer->stops(), 1);
    EXPECT_TRUE(logs.contains("Stopped", LogLevel::Info));
    rig.distributor->stop();

    // Restarted; this time a subscriber stops the loop from its own thread.
    rig.distributor->boost("test", 200);
    std::atomic<bool> stopped_inside{false};
    auto stopper = rig.distributor->subscribe(
        "stopper",
        [&](const BgrFrame&, double) {
            // The exchange lets just the first call stop the distributor. That call runs on the
            // loop's own thread, so stop must not wait here for that thread to end.
            if (!stopped_inside.exchange(true)) rig.distributor->stop();
        },
        4.0);
    // The counter carries over from the first run, so the wait after the restart needs this value
    // as its base; otherwise old frames would satisfy it.
    const int before = [&] {
        std::lock_guard lock(mutex);
        return frames;
    }();
    rig.distributor->start();
    ASSERT_TRUE(wait_frames(before + 1));
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return stopped_inside.load(); }));
    // Released before the calls below, because they may wait for a callback in flight and the
    // counting callback needs this same mutex.
    lock.unlock();
    EXPECT_FALSE(rig.distributor->running());
    rig.distributor->unsubscribe(stopper);
    rig.distributor->stop();
}

#ifndef _WIN32
// The whole path on a private X server: the real desktop backend, the real capturer and a stand-in
// game window painted in two colours.
class FrameDistributorOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from here at once, leaving the distributor null. TearDown runs all the
        // same, which is why it tests the pointer.
        if (!x.ok()) GTEST_SKIP() << x.why();
        game = x.create_window(std::string(GAME_TITLE_PREFIX) + " (64-bit) [Calypso]", 100, 100, 320, 200, 1);
        XSetWindowBackground(x.display(), game, 0x00ff00);  // green
        // Setting a background does not repaint what is already shown; clearing the window fills
        // it with the new colour.
        XClearWindow(x.display(), game);
        // A child window covers the left 100 of the 320 columns, so a correct capture has to
        // include children as well as the window's own pixels.
        Window left = XCreateSimpleWindow(x.display(), game, 0, 0, 100, 200, 0, 0, 0xff00ff);  // magenta
        XMapWindow(x.display(), left);
        // Waits until the server has handled the requests above, so that the distributor's side
        // finds the window already set up.
        XSync(x.display(), False);
        platform = std::make_shared<X11Backend>();
        // No capturer or clock is given, so unlike in the rig the distributor uses its own.
        distributor = std::make_shared<FrameDistributor>(std::nullopt, FrameDistributorOptions{.platform = platform});
    }
    void TearDown() override {
        // The loop must end before the fixture is destroyed: members go in reverse order, so the
        // mutex, condition and frame list used by callbacks go before the distributor.
        if (distributor) distributor->stop();
    }

    bool shows_pattern(const BgrFrame& frame) {
        // The null and size checks come first, as the pixel reads are valid just for a frame that
        // large. Pixels are addressed as row, column: column 50 lies in the magenta child, column
        // 200 in the green part.
        return frame && frame->cols == 320 && frame->rows == 200 &&
               frame->at<cv::Vec3b>(100, 50) == cv::Vec3b(255, 0, 255) &&
               frame->at<cv::Vec3b>(100, 200) == cv::Vec3b(0, 255, 0);
    }

    testing::XvfbSession x;
    Window game = 0;
    std::shared_ptr<X11Backend> platform;
    std::shared_ptr<FrameDistributor> distributor;
    std::mutex mutex;  // guards received
    std::condition_variable arrived;
    std::vector<BgrFrame> received;
};

TEST_F(FrameDistributorOnX11, SubscriberSeesTheGameThenTheGameCloses) {
    distributor->subscribe(
        "target-lock",
        [this](const BgrFrame& frame, double) {
            std::lock_guard lock(mutex);
            received.push_back(frame);
            arrived.notify_all();
        },
        2.0);
    // Nothing is boosted in this test, so the game has to be the active window or the loop would
    // idle without capturing.
    x.xdotool({"windowactivate", "--sync", std::to_string(game)});
    distributor->start();
    {
        std::unique_lock lock(mutex);
        // Waits for a frame with the right picture instead of the first one, so an early frame
        // taken before the painting is visible does no harm.
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20),
                                     [&] { return !received.empty() && shows_pattern(received.back()); }));
    }
    EXPECT_EQ(distributor->game_hwnd(), static_cast<WindowId>(game));
    EXPECT_EQ(distributor->game_origin(), (std::pair<int, int>{100, 100}));

    XDestroyWindow(x.display(), game);
    XSync(x.display(), False);
    // The loop notices the closed window in its own time, at the next tick, so the test polls
    // instead of checking once.
    ASSERT_TRUE(x.wait_for([&] { return !distributor->game_hwnd().has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(shows_pattern(distributor->get_latest_frame())) << "the last frame stays";
}

TEST_F(FrameDistributorOnX11, BoostKeepsFramesComingBehindAnotherWindow) {
    std::atomic<int> count{0};
    distributor->subscribe(
        "capture-buffer",
        [&](const BgrFrame& frame, double) {
            if (shows_pattern(frame)) count.fetch_add(1);
            // Taking the mutex before notifying closes the gap between the waiter's check of the
            // count and its going to sleep; without it the wake-up could be missed.
            std::lock_guard lock(mutex);
            arrived.notify_all();
        },
        30.0);
    distributor->boost("capture_manager", 30.0);
    // Another window takes the focus, away from the game's rectangle.
    Window other = x.create_window("Notes", 600, 600, 200, 200, 2);
    x.xdotool({"windowactivate", "--sync", std::to_string(other)});
    // The loop starts once the backend itself reports the other window in front, so the frames
    // counted afterwards are due to the boost and not to a game still in focus.
    ASSERT_TRUE(x.wait_for([&] { return platform->get_foreground_window_id() == other; }));
    distributor->start();
    std::unique_lock lock(mutex);
    // Ten matching frames show a steady flow; a single one could come from one lucky tick.
    EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return count.load() >= 10; }));
}

#endif  // _WIN32

}  // namespace
}  // namespace quillane
