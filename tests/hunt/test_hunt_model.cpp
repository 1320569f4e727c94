/*
 * Checks the in-memory model of encounters, hunts and sessions: which loot and which encounters
 * enter the figures, and the exact JSON forms that leave the model. Most tests build encounters
 * with the helper below, put them into a hunt or a session, and compare the totals worked out from
 * them with sums done by hand. Costs are in PEC and loot is in PED, 100 PEC to the PED, so each
 * return percentage here includes that conversion. Encounters are held by shared pointer, so a
 * hunt and its session can refer to the same objects.
 */
#include <gtest/gtest.h>

#include "loot_item.h"

#include "hunt/hunt_session.h"
#include "hunt/session_summary.h"

namespace quillane {
namespace {

using testing::blacklisted;
using testing::loot;
using testing::refining;
using testing::shrapnel_refund;

// Damage taken is derived as half the damage dealt, so a test giving 100 expects 50 in its totals.
// The id comes from the outcome alone, so two encounters built with the same outcome share an id.
EncounterPtr encounter(std::string outcome, double damage, double cost, double loot) {
    auto e = std::make_shared<MobEncounter>();
    e->id = "enc-" + outcome;
    e->session_id = "s1";
    e->mob_name = "Atrox";
    e->mob_name_source = "ocr";
    // Moved from only here, because the id above is still built from the outcome.
    e->outcome = std::move(outcome);
    e->damage_dealt = damage;
    e->damage_taken = damage / 2;
    e->cost = cost;
    e->loot_total_ped = loot;
    return e;
}

// The stored total of 12.5 is the sum of all three items, 10.0 + 2.0 + 0.5. Only the hide counts,
// so the effective figure is 10.0.
TEST(MobEncounterModel, EffectiveLootLeavesOutBlacklistRefiningAndShrapnel) {
    MobEncounter e;
    e.loot_total_ped = 12.5;
    e.loot_items = {loot("Animal Hide", 10, 10.0), blacklisted(loot("Blacklisted Thing", 1, 2.0)),
                    shrapnel_refund(loot("Shrapnel", 5000, 0.5))};
    EXPECT_DOUBLE_EQ(e.effective_loot_ped(), 10.0);
    const auto form = e.to_dict();
    // The dictionary form carries the effective figure under the key of the stored total, so
    // readers see 10.0 and not 12.5.
    EXPECT_DOUBLE_EQ(form["loot_total_ped"].get<double>(), 10.0);
    // Items left out of the total are still listed, each with its flags, so the listed values can
    // add up to more than the total beside them.
    ASSERT_EQ(form["loot_items"].size(), 3u);
    EXPECT_FALSE(form["loot_items"][0].contains("item_id"));
    EXPECT_TRUE(form["loot_items"][2]["is_enhancer_shrapnel"].get<bool>());

    // With no items to judge, the stored total is all there is, and it is used as it stands.
    MobEncounter restored;  // read back from a row without item rows
    restored.loot_total_ped = 7.25;
    EXPECT_DOUBLE_EQ(restored.effective_loot_ped(), 7.25);
}

TEST(MobEncounterModel, DictionaryFormKeepsExactlyItsKeys) {
    MobEncounter e;
    e.id = "e1";
    e.start_time = *parse_iso("2026-01-01T10:00:00");
    // The name is both the map key and the first field. The form keeps it only as the key, with
    // shots, damage and crits beneath it.
    e.tool_stats["Opalo"] = {"Opalo", std::nullopt, 3, 42.5, 1};
    // Set to a non-zero value, and still absent from the expected keys: this count is not part of
    // the form.
    e.player_avoids = 4;
    const auto form = e.to_dict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : form.items()) keys.push_back(key);
    // Vectors are compared, so the order of the keys matters as well as their presence. A key that
    // is added, renamed or moved in the form has to be changed here too.
    const std::vector<std::string> expected = {"id",
                                               "session_id",
                                               "hunt_id",
                                               "mob_name",
                                               "mob_id",
                                               "mob_name_source",
                                               "start_time",
                                               "end_time",
                                               "damage_dealt",
                                               "damage_taken",
                                               "heals_received",
                                               "shots_fired",
                                               "critical_hits",
                                               "loot_total_ped",
                                               "loot_items",
                                               "cost",
                                               "confidence",
                                               "is_global",
                                               "is_hof",
                                               "tool_stats",
                                               "outcome",
                                               "death_count",
                                               "killed_by_mob",
                                               "is_open_ended",
                                               "is_shared_loot",
                                               "merged_into",
                                               "merged_from"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(form["start_time"], "2026-01-01T10:00:00");
    // Unset optional values are written as null and keep their key, so a reader can tell unset
    // from false.
    EXPECT_TRUE(form["end_time"].is_null());
    EXPECT_TRUE(form["is_shared_loot"].is_null());
    EXPECT_EQ(form["tool_stats"]["Opalo"], (Json{{"shots", 3}, {"damage", 42.5}, {"crits", 1}}));
}

TEST(HuntModel, ReturnPercentageUsesCostInPed) {
    Hunt hunt;
    // A cost of 250 PEC is 2.5 PED, and 3.0 PED of loot over that is 120 %.
    hunt.encounters = {encounter("kill", 100, 250.0, 3.0)};
    ASSERT_TRUE(hunt.return_pct());
    EXPECT_DOUBLE_EQ(*hunt.return_pct(), 120.0);
    EXPECT_DOUBLE_EQ(Json(hunt.info())["return_pct"].get<double>(), 120.0);

    // Without any cost there is nothing to divide by, so the percentage is empty, and null in the
    // form, rather than zero or infinite.
    Hunt free_hunt;
    free_hunt.encounters = {encounter("kill", 100, 0.0, 3.0)};
    EXPECT_FALSE(free_hunt.return_pct());
    EXPECT_TRUE(Json(free_hunt.info())["return_pct"].is_null());
}

TEST(HuntModel, OnlyKillsCountAsKillsAndMergedCountsNowhere) {
    HuntSession session;
    session.id = "s1";
    // One encounter for each outcome besides merged, all with damage 10, cost 5 and loot 1. The
    // expected sums are therefore 50, 25 and 5, although just one of the five is a kill.
    for (const char* outcome : {"kill", "timeout", "death", "force_closed", "abandoned"})
        session.encounters.push_back(encounter(outcome, 10, 5, 1));
    // Index 2 is the encounter with the death outcome; the helper does not set a death count.
    session.encounters[2]->death_count = 1;
    // Its figures are far larger than the others, so a single leak into a sum would show at once.
    auto merged = encounter("merged", 1000, 1000, 1000);
    merged->loot_items = {loot("Hide", 1, 1000.0)};
    session.encounters.push_back(merged);
    // The hunt holds the same encounter pointers as the session, so the session's totals and the
    // hunt's entry in the summary are worked out from the same objects.
    auto hunt = std::make_shared<Hunt>();
    hunt->encounters = session.encounters;
    session.hunts.push_back(hunt);

    const auto totals = session.totals();
    EXPECT_EQ(totals.kill_count, 1);
    EXPECT_EQ(totals.death_count, 1);
    EXPECT_DOUBLE_EQ(totals.damage_dealt, 50);
    EXPECT_DOUBLE_EQ(totals.cost, 25);
    EXPECT_DOUBLE_EQ(totals.loot_total, 5);
    // The merged encounter is the only one with loot items, so the list has to be empty.
    EXPECT_TRUE(session.all_loot_items().empty());

    const auto summary = session.to_summary();
    EXPECT_EQ(summary.totals.kill_count, 1);
    EXPECT_EQ(summary.hunt_count, 1);
    EXPECT_DOUBLE_EQ(summary.totals.cost, 25);
    ASSERT_EQ(summary.hunts.size(), 1u);
    EXPECT_EQ(summary.hunts[0].totals.kill_count, 1);
}

TEST(HuntModel, SummaryCountsGlobalsAndHofs) {
    Hunt hunt;
    auto a = encounter("kill", 1, 1, 1);
    a->is_global = true;
    // This one carries both flags and counts once under each, which gives two globals and one HoF.
    auto b = encounter("kill", 1, 1, 1);
    b->is_global = true;
    b->is_hof = true;
    hunt.encounters = {a, b};
    const auto info = hunt.info();
    EXPECT_EQ(info.totals.global_count, 2);
    EXPECT_EQ(info.totals.hof_count, 1);
}

// The announcements' records go to generic readers (the GUI bridge, grids) as their JSON forms,
// which keep the map forms' keys, order and values.
TEST(HuntModel, AnnouncementRecordsKeepTheirMapForms) {
    const auto start = *parse_iso("2026-01-01T10:00:00");
    auto hunt = std::make_shared<Hunt>();
    hunt->id = "h1";
    hunt->session_id = "s1";
    hunt->primary_mob = "Atrox";
    hunt->start_time = start;
    hunt->encounters = {encounter("kill", 100, 200.0, 3.0)};
    // Kept out of both the hunt and the session, so its cost of 20 and its death must not appear
    // in their forms. It serves the open encounter list and the full encounter form.
    auto open = encounter("timeout", 40, 20.0, 0.0);
    open->death_count = 1;
    open->start_time = start;
    open->end_time = start + std::chrono::seconds(90);
    HuntSession session;
    session.id = "s1";
    session.encounters = hunt->encounters;
    // The second hunt is default-constructed and covers the form of a hunt in which nothing is
    // set.
    session.hunts = {hunt, std::make_shared<Hunt>()};

    // The return is 3.0 PED over 200 PEC, that is 3.0 / 2.0 = 150 %.
    const Json hunt_form{{"id", "h1"},
                         {"session_id", "s1"},
                         {"primary_mob", "Atrox"},
                         {"location_label", nullptr},
                         {"start_time", to_iso(start)},
                         {"end_time", nullptr},
                         {"kill_count", 1},
                         {"death_count", 0},
                         {"damage_dealt", 100.0},
                         {"damage_taken", 50.0},
                         {"loot_total", 3.0},
                         {"cost", 200.0},
                         {"return_pct", 150.0},
                         {"global_count", 0},
                         {"hof_count", 0}};
    // Unset text that is not optional comes out as an empty string and an unset start as the
    // default time; only the optional fields become null.
    const Json empty_hunt_form{{"id", ""},
                               {"session_id", ""},
                               {"primary_mob", nullptr},
                               {"location_label", nullptr},
                               {"start_time", to_iso(HuntTime{})},
                               {"end_time", nullptr},
                               {"kill_count", 0},
                               {"death_count", 0},
                               {"damage_dealt", 0.0},
                               {"damage_taken", 0.0},
                               {"loot_total", 0.0},
                               {"cost", 0.0},
                               {"return_pct", nullptr},
                               {"global_count", 0},
                               {"hof_count", 0}};
    // The session level has key names of its own, such as kills and total_cost where a hunt has
    // kill_count and cost. The empty hunt still counts in hunt_count and is listed.
    const Json summary_form{{"session_id", "s1"},    {"kills", 1},           {"deaths", 0},
                            {"damage_dealt", 100.0}, {"damage_taken", 50.0}, {"loot_total", 3.0},
                            {"total_cost", 200.0},   {"hunt_count", 2},      {"hunts", {hunt_form, empty_hunt_form}}};
    // The folded summary is the plain one with the list of alive encounters added as its last key.
    // With a null second argument that list is empty, not missing.
    Json folded_form = summary_form;
    folded_form["alive_encounters"] = Json::array();
    const Json open_form = Json::array({Json{{"id", "enc-timeout"},
                                             {"mob_name", "Atrox"},
                                             {"cost", 20.0},
                                             {"damage_dealt", 40.0},
                                             {"death_count", 1},
                                             {"start_time", to_iso(start)},
                                             {"end_time", to_iso(start + std::chrono::seconds(90))}}});

    struct Case {
        const char* what;
        Json form;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"hunt", Json(hunt->info()), hunt_form},
        {"session summary", Json(session.to_summary()), summary_form},
        {"session summary with the alive list", Json(build_session_summary(session, nullptr)), folded_form},
        {"open encounters", Json(OpenEncounterList{{open_encounter_info(*open)}}), open_form},
        {"no open encounters", Json(OpenEncounterList{}), Json::array()},
        {"ended encounter", Json(*open), open->to_dict()},
    };
    // Comparing the dumped text is stricter than comparing values: 100 and 100.0 are equal as JSON
    // numbers but differ as text.
    for (const auto& c : cases) EXPECT_EQ(c.form.dump(), c.expected.dump()) << c.what;
}

}  // namespace
}  // namespace quillane
