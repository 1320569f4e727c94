/*
 * Checks how screen detectors share one FrameDistributor: start() adds a subscription with the
 * detector's name and rate, stop() disables it, and destroying the detector removes it. The second
 * test starts a detector with no distributor at all. Fakes stand in for the capturer and the
 * platform, so no real screen is read.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/market_price_detector.h"
#include "ocr/player_status_detector.h"
#include "ocr/target_lock_detector.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"

namespace quillane {
namespace {

std::shared_ptr<FrameDistributor> fake_distributor() {
    return std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
}

TEST(ScreenDetectorSubscription, EachDetectorAtItsOwnRatePausedOnStopAndGoneWithTheDetector) {
    SharedConfig config;
    EventBus bus;
    auto frames = fake_distributor();
    struct Case {
        std::shared_ptr<ScreenDetector> detector;
        const char* name;
        double hz;
    };
    std::vector<Case> cases{
        {std::make_shared<MarketPriceDetector>(config, bus, frames, nullptr), "market-price", 1.0},
        {std::make_shared<TargetLockDetector>(config, bus, frames, nullptr), "target-lock", 2.0},
        {std::make_shared<PlayerStatusDetector>(config, bus, frames, nullptr), "player-status", 4.0},
    };
    // Started in the order of the vector, so that subs[i] belongs to cases[i].
    for (auto& c : cases) c.detector->start();
    const auto subs = frames->subscriptions();
    ASSERT_EQ(subs.size(), 3u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(subs[i]->name, cases[i].name);
        EXPECT_DOUBLE_EQ(subs[i]->hz, cases[i].hz);
        EXPECT_EQ(cases[i].detector->subscription(), subs[i]);
    }
    // Divisors are relative to the fastest rate, here 4 Hz: 4 / 1 = 4 for market-price and 4 / 2 =
    // 2 for target-lock.
    EXPECT_EQ(subs[0]->divisor.load(), 4);
    EXPECT_EQ(subs[1]->divisor.load(), 2);

    cases[2].detector->stop();
    EXPECT_FALSE(subs[2]->enabled.load());
    // A second stop() in a row must do no harm, and start() must still enable the same
    // subscription afterwards.
    cases[2].detector->stop();
    cases[2].detector->start();
    EXPECT_TRUE(subs[2]->enabled.load());
    EXPECT_EQ(frames->subscriptions().size(), 3u) << "a restart reuses the subscription";

    // The vector holds the only reference to this detector, so the reset destroys it.
    cases[0].detector.reset();
    EXPECT_EQ(frames->subscriptions().size(), 2u) << "a detector that is gone leaves no subscription";
}

TEST(ScreenDetectorSubscription, WithoutADistributorStartsEvenWhereNothingCanBeCaptured) {
    SharedConfig config;
    EventBus bus;
    TargetLockDetector detector(config, bus, nullptr, nullptr);
    detector.start();
    EXPECT_TRUE(detector.running());
    // With no distributor there is nothing to subscribe to, yet running() still follows start()
    // and stop().
    EXPECT_EQ(detector.subscription(), nullptr);
    detector.stop();
    EXPECT_FALSE(detector.running());
}

}  // namespace
}  // namespace quillane
