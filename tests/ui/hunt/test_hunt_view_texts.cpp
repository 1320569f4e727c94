// The hunt page's cell texts and its matching of globals to kills, as tables of cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hunt_records.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {
namespace {

using namespace testing;
using namespace hunt_view;

// Checks the texts the hunt page shows, without building the page. Small wrappers hand a record,
// plus what the record lacks, such as the current time or a row number, to row_cells with one
// column list, so a test can compare a whole row at once. Costs in the records are in hundredths:
// 250 shows as 2.50. A figure that cannot be worked out shows "-", and a missing mob name shows
// "?". The later tests cover the matching of a global to a kill and the rows of the kill details.
std::array<std::string, 8> session_summary_cells(const HuntSessionSummary& summary, double mu_total,
                                                 const std::optional<HuntTime>& session_start, HuntTime now) {
    return row_cells(session_figures::COLUMNS, {summary, mu_total, session_start, now});
}

// No start time is passed, unlike for the session: the hunt's own record supplies it, and now
// closes the span.
std::array<std::string, 10> hunt_summary_cells(const HuntInfo& hunt, double mu_total, HuntTime now) {
    return row_cells(hunt_figures::COLUMNS, {hunt, mu_total, now});
}

std::array<std::string, 7> hunt_tree_row(const HuntInfo& hunt, std::size_t position) {
    return row_cells(hunt_tree::COLUMNS, {hunt, position});
}

std::array<std::string, 9> encounter_row(const MobEncounter& encounter) {
    return row_cells(encounter_table::COLUMNS, encounter);
}

std::array<std::string, 6> kill_log_row(const MobEncounter& encounter, std::size_t number) {
    return row_cells(kill_log::COLUMNS, {encounter, number});
}

std::array<std::string, 4> combat_event_row(const Json& event) { return row_cells(combat_log::COLUMNS, event); }

// Collects the titles in list order, so a moved column fails as surely as a renamed one. The
// checks by index in these tests rely on that order.
template <typename Column, typename Row>
std::vector<std::string> titles(const TableColumns<Column, Row>& columns) {
    std::vector<std::string> out;
    for (const auto& column : columns) out.emplace_back(column.title);
    return out;
}

TEST(HuntViewTexts, SessionSummaryCells) {
    struct Case {
        const char* name;
        HuntSessionSummary summary;
        double mu_total;
        std::optional<HuntTime> start;
        std::array<std::string, 8> expected;
    };
    const HuntTime now = at_seconds(3600);
    // With an hour elapsed, Kills/h equals the kill count. In the first case 5.00 / 2.50 gives
    // 200.0% and damage 1000 / 250 gives 4.0. Without cost neither ratio exists, and a markup
    // total of 0 shows "-". With no kills, or with no start or one equal to now and no hunt to
    // fall back on, there is no rate, which also keeps a zero span out of the division.
    const std::vector<Case> cases{
        {"figures",
         session_summary(3, 250, 5, 1000, {hunt_info("Atrox", 3, 250, 5)}),
         6.5,
         hunt_epoch(),
         {"3", "1", "2.50", "5.00", "6.50", "200.0%", "4.0", "3"}},
        {"no cost", session_summary(2, 0, 0, 10), 0, hunt_epoch(), {"2", "0", "-", "0.00", "-", "-", "-", "2"}},
        {"no kills",
         session_summary(0, 100, 1, 10),
         0,
         hunt_epoch(),
         {"0", "0", "1.00", "1.00", "-", "100.0%", "0.1", "-"}},
        {"no start",
         session_summary(4, 100, 1, 10),
         0,
         std::nullopt,
         {"4", "0", "1.00", "1.00", "-", "100.0%", "0.1", "-"}},
        {"start now", session_summary(4, 100, 1, 10), 0, now, {"4", "0", "1.00", "1.00", "-", "100.0%", "0.1", "-"}},
        // Restored: the page saw the session only now; its hunt began an hour ago.
        {"restored",
         session_summary(3, 250, 5, 1000, {hunt_info("Atrox", 3, 250, 5)}),
         0,
         now,
         {"3", "1", "2.50", "5.00", "-", "200.0%", "4.0", "3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session_summary_cells(c.summary, c.mu_total, c.start, now), c.expected) << c.name;
}

TEST(HuntViewTexts, HuntSummaryCells) {
    HuntInfo hunt = hunt_info("Atrox", 2, 250, 5, 1000);
    hunt.totals.global_count = 1;
    hunt.totals.hof_count = 1;
    // Cost is 2.50, so loot 5.00 returns 200.0% and markup 7.50 returns 300.0%; 2 kills in half an
    // hour are 4 per hour.
    EXPECT_EQ(hunt_summary_cells(hunt, 7.5, at_seconds(1800)),
              (std::array<std::string, 10>{"2", "2.50", "5.00", "7.50", "200.0%", "300.0%", "4.0", "4", "1", "1"}));
    // Counts and the loot total keep their zero, while cost, markup, ratios and the rate turn to
    // "-".
    EXPECT_EQ(hunt_summary_cells(hunt_info("Atrox", 0, 0, 0), 0, at_seconds(1800)),
              (std::array<std::string, 10>{"0", "-", "0.00", "-", "-", "-", "-", "-", "0", "0"}));
    // A markup total without cost still gives no MU return.
    EXPECT_EQ(hunt_summary_cells(hunt_info("Atrox", 1, 0, 1), 2, at_seconds(1800))[5], "-");
}

TEST(HuntViewTexts, ColumnTitlesInTheirOrder) {
    EXPECT_THAT(titles(session_figures::COLUMNS), ::testing::ElementsAre("Kills", "Hunts", "Cost", "Loot Total",
                                                                         "Value (MU)", "Return %", "DPP", "Kills/h"));
    EXPECT_THAT(titles(hunt_figures::COLUMNS),
                ::testing::ElementsAre("Kills", "Cost", "Loot (TT)", "Loot (MU)", "TT Return", "MU Return", "DPP",
                                       "Kills/h", "Globals", "HoFs"));
    EXPECT_THAT(titles(hunt_tree::COLUMNS),
                ::testing::ElementsAre("Hunt / Encounter", "Mob", "Kills", "Damage", "Loot (PED)", "Cost", "Return %"));
    EXPECT_THAT(titles(encounter_table::COLUMNS),
                ::testing::ElementsAre("Mob", "Source", "Damage Dealt", "Damage Taken", "Shots", "Crits", "Loot (PED)",
                                       "Cost", "Confidence"));
    EXPECT_THAT(titles(kill_log::COLUMNS),
                ::testing::ElementsAre("#", "Mob", "Loot (TT)", "Cost", "Multiplier", "Global"));
    EXPECT_THAT(titles(combat_log::COLUMNS), ::testing::ElementsAre("Time", "Event", "Amount", "Tool"));
}

TEST(HuntViewTexts, HuntTreeRows) {
    EXPECT_EQ(hunt_tree_row(hunt_info("Atrox", 3, 250, 5, 1000), 1),
              (std::array<std::string, 7>{"Hunt 1", "Atrox", "3", "1000.0", "5.00", "2.50", "200.0%"}));
    // An empty or absent primary mob shows "?"; no cost shows "-" for cost and return.
    EXPECT_EQ(hunt_tree_row(hunt_info("", 0, 0, 0), 2)[1], "?");
    EXPECT_EQ(hunt_tree_row(hunt_info(std::nullopt, 0, 0, 0), 2),
              (std::array<std::string, 7>{"Hunt 2", "?", "0", "0.0", "0.00", "-", "-"}));
    // A return of 0 (cost without loot) shows "-".
    EXPECT_EQ(hunt_tree_row(hunt_info("Atrox", 1, 100, 0), 1)[6], "-");
}

TEST(HuntViewTexts, EncounterAndKillLogRows) {
    // The loot adds up to 2 + 3 = 5.00, and 5.00 / 2.50 is the 2.00x of the kill log.
    MobEncounter e = kill("e1", "Atrox", 250, {loot("Hide", 2), loot("Oil", 3)});
    // These figures show the rounding: 12.346 becomes 12.35 below, and 0.876 becomes 88%.
    e.damage_taken = 12.346;
    e.critical_hits = 2;
    e.confidence = 0.876;
    EXPECT_EQ(encounter_row(e),
              (std::array<std::string, 9>{"Atrox", "ocr", "100.00", "12.35", "10", "2", "5.00", "2.5000", "88%"}));
    EXPECT_EQ(kill_log_row(e, 7), (std::array<std::string, 6>{"7", "Atrox", "5.00", "2.5000", "2.00x", ""}));

    // Without items the shown loot is the encounter's total, 1.50. A cost of 0 leaves no
    // multiplier, so both cells show "-" instead of dividing by zero.
    MobEncounter free_kill = kill("e2", "", 0, {}, 1.5);
    free_kill.mob_name_source.clear();
    EXPECT_EQ(kill_log_row(free_kill, 1), (std::array<std::string, 6>{"1", "?", "1.50", "-", "-", ""}));
    EXPECT_EQ(encounter_row(free_kill)[1], "?");
    EXPECT_EQ(encounter_row(free_kill)[7], "-");

    // Blacklisted items do not count in the shown loot.
    MobEncounter filtered = kill("e3", "Atrox", 100, {loot("Hide", 2), loot("Ammo", 3)});
    filtered.loot_items[1].is_blacklisted = true;
    EXPECT_EQ(kill_log_row(filtered, 1)[2], "2.00");

    e.is_global = true;
    EXPECT_EQ(global_marker_text(e), "G");
    // is_global is still set, so this shows that HoF wins when both flags are on.
    e.is_hof = true;
    EXPECT_EQ(global_marker_text(e), "HoF");
}

// Names that differ only in case count as two mobs here, while the matching of globals ignores
// case. An empty list is not multi-mob.
TEST(HuntViewTexts, MultiMobCompareNamesExactly) {
    const MobEncounter a = kill("a", "Atrox", 1), b = kill("b", "Atrox", 1), c = kill("c", "atrox", 1);
    EXPECT_FALSE(is_multi_mob({}));
    EXPECT_FALSE(is_multi_mob({&a, &b}));
    EXPECT_TRUE(is_multi_mob({&a, &c}));
}

// The search goes from the newest kill back and gives the index of the first one that fits, or
// nothing. A kill fits when one name holds the other, whatever the case, and its loot, rounded
// down, agrees with the global's value. A kill without loot is passed over, but one that ended
// more than 10 s before now stops the search.
TEST(HuntViewTexts, GlobalMatching) {
    struct Case {
        const char* name;
        std::vector<MobEncounter> kills;  // oldest first
        GlobalEvent global;
        double now_s;
        std::optional<std::size_t> expected;
    };
    // 52.90 rounds down to 52 and fits a value of 52; 53.10 gives 53 and does not. In the case
    // that stops the search, b ended 10.5 s ago and hides a, which ended 5.5 s ago and would fit.
    // Empty names and "Unknown" need their own cases, because an empty text is part of every name
    // and "Unknown Beast" holds "Unknown". Deposits and crafts do not match even when name and
    // value agree.
    const std::vector<Case> cases{
        {"loot rounded down", {kill("a", "Atrox", 100, {}, 52.90)}, global("Atrox", 52), 1, 0},
        {"loot above the value", {kill("a", "Atrox", 100, {}, 53.10)}, global("Atrox", 52), 1, std::nullopt},
        {"team kill", {kill("a", "Atrox", 100, {}, 52.5)}, global("Atrox", 52, GlobalType::TEAM_KILL), 1, 0},
        {"target holds the mob", {kill("a", "Atrox", 100, {}, 60)}, global("Atrox Young", 60), 1, 0},
        {"mob holds the target", {kill("a", "Atrox Young", 100, {}, 60)}, global("atrox", 60), 1, 0},
        {"other mob", {kill("a", "Merp", 100, {}, 60)}, global("Atrox", 60), 1, std::nullopt},
        {"deposit", {kill("a", "Atrox", 100, {}, 60)}, global("Atrox", 60, GlobalType::DEPOSIT), 1, std::nullopt},
        {"craft", {kill("a", "Atrox", 100, {}, 60)}, global("Atrox", 60, GlobalType::CRAFT), 1, std::nullopt},
        {"newest ended 10 s ago", {kill("a", "Atrox", 100, {}, 60)}, global("Atrox", 60), 10, 0},
        {"newest ended over 10 s ago stops the search",
         {kill("a", "Atrox", 100, {}, 60, 5), kill("b", "Atrox", 100, {}, 1, 0)},
         global("Atrox", 60),
         10.5,
         std::nullopt},
        {"newest first", {kill("a", "Atrox", 100, {}, 60), kill("b", "Atrox", 100, {}, 60)}, global("Atrox", 60), 1, 1},
        {"kills without loot are skipped",
         {kill("a", "Atrox", 100, {}, 60), kill("b", "Atrox", 100, {}, 0)},
         global("Atrox", 60),
         1,
         0},
        {"unknown mob", {kill("a", "Unknown", 100, {}, 60)}, global("Unknown Beast", 60), 1, std::nullopt},
        {"empty mob", {kill("a", "", 100, {}, 60)}, global("Atrox", 60), 1, std::nullopt},
        {"empty target", {kill("a", "Atrox", 100, {}, 60)}, global("", 60), 1, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<const MobEncounter*> records;
        // The pointers lead into c.kills. c refers to the entry in cases and is not a copy, so
        // they stay valid through the call.
        for (const MobEncounter& e : c.kills) records.push_back(&e);
        EXPECT_EQ(match_global(records, c.global, at_seconds(c.now_s)), c.expected) << c.name;
    }
    // An end time that is missing lets the search go on.
    MobEncounter open_end = kill("a", "Atrox", 100, {}, 60);
    open_end.end_time.reset();
    // An hour has passed, yet without an end time there is no age to hold against the 10 s limit.
    EXPECT_EQ(match_global({&open_end}, global("Atrox", 60), at_seconds(3600)), 0u);
}

TEST(HuntViewTexts, KillDetailsRows) {
    // Stored items arrive as Json with flags as 0 and 1, not true and false, and go through the
    // same function name as live records.
    const LootItemRow stored_blacklisted = loot_item_row(Json{{"item_name", "Ammo"},
                                                              {"quantity", 5},
                                                              {"value_ped", 0.05},
                                                              {"is_blacklisted", 1},
                                                              {"is_refining_output", 0},
                                                              {"is_in_loot_table", 0}});
    EXPECT_EQ(stored_blacklisted.status, "Blacklisted");
    EXPECT_EQ(stored_blacklisted.status_color, "#FF4444");
    EXPECT_EQ(stored_blacklisted.loot_table, "Unknown");
    EXPECT_EQ(stored_blacklisted.loot_table_color, "#FFD700");
    EXPECT_EQ(stored_blacklisted.value, "0.05");

    // Absent flags count as plain loot: not blacklisted, not refining, and taken to be in the loot
    // table. A stored 0 for the loot table, as above, gives "Unknown" instead.
    const LootItemRow missing_flags = loot_item_row(Json{{"item_name", "Hide"}});
    EXPECT_EQ(missing_flags.status, "Loot");
    EXPECT_EQ(missing_flags.status_color, "#44CC44");
    EXPECT_EQ(missing_flags.loot_table, "Yes");
    EXPECT_EQ(missing_flags.quantity, "0");

    EncounterLootItem refining = loot("Oil", 1);
    refining.is_refining_output = true;
    EXPECT_EQ(loot_item_row(refining).status, "Refining");
    EXPECT_EQ(loot_item_row(refining).status_color, "#FFA500");

    // The clock time is cut out of the full timestamp, so the date and the fraction go.
    EXPECT_EQ(combat_event_row(Json{{"timestamp", "2026-01-02T03:04:05.123"},
                                    {"event_type", "damage_dealt"},
                                    {"amount", 12.5},
                                    {"tool_name", "Opalo"}}),
              (std::array<std::string, 4>{"03:04:05", "damage_dealt", "12.50", "Opalo"}));
    // A timestamp without a date passes through as it is; an amount of 0 and a null tool show "-".
    EXPECT_EQ(combat_event_row(
                  Json{{"timestamp", "03:04"}, {"event_type", "mob_miss"}, {"amount", 0}, {"tool_name", nullptr}}),
              (std::array<std::string, 4>{"03:04", "mob_miss", "-", "-"}));
}

}  // namespace
}  // namespace quillane
