/*
 * Runs the hunt tables against a database and reads back what they wrote. The fixture can fill a
 * session with rows in each of the detail tables, and the tests then delete, list, merge, split or
 * replace parts of it. Two concerns recur: figures must follow the encounters they are derived
 * from, and an operation that fails must leave the rows as they were. Encounters need an existing
 * session and details need an existing encounter, so the order of the inserts matters throughout.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/store/database.h"
#include "hunt/hunt_tables.h"
#include "support/store_fixture.h"

namespace quillane {
namespace {

// Gives each test the hunt tables over a database, a helper that fills a whole session, and a
// counter that looks past the hunt tables at the rows themselves.
class HuntStore : public testing::StoreTest {
protected:
    // Works on the same db that rows_of queries directly, so rows the tables fail to remove are
    // still counted.
    HuntTables hunt_tables{db};

    // A session with a hunt, two finished encounters and one open one, each with details.
    void add_session(const std::string& id, const std::string& start) {
        hunt_tables.insert_hunt_session(id, start, "loadout-1", "Atrox");
        hunt_tables.insert_hunt(id + "-h1", id, start, "Atrox", "Camp");
        // Each encounter gets a tool total, a combat line and two loot items. Their ids start with
        // the session id and a dash, which rows_of relies on.
        for (const char* e : {"-e1", "-e2", "-e3"}) {
            std::string encounter = id + e;
            hunt_tables.insert_mob_encounter(encounter, id, "Atrox", "ocr", start, id + "-h1");
            hunt_tables.upsert_encounter_tool_stat(encounter, "Rifle", 3, 10.5, 1);
            hunt_tables.insert_combat_event_detail(encounter + "-c", encounter, start, "damage_dealt", 10.5, "Rifle",
                                                   "inferred", 0.8);
            hunt_tables.insert_encounter_loot_items(encounter,
                                                    {{"Oil", 2, 0.5}, {"Hide", 1, 1.5, true, false, true, false}});
        }
        // Has an end time but no outcome, so it keeps the default one, which the lists count as a
        // kill. The third encounter gets no update at all and stays open.
        hunt_tables.update_mob_encounter(id + "-e1", Json{{"end_time", start}, {"loot_total_ped", 2.0}, {"cost", 1.5}});
        // The merged encounter carries loot, cost and a death, so any list that wrongly includes
        // it shows a different sum.
        hunt_tables.update_mob_encounter(id + "-e2", Json{{"end_time", start},
                                                          {"outcome", "merged"},
                                                          {"loot_total_ped", 4.0},
                                                          {"cost", 3.0},
                                                          {"death_count", 1}});
        hunt_tables.insert_session_loadout(id, start, "{}", "Rifle", 2.5, 10, 20);
        hunt_tables.insert_loadout_event(id, start, "tool_detected", {.description = "Rifle", .tool_name = "Rifle"});
        // The session ends up with two loadout events, one plain and this one tied to its first
        // encounter.
        hunt_tables.insert_anchored_loadout_event(id, start, "enhancer_adjust", "encounter", id + "-e1");
    }

    // Adds up a session's rows over eight tables. The last three are matched through the encounter
    // id prefix, and the dash in the pattern keeps s1 from also matching the encounters of a
    // session named s10.
    std::int64_t rows_of(const std::string& session) {
        std::int64_t total = 0;
        for (const char* sql : {
                 "SELECT COUNT(*) AS n FROM hunt_sessions WHERE id = ?",
                 "SELECT COUNT(*) AS n FROM hunts WHERE session_id = ?",
                 "SELECT COUNT(*) AS n FROM mob_encounters WHERE session_id = ?",
                 "SELECT COUNT(*) AS n FROM session_loadouts WHERE session_id = ?",
                 "SELECT COUNT(*) AS n FROM session_loadout_events WHERE session_id = ?",
                 "SELECT COUNT(*) AS n FROM encounter_tool_stats WHERE encounter_id LIKE ? || '-%'",
                 "SELECT COUNT(*) AS n FROM encounter_combat_lines WHERE encounter_id LIKE ? || '-%'",
                 "SELECT COUNT(*) AS n FROM encounter_loot_items WHERE encounter_id LIKE ? || '-%'",
             })
            total += db.execute(sql, {session})[0]["n"].get<std::int64_t>();
        return total;
    }
};

TEST_F(HuntStore, DeletingASessionLeavesNothingBehind) {
    add_session("s1", "2024-03-10T10:00:00");
    add_session("s2", "2024-03-10T11:00:00");
    // Counted before the deletion, so the second session serves as the control: a delete that
    // reaches too far would lower it.
    std::int64_t other = rows_of("s2");
    hunt_tables.delete_hunt_session("s1");
    EXPECT_EQ(rows_of("s1"), 0);
    EXPECT_EQ(rows_of("s2"), other);
}

TEST_F(HuntStore, SessionListsCountAndSumTheirEncounters) {
    add_session("s1", "2024-03-10T10:00:00");
    // Starts a day before s1 and is inserted after it, so the expected order, newest start first,
    // cannot come from the order of insertion.
    hunt_tables.insert_hunt_session("s0", "2024-03-09T10:00:00");
    hunt_tables.insert_mob_encounter("lonely", "s0", "Atrox", "ocr", "2024-03-09T10:01:00");
    hunt_tables.update_mob_encounter("lonely", Json{{"outcome", "merged"}, {"cost", 9.0}});

    auto listed = hunt_tables.list_hunt_sessions();
    ASSERT_EQ(listed.size(), 2u);
    // The loot is 2.0 + 4.0 and the cost 1.5 + 3.0, from the finished and the merged encounter.
    // The open one has no figures yet.
    EXPECT_EQ(listed[0]["id"], "s1");
    EXPECT_EQ(listed[0]["kill_count"], 2);    // the open encounter counts as a kill by default
    EXPECT_EQ(listed[0]["loot_total"], 6.0);  // merged encounters included here
    EXPECT_EQ(listed[0]["cost_total"], 4.5);

    // Unlike the list above, this one leaves merged encounters out of its sums, so the loot is 2.0
    // where the other shows 6.0.
    auto recent = hunt_tables.get_recent_sessions();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0]["kills"], 2);
    EXPECT_EQ(recent[0]["deaths"], 0);  // the encounter with a death was merged
    EXPECT_EQ(recent[0]["total_loot"], 2.0);
    EXPECT_EQ(recent[0]["loadout_id"], "loadout-1");
    // A session whose only encounter was merged still lists, with zero figures.
    EXPECT_EQ(recent[1]["id"], "s0");
    EXPECT_EQ(recent[1]["kills"], 0);
    EXPECT_EQ(recent[1]["total_cost"], 0.0);

    auto hunts = hunt_tables.get_session_hunts_with_stats("s1");
    ASSERT_EQ(hunts.size(), 1u);
    EXPECT_EQ(hunts[0]["kills"], 2);
    // The hunt's figures follow the same rule as the recent sessions: the merged encounter's 3.0
    // is not in the cost.
    EXPECT_EQ(hunts[0]["total_cost"], 1.5);
    EXPECT_EQ(hunts[0]["location_label"], "Camp");

    // Both sessions lack an end here, and the one that started last is returned. Once s1 is ended,
    // the older s0 takes its place.
    EXPECT_EQ(hunt_tables.get_incomplete_session().value()["id"], "s1");
    hunt_tables.end_hunt_session("s1", "2024-03-10T12:00:00", "good run");
    EXPECT_EQ(hunt_tables.get_incomplete_session().value()["id"], "s0");
    EXPECT_EQ(hunt_tables.get_hunt_session("s1").value()["notes"], "good run");
    // An unknown id gives an empty result and does not throw.
    EXPECT_EQ(hunt_tables.get_hunt_session("nope"), std::nullopt);
}

TEST_F(HuntStore, RecoveryStateWritesOnlyTheGivenBlobs) {
    hunt_tables.insert_hunt_session("s1", "2024-03-10T10:00:00");
    hunt_tables.save_session_recovery_state("s1", {.enhancer_inference_state = "{\"a\":1}",
                                                   .shrapnel_buffer = "[]",
                                                   .break_buffer = "[1]",
                                                   .config_signature = "{}"});
    // Only the signature is given, so the other three blobs must survive this write. The call
    // after it gives none and must change nothing.
    hunt_tables.save_session_recovery_state("s1", {.config_signature = "{\"v\":2}"});
    hunt_tables.save_session_recovery_state("s1", {});
    auto state = hunt_tables.get_session_recovery_state("s1");
    EXPECT_EQ(state.enhancer_inference_state, "{\"a\":1}");
    EXPECT_EQ(state.shrapnel_buffer, "[]");
    EXPECT_EQ(state.break_buffer, "[1]");
    EXPECT_EQ(state.config_signature, "{\"v\":2}");
    // A session that does not exist yields a state with unset blobs rather than an error, so a
    // caller can't tell it from a session that never saved one.
    auto missing = hunt_tables.get_session_recovery_state("nope");
    EXPECT_EQ(missing.enhancer_inference_state, std::nullopt);
    EXPECT_EQ(missing.config_signature, std::nullopt);
}

TEST_F(HuntStore, MergeAndSplitMoveEncountersBetweenHunts) {
    hunt_tables.insert_hunt_session("s", "2024-03-10T10:00:00");
    // The digit of the hunt's name becomes the last digit of its start time, so h1 to h3 start one
    // second apart and sort in that order.
    for (const char* h : {"h1", "h2", "h3"}) hunt_tables.insert_hunt(h, "s", std::string("2024-03-10T10:00:0") + h[1]);
    hunt_tables.insert_mob_encounter("a", "s", "Atrox", "ocr", "2024-03-10T10:01:00", "h1");
    hunt_tables.insert_mob_encounter("b", "s", "Atrox", "ocr", "2024-03-10T10:02:00", "h2");
    hunt_tables.insert_mob_encounter("c", "s", "Daikiba", "ocr", "2024-03-10T10:03:00", "h3");
    hunt_tables.merge_hunts("h1", {"h2", "h3"});
    // The encounters of h2 and h3 now belong to h1, and the two emptied hunts are gone.
    EXPECT_EQ(hunt_tables.get_hunt_encounters("h1").size(), 3u);
    EXPECT_EQ(hunt_tables.get_session_hunts("s").size(), 1u);

    hunt_tables.split_hunt("h1", "h4", "2024-03-10T10:02:30", {"c"}, "Daikiba");
    auto hunts = hunt_tables.get_session_hunts("s");
    ASSERT_EQ(hunts.size(), 2u);
    // The new hunt comes second because it starts at 10:02:30, after h1.
    EXPECT_EQ(hunts[1]["id"], "h4");
    EXPECT_EQ(hunts[1]["primary_mob"], "Daikiba");
    EXPECT_TRUE(hunts[1]["location_label"].is_null());
    EXPECT_EQ(hunt_tables.get_hunt_encounters("h4").at(0)["id"], "c");

    // An unknown hunt inserts nothing, so moving fails and the unit is undone.
    EXPECT_THROW(hunt_tables.split_hunt("nope", "h5", "t", {"a"}), IntegrityError);
    // The counts are those from before the failed call: no hunt h5 was left behind, and the
    // encounter stayed where it was.
    EXPECT_EQ(hunt_tables.get_session_hunts("s").size(), 2u);
    EXPECT_EQ(hunt_tables.get_hunt_encounters("h1").size(), 2u);
    // Moving into a hunt that does not exist fails too.
    EXPECT_THROW(hunt_tables.merge_hunts("missing", {"h4"}), IntegrityError);
    // The hunt h4 is still there, so the failed merge did not remove its source.
    EXPECT_EQ(hunt_tables.get_session_hunts("s").size(), 2u);

    // Moves the encounter back by itself, which is why h1 has three again at the end.
    hunt_tables.update_encounter_hunt("c", "h1");
    // The given cost is stored as it is; ending a hunt does not add up its encounters.
    hunt_tables.end_hunt("h1", "2024-03-10T11:00:00", 12.5);
    EXPECT_EQ(hunt_tables.get_session_hunts("s")[0]["total_cost"], 12.5);
    EXPECT_EQ(hunt_tables.get_hunt_encounters("h1").size(), 3u);
}

// Merges and splits leave every hunt they touch with the figures of its own encounters, as the
// engine would have stored them; a merge across sessions is refused whole.
TEST_F(HuntStore, MergeAndSplitRecomputeTheHuntsTheyTouch) {
    hunt_tables.insert_hunt_session("s", "2024-03-10T10:00:00");
    hunt_tables.insert_hunt_session("t", "2024-03-11T10:00:00");
    hunt_tables.insert_hunt("h1", "s", "2024-03-10T10:00:00", "Atrox");
    hunt_tables.insert_hunt("h2", "s", "2024-03-10T10:30:00", "Merp");
    hunt_tables.insert_hunt("other", "t", "2024-03-11T10:00:00", "Argonaut");
    // The columns are id, hunt, mob, start as hour and minute, and outcome. Encounter e belongs to
    // h2 yet starts before everything in h1, which decides the start and the mob after the merge.
    const char* encounters[][5] = {{"a", "h1", "Atrox", "10:01", "kill"},   {"b", "h1", "Atrox", "10:02", "kill"},
                                   {"c", "h1", "Feffoid", "10:03", "kill"}, {"d", "h1", "Atrox", "10:04", "merged"},
                                   {"e", "h2", "Merp", "09:59", "kill"},    {"f", "h2", "Merp", "10:40", "death"}};
    // The costs rise by 100 from a to f, so a is 100 and f is 600, and a wrong sum points to the
    // encounter that was missed or added.
    double cost = 100.0;
    for (const auto& [id, hunt, mob, at, outcome] : encounters) {
        hunt_tables.insert_mob_encounter(id, "s", mob, "ocr", std::string("2024-03-10T") + at + ":00", hunt);
        hunt_tables.update_mob_encounter(
            id, Json{{"end_time", std::string("2024-03-10T") + at + ":30"}, {"cost", cost}, {"outcome", outcome}});
        cost += 100.0;
    }
    // The costs 1.0 and 2.0 match no sum of the encounters, so a figure that was not recomputed
    // would show in the checks that follow.
    hunt_tables.end_hunt("h1", "2024-03-10T10:05:00", 1.0);
    hunt_tables.end_hunt("h2", "2024-03-10T10:45:00", 2.0);
    hunt_tables.insert_mob_encounter("x", "t", "Argonaut", "ocr", "2024-03-11T10:01:00", "other");

    // One source is in the same session and one is not. Neither is moved: h2 keeps its two
    // encounters and the other session keeps its hunt.
    EXPECT_THROW(hunt_tables.merge_hunts("h1", {"h2", "other"}), HuntEditRefused);
    EXPECT_EQ(hunt_tables.get_hunt_encounters("h2").size(), 2u);
    EXPECT_EQ(hunt_tables.get_session_hunts("t").size(), 1u);

    // a, b, c: kills of 100, 200, 300 PEC; d merged (its 400 live in another encounter).
    hunt_tables.split_hunt("h1", "h3", "2024-03-10T10:02:00", {"b", "c", "d"}, "Atrox");
    auto hunts = hunt_tables.get_session_hunts("s");
    ASSERT_EQ(hunts.size(), 3u);
    // Only encounter a remains in h1, so the hunt's cost falls to 100 and its end moves back to
    // the end of a at 10:01:30.
    EXPECT_EQ(hunts[0]["id"], "h1");
    EXPECT_EQ(hunts[0]["total_cost"], 100.0);
    EXPECT_EQ(hunts[0]["end_time"], "2024-03-10T10:01:30");
    EXPECT_EQ(hunts[1]["id"], "h3");
    // The cost is b and c, 200 + 300, without the merged d. The end time below is that of d, so a
    // merged encounter still extends the hunt it lies in.
    EXPECT_EQ(hunts[1]["total_cost"], 500.0);
    EXPECT_EQ(hunts[1]["start_time"], "2024-03-10T10:02:00");
    EXPECT_EQ(hunts[1]["end_time"], "2024-03-10T10:04:30");
    EXPECT_EQ(hunts[1]["primary_mob"], "Atrox");

    // Merging h2 into h1: its start and mob come from its earliest encounter, "e".
    hunt_tables.merge_hunts("h1", {"h2"});
    // The remaining hunts are h1 and h3. With its new start at 09:59, h1 stays first.
    hunts = hunt_tables.get_session_hunts("s");
    ASSERT_EQ(hunts.size(), 2u);
    EXPECT_EQ(hunts[0]["id"], "h1");
    // Encounters a, e and f: the death counts toward the cost just as the kills do.
    EXPECT_EQ(hunts[0]["total_cost"], 100.0 + 500.0 + 600.0);
    EXPECT_EQ(hunts[0]["start_time"], "2024-03-10T09:59:00");
    EXPECT_EQ(hunts[0]["end_time"], "2024-03-10T10:40:30");
    EXPECT_EQ(hunts[0]["primary_mob"], "Merp");

    // An open hunt stays open.
    hunt_tables.insert_hunt("open", "s", "2024-03-10T11:00:00", "Atrox");
    // Encounter a has an end time, so a recomputation that took the end from the encounters alone
    // would close the hunts here.
    hunt_tables.update_encounter_hunt("a", "open");
    // Moves the only encounter out, which also covers a source hunt that is left empty.
    hunt_tables.split_hunt("open", "open2", "2024-03-10T10:01:00", {"a"}, "Atrox");
    for (const Json& hunt : hunt_tables.get_session_hunts("s"))
        if (hunt["id"] == "open" || hunt["id"] == "open2") {
            EXPECT_TRUE(hunt["end_time"].is_null()) << hunt.dump();
        }
}

TEST_F(HuntStore, PartialEncountersGoWithEverythingTheyOwn) {
    add_session("s1", "2024-03-10T10:00:00");
    // The return value is the number of encounters removed, not of all rows. Only the third has no
    // end time; the merged one has one and stays.
    EXPECT_EQ(hunt_tables.delete_partial_encounters("s1"), 1);
    EXPECT_EQ(hunt_tables.get_session_encounters("s1").size(), 2u);
    EXPECT_TRUE(hunt_tables.get_encounter_loot_items("s1-e3").empty());
    EXPECT_TRUE(hunt_tables.get_encounter_tool_stats("s1-e3").empty());
    EXPECT_TRUE(hunt_tables.get_encounter_combat_events("s1-e3").empty());
    // A second run finds nothing open and removes nothing, so repeating the call does no harm.
    EXPECT_EQ(hunt_tables.delete_partial_encounters("s1"), 0);
    EXPECT_EQ(hunt_tables.get_session_encounters("s1").size(), 2u);
}

TEST_F(HuntStore, ToolTotalsAddTheirDeltas) {
    add_session("s1", "2024-03-10T10:00:00");
    // The fixture has already stored 3 shots, 10.5 damage and 1 crit for this tool. The same
    // values again are added to that row and give 6, 21.0 and 2.
    hunt_tables.upsert_encounter_tool_stat("s1-e1", "Rifle", 3, 10.5, 1);
    hunt_tables.upsert_encounter_tool_stat("s1-e1", "Knife", 1, 50.0);
    auto stats = hunt_tables.get_encounter_tool_stats("s1-e1");
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0]["tool_name"], "Knife");  // largest damage first
    EXPECT_EQ(stats[1]["shots_fired"], 6);
    EXPECT_EQ(stats[1]["damage_dealt"], 21.0);
    EXPECT_EQ(stats[1]["critical_hits"], 2);
}

TEST_F(HuntStore, ToolTotalsFromTwoThreadsStayOneRow) {
    hunt_tables.insert_hunt_session("s", "t");
    hunt_tables.insert_mob_encounter("e", "s", "Atrox", "ocr", "t");
    // Holds both threads until each has arrived, so their writes overlap rather than run one after
    // the other.
    std::latch start(2);
    // Captures the latch and the fixture by reference, so both threads must be joined before the
    // test returns.
    auto work = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 200; ++i) hunt_tables.upsert_encounter_tool_stat("e", "Rifle", 1, 1.0, 0);
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    auto stats = hunt_tables.get_encounter_tool_stats("e");
    ASSERT_EQ(stats.size(), 1u);
    // Two threads with 200 shots each. A total below 400 would mean that one read the old value
    // before the other had written its own.
    EXPECT_EQ(stats[0]["shots_fired"], 400);
}

TEST_F(HuntStore, CombatLinesLootAndLoadoutsRoundTrip) {
    add_session("s1", "2024-03-10T10:00:00");
    // The line is addressed by its encounter and its own id together, and the tool, its source and
    // the confidence are replaced as one.
    hunt_tables.update_combat_event_tool("s1-e1", "s1-e1-c", "Knife", "ocr_direct", 1.0);
    auto lines = hunt_tables.get_encounter_combat_events("s1-e1");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["tool_name"], "Knife");
    EXPECT_EQ(lines[0]["tool_source"], "ocr_direct");
    EXPECT_EQ(lines[0]["inferred_confidence"], 1.0);
    // The first call repeats a line id the encounter already has, the second names an encounter
    // that does not exist; both are refused.
    EXPECT_THROW(hunt_tables.insert_combat_event_detail("s1-e1-c", "s1-e1", "t", "x"), IntegrityError);
    EXPECT_THROW(hunt_tables.insert_combat_event_detail("new", "no-encounter", "t", "x"), IntegrityError);

    auto loot = hunt_tables.get_encounter_loot_items("s1-e1");
    ASSERT_EQ(loot.size(), 2u);
    // The hide at 1.5 comes before the oil at 0.5, although the oil was inserted first. The flags
    // come back as 0 or 1, not as booleans.
    EXPECT_EQ(loot[0]["item_name"], "Hide");  // most valuable first
    EXPECT_EQ(loot[0]["is_blacklisted"], 1);
    EXPECT_EQ(loot[1]["is_in_loot_table"], 1);
    EXPECT_EQ(loot[1]["is_enhancer_shrapnel"], 0);
    // Both earlier items go and the one given here takes their place.
    hunt_tables.replace_encounter_loot_items("s1-e1", {{"Shrapnel", 100, 1.0, false, false, true, true}});
    loot = hunt_tables.get_encounter_loot_items("s1-e1");
    ASSERT_EQ(loot.size(), 1u);
    EXPECT_EQ(loot[0]["is_enhancer_shrapnel"], 1);
    // All or none: an unknown encounter stores no item.
    EXPECT_THROW(hunt_tables.insert_encounter_loot_items("nope", {{"A", 1, 1.0}, {"B", 1, 1.0}}), IntegrityError);
    // The second item's value is not a number and is refused. The count below is still one, so
    // neither the removal of the old item nor the insertion of the first new one was kept.
    EXPECT_THROW(hunt_tables.replace_encounter_loot_items("s1-e1", {{"A", 1, 1.0}, {"B", 1, std::nan("")}}),
                 IntegrityError);
    EXPECT_EQ(hunt_tables.get_encounter_loot_items("s1-e1").size(), 1u);
    // An encounter's items are numbered in their order, later ones after those it has; the same
    // item twice is two items.
    hunt_tables.insert_encounter_loot_items("s1-e1", {{"Shrapnel", 5, 0.05}, {"Shrapnel", 5, 0.05}});
    loot = hunt_tables.get_encounter_loot_items("s1-e1");
    ASSERT_EQ(loot.size(), 3u);
    // The numbering began again at 1 when the items were replaced. The two equal items after it
    // have the same value and come in the order of their numbers.
    EXPECT_EQ(loot[0]["id"], 1);
    EXPECT_EQ(loot[1]["id"], 2);
    EXPECT_EQ(loot[2]["id"], 3);
    EXPECT_EQ(hunt_tables.get_encounter_loot_items("s1-e2").back()["id"], 1);  // its Oil, worth less than its Hide

    // Returns the id that the updates below use. It starts half an hour after the fixture's
    // loadout, which makes it the latest.
    auto snapshot = hunt_tables.insert_session_loadout("s1", "2024-03-10T10:30:00", "{\"w\":1}", std::nullopt, 3.0, 1,
                                                       2, "auto_detected", 1.2);
    hunt_tables.update_session_loadout(snapshot, Json{{"weapon_name", "Pistol"}});
    // An update without any columns is allowed and leaves the row alone.
    hunt_tables.update_session_loadout(snapshot, Json::object());
    auto latest = hunt_tables.get_latest_session_loadout("s1");
    ASSERT_TRUE(latest);
    EXPECT_EQ((*latest)["weapon_name"], "Pistol");
    EXPECT_EQ((*latest)["crit_damage"], 1.2);
    EXPECT_EQ(hunt_tables.get_session_loadouts("s1").size(), 2u);
    // The keys of the JSON name the columns, so a misspelled one surfaces as a database error
    // instead of being ignored.
    EXPECT_THROW(hunt_tables.update_session_loadout(snapshot, Json{{"no_such_column", 1}}), OperationalError);

    auto events = hunt_tables.get_session_loadout_events("s1");
    ASSERT_EQ(events.size(), 2u);
    // Only the event with an anchor is returned, where the call above gives both.
    auto anchored = hunt_tables.get_anchored_loadout_events("s1");
    ASSERT_EQ(anchored.size(), 1u);
    EXPECT_EQ(anchored[0]["anchor_kind"], "encounter");
    EXPECT_EQ(anchored[0]["anchor_encounter_id"], "s1-e1");
    EXPECT_TRUE(anchored[0]["loadout_data"].is_null());
    hunt_tables.update_loadout_event(anchored[0]["id"].get<std::int64_t>(), Json{{"description", "moved"}});
    EXPECT_EQ(hunt_tables.get_anchored_loadout_events("s1")[0]["description"], "moved");
    hunt_tables.delete_loadout_event(anchored[0]["id"].get<std::int64_t>());
    EXPECT_TRUE(hunt_tables.get_anchored_loadout_events("s1").empty());
}

// An encounter's lines written in several writes read back as one table's rows would: all of them,
// ordered by time (lines of one time in the order written), each with its own values; a tool set
// afterwards changes the one line; the shots are the damage lines in the order written.
TEST_F(HuntStore, CombatLinesWrittenInPartsReadBackAsOneEncountersRows) {
    hunt_tables.insert_hunt_session("s", "2026-01-05T18:00:00");
    hunt_tables.insert_mob_encounter("e", "s", "Atrox", "ocr", "2026-01-05T18:00:00");
    hunt_tables.insert_mob_encounter("f", "s", "Atrox", "ocr", "2026-01-05T18:01:00");
    // Leaves the tool, its source and the confidence at their defaults, so only the writes and
    // updates that name a tool give a line one.
    auto line = [](std::string id, std::string time, std::string type, std::optional<double> amount) {
        CombatLine l;
        l.id = std::move(id);
        l.timestamp = std::move(time);
        l.event_type = std::move(type);
        l.amount = amount;
        return l;
    };
    // The two lines go in with one write, the later time first, so reading them by time has to
    // reverse them.
    hunt_tables.insert_combat_event_details(
        "e", {line("a", "2026-01-05T18:00:02", "damage_dealt", 12.5), line("b", "2026-01-05T18:00:01", "block", 0.0)},
        true);
    hunt_tables.insert_combat_event_details("f", {line("z", "2026-01-05T18:01:01", "critical_hit", 40.0)}, true);
    // Has the same time as line a but comes from a later write, so it must be read back after it.
    hunt_tables.insert_combat_event_detail("c", "e", "2026-01-05T18:00:02", "critical_hit", 30.0, "Rifle", "ocr", 0.5);
    // Carries no timestamp text; its time is set as a time point below and reads back in the same
    // text form as the others.
    CombatLine timed = line("d", "", "damage_received", std::nullopt);
    timed.time = CombatLineTime(std::chrono::seconds(1767636000));  // 2026-01-05T18:00:00
    hunt_tables.insert_combat_event_details("e", {timed});
    // A line the encounter has, by its id, is refused, in a later write or within one.
    EXPECT_THROW(hunt_tables.insert_combat_event_details("e", {line("a", "t", "x", 1.0)}), IntegrityError);
    EXPECT_THROW(hunt_tables.insert_combat_event_details("f", {line("y", "t", "x", 1.0), line("y", "t", "x", 1.0)}),
                 IntegrityError);
    // Lines a and b share one row, and z, c and d have one each. The two refused writes added
    // none.
    EXPECT_EQ(count("encounter_combat_lines"), 4);  // a row a write

    hunt_tables.update_combat_event_tool("e", "a", "Knife", "ocr_direct", 1.0);
    // An unknown line id is passed over without an error.
    hunt_tables.update_combat_event_tool("e", "no such line", "Knife", "ocr_direct", 1.0);
    const auto rows = hunt_tables.get_encounter_combat_events("e");
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> order;
    for (const auto& row : rows) order.push_back(row["id"].get<std::string>());
    // Line d was written last but has the earliest time, then b, then a and c, which share a time.
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "a", "c"}));
    EXPECT_EQ(rows[0]["timestamp"], "2026-01-05T18:00:00");
    // A line without an amount reads back as null, not as zero.
    EXPECT_TRUE(rows[0]["amount"].is_null());
    EXPECT_EQ(rows[0]["encounter_id"], "e");
    EXPECT_EQ(rows[2]["tool_name"], "Knife");
    EXPECT_EQ(rows[2]["tool_source"], "ocr_direct");
    EXPECT_EQ(rows[2]["inferred_confidence"], 1.0);
    EXPECT_EQ(rows[3]["tool_name"], "Rifle");
    EXPECT_EQ(rows[3]["inferred_confidence"], 0.5);
    // Line b was written together with a, and setting the tool of a has not touched it.
    EXPECT_TRUE(rows[1]["tool_name"].is_null());

    // Shots are numbered by the position of their encounter in the list asked for, so f is 0 and e
    // is 1. The block and the damage received are no shots, which leaves z, a and c.
    const auto shots = hunt_tables.get_encounter_shots({"f", "e"});
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].encounter, 0u);
    EXPECT_TRUE(shots[0].critical);
    EXPECT_EQ(shots[1].encounter, 1u);
    EXPECT_EQ(shots[1].amount, 12.5);
    // The tool set after the line was written is the one the shot reports.
    EXPECT_EQ(shots[1].tool_name, "Knife");
    EXPECT_EQ(shots[2].amount, 30.0);

    // The encounter's lines go with it.
    EXPECT_EQ(hunt_tables.delete_partial_encounters("s"), 2);
    // Neither encounter was given an end time, so both were removed as partial, and no row of
    // their lines remains.
    EXPECT_EQ(count("encounter_combat_lines"), 0);
}

}  // namespace
}  // namespace quillane
