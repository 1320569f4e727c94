// The globals texts: PED amounts, type labels and colours, ages, and the top sections in both
// modes.
#include "profiles/player_globals.h"

#include <gtest/gtest.h>

#include "core/iso_time.h"
#include "support/profile_fixtures.h"

namespace quillane {
namespace {

TEST(PlayerGlobals, PedTextRoundsHalvesToEven) {
    struct Case {
        double value;
        const char* text;
    };
    // Exact halves go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4; 1234.6 is no
    // tie and rounds up as usual. Thousands are separated by commas.
    const Case cases[] = {
        {2.5, "2 PED"}, {3.5, "4 PED"}, {1234.6, "1,235 PED"}, {0, "0 PED"}, {1234567.0, "1,234,567 PED"}};
    for (const Case& c : cases) EXPECT_EQ(ped_text(c.value), c.text) << c.value;
}

// Labels turn underscores into blanks and capitalise each word with no special case for
// abbreviations, hence "Pvp". A type without a colour of its own gives an empty text.
TEST(PlayerGlobals, TypeLabelsAndColours) {
    EXPECT_EQ(global_type_label("team_kill"), "Team Kill");
    EXPECT_EQ(global_type_label("pvp"), "Pvp");
    EXPECT_EQ(global_type_label("rare_item"), "Rare Item");
    EXPECT_EQ(global_type_colour("rare_item"), "#f59e0b");
    EXPECT_EQ(global_type_colour("team_kill"), "#ef4444");
    EXPECT_EQ(global_type_colour("examine"), "");
}

TEST(PlayerGlobals, AgeText) {
    // A fixed moment stands in for the clock, so the ages below do not depend on when the test
    // runs.
    const std::int64_t now = *parse_iso_unix_seconds("2025-03-09T13:00:00Z");
    struct Case {
        const char* timestamp;
        std::optional<std::string> age;
    };
    // The age is the largest whole unit, rounded down: 90 s gives "1m", and 86,399 s, one second
    // short of a day, gives "23h". The fraction of 12:59:59.900 is dropped before subtracting, so
    // 0.1 s counts as 1 s. A time without a zone gives no age.
    const Case cases[] = {
        {"2025-03-09T12:58:30Z", "1m ago"},
        {"2025-03-07T12:00:00+00:00", "2d ago"},
        {"2025-03-08T13:00:01Z", "23h ago"},  // 86,399 s
        {"2025-03-09T12:59:59.900Z", "1s ago"},
        {"2025-03-09T14:00:00+01:00", "0s ago"},
        {"2025-03-09T13:00:30Z", "0s ago"},  // ahead of now
        {"2025-03-09T12:00:00", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(age_text(c.timestamp, now), c.age) << c.timestamp;
}

TEST(PlayerGlobals, SummaryAndRecent) {
    const Json reply = testing::profile_fixture("globals_full.json");
    const auto summary = globals_summary(reply);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->hunting(), 7);
    EXPECT_EQ(summary->total_count, 12);
    EXPECT_FALSE(globals_summary(Json{{"recent", Json::array()}}));
    const auto recent = recent_globals(reply, 1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_TRUE(recent[0].hof);
    EXPECT_EQ(recent_globals(Json::object(), 5).size(), 0u);
}

TEST(PlayerGlobals, TopSectionsInBothModes) {
    const Json reply = testing::profile_fixture("globals_full.json");
    // Joins both texts of each line, so a single comparison checks the order as well as the
    // content.
    auto texts = [](const std::vector<TopLine>& lines) {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.target + " | " + line.sub_text);
        return out;
    };
    // Total mode sorts by the sum and Best by the highest single value, so Daikiba is last here
    // with 95 PED and first in the next check. The separator comes from the caller; these bytes
    // are a middle dot in UTF-8.
    EXPECT_EQ(texts(top_lines(reply, TopSection::Hunting, TopMode::Total, 5, " \xC2\xB7 ")),
              (std::vector<std::string>{"Atrox | 4 kills \xC2\xB7 300 PED", "Argonaut | 2 kills \xC2\xB7 100 PED",
                                        "Daikiba | 1 kills \xC2\xB7 95 PED"}));
    // Equal best values keep the reply's order; a maturity named like its mob shows only the amount.
    EXPECT_EQ(texts(top_lines(reply, TopSection::Hunting, TopMode::Best, 5, " -- ")),
              (std::vector<std::string>{"Daikiba | 95 PED", "Atrox | Atrox Old Alpha -- 90 PED", "Argonaut | 90 PED"}));
    EXPECT_EQ(texts(top_lines(reply, TopSection::Mining, TopMode::Total, 5, " -- ")),
              (std::vector<std::string>{"Oil | 3 finds -- 60 PED"}));
    EXPECT_EQ(top_lines(reply, TopSection::Hunting, TopMode::Best, 2, " -- ").size(), 2u);
    EXPECT_TRUE(top_lines(reply, TopSection::Fishing, TopMode::Total, 5, " -- ").empty());
}

}  // namespace
}  // namespace quillane
