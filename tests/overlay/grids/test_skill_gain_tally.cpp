// The skill-gain totals: outcomes of a gain, the row cap, the three orders and the goal texts.
#include <gtest/gtest.h>

#include "overlay/grids/skill_gain_tally.h"

namespace quillane {
namespace {

// A gain is added to a skill's total even when no row is left for it; rows are what the cap of 30
// limits, not totals.
TEST(SkillGainTally, GainsGrowTotalsAndRowsUpToThirty) {
    SkillGainTally tally;
    using O = SkillGainTally::Outcome;
    EXPECT_EQ(tally.add("Rifle", 0.5, false), O::ADDED);
    EXPECT_EQ(tally.add("Rifle", 0.25, false), O::UPDATED);
    // A gain without a skill name or with an amount of zero is refused and changes no total.
    EXPECT_EQ(tally.add("", 1, false), O::REJECTED);
    EXPECT_EQ(tally.add("Rifle", 0, false), O::REJECTED);
    // Together with "Rifle" these 29 skills fill the 30 rows, so the next new name gets none and
    // is merely counted.
    for (int i = 1; i < 30; ++i) EXPECT_EQ(tally.add("S" + std::to_string(i), 1, false), O::ADDED);
    EXPECT_EQ(tally.add("Thirty-first", 2, false), O::COUNTED);
    EXPECT_EQ(tally.add("Thirty-first", 2, false), O::COUNTED);
    EXPECT_EQ(tally.rows().size(), 30u);
    EXPECT_DOUBLE_EQ(tally.total("Thirty-first"), 4);
    // 0.5 + 0.25 for Rifle, 29 gains of 1, and 2 + 2 for the skill without a row.
    EXPECT_DOUBLE_EQ(tally.sum(), 0.75 + 29 + 4);
    tally.reset();
    EXPECT_EQ(tally.skill_count(), 0u);
    // The reset frees the rows as well, so the skill that was refused a row before gets one now.
    EXPECT_EQ(tally.add("Thirty-first", 1, false), O::ADDED);
}

TEST(SkillGainTally, OrdersByGainNameOrFirstGain) {
    SkillGainTally tally;
    tally.add("b", 1, false);
    tally.add("a", 1, false);
    tally.add("C", 3, false);
    // Leaves b at 1.5, a at 1 and C at 3. It also makes b the latest to gain, yet RECENT still
    // goes by each skill's first gain.
    tally.add("b", 0.5, false);
    const std::pair<SkillGainSort, std::vector<std::string>> cases[] = {
        {SkillGainSort::GAIN, {"C", "b", "a"}},
        {SkillGainSort::NAME, {"C", "a", "b"}},  // character codes: capitals first
        {SkillGainSort::RECENT, {"b", "a", "C"}},
    };
    for (const auto& [sort, order] : cases) {
        tally.set_sort(sort);
        EXPECT_EQ(tally.sorted_rows(), order);
    }
    tally.set_sort(SkillGainSort::GAIN);
    // Brings a to 1.5, level with b, whose row is older.
    tally.add("a", 0.5, false);  // equal totals keep the order their rows were made in
    EXPECT_EQ(tally.sorted_rows(), (std::vector<std::string>{"C", "b", "a"}));
    EXPECT_EQ(skill_gain_sort("recent"), SkillGainSort::RECENT);
    // Unknown words aren't errors: the order falls back to GAIN and the filter mode to ALL.
    EXPECT_EQ(skill_gain_sort("other"), SkillGainSort::GAIN);
    EXPECT_EQ(skill_gain_mode("skills"), SkillGainFilter::Mode::SKILLS);
    EXPECT_EQ(skill_gain_mode("Category"), SkillGainFilter::Mode::ALL);
}

TEST(SkillGainTally, GoalTextAndBarValue) {
    struct Case {
        double total, goal;
        const char* text;
        int value;
    };
    // The text rounds but the bar value cuts: 123.456 / 500 is 0.2469, shown as 24.7% and 246 out
    // of 1000. Past the goal both stop at their maximum, while the text still names the real total
    // of 750.
    const Case cases[] = {
        {750, 500, "750.00 / 500.00  (100.0%)", 1000},
        {123.456, 500, "123.46 / 500.00  (24.7%)", 246},
        {0, 1500, "0.00 / 1,500.00  (0.0%)", 0},
        {1234.5, 2000, "1,234.50 / 2,000.00  (61.7%)", 617},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skill_goal_text(c.total, c.goal), c.text);
        EXPECT_EQ(skill_goal_value(c.total, c.goal), c.value) << c.text;
    }
}

}  // namespace
}  // namespace quillane
