/*
 * Drives DailyNotices through simulated time and checks which notices reach the event bus, in what
 * order and with what text. The fixture holds the entries, a timeline moved by hand and a list of
 * the published notices; run() calls check() once per simulated second, and the bus subscription
 * fills the list. A notice is not published at the tick that finds it: it waits about five seconds
 * for others to join, so the tests run a few seconds past each moment they look at.
 */
#include "tracker/daily_notices.h"

#include <gtest/gtest.h>

#include "core/event_bus.h"
#include "core/events.h"
#include "core/iso_time.h"
#include "support/tracker_timeline.h"
#include "tracker/tracker_rules.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

const auto START = std::chrono::system_clock::from_time_t(1710072000);

class DailyNoticesTest : public ::testing::Test {
protected:
    // The constructor body runs after the members are built, so the list exists before a notice
    // can arrive.
    DailyNoticesTest() {
        bus.subscribe(EVENT_TRACKER_DAILY_READY, [this](const TrackerNotice& notice) { published.push_back(notice); });
    }

    // An entry whose one-hour cooldown ends `ready_in` from now, with a pre-notice window of so
    // many minutes.
    TrackedMission entry(int id, const std::string& name, std::chrono::milliseconds ready_in, int window = 5) {
        TrackedMission made;
        made.id = id;
        made.name = name;
        made.planet = "Calypso";
        made.notify_minutes_before = window;
        made.cooldown_ms = 3'600'000;
        // The start is dated back from the wanted end: with ready_in at 1s the cooldown began 59
        // minutes 59 seconds ago.
        made.cooldown_started_at =
            format_utc_stamp(timeline.now() + ready_in - std::chrono::milliseconds(made.cooldown_ms));
        return made;
    }

    // Ticks once a second for the given time, as the page does.
    void run(std::chrono::seconds duration) {
        // The check comes before the step, so run(11s) checks at seconds 0 to 10 and leaves the
        // clock at 11.
        for (auto passed = 0s; passed < duration; passed += 1s) {
            notices.check(entries, timeline.now_ms());
            timeline.advance(1s);
        }
    }

    // The order of these members matters: the notices object is built from the bus, the timeline
    // and the entries, so it has to come after them.
    testing::TrackerTimeline timeline{START};
    EventBus bus;
    std::vector<TrackedMission> entries;
    // The lambda hands out a reference to the fixture's own list, so a test can change or replace
    // the entries between ticks and the next check sees it.
    DailyNotices notices{bus, timeline.factory(), [this]() -> const std::vector<TrackedMission>& { return entries; }};
    std::vector<TrackerNotice> published;
};

TEST_F(DailyNoticesTest, EntriesReadyTogetherMakeOneNotice) {
    // A window of 0 turns the pre-notice off. Each entry that joins restarts the five-second wait:
    // they join at seconds 1, 3, 4 and 7, so the group is due at second 12, between the two runs
    // below.
    entries = {entry(1, "Alpha", 1s, 0), entry(2, "Beta", 3s, 0), entry(3, "Gamma", 4s, 0), entry(4, "Delta", 7s, 0)};
    run(11s);
    EXPECT_TRUE(published.empty());  // 5 s after the fourth joined: not yet
    run(2s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].title, "4 dailies ready!");
    EXPECT_EQ(published[0].body, "Alpha, Beta, Gamma, Delta");
    EXPECT_EQ(published[0].metadata, Json({{"mission_ids", {1, 2, 3, 4}}}));
    EXPECT_FALSE(published[0].priority);
    run(60s);
    EXPECT_EQ(published.size(), 1u);  // once per cooldown
}

TEST_F(DailyNoticesTest, ReadyNoticesGoOutBeforeThePreNotices) {
    // "Soon" is inside its 5-minute window at the first tick and queues before "Now", which is
    // ready a second later. Its text keeps the time left when it joined, 4m 0s, although some
    // seconds pass before it is published.
    entries = {entry(1, "Soon", 4min), entry(2, "Now", 1s, 0)};
    run(7s);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].title, "Now is ready!");
    EXPECT_EQ(published[0].body, "Calypso");
    EXPECT_EQ(published[1].title, "Soon ready soon");
    EXPECT_EQ(published[1].body, "Cooldown ends in 4m 0s");
    EXPECT_EQ(published[1].metadata, Json({{"mission_ids", {1}}}));

    // Two within their windows: one grouped pre-notice with each one's time.
    published.clear();
    entries = {entry(5, "A", 2min), entry(6, "B", 3min)};
    run(6s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].title, "2 dailies coming up");
    EXPECT_EQ(published[0].body, "A (2m 0s), B (3m 0s)");
}

TEST_F(DailyNoticesTest, SnoozeHoldsBothNoticesForHalfAnHour) {
    entries = {entry(1, "Held", 2min)};
    notices.snooze(entry_key(entries[0]));
    // The cooldown ends in the second minute, so the moments for the pre-notice and the ready
    // notice both pass during the snooze.
    run(3min);
    EXPECT_TRUE(published.empty());
    timeline.advance(SNOOZE_TIME - 3min);  // the snooze ends
    run(6s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].title, "Held is ready!");

    // Start (or Reset) clears the marks: the next cooldown raises both notices again.
    published.clear();
    entries[0] = entry(1, "Held", 4min);
    notices.clear_marks(entry_key(entries[0]));
    // The pre-notice queues at the first tick and the ready notice at 4 minutes; the 6 extra
    // seconds cover the second wait.
    run(4min + 6s);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].title, "Held ready soon");
    EXPECT_EQ(published[1].title, "Held is ready!");
}

// Four entries stay silent, each for its own reason: notices switched off, a custom daily that is
// disabled, a start that cannot be read, and no start at all.
TEST_F(DailyNoticesTest, WhatRaisesNothing) {
    TrackedMission off = entry(1, "Off", 1s, 0);
    off.notify = false;
    TrackedMission disabled = entry(2, "Disabled", 1s);
    disabled.is_custom = true;
    disabled.enabled = false;
    TrackedMission unreadable = entry(3, "Unreadable", 1s);
    unreadable.cooldown_started_at = "yesterday";
    TrackedMission never = entry(4, "Never", 1s);
    never.cooldown_started_at.reset();
    entries = {off, disabled, unreadable, never};
    run(10s);
    EXPECT_TRUE(published.empty());

    // Switched on after it became ready: the next tick raises its ready notice.
    entries[0].notify = true;
    run(6s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].title, "Off is ready!");
}

TEST_F(DailyNoticesTest, AWaitingNoticeCarriesTheNewNameAndAStopDropsTheQueue) {
    entries = {entry(1, "Old name", 1s, 0)};
    run(2s);
    // The entry joined the queue at second 1 and is still waiting, so the name must be looked up
    // at publishing time and not when it was queued.
    entries[0].name = "New name";
    run(5s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].title, "New name is ready!");

    entries = {entry(2, "Dropped", 1s, 0)};
    run(2s);
    EXPECT_EQ(notices.queued(), 1u);
    notices.stop();
    // Ten seconds would be enough to end the wait, so a queue that outlived stop() would show up
    // here as a second notice.
    timeline.advance(10s);
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(DailyNoticesTest, ACooldownShorterThanItsWindowRaisesBoth) {
    // entry() assumes a one-hour cooldown, so both the length and the start are set again. One
    // minute is shorter than the 5-minute window, which puts the entry inside it from the first
    // tick.
    TrackedMission quick = entry(1, "Quick", 0s);
    quick.cooldown_ms = 60'000;
    quick.cooldown_started_at = format_utc_stamp(timeline.now());
    entries = {quick};
    run(6s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].title, "Quick ready soon");
    EXPECT_EQ(published[0].body, "Cooldown ends in 1m 0s");
    run(60s);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].title, "Quick is ready!");
}

}  // namespace
}  // namespace quillane
