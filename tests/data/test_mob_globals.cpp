// The texts and rows of a mob's globals: PED amounts, ages, pages, the top players' order and
// the cells of both tables.
#include <gtest/gtest.h>

#include "data/mob_globals.h"

namespace quillane::wiki {

TEST(MobGlobals, AmountsAndAges) {
    // The amount stays below 1000 after rounding to two decimals, so it keeps the plain form. From
    // 1000 on it is divided by 1000 and shown with one decimal, and there is no larger unit:
    // 1234567 reads 1234.6K.
    EXPECT_EQ(format_ped(999.994), "999.99");
    EXPECT_EQ(format_ped(1000), "1.0K");
    EXPECT_EQ(format_ped(1500), "1.5K");
    EXPECT_EQ(format_ped(1234567), "1234.6K");
    // A missing amount is a bare "0", without the two decimals a real number gets.
    EXPECT_EQ(format_ped(Json()), "0");
    EXPECT_EQ(format_ped(12), "12.00");

    const double now = 1'700'000'000;  // 2023-11-14T22:13:20Z
    struct Case {
        double ago;
        const char* text;
    };
    // The ages sit on both sides of each change of unit: 59 and 60 seconds, 3599 and 3600, 86399
    // and 86400. A time in the future, here 500 seconds ahead, reads "now".
    for (const Case& test : {Case{59, "now"}, Case{60, "1m"}, Case{3599, "59m"}, Case{3600, "1h"}, Case{86399, "23h"},
                             Case{86400, "1d"}, Case{-500, "now"}}) {
        const auto when = static_cast<long long>(now - test.ago);
        const std::time_t seconds = when;
        char text[32];
        // gmtime gives UTC, which the literal Z in the format promises; local time would shift the
        // ages by the machine's offset.
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&seconds));
        EXPECT_EQ(time_ago(text, now), test.text) << test.ago;
    }
    EXPECT_EQ(time_ago("2023-11-14T22:12:20Z", now - 0.1), "now");  // 59.9 s are cut to 59
    EXPECT_EQ(time_ago("2023-11-14T23:13:20+01:00", now), "now");   // the offset counts
    EXPECT_EQ(time_ago("2023-11-14T22:13:20", now), "");            // no zone: no age
    EXPECT_EQ(time_ago("yesterday", now), "");
    EXPECT_EQ(time_ago("", now), "");
}

TEST(MobGlobals, PagesAndTheTopPlayersOrder) {
    // Pages are rounded up, so 25 items fill 3 pages of 10, and an empty list still has one page.
    EXPECT_EQ(page_count(25, 10), 3);
    EXPECT_EQ(page_count(10, 10), 1);
    EXPECT_EQ(page_count(0, 10), 1);
    std::vector<Json> items;
    for (int i = 0; i < 25; ++i) items.push_back(i);
    // Pages count from 1: page 3 starts at index 20 and holds the 5 items left. A page past the
    // end is empty.
    EXPECT_EQ(page_of(items, 3, 10).size(), 5U);
    EXPECT_EQ(page_of(items, 3, 10).front(), 20);
    EXPECT_TRUE(page_of(items, 4, 10).empty());

    // A has no tie on count but ties with C on value. B lacks a count and D has a null value, so
    // each goes last in that order, and the string is dropped.
    const Json players = Json::parse(R"([{"player": "A", "value": 5, "count": 9}, {"player": "B", "value": 7},
        {"player": "C", "value": 5, "count": 1}, {"player": "D", "value": null, "count": 3}, "odd"])");
    std::vector<std::string> order;
    for (const Json& player : top_players_sorted(players, "value")) order.push_back(player["player"]);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C", "D"}));  // equal values keep their order
    order.clear();
    for (const Json& player : top_players_sorted(players, "count")) order.push_back(player["player"]);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "D", "C", "B"}));
}

TEST(MobGlobals, TableCells) {
    // A team gets the "[T]" mark, and a record without a player shows "?".
    const auto top = top_player_rows({Json{{"player", "Kim"}, {"is_team", true}, {"value", 0}}, Json::object()});
    EXPECT_EQ(top[0]["player"], "[T] Kim");
    EXPECT_EQ(top[1]["player"], "?");
    // In this table the mark comes from the type "team_kill". The first record is both hof and
    // ath, and the ath badge wins.
    const auto recent = recent_rows({Json{{"player", "Kim"},
                                          {"type", "team_kill"},
                                          {"hof", true},
                                          {"ath", true},
                                          {"timestamp", "2023-11-14T22:00:00Z"}},
                                     Json{{"player", "Bo"}, {"type", "kill"}, {"hof", true}}, Json{{"player", "Al"}}},
                                    1'700'000'000);
    EXPECT_EQ(recent[0]["player"], "[T] Kim");
    EXPECT_EQ(recent[0]["badge"], "ATH");
    // From 22:00:00 to 22:13:20 is 13 minutes and 20 seconds, cut to whole minutes.
    EXPECT_EQ(recent[0]["time"], "13m");
    EXPECT_EQ(recent[1]["badge"], "HoF");
    EXPECT_EQ(recent[2]["badge"], "");
    EXPECT_EQ(recent[2]["time"], "");
    EXPECT_EQ(count_text(1234, false), "1,234");
    // The flag turns a zero into a dash; without it a missing count reads "0".
    EXPECT_EQ(count_text(0, true), "-");
    EXPECT_EQ(count_text(Json(), false), "0");

    // One bucket has an unreadable time and another has no count, so a single count is left. Its
    // value of 0 is not enough to set any_value.
    const ActivityPoints zeros =
        activity_points(Json::parse(R"([{"bucket": "2023-11-14T00:00:00Z", "count": 2, "value": 0},
        {"bucket": "not a time", "count": 4}, {"bucket": "2023-11-15T00:00:00Z"}])"));
    EXPECT_EQ(zeros.counts.size(), 1U);
    EXPECT_FALSE(zeros.any_value);
}

}  // namespace quillane::wiki
