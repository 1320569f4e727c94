/*
 * Drives the encounter manager with combat, name, loot and death events and checks which encounter
 * each one lands on. Damage or a detected name opens an encounter, another name suspends it, and
 * loot puts it into a closing state until a new hit or a timeout ends it. Closed encounters are
 * added to the session, which the tests and the summary read. Time moves only when a test changes
 * the fixture's clock or passes a time of its own, and timeouts take effect when check_timeout is
 * called.
 */
#include <gtest/gtest.h>

#include "loot_item.h"

#include "core/config.h"
#include "hunt/encounter_manager.h"
#include "hunt/session_summary.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::blacklisted;
using testing::loot;
using testing::refining;
using testing::shrapnel_refund;

using namespace std::chrono_literals;

class EncounterManagerTest : public ::testing::Test {
protected:
    EncounterManagerTest() {
        session.id = "session-1";
        session.start_time = now;
    }

    // Built on first use, so a test can still change the session or the configuration before the
    // manager sees them. The clock reads the fixture's time on every call, so advancing that moves
    // the manager along.
    EncounterManager& manager() {
        if (!manager_) manager_ = std::make_unique<EncounterManager>(config, session, [this] { return now; });
        return *manager_;
    }
    EncounterPtr active() { return manager().current_encounter(); }
    std::vector<EncounterLootItem> items(double value, const char* name = "Animal Oil") {
        return {loot(name, 1, value)};
    }

    SharedConfig config;
    HuntSession session;
    HuntTime now = *parse_iso("2026-05-01T12:00:00");

private:
    std::unique_ptr<EncounterManager> manager_;
};

TEST_F(EncounterManagerTest, DamageWithoutNameMakesPlaceholderThatAdoptsTheDetectedName) {
    manager().on_damage_dealt(25.0);
    auto placeholder = active();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->mob_name, "Unknown");
    EXPECT_EQ(placeholder->mob_name_source, "interpolated");
    EXPECT_DOUBLE_EQ(placeholder->confidence, 0.5);
    EXPECT_EQ(manager().state(), EncounterState::ACTIVE);

    manager().on_mob_name_detected("Atrox Young", 0.9, "ocr");
    // Compares pointers: the placeholder is renamed in place rather than replaced, which is why
    // the damage dealt before the name was known is kept.
    EXPECT_EQ(active(), placeholder);
    EXPECT_EQ(placeholder->mob_name, "Atrox Young");
    EXPECT_EQ(placeholder->mob_name_source, "ocr");
    EXPECT_DOUBLE_EQ(placeholder->confidence, 0.9);
    EXPECT_DOUBLE_EQ(placeholder->damage_dealt, 25.0);
}

// A reading after the loot of a fight nobody had named is the next target: the looted placeholder
// stays a kill waiting for its last lines and closes as one, and the next fight gets its own
// encounter and its own loot.
TEST_F(EncounterManagerTest, ReadingAfterLootOfAPlaceholderStartsTheNextEncounter) {
    manager().on_damage_dealt(25.0);
    auto looted = active();
    manager().on_loot_group(2.0, items(2.0));
    manager().on_mob_name_detected("Atrox Young", 0.9, "ocr");
    auto next = active();
    ASSERT_TRUE(next);
    EXPECT_NE(next, looted);
    EXPECT_EQ(next->mob_name, "Atrox Young");
    EXPECT_EQ(looted->mob_name, "Unknown");
    const auto alive = manager().alive_encounters();
    ASSERT_EQ(alive.size(), 2u);
    // The active encounter comes first, the suspended one after it, still with the closing state
    // it had when the name changed.
    EXPECT_EQ(alive[1].first, looted);
    EXPECT_EQ(alive[1].second, EncounterState::CLOSING);

    manager().on_damage_dealt(10.0);
    EXPECT_DOUBLE_EQ(looted->damage_dealt, 25.0);
    // The timeout reaches a suspended encounter as well; the active one was hit just now and stays
    // open.
    now += 3001ms;  // past the looted encounter's close timeout
    const auto closed = manager().check_timeout();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], looted);
    EXPECT_EQ(looted->outcome, "kill");
    // The placeholder closed a moment ago, but it has its loot already and the active encounter
    // has been hit, so the new loot belongs to the active one.
    EXPECT_EQ(manager().on_loot_group(1.0, items(1.0, "Hide")), next);
    EXPECT_DOUBLE_EQ(looted->loot_total_ped, 2.0);
}

TEST_F(EncounterManagerTest, PlaceholderTakesTheSessionsPrimaryMob) {
    // Set before the first event, because the name is needed when the placeholder is made. Damage
    // received opens an encounter just as damage dealt does.
    session.primary_mob = "Daikiba";
    manager().on_damage_received(10.0);
    EXPECT_EQ(active()->mob_name, "Daikiba");
    EXPECT_EQ(active()->mob_name_source, "user");
    EXPECT_DOUBLE_EQ(active()->damage_taken, 10.0);
}

TEST_F(EncounterManagerTest, SwitchingTargetsSuspendsAndResumesWithTotalsIntact) {
    // The tool comes first so that the following shots are booked under it in the encounter's tool
    // statistics.
    manager().set_current_tool("Opalo");
    manager().on_mob_name_detected("A");
    auto a = active();
    manager().on_damage_dealt(10.0);
    manager().on_damage_dealt(12.0, true);
    manager().on_mob_name_detected("B");
    auto b = active();
    ASSERT_NE(a, b);
    manager().on_damage_dealt(5.0);
    // Goes back to the suspended A instead of opening a second one: its totals are still 10 + 12 =
    // 22 from two shots, one of them critical, and the hit of 5 stays with B.
    manager().on_mob_name_detected("A");
    EXPECT_EQ(active(), a);
    EXPECT_EQ(a->shots_fired, 2);
    EXPECT_EQ(a->critical_hits, 1);
    EXPECT_DOUBLE_EQ(a->damage_dealt, 22.0);
    EXPECT_EQ(a->tool_stats.at("Opalo").shots_fired, 2);
    EXPECT_EQ(a->tool_stats.at("Opalo").critical_hits, 1);
    EXPECT_EQ(b->shots_fired, 1);

    const auto alive = manager().alive_encounters();
    ASSERT_EQ(alive.size(), 2u);
    EXPECT_EQ(alive[0].first, a);  // active first
    EXPECT_EQ(alive[1].first, b);
}

TEST_F(EncounterManagerTest, SameNameStartsNewEncounterOnlyAfterDamageAndAJumpAboveThreshold) {
    struct Case {
        bool damage_first;
        double first_hp;
        double second_hp;
        bool new_encounter;
    };
    // A jump in health under the same name means a fresh mob, but only once the current one was
    // hit. The middle case sits on the threshold, where plain subtraction of doubles gives
    // slightly more than 0.3, so it is sensitive to how the comparison is written.
    const Case cases[] = {
        {true, 0.40, 0.75, true},    // +0.35 after damage
        {true, 0.25, 0.55, false},   // exactly +0.3
        {false, 0.10, 0.90, false},  // jump before any damage
    };
    for (const auto& c : cases) {
        HuntSession s;
        // A manager and session of its own for each case, so no encounter from the case before can
        // be resumed.
        EncounterManager m(config, s, [this] { return now; });
        m.on_mob_name_detected("Atrox", 1.0, "ocr", c.first_hp);
        auto first = m.current_encounter();
        if (c.damage_first) m.on_damage_dealt(10.0);
        m.on_mob_name_detected("Atrox", 1.0, "ocr", c.second_hp);
        EXPECT_EQ(m.current_encounter() != first, c.new_encounter) << c.first_hp << " -> " << c.second_hp;
        // The earlier encounter is not closed by the jump; it stays alive beside the new one.
        EXPECT_EQ(m.alive_encounters().size(), c.new_encounter ? 2u : 1u);
    }
}

TEST_F(EncounterManagerTest, LootGoesToTheSuspendedEncounterWithTheLatestEvent) {
    manager().on_mob_name_detected("A");
    auto a = active();
    manager().on_damage_dealt(10.0);
    now += 1s;
    manager().on_mob_name_detected("B");
    auto b = active();
    manager().on_damage_dealt(10.0);
    now += 1s;
    manager().on_mob_name_detected("A");  // resume A: its entry is the newest now
    now += 1s;
    manager().on_mob_name_detected("C");  // both A and B suspended
    // B was hit at 1 s, but A was resumed at 2 s and so has the later event, although its own hit
    // was at 0 s. C is active but has not been hit, and does not get the loot.
    EXPECT_EQ(manager().on_loot_group(1.5, items(1.5)), a);
    EXPECT_EQ(a->outcome, "kill");
    EXPECT_DOUBLE_EQ(b->loot_total_ped, 0.0);
}

TEST_F(EncounterManagerTest, LateLootFindsTheClosedEncounterOnlyWithinFiveSeconds) {
    // One delay inside the window and one exactly on its end, which no longer counts.
    for (auto delay : {4s, 5s}) {
        HuntSession s;
        EncounterManager m(config, s, [this] { return now; });
        m.on_mob_name_detected("A");
        m.on_damage_dealt(10.0);
        auto a = m.current_encounter();
        // Closes A without loot, which leaves it as a candidate for loot that arrives late.
        m.on_death("A");  // closes A
        m.on_mob_name_detected("B");
        auto b = m.current_encounter();
        const auto at = now + delay;
        // The loot carries its own time while the clock stands still, so only the loot's delay
        // differs between the two runs.
        auto target = m.on_loot_group(2.0, items(2.0), at);
        EXPECT_EQ(target, delay < 5s ? a : b) << delay.count();
    }
}

TEST_F(EncounterManagerTest, TheRestOfOneKillsLootFollowsItsFirstLinesNotTheKillBefore) {
    // The chat log can be read between two loot lines of one time stamp, so one kill's loot arrives
    // as two groups of the same chat time while the kill before is still in the post-kill window.
    const auto chat_time = std::chrono::local_seconds(std::chrono::seconds(1'000'000));
    manager().on_damage_dealt(10.0);
    auto first = active();
    // The third argument is when the group arrived and the fourth the time stamp in the chat;
    // groups of one kill share the latter although they arrive apart.
    manager().on_loot_group(0.5, items(0.5, "Shrapnel"), now, chat_time);
    manager().on_loot_group(0.1, items(0.1, "Animal Hide"), now + 100ms, chat_time);
    now += 4s;
    ASSERT_EQ(manager().check_timeout().size(), 1u);  // the first kill closes, looted

    now += 2s;
    manager().on_damage_dealt(10.0);
    auto second = active();
    const auto next_chat_time = chat_time + std::chrono::seconds(7);
    // The first kill closed 2 s ago, well within the five seconds for late loot, yet this group
    // and the two after it must stay with the second: 0.6 + 0.04 + 0.12 = 0.76.
    EXPECT_EQ(manager().on_loot_group(0.6, items(0.6, "Shrapnel"), now, next_chat_time), second);
    EXPECT_EQ(manager().on_loot_group(0.04, items(0.04, "Animal Hide"), now + 100ms, next_chat_time), second);
    EXPECT_EQ(manager().on_loot_group(0.12, items(0.12, "Animal Oil"), now + 200ms, next_chat_time), second);
    EXPECT_EQ(second->loot_items.size(), 3u);
    EXPECT_NEAR(second->loot_total_ped, 0.76, 1e-9);
    EXPECT_EQ(first->loot_items.size(), 2u);
    EXPECT_NEAR(first->loot_total_ped, 0.6, 1e-9);

    // A hit between two groups of one time stamp starts another fight: the next group is another
    // drop, and the post-kill rules decide (the newest closed encounter without loot).
    now += 4s;
    ASSERT_EQ(manager().check_timeout().size(), 1u);  // the second kill closes
    manager().on_damage_dealt(10.0);
    auto third = active();
    manager().on_death("Atrox");  // closed without loot
    // The time stamp is the one the second kill's loot had, so without the hit in between this
    // group would have followed that kill.
    EXPECT_EQ(manager().on_loot_group(0.3, items(0.3, "Animal Oil"), now, next_chat_time), third);

    // A later time stamp is the next drop: with the looted encounter closed by then, the post-kill
    // rules decide again.
    now += 4s;
    manager().check_timeout();
    manager().on_mob_name_detected("B");
    auto b = active();
    // B is active but was never hit, and the third encounter closed 4 s ago, still inside the five
    // seconds, so the loot goes there even though it already has some.
    EXPECT_EQ(manager().on_loot_group(0.2, items(0.2), now, next_chat_time + std::chrono::seconds(4)), third);
    EXPECT_NE(b, third);
}

TEST_F(EncounterManagerTest, IdenticalLootWithinTwoSecondsCountsOnce) {
    manager().on_damage_dealt(10.0);
    auto e = active();
    const auto start = now;
    EXPECT_EQ(manager().on_loot_group(3.0, items(3.0), start), e);
    // A dropped repeat returns null, and its value is not added to the encounter.
    EXPECT_EQ(manager().on_loot_group(3.0, items(3.0), start + 1900ms), nullptr);
    // 2.5 s after the group that counted but only 0.6 s after the dropped one: the two seconds run
    // from the last group accepted, so a repeat does not extend them. The total is therefore 3 +
    // 3.
    EXPECT_EQ(manager().on_loot_group(3.0, items(3.0), start + 2500ms), e);
    EXPECT_DOUBLE_EQ(e->loot_total_ped, 6.0);
}

TEST_F(EncounterManagerTest, FirstHitAfterLootClosesTheLootedEncounterAsKill) {
    manager().on_mob_name_detected("A");
    manager().on_damage_dealt(10.0);
    auto a = active();
    manager().on_loot_group(1.0, items(1.0));
    EXPECT_EQ(manager().state(), EncounterState::CLOSING);
    // One hit does two things: it closes the looted encounter, which is returned, and opens a new
    // placeholder that receives the damage, so the 8.0 is never added to the finished kill.
    auto closed = manager().on_damage_dealt(8.0);
    EXPECT_EQ(closed, a);
    EXPECT_EQ(a->outcome, "kill");
    ASSERT_TRUE(a->end_time);
    // Closing is what puts an encounter into the session's list.
    ASSERT_EQ(session.encounters.size(), 1u);
    EXPECT_EQ(session.encounters[0], a);
    EXPECT_NE(active(), a);
    EXPECT_EQ(active()->mob_name, "Unknown");
    EXPECT_DOUBLE_EQ(active()->damage_dealt, 8.0);
}

TEST_F(EncounterManagerTest, TargetAvoidDoesNotCloseALootedEncounter) {
    manager().on_damage_dealt(10.0);
    manager().on_loot_group(1.0, items(1.0));
    // The avoid is still counted on the looted encounter, but unlike a hit it is no sign of a new
    // fight.
    manager().on_target_avoid();
    EXPECT_EQ(manager().state(), EncounterState::CLOSING);
    EXPECT_EQ(active()->target_avoids, 1);
    EXPECT_TRUE(session.encounters.empty());
}

TEST_F(EncounterManagerTest, TimeoutsCloseLootedIdleAndOverlongEncounters) {
    manager().on_mob_name_detected("Looted");
    manager().on_damage_dealt(10.0);
    auto looted = active();
    manager().on_loot_group(1.0, items(1.0));
    now += 3s;
    EXPECT_TRUE(manager().check_timeout().empty());  // exactly 3 s is not more than 3 s
    now += 1ms;
    auto closed = manager().check_timeout();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], looted);
    EXPECT_EQ(looted->outcome, "kill");

    manager().on_mob_name_detected("Idle");
    auto idle = active();
    // One millisecond past three minutes without any event. Having no loot, the encounter ends as
    // a timeout and not as a kill.
    now += 180001ms;
    closed = manager().check_timeout();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], idle);
    EXPECT_EQ(idle->outcome, "timeout");

    manager().on_mob_name_detected("Long");
    auto long_fight = active();
    // A hit every minute keeps the idle limit away, so after eleven minutes only the limit on the
    // whole length of a fight can close it.
    for (int i = 0; i < 11; ++i) {
        now += 1min;
        manager().on_damage_dealt(1.0);
    }
    // The loot has only just arrived, so the 3 s rule cannot be what closes the encounter. Running
    // overlong decides the outcome, even with loot.
    manager().on_loot_group(1.0, items(1.0, "Late"));
    closed = manager().check_timeout();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], long_fight);
    EXPECT_EQ(long_fight->outcome, "timeout");
    EXPECT_EQ(manager().state(), EncounterState::IDLE);
}

TEST_F(EncounterManagerTest, DeathRenamesUnknownAndClosesOpenEnded) {
    manager().on_damage_received(30.0);
    auto e = active();
    // The death message names the mob, which replaces the placeholder's name and is also kept as
    // the killer.
    auto closed = manager().on_death("Feffoid");
    EXPECT_EQ(closed, e);
    EXPECT_EQ(e->mob_name, "Feffoid");
    EXPECT_EQ(e->mob_name_source, "death_message");
    EXPECT_EQ(e->outcome, "death");
    EXPECT_EQ(e->death_count, 1);
    EXPECT_TRUE(e->is_open_ended);
    EXPECT_EQ(e->killed_by_mob, "Feffoid");
    EXPECT_FALSE(active());
    // With the encounter closed there is nothing left to end, so a repeated message returns null
    // and opens nothing.
    EXPECT_EQ(manager().on_death("Feffoid"), nullptr);
}

TEST_F(EncounterManagerTest, ResumingALootedEncounterMakesItActiveAgain) {
    manager().on_mob_name_detected("A");
    manager().on_damage_dealt(10.0);
    auto a = active();
    manager().on_loot_group(1.0, items(1.0));
    manager().on_mob_name_detected("B");
    manager().on_mob_name_detected("A");
    EXPECT_EQ(active(), a);
    // Being resumed takes the encounter out of its closing state, loot or not, so the 10 s below
    // are measured against the idle limit instead.
    EXPECT_EQ(manager().state(), EncounterState::ACTIVE);
    now += 10s;
    EXPECT_TRUE(manager().check_timeout().empty());  // a looted encounter would have closed after 3 s
    EXPECT_EQ(manager().state(), EncounterState::ACTIVE);
}

TEST_F(EncounterManagerTest, EventsWithoutEncounterAreIgnoredAndForceCloseClosesAll) {
    // Heals, misses and blocks do not open a placeholder as damage does; with no encounter they
    // are dropped.
    manager().on_heal(5.0);
    manager().on_mob_miss();
    manager().on_block();
    EXPECT_FALSE(active());
    EXPECT_EQ(manager().on_loot_group(1.0, items(1.0)), nullptr);  // no target at all

    manager().on_mob_name_detected("A");
    manager().on_mob_name_detected("B");
    manager().on_heal(5.0);
    manager().on_deflect();
    EXPECT_DOUBLE_EQ(active()->heals_received, 5.0);
    auto closed = manager().force_close();
    ASSERT_EQ(closed.size(), 2u);
    // Suspended encounters are closed before the active one, so A comes ahead of B.
    EXPECT_EQ(closed[0]->mob_name, "A");
    for (const auto& e : closed) EXPECT_EQ(e->outcome, "force_closed");
    EXPECT_TRUE(manager().alive_encounters().empty());
    EXPECT_EQ(session.encounters.size(), 2u);
}

TEST_F(EncounterManagerTest, SummaryFoldsAliveEncountersAndCountsALootedOneAsKill) {
    manager().on_mob_name_detected("Done");
    manager().on_damage_dealt(10.0);
    // The events used here carry no cost, so it is written straight onto the encounter for the
    // summary to add up.
    active()->cost = 100.0;
    manager().on_loot_group(4.0, items(4.0));
    now += 4s;
    manager().check_timeout();  // closed as a kill
    manager().on_mob_name_detected("Looted");
    manager().on_damage_dealt(20.0);
    active()->cost = 50.0;
    manager().on_loot_group(2.0, items(2.0, "Hide"));
    // Suspends "Looted" before its 3 s are over, so it is still alive and closing when the summary
    // is built.
    manager().on_mob_name_detected("Fresh");
    manager().on_damage_dealt(5.0);

    const auto summary = build_session_summary(session, &manager());
    // One kill is already closed in the session and the other is alive but looted. The totals span
    // closed and alive encounters: cost 100 + 50, damage 10 + 20 + 5, loot 4 + 2.
    EXPECT_EQ(summary.totals.kill_count, 2);
    EXPECT_DOUBLE_EQ(summary.totals.cost, 150.0);
    EXPECT_DOUBLE_EQ(summary.totals.damage_dealt, 35.0);
    EXPECT_DOUBLE_EQ(summary.totals.loot_total, 6.0);
    ASSERT_TRUE(summary.alive_encounters);
    const auto& alive = *summary.alive_encounters;
    ASSERT_EQ(alive.size(), 2u);
    EXPECT_EQ(alive[0].mob_name, "Fresh");
    EXPECT_TRUE(alive[0].is_active);
    EXPECT_EQ(alive[1].state, "CLOSING");
    // Without a manager the list of alive encounters is present but empty, so a reader need not
    // treat this case as a missing value.
    const auto without_manager = build_session_summary(session, nullptr);
    ASSERT_TRUE(without_manager.alive_encounters);
    EXPECT_TRUE(without_manager.alive_encounters->empty());
}

}  // namespace
}  // namespace quillane
