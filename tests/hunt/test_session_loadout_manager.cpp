#include <gtest/gtest.h>

#include <fstream>

#include "core/config.h"
#include "core/store/database.h"
#include "fake_game_data.h"
#include "hunt/hunt_tables.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/tool_inference_engine.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeGameData;

std::string data_path(const std::string& name) {
    const char* root = std::getenv("QUILLANE_TEST_DATA");
    return std::string(root ? root : "data") + "/" + name;
}

class SessionLoadoutTest : public ::testing::Test {
protected:
    SessionLoadoutTest() {
        std::ifstream in(data_path("catalog.json"));
        const auto catalog = Json::parse(in);
        data.lists["get_weapons"] = catalog["weapons"];
        session.id = "session-1";
        session.start_time = hunt_now();
        HuntTables(db).insert_hunt_session(session.id, to_iso(session.start_time));
    }
    SessionLoadoutManager& manager() {
        if (!manager_)
            manager_ =
                std::make_unique<SessionLoadoutManager>(config, db, &data, inference, data_path("cache/loadouts.json"));
        return *manager_;
    }
    std::vector<std::string> event_types() {
        std::vector<std::string> types;
        for (const auto& e : HuntTables(db).get_session_loadout_events(session.id)) types.push_back(e["event_type"]);
        return types;
    }
    Json opalo_loadout(std::int64_t damage_enhancers = 3) {
        return Json{{"Id", "page"},
                    {"Gear", {{"Weapon", {{"Name", "Opalo"}, {"Enhancers", {{"Damage", damage_enhancers}}}}}}}};
    }

    testing::TempDir dir;
    Database db{dir.file("store.db")};
    SharedConfig config;
    FakeGameData data;
    ToolInferenceEngine inference;
    HuntSession session;

private:
    std::unique_ptr<SessionLoadoutManager> manager_;
};

TEST_F(SessionLoadoutTest, WithoutAnyLoadoutASessionStartsWithoutSnapshotOrEvent) {
    manager().start_session(session);
    EXPECT_TRUE(session.loadout_entries.empty());
    EXPECT_TRUE(event_types().empty());
    EXPECT_TRUE(HuntTables(db).get_session_loadouts(session.id).empty());
}

TEST_F(SessionLoadoutTest, CachedLoadoutGivesSnapshotEventAndSignature) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("lo-1"));
    manager().start_session(session);
    ASSERT_TRUE(manager().active_loadout());
    EXPECT_EQ((*manager().active_loadout())["Id"], "lo-1");
    ASSERT_TRUE(manager().active_stats());
    EXPECT_GT(manager().active_stats()->cost, 0.0);
    ASSERT_EQ(session.loadout_entries.size(), 1u);
    EXPECT_EQ(session.loadout_entries[0].source, "snapshot");
    EXPECT_TRUE(session.loadout_entries[0].id);
    EXPECT_EQ(event_types(), (std::vector<std::string>{"initial"}));
    EXPECT_EQ(HuntTables(db).get_session_loadout_events(session.id)[0]["description"],
              "Session started with 300 enhancers");
    ASSERT_TRUE(inference.get_signature("Opalo"));
    EXPECT_DOUBLE_EQ(inference.get_signature("Opalo")->cost_per_shot, manager().active_stats()->cost);
    ASSERT_TRUE(manager().expected_dpp());
}

TEST_F(SessionLoadoutTest, OnlyABreakThatEmptiesASlotReevaluates) {
    manager().on_active_loadout_changed(opalo_loadout(), std::string("Opalo"), std::nullopt);
    manager().start_session(session);
    const auto full_cost = inference.get_signature("Opalo")->cost_per_shot;

    const auto lowered = manager().on_enhancer_break("Weapon Damage Enhancer", "Opalo", 250);
    ASSERT_TRUE(lowered);
    EXPECT_FALSE(lowered->slot_changed);
    const auto emptied = manager().on_enhancer_break("Weapon Damage Enhancer", "Opalo", 2);
    ASSERT_TRUE(emptied);
    EXPECT_TRUE(emptied->slot_changed);
    const auto fewer_cost = inference.get_signature("Opalo")->cost_per_shot;
    EXPECT_LT(fewer_cost, full_cost);  // damage enhancers cost per shot

    const auto events = HuntTables(db).get_session_loadout_events(session.id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["description"], "weapon.Damage 300→250 total (Weapon Damage Enhancer on Opalo)");
    EXPECT_EQ(events[2]["description"], "weapon.Damage 250→2 total, slots 3→2 (Weapon Damage Enhancer on Opalo)");
    EXPECT_EQ(Json::parse(events[2]["enhancer_delta"].get<std::string>())["new_active"], 2);
    EXPECT_FALSE(manager().on_enhancer_break("Mystery", "Opalo", 1));
}

// The figures of one loadout as the Loadout Manager, the dashboard's tool card and the shot prices
// read them: the enhancers in use, the cost per shot with them and the damage per PEC as the
// manager shows it, without enhancers, with three and after a break leaves two.
TEST_F(SessionLoadoutTest, TheFiguresFollowTheEnhancersInUse) {
    // The cost per shot the hunt prices with for a loadout with `damage` enhancers.
    auto cost_with = [this](std::int64_t damage) {
        ToolInferenceEngine prices;
        SessionLoadoutManager fresh(config, db, &data, prices, data_path("cache/loadouts.json"));
        fresh.on_active_loadout_changed(opalo_loadout(damage), std::string("Opalo"), std::nullopt);
        fresh.start_session(session);
        fresh.end_session();
        return prices.get_signature("Opalo")->cost_per_shot;
    };
    const double none = cost_with(0), three = cost_with(3), two = cost_with(2);
    EXPECT_LT(none, two);
    EXPECT_LT(two, three);

    manager().on_active_loadout_changed(opalo_loadout(0), std::string("Opalo"), std::nullopt);
    EXPECT_TRUE(loadout::enhancer_entries(*manager().weapon_enhancers_in_use()).empty());
    manager().on_active_loadout_changed(opalo_loadout(3), std::string("Opalo"), std::nullopt);
    EXPECT_EQ(loadout::enhancer_entries(*manager().weapon_enhancers_in_use()), std::vector<std::string>{"Damage: 3"});
    manager().start_session(session);
    EXPECT_DOUBLE_EQ(inference.get_signature("Opalo")->cost_per_shot, three);

    ASSERT_TRUE(manager().on_enhancer_break("Weapon Damage Enhancer", "Opalo", 2));
    EXPECT_EQ(loadout::enhancer_entries(*manager().weapon_enhancers_in_use()), std::vector<std::string>{"Damage: 2"});
    ASSERT_TRUE(manager().active_stats());
    EXPECT_DOUBLE_EQ(manager().active_stats()->cost, two);
    EXPECT_DOUBLE_EQ(inference.get_signature("Opalo")->cost_per_shot, two);
    // The damage per PEC is the Loadout Manager's: effective damage per PEC.
    ASSERT_TRUE(manager().expected_dpp());
    EXPECT_DOUBLE_EQ(*manager().expected_dpp(), manager().active_stats()->dpp);
}

TEST_F(SessionLoadoutTest, LoadoutChangesSnapshotOnlyAfterCombatOrLoot) {
    manager().on_active_loadout_changed(opalo_loadout(), std::string("Opalo"), std::nullopt);
    manager().start_session(session);
    loadout::LoadoutStats stats;
    stats.cost = 3.5;
    stats.damage_interval_min = 5;
    stats.damage_interval_max = 10;
    manager().on_active_loadout_changed(opalo_loadout(1), std::string("Opalo"), stats);
    manager().on_active_loadout_changed(opalo_loadout(2), std::string("Opalo"), stats);
    EXPECT_EQ(session.loadout_entries.size(), 1u);
    manager().on_combat();
    manager().on_active_loadout_changed(opalo_loadout(2), std::string("Opalo"), stats);
    manager().on_active_loadout_changed(opalo_loadout(2), std::string("Opalo"), stats);
    ASSERT_EQ(session.loadout_entries.size(), 2u);
    EXPECT_EQ(session.loadout_entries[1].source, "external_update");
    EXPECT_DOUBLE_EQ(session.loadout_entries[1].cost_per_shot, 3.5);
    EXPECT_EQ(event_types(), (std::vector<std::string>{"initial", "edit", "edit", "edit", "edit"}));
    EXPECT_EQ(HuntTables(db).get_session_loadout_events(session.id)[1]["description"],
              "Loadout changed: Opalo (3.50 PEC/shot, 100 enhancers)");
}

// One weapon that no tool matches is one entry: the first three unmatched hits make it, later ones
// widen its range (in memory and in its row), however long the session runs.
TEST_F(SessionLoadoutTest, UnmatchedHitsMakeOneUnknownWeaponEntryWhoseRangeWidens) {
    manager().on_unmatched_damage(50);  // no session yet
    manager().start_session(session);
    for (double d : {12.0, 30.0, 18.0, 40.0, 41.0, 45.0, 0.0, 20.0, 9.5}) manager().on_unmatched_damage(d);
    for (int i = 0; i < 3000; ++i) manager().on_unmatched_damage(10.0 + i % 30);
    ASSERT_EQ(session.loadout_entries.size(), 1u);
    const auto& entry = session.loadout_entries[0];
    EXPECT_EQ(entry.weapon_name, "Unknown weapon");
    EXPECT_EQ(entry.source, "auto_detected");
    EXPECT_DOUBLE_EQ(entry.damage_min, 9.5);
    EXPECT_DOUBLE_EQ(entry.damage_max, 45.0);
    const auto rows = HuntTables(db).get_session_loadouts(session.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0]["damage_min"].get<double>(), 9.5);
    EXPECT_DOUBLE_EQ(rows[0]["damage_max"].get<double>(), 45.0);

    // A restored session goes on with its entry; the next session makes its own.
    manager().end_session();
    manager().restore_session(session);
    manager().on_unmatched_damage(60.0);
    EXPECT_EQ(session.loadout_entries.size(), 1u);
    EXPECT_DOUBLE_EQ(session.loadout_entries[0].damage_max, 60.0);
    manager().end_session();
    HuntSession next;
    next.id = "session-2";
    HuntTables(db).insert_hunt_session(next.id, to_iso(hunt_now()));
    manager().start_session(next);
    for (double d : {5.0, 6.0, 7.0}) manager().on_unmatched_damage(d);
    ASSERT_EQ(next.loadout_entries.size(), 1u);
    EXPECT_DOUBLE_EQ(next.loadout_entries[0].damage_min, 5.0);
    EXPECT_DOUBLE_EQ(next.loadout_entries[0].damage_max, 7.0);
}

TEST_F(SessionLoadoutTest, RestoreReplaysBreaksAndAdjustmentsToTheSameCost) {
    manager().on_active_loadout_changed(opalo_loadout(), std::string("Opalo"), std::nullopt);
    manager().start_session(session);
    manager().on_enhancer_break("Weapon Damage Enhancer", "Opalo", 150);
    manager().on_enhancer_break("Weapon Damage Enhancer", "Opalo", 101);
    manager().on_enhancer_adjust("weapon", "Economy", 1);
    manager().on_tool_detected("Sollomate", 7.0, 20, 40);
    const auto before = manager().enhancer_state().to_dict();
    const auto cost_before = inference.get_signature("Opalo")->cost_per_shot;

    ToolInferenceEngine fresh_inference;
    SessionLoadoutManager restarted(config, db, &data, fresh_inference);
    HuntSession restored;
    restored.id = session.id;
    restored.loadout_entries = session.loadout_entries;
    restarted.restore_session(restored);
    EXPECT_EQ(restarted.enhancer_state().to_dict(), before);
    ASSERT_TRUE(fresh_inference.get_signature("Opalo"));
    EXPECT_DOUBLE_EQ(fresh_inference.get_signature("Opalo")->cost_per_shot, cost_before);
    EXPECT_TRUE(fresh_inference.get_signature("Sollomate"));
}

// A session stored without a snapshot (the program ended before its loadout was evaluated) is
// restored with the configured loadout, as a new session would start with it: its shots are priced.
TEST_F(SessionLoadoutTest, ARestoredSessionWithoutASnapshotTakesTheConfiguredLoadout) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("lo-1"));
    HuntSession restored;
    restored.id = session.id;
    manager().restore_session(restored);
    ASSERT_TRUE(manager().active_loadout());
    EXPECT_EQ((*manager().active_loadout())["Id"], "lo-1");
    ASSERT_TRUE(manager().active_stats());
    EXPECT_GT(manager().active_stats()->cost, 0.0);
    ASSERT_TRUE(inference.get_signature("Opalo"));
    EXPECT_DOUBLE_EQ(inference.get_signature("Opalo")->cost_per_shot, manager().active_stats()->cost);
}

TEST_F(SessionLoadoutTest, BlankWeaponStillStoresTheLoadout) {
    manager().on_active_loadout_changed(Json{{"Gear", {{"Weapon", {{"Name", "  "}}}}}}, std::nullopt, std::nullopt);
    manager().start_session(session);
    ASSERT_EQ(session.loadout_entries.size(), 1u);
    EXPECT_FALSE(session.loadout_entries[0].weapon_name);
    EXPECT_DOUBLE_EQ(session.loadout_entries[0].cost_per_shot, 0.0);
    EXPECT_TRUE(session.loadout_entries[0].loadout_data.contains("Gear"));
}

}  // namespace
}  // namespace quillane
