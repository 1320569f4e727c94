/*
 * Drives the hunt tracker with published game events on a clock moved by hand, then compares three
 * views of the same fights: the encounter objects in memory, the rows in the store and the events
 * sent out. A fight runs from its first shot or target to a close by loot, death or timeout, and
 * later steps rewrite it: late loot, recalculation, merge, split, abandon or reopen. The restore
 * tests start from a store that holds an unfinished session, left by a killed child process or
 * written by hand. In the tests, clock moves have to come before check_timeouts(), because closing
 * by time happens in that call.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <limits>
#include <string_view>

#include "hunt/combat_action_log.h"
#include "tracker_fixture.h"

// The program itself has to declare this POSIX variable. The crash test copies its entries into
// the environment of the child it spawns.
extern char** environ;

namespace quillane {
namespace {

using testing::TrackerFixture;

// Carries the store's path to the child process and is also the switch that lets the child's test
// run: with it unset, that test skips itself.
constexpr const char* CRASH_STORE_ENV = "QUILLANE_HUNT_CRASH_STORE";

// Gives one line of JSON a row, so two states of a table compare as plain strings. The query has
// to fix the row order itself, or equal tables could give different texts.
std::string table_dump(Database& db, const std::string& sql) {
    std::string out;
    for (const auto& row : db.execute(sql)) out += row.dump() + "\n";
    return out;
}

class HuntPersistenceTest : public TrackerFixture {};

TEST_F(HuntPersistenceTest, LateLootRewritesTheEncounterButJoinsHuntAndStatisticsOnce) {
    go_live();
    tool("Opalo");
    looted_kill();
    auto session = tracker().session();
    ASSERT_EQ(session->encounters.size(), 1u);
    const auto kill = session->encounters[0];
    ASSERT_EQ(kill->outcome, "kill");

    clock.advance(3.0);  // loot 3 s after the close joins the closed encounter
    // A second loot group for a fight that already has its outcome. It has to add to that kill's
    // items rather than open a new encounter.
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Shrapnel", 500, 0.05}}, 0.05});
    ASSERT_EQ(kill->loot_items.size(), 2u);

    ASSERT_EQ(session->hunts.size(), 1u);
    EXPECT_EQ(session->hunts[0]->encounters.size(), 1u);
    // The late loot has the closed encounter handled a second time, so a count taken again at that
    // point would show 2 here.
    EXPECT_EQ(tracker().running_stats()["Atrox Young"]["kill_count"], 1);
    const auto loot_rows = HuntTables(*db).get_encounter_loot_items(kill->id);
    ASSERT_EQ(loot_rows.size(), 2u);
    // The stored per-tool rows equal the in-memory totals ("Unknown" for the shot before the tool).
    const auto tool_rows = HuntTables(*db).get_encounter_tool_stats(kill->id);
    ASSERT_EQ(tool_rows.size(), kill->tool_stats.size());
    for (const auto& tool_row : tool_rows) {
        const auto& stats = kill->tool_stats.at(tool_row["tool_name"].get<std::string>());
        EXPECT_EQ(tool_row["shots_fired"], stats.shots_fired);
        EXPECT_DOUBLE_EQ(tool_row["damage_dealt"].get<double>(), stats.damage_dealt);
        EXPECT_EQ(tool_row["critical_hits"], stats.critical_hits);
    }
    // Read straight from the table, to see that the row was rewritten after the close: 12.5 from
    // the kill plus the late 0.05 makes 12.55.
    const auto row = db->execute("SELECT loot_total_ped, hunt_id FROM mob_encounters WHERE id = ?", {kill->id});
    EXPECT_NEAR(row[0]["loot_total_ped"].get<double>(), 12.55, 1e-9);
    EXPECT_EQ(row[0]["hunt_id"], session->hunts[0]->id);
    // The recovery state went along with the encounter.
    const auto recovery = HuntTables(*db).get_session_recovery_state(session->id);
    EXPECT_TRUE(recovery.enhancer_inference_state);
    ASSERT_TRUE(recovery.config_signature);
    EXPECT_EQ(recovery.config_signature->size(), 64u);
}

// The combat rows of a fight are stored with the fight when it closes, one transaction for the
// lot, each as the combat log holds it then: the first shot carries the tool that the screen
// showed only after it.
TEST_F(HuntPersistenceTest, CombatRowsAreStoredWithTheirEncounterAndItsLaterAttributions) {
    go_live();
    // Fired before any tool is known. This shot has to get its tool afterwards, from the
    // tool("Opalo") call below.
    combat("damage_dealt", 30.0);
    const auto fight = tracker().current_encounter();
    ASSERT_TRUE(fight);
    // The encounter's own row is in the store while the fight is still running; its combat rows
    // are not.
    EXPECT_EQ(HuntTables(*db).get_session_encounters(tracker().session()->id).size(), 1u);
    EXPECT_TRUE(HuntTables(*db).get_encounter_combat_events(fight->id).empty());

    tool("Opalo");
    target("Atrox Young");
    for (double amount : {31.0, 32.0}) combat("damage_dealt", amount);
    combat("damage_received", 8.0);
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 10, 12.5}}, 12.5});
    // Loot alone is not taken as the end here: the clock moves 3.5 s past it and check_timeouts()
    // then closes the fight, which is what writes the combat rows.
    clock.advance(3.5);
    tracker().check_timeouts();
    ASSERT_TRUE(fight->end_time);

    auto rows = HuntTables(*db).get_encounter_combat_events(fight->id);
    ASSERT_EQ(rows.size(), 4u);
    // Sorting by amount gives 8, 30, 31, 32, whatever order the store returns: index 0 is the
    // damage received and 1 to 3 are the shots. The "template" keyword is needed because the
    // lambda's parameters have deduced types.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a["amount"].template get<double>() < b["amount"].template get<double>();
    });
    EXPECT_EQ(rows[0]["event_type"], "damage_received");
    EXPECT_TRUE(rows[0]["tool_name"].is_null());
    // Lines up with the shots at rows 1 to 3, hence the i - 1 below: the 30 came before the tool
    // was seen and is credited from the timeline, while 31 and 32 were fired with it on screen.
    const char* sources[] = {"ocr_timeline", "ocr_direct", "ocr_direct"};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["event_type"], "damage_dealt");
        EXPECT_EQ(rows[i]["tool_name"], "Opalo");
        EXPECT_EQ(rows[i]["tool_source"], sources[i - 1]) << rows[i]["amount"];
        EXPECT_EQ(rows[i]["encounter_id"], fight->id);
    }
    // Closing it again writes no row twice.
    tracker().recalculate_session();
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Shrapnel", 100, 0.01}}, 0.01});
    EXPECT_EQ(HuntTables(*db).get_encounter_combat_events(fight->id).size(), 4u);
}

TEST_F(HuntPersistenceTest, KillsOfANewMobFillingTheWindowSplitTheHunt) {
    // Set before tracking starts. With 3, the three "Daikiba" kills below are just enough to split
    // the hunt that the "Atrox Young" kill began.
    config.set(&AppConfig::hunt_split_mob_threshold, std::int64_t{3});
    go_live();
    tool("Opalo");
    looted_kill();
    for (int i = 0; i < 3; ++i) {
        clock.advance(10.0);
        target("Daikiba");
        combat("damage_dealt", 30.0);
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 1, 1.0 + i}}, 1.0 + i});
        // Closes this kill before the next pass, so that the three count as separate encounters.
        clock.advance(3.5);
        tracker().check_timeouts();
    }
    const auto splits = events_named(EVENT_HUNT_SPLIT);
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(Json::parse(splits[0]),
              (Json{{"reason", "mob_type_change"}, {"old_mob", "Atrox Young"}, {"new_mob", "Daikiba"}}));
    auto session = tracker().session();
    ASSERT_EQ(session->hunts.size(), 2u);
    EXPECT_TRUE(session->hunts[0]->end_time);
    // The old hunt ends at the very time the new one starts, so no stretch of the session falls
    // between them or into both.
    EXPECT_EQ(session->hunts[0]->end_time, session->hunts[1]->start_time);
    EXPECT_EQ(HuntTables(*db).get_session_hunts(session->id).size(), 2u);
}

// Run only as the child of CrashedSessionIsRestoredAtTheNextStart: builds a session with one
// finished and one running fight in the store it is given, then dies without shutting down.
class HuntTrackerCrashChild : public TrackerFixture {
public:
    // The base class needs the path before the test body can check anything. Building a
    // std::string from a null pointer is undefined, so an unset variable becomes an empty string
    // here.
    HuntTrackerCrashChild() : TrackerFixture(std::getenv(CRASH_STORE_ENV) ? std::getenv(CRASH_STORE_ENV) : "") {}
};

TEST_F(HuntTrackerCrashChild, BuildsASessionAndIsKilled) {
    // In an ordinary run of the whole binary this test is selected too. The skip returns before
    // the SIGKILL below, which would otherwise end the entire run.
    if (!std::getenv(CRASH_STORE_ENV)) GTEST_SKIP() << "runs only as the child of the crash test";
    go_live();
    tool("Opalo");
    // An amount unlike the default loot, so the parent can recognise this kill by its 52.37 after
    // the restore.
    looted_kill(52.37);
    GlobalEvent global;
    global.target_name = "Atrox Young";
    global.value = 52.0;
    // Names the same mob as the kill just made, which marks that kill as a global; the parent
    // checks that the mark survived.
    bus.publish(EVENT_GLOBAL, global);
    bus.publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{{}, "Weapon Damage Enhancer 1", "Opalo", 299, 0.7});
    clock.advance(20.0);
    target("Daikiba");
    combat("damage_dealt", 30.0);  // a fight still running when the program dies
    // SIGKILL cannot be caught, so no destructor and no stop() runs, and the session stays
    // incomplete in the store.
    std::raise(SIGKILL);
}

TEST_F(HuntPersistenceTest, CrashedSessionIsRestoredAtTheNextStart) {
    // Lies in the parent's own directory, so the file is still there once the child is dead.
    const std::string store = dir.file("crashed.db");
    std::string filter = "--gtest_filter=HuntTrackerCrashChild.BuildsASessionAndIsKilled";
    // On Linux this link leads to the running binary, so the child is this same program and knows
    // the test named in the filter. The strings are not const because argv takes writable
    // pointers.
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env_text{std::string(CRASH_STORE_ENV) + "=" + store};
    // The child runs its one test whatever share of this binary's tests the parent was given.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("GTEST_TOTAL_SHARDS=") &&
            !std::string_view(*e).starts_with("GTEST_SHARD_INDEX="))
            env_text.emplace_back(*e);
    // Filled only once env_text is complete: a vector that grows moves its strings, and pointers
    // taken earlier could then dangle. The list has to end with a null pointer.
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Death by this signal shows that the child got to its last line. Had it skipped its test,
    // matched none or stopped at a failed assertion, it would have exited with a status instead.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    // The next start, on the store the killed run left.
    db = std::make_unique<Database>(store);
    const auto left = HuntTables(*db).get_incomplete_session();
    ASSERT_TRUE(left);
    const std::string id = (*left)["id"];
    // The finished kill and the running "Daikiba" fight, counted before go_live() so that the drop
    // to one below is known to come from the restore.
    ASSERT_EQ(HuntTables(*db).get_session_encounters(id).size(), 2u);

    go_live();
    EXPECT_EQ(HuntTables(*db).get_session_encounters(id).size(), 1u);  // the running fight is dropped
    auto session = tracker().session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, id);
    ASSERT_EQ(session->encounters.size(), 1u);
    // Refers to the encounter inside the session, so the checks after the gear override see its
    // new cost without fetching it again.
    const auto& kill = *session->encounters[0];
    EXPECT_EQ(kill.mob_name, "Atrox Young");
    EXPECT_TRUE(kill.is_global);
    EXPECT_EQ(kill.shots_fired, 3);
    EXPECT_NEAR(kill.effective_loot_ped(), 52.37, 1e-9);
    ASSERT_EQ(session->hunts.size(), 1u);
    EXPECT_EQ(session->hunts[0]->encounters.size(), 1u);
    EXPECT_EQ(tracker().running_stats()["Atrox Young"]["kill_count"], 1);

    // The restore's own announcements, then the loadout warm-up's pricing of the restored session.
    const auto order = event_order();
    const std::vector<std::string> expected{
        std::string(EVENT_HUNT_SESSION_STARTED.name), std::string(EVENT_HUNT_ENCOUNTER_ENDED.name),
        std::string(EVENT_HUNT_SESSION_UPDATED.name), std::string(EVENT_HUNT_SESSION_UPDATED.name),
        std::string(EVENT_SESSION_LOADOUT_UPDATED.name)};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(Json::parse(events_named(EVENT_HUNT_SESSION_STARTED)[0])["session_id"], id);

    // The restored fight's shots stay in the store and price it again: at 50 PEC a shot, three.
    EXPECT_EQ(tracker().combat_log()->get_by_encounter(kill.id).size(), 0u);
    GearOverride opalo;
    opalo.decay_pec_per_use = 50.0;
    // With no ammo cost, a shot costs its decay alone: 3 shots at 50 make the 150 expected below.
    opalo.ammo_use_per_shot = 0.0;
    MarkupTables(*db).set_gear_override("opalo", opalo);
    // Sent after the override is stored, so that whoever handles it can read the new value.
    bus.publish(EVENT_GEAR_OVERRIDE_CHANGED, GearOverrideChanged{"opalo"});
    EXPECT_DOUBLE_EQ(kill.cost, 150.0);
    ASSERT_EQ(kill.tool_stats.size(), 1u);
    EXPECT_EQ(kill.tool_stats.at("Opalo").shots_fired, 3);

    // Tracking goes on in the restored session and the next fight joins the restored hunt.
    tool("Opalo");
    looted_kill();
    EXPECT_EQ(tracker().session()->encounters.size(), 2u);
    EXPECT_EQ(tracker().session()->hunts.size(), 1u);
    tracker().stop();
    // Stopping finishes the restored session, so a further start would find nothing to take up
    // again.
    EXPECT_FALSE(HuntTables(*db).get_incomplete_session());
}

// A stored row's numbers that no counter can hold read as the record's defaults at a restore.
TEST_F(HuntPersistenceTest, RestoredNumbersOutOfRangeReadAsTheirDefaults) {
    HuntTables tables(*db);
    // Written by hand and not finished, so go_live() takes it up like a session left by a crash.
    tables.insert_hunt_session("s-left", "2026-05-01T12:00:00");
    tables.insert_mob_encounter("e1", "s-left", "Atrox Young", "ocr", "2026-05-01T12:00:01");
    // The end time matters: a fight without one counts as still running and is dropped at a
    // restore. 1e300 and the largest unsigned 64-bit value are both beyond a signed 64-bit
    // integer, while 42.0 is sound and has to come through from the same row.
    tables.update_mob_encounter("e1", Json{{"end_time", "2026-05-01T12:00:30"},
                                           {"shots_fired", 1e300},
                                           {"mob_id", 1e300},
                                           {"critical_hits", std::numeric_limits<std::uint64_t>::max()},
                                           {"damage_dealt", 42.0}});
    go_live();
    const auto session = tracker().session();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->encounters.size(), 1u);
    const auto& fight = *session->encounters[0];
    EXPECT_EQ(fight.shots_fired, 0);
    EXPECT_EQ(fight.critical_hits, 0);
    EXPECT_FALSE(fight.mob_id);
    EXPECT_DOUBLE_EQ(fight.damage_dealt, 42.0);
}

// A looted kill A, an "Unknown" fight B that timed out after damage, and a fight C lost to
// "Daikiba": B and C are open.
class HuntCorrectionTest : public TrackerFixture {
protected:
    void SetUp() override {
        go_live();
        tool("Opalo");
        looted_kill();
        clock.advance(10.0);
        // B gets two shots, 40 and a critical 80, with no target named since the kill. The merge
        // tests count on these figures.
        combat("damage_dealt", 40.0);
        combat("critical_hit", 80.0);
        // A long silence, after which check_timeouts() ends B as a timeout instead of a kill.
        clock.advance(200.0);
        tracker().check_timeouts();
        clock.advance(1.0);
        target("Daikiba");
        combat("damage_dealt", 20.0);
        bus.publish(EVENT_PLAYER_DEATH, PlayerDeathEvent{{}, "Daikiba"});
        auto session = tracker().session();
        ASSERT_EQ(session->encounters.size(), 3u);
        // These point to the tracker's own encounters, so later calls change them in place. A test
        // that needs the earlier figures has to copy the object first.
        a = session->encounters[0];
        b = session->encounters[1];
        c = session->encounters[2];
        ASSERT_EQ(b->mob_name, "Unknown");
        ASSERT_EQ(b->outcome, "timeout");
        ASSERT_EQ(tracker().open_encounters().size(), 2u);
    }
    // The text of both tables in a fixed order, taken before and after a refused call to show that
    // it left no trace.
    std::string store_state() {
        return table_dump(*db, "SELECT * FROM mob_encounters ORDER BY id") +
               table_dump(*db,
                          "SELECT encounter_id, tool_name, shots_fired, damage_dealt, critical_hits "
                          "FROM encounter_tool_stats ORDER BY encounter_id, tool_name");
    }
    // Every stored per-tool row holds the encounter's current totals (a tool gone from memory
    // keeps a row of zeros).
    void expect_stored_tools_match(const MobEncounter& encounter) {
        for (const auto& row : HuntTables(*db).get_encounter_tool_stats(encounter.id)) {
            auto it = encounter.tool_stats.find(row["tool_name"].get<std::string>());
            const EncounterToolStats stats = it == encounter.tool_stats.end() ? EncounterToolStats{} : it->second;
            EXPECT_EQ(row["shots_fired"], stats.shots_fired) << row.dump();
            EXPECT_NEAR(row["damage_dealt"].get<double>(), stats.damage_dealt, 1e-9) << row.dump();
            EXPECT_EQ(row["critical_hits"], stats.critical_hits) << row.dump();
        }
        // The loop above walks the stored rows and would pass on an empty table; this catches a
        // store with fewer tools than memory holds.
        EXPECT_GE(HuntTables(*db).get_encounter_tool_stats(encounter.id).size(), encounter.tool_stats.size());
    }
    std::vector<std::string> open_ids() {
        std::vector<std::string> ids;
        for (const auto& e : tracker().open_encounters()) ids.push_back(e->id);
        return ids;
    }
    EncounterPtr a, b, c;
};

TEST_F(HuntCorrectionTest, MergeThenSplitRestoresTheFigures) {
    const MobEncounter before = *a;
    ASSERT_TRUE(tracker().merge_open_encounter(b->id, a->id));
    // The 2 are B's shots, and the one critical hit checked below is its 80.
    EXPECT_EQ(a->shots_fired, before.shots_fired + 2);
    EXPECT_NEAR(a->cost, before.cost + b->cost, 1e-9);
    EXPECT_EQ(a->tool_stats.at("Opalo").critical_hits, 1);
    EXPECT_EQ(b->outcome, "merged");
    EXPECT_EQ(b->merged_into, a->id);
    EXPECT_EQ(open_ids(), (std::vector<std::string>{c->id}));
    const auto merged_row = db->execute("SELECT merged_from, shots_fired FROM mob_encounters WHERE id = ?", {a->id});
    // The column holds the list as JSON text, so the expected value is dumped to a string as well.
    EXPECT_EQ(merged_row[0]["merged_from"], Json(std::vector<std::string>{b->id}).dump());
    EXPECT_EQ(merged_row[0]["shots_fired"], before.shots_fired + 2);

    ASSERT_TRUE(tracker().split_merged_encounter(a->id, b->id));
    EXPECT_EQ(a->shots_fired, before.shots_fired);
    EXPECT_DOUBLE_EQ(a->damage_dealt, before.damage_dealt);
    // Compared with a tolerance, since adding a cost and taking it off again may leave a rounding
    // difference.
    EXPECT_NEAR(a->cost, before.cost, 1e-9);
    EXPECT_EQ(a->death_count, before.death_count);
    EXPECT_TRUE(a->merged_from.empty());
    ASSERT_EQ(a->tool_stats.size(), before.tool_stats.size());
    EXPECT_EQ(a->tool_stats.at("Opalo").shots_fired, before.tool_stats.at("Opalo").shots_fired);
    EXPECT_EQ(a->tool_stats.at("Opalo").critical_hits, 0);
    EXPECT_EQ(b->outcome, "timeout");
    EXPECT_TRUE(b->is_open_ended);
    // B returns to the end of the open list, behind C.
    EXPECT_EQ(open_ids(), (std::vector<std::string>{c->id, b->id}));
    expect_stored_tools_match(*a);

    EXPECT_FALSE(tracker().split_merged_encounter(a->id, b->id));  // no longer in merged_from
}

// A recalculation (a gear override, a loot edit) prices a merged fight with the shots merged in.
TEST_F(HuntCorrectionTest, ARecalculationKeepsTheShotsMergedIn) {
    const auto shots_of = [](const MobEncounter& e) {
        std::int64_t shots = 0;
        for (const auto& [name, stats] : e.tool_stats) shots += stats.shots_fired;
        return shots;
    };
    // Run before the copies are taken, so that both sides of the comparison below hold
    // recalculated costs.
    tracker().recalculate_session();
    const MobEncounter own = *a, source = *b;
    ASSERT_TRUE(tracker().merge_open_encounter(b->id, a->id));
    tracker().recalculate_session();
    EXPECT_EQ(shots_of(*a), shots_of(own) + shots_of(source));
    EXPECT_NEAR(a->cost, own.cost + source.cost, 1e-9);
    // The source keeps its own shots after the merge; a recalculation must neither empty it nor
    // count them there twice.
    EXPECT_EQ(shots_of(*b), shots_of(source));
    expect_stored_tools_match(*a);
}

TEST_F(HuntCorrectionTest, RefusedMergesChangeNothing) {
    const std::string stored = store_state();
    const MobEncounter before = *a;
    const auto open_before = open_ids();

    // Two different known mobs.
    EXPECT_FALSE(tracker().merge_open_encounter(c->id, a->id));
    // Unknown ids.
    EXPECT_FALSE(tracker().merge_open_encounter("missing", a->id));
    EXPECT_FALSE(tracker().merge_open_encounter(b->id, "missing"));
    EXPECT_EQ(store_state(), stored);

    // The store refuses the second write of the merge: the first is rolled back with it.
    db->execute(
        "CREATE TRIGGER refuse_merge BEFORE UPDATE ON mob_encounters WHEN NEW.outcome = 'merged' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(tracker().merge_open_encounter(b->id, a->id));
    EXPECT_EQ(store_state(), stored);
    EXPECT_EQ(a->shots_fired, before.shots_fired);
    EXPECT_NEAR(a->cost, before.cost, 1e-9);
    EXPECT_TRUE(a->merged_from.empty());
    EXPECT_EQ(b->outcome, "timeout");
    EXPECT_EQ(open_ids(), open_before);

    // Once the store accepts again, the same merge goes through and later writes stay consistent.
    db->execute("DROP TRIGGER refuse_merge");
    ASSERT_TRUE(tracker().merge_open_encounter(b->id, a->id));
    expect_stored_tools_match(*a);
}

TEST_F(HuntCorrectionTest, AbandonResolveAndReopen) {
    EXPECT_FALSE(tracker().abandon_open_encounter(a->id));  // not open
    EXPECT_FALSE(tracker().reopen_encounter(c->id));        // not abandoned

    ASSERT_TRUE(tracker().abandon_open_encounter(c->id));
    EXPECT_EQ(c->outcome, "abandoned");
    EXPECT_EQ(open_ids(), (std::vector<std::string>{b->id}));
    ASSERT_TRUE(tracker().reopen_encounter(c->id));
    // Reopening brings back the outcome C had before it was abandoned, not a general open state.
    EXPECT_EQ(c->outcome, "death");
    EXPECT_TRUE(c->is_open_ended);

    // A kill without loot is allowed: with 0.0, B leaves the open list as a kill with a total of
    // zero.
    ASSERT_TRUE(tracker().resolve_open_encounter_as_kill(b->id, 0.0));
    EXPECT_EQ(b->outcome, "kill");
    EXPECT_DOUBLE_EQ(b->loot_total_ped, 0.0);
    EXPECT_EQ(open_ids(), (std::vector<std::string>{c->id}));
    const auto row = db->execute("SELECT outcome, is_open_ended FROM mob_encounters WHERE id = ?", {b->id});
    EXPECT_EQ(row[0]["outcome"], "kill");
    EXPECT_EQ(row[0]["is_open_ended"], 0);
}

TEST_F(HuntCorrectionTest, TimelineReplayCountsAnchoredEvents) {
    const auto id = tracker().session()->id;
    // Anchored to encounter A, the same one the replay is asked for, so the call has exactly this
    // event to count. The published edit has to report the same number.
    HuntTables(*db).insert_anchored_loadout_event(id, "2027-01-01T00:00:00", "enhancer_adjust", "encounter", a->id,
                                                  "edit", R"({"Damage": 2})");
    EXPECT_EQ(tracker().replay_enhancer_timeline(a->id), 1);
    const auto edited = events_named(EVENT_ENHANCER_TIMELINE_EDITED);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(Json::parse(edited[0]), (Json{{"session_id", id}, {"event_count", 1}}));
}

}  // namespace
}  // namespace quillane
