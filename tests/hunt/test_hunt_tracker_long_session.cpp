// A long session's running figures: the summary published after every record is kept from running
// totals, which every later change of a counted encounter must bring along; and the combat actions
// of ended fights leave memory while their stored lines still price them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hunt/hunt_tables.h"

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
        checker_ = bus.subscribe(EVENT_HUNT_SESSION_UPDATED, [this](const HuntSessionSummary& summary) {
            if (check_lists_) check(summary, step_);
        });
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
    bool check_lists_ = true;  // the lists hold every ended encounter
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

// Numbers equal within rounding (sums taken in another order), everything else exactly.
void expect_near_json(const Json& a, const Json& b, const std::string& where) {
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        EXPECT_NEAR(x, y, 1e-9 * std::max(1.0, std::abs(y))) << where;
    } else if (a.is_object() && b.is_object()) {
        ASSERT_EQ(a.size(), b.size()) << where;
        for (const auto& [key, value] : b.items()) {
            ASSERT_TRUE(a.contains(key)) << where << "." << key;
            expect_near_json(a[key], value, where + "." + key);
        }
    } else if (a.is_array() && b.is_array()) {
        ASSERT_EQ(a.size(), b.size()) << where;
        for (std::size_t i = 0; i < a.size(); ++i) expect_near_json(a[i], b[i], where + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(a, b) << where;
    }
}

// The same session run with every ended encounter kept in memory and with each one leaving memory
// 15 s after it ended: released encounters are corrected, priced again and classified again from
// the store, and every published summary and every stored figure is the same.
class ReleasedEncountersTest : public LongSessionTest {
protected:
    struct Run {
        std::vector<Json> summaries;  // the figures of every published summary
        Json stored;                  // the figures of every stored encounter and hunt
        std::size_t held_at_end = 0;  // ended encounters in the session's list before the stop
    };

    std::vector<std::string> ended_ids() {
        std::vector<std::string> ids;
        std::lock_guard lock(mutex);
        for (const auto& p : published)
            if (p.event == EVENT_HUNT_ENCOUNTER_ENDED.name) {
                const auto id = p.payload["id"].get<std::string>();
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            }
        return ids;
    }

    // Advances past the time ended encounters are held, and one hit lets them go.
    void let_go() {
        clock.advance(20.0);
        combat("damage_received", 1.0);
    }

    Run run(std::optional<std::size_t> held, const std::string& store) {
        ended_encounters_held = held;
        db = std::make_unique<Database>(dir.file(store));
        {
            std::lock_guard lock(mutex);
            published.clear();
        }
        config.set(&AppConfig::loot_blacklist, std::vector<std::string>{});
        go_live();
        for (int i = 0; i < 4; ++i) kill("Atrox Young", i % 2 == 0);
        for (int i = 0; i < 3; ++i) kill("Daikiba", i == 1, i < 2);

        GlobalEvent global;
        global.target_name = "Daikiba";
        global.value = 14.0;
        bus.publish(EVENT_GLOBAL, global);
        clock.advance(12.0);

        combat("damage_dealt", 25.0);
        target("Daikiba");
        bus.publish(EVENT_PLAYER_DEATH, PlayerDeathEvent{{}, "Daikiba"});
        clock.advance(5.0);
        combat("damage_dealt", 26.0);
        target("Daikiba");
        bus.publish(EVENT_PLAYER_DEATH, PlayerDeathEvent{{}, "Daikiba"});
        EXPECT_EQ(tracker().open_encounters().size(), 1u);
        const std::string lost = tracker().open_encounters().front()->id;
        clock.advance(5.0);
        combat("damage_dealt", 40.0);
        clock.advance(200.0);
        tracker().check_timeouts();
        EXPECT_EQ(tracker().open_encounters().size(), 2u);
        const std::string walked_away = tracker().open_encounters().back()->id;

        const auto ids = ended_ids();
        const std::string target_kill = ids.at(2);  // a looted kill with a refunded shrapnel
        EXPECT_TRUE(tracker().merge_open_encounter(walked_away, target_kill));
        let_go();
        EXPECT_TRUE(tracker().split_merged_encounter(target_kill, walked_away));
        EXPECT_TRUE(tracker().abandon_open_encounter(lost));
        let_go();
        EXPECT_TRUE(tracker().reopen_encounter(lost));
        EXPECT_FALSE(tracker().reopen_encounter(ids.at(0)));  // not abandoned
        EXPECT_TRUE(tracker().resolve_open_encounter_as_kill(walked_away, 3.0));
        let_go();
        // The user corrects the loot of a kill that may have left memory by now.
        std::vector<EncounterLootItem> corrected(1);
        corrected[0].item_name = "Animal Oil";
        corrected[0].quantity = 3;
        corrected[0].value_ped = 7.5;
        EXPECT_TRUE(tracker().edit_encounter_loot(ids.at(1), 7.5, corrected, [&] {
            db->transaction([&] {
                HuntTables(*db).update_mob_encounter(ids.at(1), Json{{"loot_total_ped", 7.5}});
                HuntTables(*db).replace_encounter_loot_items(ids.at(1), corrected);
            });
        }));

        GearOverride opalo;
        opalo.decay_pec_per_use = 50.0;
        opalo.ammo_use_per_shot = 0.0;
        MarkupTables(*db).set_gear_override("opalo", opalo);
        bus.publish(EVENT_GEAR_OVERRIDE_CHANGED, GearOverrideChanged{"opalo"});
        combat("damage_dealt", 30.0);
        tool("Sollomate");
        config.set(&AppConfig::loot_blacklist, std::vector<std::string>{"Animal Hide"});
        bus.publish(EVENT_LOOT_BLACKLIST_CHANGED, LootBlacklistChange{});
        for (int i = 0; i < 2; ++i) kill("Daikiba", true);
        let_go();
        EXPECT_TRUE(tracker().reopen_encounter(lost) == false);  // open already

        Run result;
        result.held_at_end = tracker().session()->encounters.size();
        const std::string session_id = tracker().session()->id;
        bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{session_id});
        drop_tracker();
        {
            std::lock_guard lock(mutex);
            for (const auto& p : published) {
                if (p.event != EVENT_HUNT_SESSION_UPDATED.name) continue;
                Json figures = p.payload;
                figures.erase("session_id");
                for (auto& hunt : figures["hunts"])
                    for (const char* key : {"id", "session_id", "start_time", "end_time"}) hunt.erase(key);
                if (figures.contains("alive_encounters"))
                    for (auto& alive : figures["alive_encounters"]) alive.erase("id");
                result.summaries.push_back(std::move(figures));
            }
        }
        HuntTables tables(*db);
        result.stored = Json::array();
        for (const auto& row : tables.get_session_encounters(session_id)) {
            const auto id = row["id"].get<std::string>();
            Json figures = Json::object();
            for (const char* key : {"mob_name", "outcome", "damage_dealt", "damage_taken", "cost", "loot_total_ped",
                                    "shots_fired", "is_global", "is_hof", "death_count", "is_open_ended"})
                figures[key] = row[key];
            figures["merged"] = !row["merged_into"].is_null();
            figures["tools"] = Json::array();
            for (const auto& tool_row : tables.get_encounter_tool_stats(id))
                figures["tools"].push_back(Json::array({tool_row["tool_name"], tool_row["shots_fired"],
                                                        tool_row["damage_dealt"], tool_row["critical_hits"]}));
            figures["loot"] = Json::array();
            for (const auto& item : tables.get_encounter_loot_items(id))
                figures["loot"].push_back(
                    Json::array({item["item_name"], item["value_ped"], item["is_enhancer_shrapnel"]}));
            result.stored.push_back(std::move(figures));
        }
        for (const auto& hunt : tables.get_session_hunts(session_id))
            result.stored.push_back(Json{{"hunt_cost", hunt["total_cost"]}});
        return result;
    }
};

TEST_F(ReleasedEncountersTest, ReleasedEncountersChangeNoSummaryAndNoStoredFigure) {
    const Run kept = run(std::nullopt, "kept.db");
    check_lists_ = false;  // the lists no longer hold every ended encounter
    const Run released = run(std::size_t{0}, "released.db");
    EXPECT_GE(kept.held_at_end, 12u);
    EXPECT_LE(released.held_at_end, 3u);
    ASSERT_EQ(released.summaries.size(), kept.summaries.size());
    ASSERT_GT(kept.summaries.size(), 50u);
    for (std::size_t i = 0; i < kept.summaries.size(); ++i)
        expect_near_json(released.summaries[i], kept.summaries[i], "summary " + std::to_string(i));
    expect_near_json(released.stored, kept.stored, "stored");
}

// However long the session, the lists hold the newest ended encounters only; the summary and the
// ended hunt's stored cost count them all.
TEST_F(LongSessionTest, TheListsHoldTheNewestEndedEncountersButTheTotalsCountThemAll) {
    check_lists_ = false;
    go_live();
    constexpr int KILLS = 600;
    for (int i = 0; i < KILLS; ++i) kill("Atrox Young", i % 2 == 0);
    const auto session = tracker().session();
    // The 200 newest, and those let go but not yet taken out (the lists are compacted once they
    // are a quarter of them).
    EXPECT_LE(session->encounters.size(), 200u * 4 / 3 + 2u);
    EXPECT_LE(session->hunts.front()->encounters.size(), 200u * 4 / 3 + 2u);
    const auto summary = tracker().build_summary();
    EXPECT_EQ(summary["kills"].get<std::int64_t>(), KILLS);
    EXPECT_EQ(summary["hunts"][0]["kill_count"].get<std::int64_t>(), KILLS);
    const double cost = summary["total_cost"].get<double>();
    EXPECT_GT(cost, 0.0);
    const std::string session_id = session->id;
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{session_id});
    const auto hunts = HuntTables(*db).get_session_hunts(session_id);
    ASSERT_EQ(hunts.size(), 1u);
    EXPECT_NEAR(hunts[0]["total_cost"].get<double>(), cost, 1e-9 * cost);
    const auto ended = events_named(EVENT_HUNT_ENDED);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(Json::parse(ended[0])["kill_count"].get<std::int64_t>(), KILLS);
}

// A shrapnel found to be an enhancer's refund after its kill was stored is marked in the store too.
TEST_F(LongSessionTest, ARefundFoundAfterTheKillWasStoredIsMarkedInTheStore) {
    go_live();
    kill("Atrox Young", true);
    const auto id = tracker().session()->encounters.front()->id;
    bool marked = false;
    for (const auto& item : HuntTables(*db).get_encounter_loot_items(id))
        if (item["item_name"] == "Shrapnel") marked = item["is_enhancer_shrapnel"].get<double>() != 0.0;
    EXPECT_TRUE(marked);
    EXPECT_EQ(HuntTables(*db).get_encounter_loot_items(id).size(), 2u);
}

}  // namespace
}  // namespace quillane
