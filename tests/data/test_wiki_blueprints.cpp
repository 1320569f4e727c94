// A blueprint's level range from its own bounds and the level table, and its craft amounts.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "data/wiki_blueprints.h"
#include "data/wiki_formatters.h"

namespace quillane::wiki {

TEST(WikiBlueprints, TheRangeStartsAtTheTablesLevelAndEndsFiveAboveOnlyThere) {
    // The lambda keeps "no range" (nullopt) apart from a range with one open end, which fmt_int
    // writes as "-". So "7 - -" is a start of 7 with no end.
    const auto range_text = [](const Json& blueprint) -> std::optional<std::string> {
        const auto range = blueprint_level_range(blueprint);
        if (!range) return std::nullopt;
        return fmt_int(range->first) + " - " + fmt_int(range->second);
    };
    // Level 3 starts at 5 in the table, and 5 + 5 ends it at 10. An own start of 7 differs from
    // the table's 5, so no end is derived; an own start of 5 matches and ends at 10 again. An own
    // end of 12 replaces the derived one.
    const struct {
        Json properties;
        std::optional<std::string> text;
    } cases[] = {
        {Json{{"Level", 3}}, "5 - 10"},
        {Json{{"Level", 2}}, "2.5 - 7.5"},
        {Json{{"Level", 12}}, "44 - 49"},
        {Json{{"Level", 16}}, std::nullopt},
        {Json::object(), std::nullopt},
        {Json{{"Level", 3}, {"Skill", {{"LearningIntervalStart", 7}}}}, "7 - -"},
        {Json{{"Level", 3}, {"Skill", {{"LearningIntervalStart", 5}}}}, "5 - 10"},
        {Json{{"Skill", {{"LearningIntervalEnd", 20}}}}, "- - 20"},
        {Json{{"Level", 3}, {"Skill", {{"LearningIntervalEnd", 12}}}}, "5 - 12"},
    };
    for (const auto& c : cases) EXPECT_EQ(range_text(Json{{"Properties", c.properties}}), c.text) << c.properties;
    // The table stops at 15 levels, which is why level 16 has no range above.
    EXPECT_EQ(LEVEL_TO_MIN_PROFESSION.size(), 15U);
}

TEST(WikiBlueprints, CraftAmountsReadAsOneNumberARangeOrADash) {
    // Equal bounds collapse into one number, and a maximum without a minimum stands alone.
    const struct {
        Json properties;
        std::string text;
    } cases[] = {
        {Json{{"MinimumCraftAmount", 1}, {"MaximumCraftAmount", 5}}, "1 - 5"},
        {Json{{"MinimumCraftAmount", 3}, {"MaximumCraftAmount", 3}}, "3"},
        {Json{{"MaximumCraftAmount", 4}}, "4"},
        {Json::object(), "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(craft_amount_text(Json{{"Properties", c.properties}}), c.text);
}

}  // namespace quillane::wiki
