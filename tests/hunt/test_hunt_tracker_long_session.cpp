// A long session's running figures: the summary published after every record is kept from running
// totals, which every later change of a counted encounter must bring along; and the combat actions
// of ended fights leave memory while their stored lines still price them.
#include <gtest/gtest.h>

#include <cmath>

#include "hunt/combat_action_log.h"
#include "tracker_fixture.h"

namespace quillane {
namespace {

using testing::TrackerFixture;

void expect_same_totals(const EncounterTotals& published, const EncounterTotals& counted, const std::string& where) {
    auto near = [&](double a, double b, const char* field) {
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::abs(b))) << where << " " << field;
    };
    EXPECT_EQ(published.kill_count, counted.kill_count) << where;
    EXPECT_EQ(published.death_count, counted.death_count) << where;
    EXPECT_EQ(published.global_count, counted.global_count) << where;
    EXPECT_EQ(published.hof_count, counted.hof_count) << where;
    near(published.damage_dealt, counted.damage_dealt, "damage_dealt");
    near(published.damage_taken, counted.damage_taken, "damage_taken");
    near(published.loot_total, counted.loot_total, "loot_total");
    near(published.cost, counted.cost, "cost");
}

// Every summary the tracker publishes is checked against the session's lists counted again, with
// the one alive encounter (the script never has more) folded in as the summary folds it.
class LongSessionTest : public TrackerFixture {
protected:
    void SetUp() override {
        config.set(&AppConfig::hunt_split_mob_threshold, std::int64_t{3});
        config.set(&AppConfig::auto_merge_deaths, true);
        checker_ = bus.subscribe(EVENT_HUNT_SESSION_UPDATED,
                                 [this](const HuntSessionSummary& summary) { check(summary, step_); });
    }
    void TearDown() override { bus.unsubscribe(EVENT_HUNT_SESSION_UPDATED, checker_); }

    void check(const HuntSessionSummary& summary, const std::string& where) {
        const auto session = tracker().session();
        ASSERT_TRUE(session) << where;
        HuntSessionSummary counted = session->to_summary();
        ASSERT_TRUE(summary.alive_encounters) << where;
        ASSERT_LE(summary.alive_encounters->size(), 1u) << where;
        if (!summary.alive_encounters->empty()) {
            const auto alive = tracker().current_encounter();
            ASSERT_TRUE(alive) << where;
            ASSERT_EQ(alive->id, summary.alive_encounters->front().id) << where;
            if (alive->loot_total_ped > 0.0) ++counted.totals.kill_count;
            counted.totals.damage_dealt += alive->damage_dealt;
            counted.totals.damage_taken += alive->damage_taken;
            counted.totals.cost += alive->cost;
            counted.totals.loot_total += alive->effective_loot_ped();
        }
        expect_same_totals(summary.totals, counted.totals, where);
        ASSERT_EQ(summary.hunts.size(), counted.hunts.size()) << where;
        for (std::size_t i = 0; i < counted.hunts.size(); ++i)
            expect_same_totals(summary.hunts[i].totals, counted.hunts[i].totals, where + " hunt " + std::to_string(i));
        ++checked_;
    }

    // A kill of the mob: three shots, loot, a hit taken that closes it, and then either a late loot
    // line for the kill just closed (14.5 PED of loot in all) or, with shrapnel in the loot, the
    // enhancer break that the shrapnel refunds (found in the closed kill's loot after the fact).
    void kill(const char* mob, bool shrapnel = false, bool then_wait = true) {
        step_ = std::string("kill of ") + mob;
        combat("damage_dealt", 30.0);
        target(mob);
        tool("Opalo");  // read on screen again: the fight's first shot is attributed afterwards
        combat("damage_dealt", 31.0);
        combat("critical_hit", 60.0);
        std::vector<LootItem> items{LootItem{{}, "Animal Hide", 10, 12.5}};
        if (shrapnel) items.push_back(LootItem{{}, "Shrapnel", 5000, 0.5});
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, items, shrapnel ? 13.0 : 12.5});
        clock.advance(1.0);
        combat("damage_received", 5.0);
        clock.advance(1.0);
        if (shrapnel)
            bus.publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{{}, "Weapon Damage Enhancer 1", "Opalo", 7, 0.5});
        else bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Oil Residue", 200, 2.0}}, 2.0});
        if (then_wait) clock.advance(12.0);  // past the time an ended fight's actions stay in memory
    }

    EncounterPtr find(const std::string& id) {
        for (const auto& encounter : tracker().session()->encounters)
            if (encounter->id == id) return encounter;
        return nullptr;
    }

    SubscriptionId checker_ = 0;
    std::string step_;
    int checked_ = 0;
};

TEST_F(LongSessionTest, EverySummaryEqualsTheSessionCountedAgain) {
    go_live();
    for (int i = 0; i < 4; ++i) kill("Atrox Young", i % 2 == 0);
    for (int i = 0; i < 3; ++i) kill("Daikiba", i == 1, i < 2);  // the third one splits the hunt
    ASSERT_EQ(tracker().session()->hunts.size(), 2u);
    const auto first_kill = tracker().session()->encounters.front();
    ASSERT_TRUE(first_kill->loot_items[1].is_enhancer_shrapnel);  // refunded after it closed

    step_ = "global";
    GlobalEvent global;
    global.target_name = "Daikiba";
    global.value = 14.0;
    bus.publish(EVENT_GLOBAL, global);
    ASSERT_TRUE(tracker().session()->encounters.back()->is_global);
    clock.advance(12.0);

    step_ = "deaths";  // the second one merges into the first
    combat("damage_dealt", 25.0);
    target("Daikiba");
    bus.publish(EVENT_PLAYER_DEATH, PlayerDeathEvent{{}, "Daikiba"});
    clock.advance(5.0);
    combat("damage_dealt", 26.0);
    target("Daikiba");
    bus.publish(EVENT_PLAYER_DEATH, PlayerDeathEvent{{}, "Daikiba"});
    ASSERT_EQ(tracker().open_encounters().size(), 1u);
    const std::string lost = tracker().open_encounters().front()->id;

    step_ = "timeout";
    clock.advance(5.0);
    combat("damage_dealt", 40.0);
    clock.advance(200.0);
    tracker().check_timeouts();
    ASSERT_EQ(tracker().open_encounters().size(), 2u);
    const std::string walked_away = tracker().open_encounters().back()->id;

    step_ = "corrections";
    const std::string target_kill = tracker().session()->encounters[2]->id;
    ASSERT_TRUE(tracker().merge_open_encounter(walked_away, target_kill));
    ASSERT_TRUE(tracker().split_merged_encounter(target_kill, walked_away));
    ASSERT_TRUE(tracker().abandon_open_encounter(lost));
    ASSERT_TRUE(tracker().reopen_encounter(lost));
    ASSERT_TRUE(tracker().resolve_open_encounter_as_kill(walked_away, 3.0));

    step_ = "recalculation";  // ended fights priced from their stored lines, the rest from memory
    GearOverride opalo;
    opalo.decay_pec_per_use = 50.0;
    opalo.ammo_use_per_shot = 0.0;
    MarkupTables(*db).set_gear_override("opalo", opalo);
    bus.publish(EVENT_GEAR_OVERRIDE_CHANGED, GearOverrideChanged{"opalo"});
    for (const auto& encounter : tracker().session()->encounters) {
        std::int64_t shots = 0;
        for (const auto& [name, stats] : encounter->tool_stats) shots += stats.shots_fired;
        EXPECT_DOUBLE_EQ(encounter->cost, 50.0 * static_cast<double>(shots)) << encounter->id;
    }

    step_ = "tool change";
    combat("damage_dealt", 30.0);
    tool("Sollomate");
    step_ = "blacklist";
    config.set(&AppConfig::loot_blacklist, std::vector<std::string>{"Animal Hide"});
    bus.publish(EVENT_LOOT_BLACKLIST_CHANGED, LootBlacklistChange{});
    for (int i = 0; i < 2; ++i) kill("Daikiba", true);

    step_ = "stop";
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{tracker().session()->id});
    EXPECT_FALSE(tracker().session());
    EXPECT_GT(checked_, 60);
}

// An ended fight's actions leave memory a little after it ended; its stored lines still price it.
TEST_F(LongSessionTest, AnEndedFightsActionsLeaveMemoryButItsStoredLinesStillPriceIt) {
    go_live();
    combat("damage_dealt", 30.0);
    tool("Opalo");
    target("Atrox Young");
    combat("damage_dealt", 31.0);
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 10, 12.5}}, 12.5});
    clock.advance(1.0);
    combat("damage_received", 5.0);  // closes the kill
    const auto ended = tracker().session()->encounters.front();
    ASSERT_EQ(ended->outcome, "kill");
    const auto log = tracker().combat_log();
    EXPECT_EQ(log->get_by_encounter(ended->id).size(), 2u);  // still held

    clock.advance(2.5);
    combat("damage_dealt", 32.0);  // a second fight, past the time the first one's actions are held
    EXPECT_TRUE(log->get_by_encounter(ended->id).empty());
    EXPECT_EQ(log->size(), log->get_by_encounter(tracker().current_encounter()->id).size());

    GearOverride opalo;
    opalo.decay_pec_per_use = 7.0;
    opalo.ammo_use_per_shot = 0.0;
    MarkupTables(*db).set_gear_override("opalo", opalo);
    bus.publish(EVENT_GEAR_OVERRIDE_CHANGED, GearOverrideChanged{"opalo"});
    ASSERT_EQ(ended->tool_stats.size(), 1u);
    EXPECT_EQ(ended->tool_stats.at("Opalo").shots_fired, 2);
    EXPECT_DOUBLE_EQ(ended->tool_stats.at("Opalo").damage_dealt, 61.0);
    EXPECT_DOUBLE_EQ(ended->cost, 14.0);
    EXPECT_DOUBLE_EQ(tracker().current_encounter()->cost, 7.0);
}

}  // namespace
}  // namespace quillane
