/*
 * Drives the OCR state tracker with bus events and a hand-moved clock, then checks the state it
 * keeps, the reload drops it reports and when a reading goes stale. A drop is a full reload bar
 * going down, passed to listeners with the active tool, if known, and the time. The last test
 * covers what a drop is used for: a ReloadCorrelator is handed one directly and writes its tool
 * onto logged shots shortly before it.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/event_bus.h"
#include "hunt/combat_action_log.h"
#include "hunt/hunt_events.h"
#include "hunt/ocr_state_tracker.h"
#include "hunt/reload_correlator.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/radar/radar_events.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class OCRStateTest : public ::testing::Test {
protected:
    OCRStateTest() {
        // The listener fills drops, which is declared after tracker; that works because the
        // constructor body runs once all members exist.
        tracker.on_reload_drop(
            [this](const std::optional<std::string>& tool, HuntTime at) { drops.emplace_back(tool, at); });
    }
    // Moves the clock before publishing, so each reading has its own time and a test can copy now
    // afterwards as the time of that reading.
    void reload(double value) {
        now += 100ms;
        bus.publish(EVENT_PLAYER_STATUS_UPDATE,
                    PlayerStatusUpdate{.health_pct = 0.9, .reload_pct = value, .tool_equipped = true});
    }

    // The tracker holds a pointer to bus and its clock reads now, so both are declared before it
    // and outlive it.
    EventBus bus;
    HuntTime now = *parse_iso("2026-05-01T10:00:00");
    OCRStateTracker tracker{&bus, [this] { return now; }};
    std::vector<std::pair<std::optional<std::string>, HuntTime>> drops;
};

TEST_F(OCRStateTest, ReloadTransitionsGiveCompletionsAndDrops) {
    bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{"Opalo"});
    reload(1.0);
    reload(0.4);
    const auto first_drop = now;
    reload(1.0);
    const auto completed = now;
    reload(0.3);
    // The bar reads 1.0, 0.4, 1.0, 0.3: drops at the second and fourth readings, a completion at
    // the third.
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].first, "Opalo");
    EXPECT_EQ(drops[0].second, first_drop);
    const auto state = tracker.state();
    EXPECT_EQ(state.reload_completed_at, completed);
    EXPECT_EQ(state.reload_drop_tool, "Opalo");
    EXPECT_DOUBLE_EQ(*state.reload_pct, 0.3);
    EXPECT_EQ(state.tool_equipped, true);
}

TEST_F(OCRStateTest, NoDropWithoutAFullBarBeforeOrAfterALostStatus) {
    // From 0.9 to 0.4 is no drop, as the bar was never full. The later 1.0 is forgotten when the
    // status is lost, so the next 0.4 has nothing to drop from.
    reload(0.9);
    reload(0.4);
    reload(1.0);
    bus.publish(EVENT_PLAYER_STATUS_LOST);
    EXPECT_FALSE(tracker.state().reload_pct);
    reload(0.4);
    EXPECT_TRUE(drops.empty());
}

TEST_F(OCRStateTest, ADropWithoutAKnownToolPassesNoTool) {
    bool other_called = false;
    // Registered ahead of the listener below, which is reached only if the tracker carries on
    // after an exception.
    tracker.on_reload_drop([](const auto&, HuntTime) { throw std::runtime_error("listener broke"); });
    tracker.on_reload_drop([&](const auto&, HuntTime) { other_called = true; });
    reload(1.0);
    reload(0.5);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_FALSE(drops[0].first);
    EXPECT_TRUE(other_called);
}

TEST_F(OCRStateTest, StalenessPerKind) {
    EXPECT_TRUE(tracker.is_stale("target"));
    bus.publish(EVENT_TARGET_LOCK_UPDATE, TargetLockUpdate{.hp_pct = 0.5, .is_shared = false, .raw_name = "Atrox"});
    now += 9s;
    EXPECT_FALSE(tracker.is_stale("target"));
    // Losing the lock clears the target's values but does not renew its time: 9 s after the update
    // it is still fresh, and at 11 s it is stale, though the loss was only 2 s ago.
    bus.publish(EVENT_TARGET_LOCK_LOST);
    EXPECT_FALSE(tracker.state().target_hp_pct);
    EXPECT_FALSE(tracker.is_stale("target"));  // a lost lock stays fresh for a while
    now += 2s;
    EXPECT_TRUE(tracker.is_stale("target"));
    // A kind the tracker does not know counts as stale.
    EXPECT_TRUE(tracker.is_stale("weather"));

    bus.publish(EVENT_RADAR_COORDINATES, Json{{"lon", 100.0}, {"lat", 200.0}});
    EXPECT_DOUBLE_EQ(*tracker.state().lon, 100.0);
    // The payload has no confidence, which reads as 0.0.
    EXPECT_DOUBLE_EQ(tracker.state().location_confidence, 0.0);
    bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{"Vivo T1"});
    EXPECT_EQ(tracker.state().ocr_tool_name, "Vivo T1");
    bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{});
    EXPECT_FALSE(tracker.state().ocr_tool_name);
    // Stopping twice must be harmless, and it ends the status subscription.
    tracker.stop();
    tracker.stop();
    EXPECT_EQ(bus.subscriber_count(EVENT_PLAYER_STATUS_UPDATE), 0u);
}

TEST(ReloadCorrelator, AttributesShotsInTheWindowBeforeTheDrop) {
    SharedConfig config;
    CombatActionLog log;
    const auto drop = *parse_iso("2026-05-01T10:00:00");
    auto shot = [&](std::string id, HuntTime at, std::optional<std::string> source = {}) {
        CombatAction a;
        a.id = std::move(id);
        a.timestamp = at;
        a.event_type = "damage_dealt";
        if (source) {
            a.tool_name = "Earlier";
            a.tool_source = source;
        }
        log.append(a);
    };
    shot("old", drop - 700ms);
    shot("recent", drop - 300ms);
    // Its time is within the window, but a shot that already has this source keeps its tool.
    shot("reloaded", drop - 200ms, "ocr_reload");
    shot("after", drop + 100ms);
    std::vector<std::string> rows;
    ReloadCorrelator correlator(config, log,
                                [&](const std::string& id, const std::string& tool, const std::string& source, double) {
                                    rows.push_back(id + ":" + tool + ":" + source);
                                });
    // A drop without a tool attributes nothing and is not remembered as the last drop.
    EXPECT_EQ(correlator.on_reload_drop(std::nullopt, drop), 0);
    EXPECT_FALSE(correlator.last_drop_time());
    // Of the four shots only recent qualifies: 700 ms before the drop is too early, and a shot
    // after it does not count.
    EXPECT_EQ(correlator.on_reload_drop("Opalo", drop), 1);
    EXPECT_EQ(rows, (std::vector<std::string>{"recent:Opalo:ocr_reload"}));
    EXPECT_EQ(log.get_by_id("recent")->tool_name, "Opalo");
    EXPECT_EQ(log.get_by_id("reloaded")->tool_name, "Earlier");
    EXPECT_FALSE(log.get_by_id("old")->tool_name);
    EXPECT_FALSE(log.get_by_id("after")->tool_name);
    EXPECT_EQ(correlator.last_drop_tool(), "Opalo");

    config.set(&AppConfig::reload_correlation_enabled, false);
    ReloadCorrelator disabled(config, log, {});
    EXPECT_EQ(disabled.on_reload_drop("Opalo", drop + 1s), 0);
}

}  // namespace
}  // namespace quillane
