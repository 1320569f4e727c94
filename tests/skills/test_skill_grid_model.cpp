/*
 * Feeds rank tables, skill lists and point values to the functions that prepare the skills and
 * professions displays, and checks the rows, figures and order that come back. Rank JSON becomes a
 * sorted list of thresholds, which the rank lookup uses to turn points into a rank and a progress.
 * The display functions take one input structure holding metadata, values, gains, thresholds,
 * filter, sort and width, and return a grid or a table. Most display tests start from the same
 * small input and change a field or two, so a change to that input moves the expected numbers in
 * several of them.
 */
#include "skills/skill_grid_model.h"

#include <gtest/gtest.h>

#include "support/skill_catalogue.h"

namespace quillane {
namespace {

std::vector<RankThreshold> sample_ranks() { return rank_thresholds_from_json(test::catalogue_ranks_json()); }

// Two shapes are read: rows under Table and Rows with Name and Skill, and a flat list with name
// and threshold. Other input gives an empty list, not an error.
TEST(RankThresholds, ReadsTheTableSortedAndRefusesOtherShapes) {
    const std::vector<RankThreshold> expected{
        {"Newcomer", 0}, {"Beginner", 10}, {"Amateur", 100}, {"Grand Master", 1000}};
    EXPECT_EQ(sample_ranks(), expected);
    const Json list = Json::array({{{"name", "B"}, {"threshold", 50}}, {{"name", "A"}}});
    // A has no threshold and gets 0, which also sorts it ahead of B although it came second.
    EXPECT_EQ(rank_thresholds_from_json(list), (std::vector<RankThreshold>{{"A", 0}, {"B", 50}}));
    EXPECT_TRUE(rank_thresholds_from_json(Json("ranks")).empty());
    // Whole points, cut toward zero: a rank of 12.7 points begins at 12.
    const Json rows{{"Table", {{"Rows", {{{"Name", "Fresh"}, {"Skill", 12.7}}, {{"Name", "Odd"}, {"Skill", 0.5}}}}}}};
    EXPECT_EQ(rank_thresholds_from_json(rows), (std::vector<RankThreshold>{{"Odd", 0}, {"Fresh", 12}}));
    const Json listed = Json::array({{{"name", "C"}, {"threshold", 99.99}}});
    // Cut, not rounded: 99.99 becomes 99.
    EXPECT_EQ(rank_thresholds_from_json(listed), (std::vector<RankThreshold>{{"C", 99}}));
    // 1e300 fits no built-in integer type, and converting it would be undefined behaviour, so the
    // row yields no threshold.
    EXPECT_TRUE(rank_thresholds_from_json(Json{{"Table", {{"Rows", {{{"Name", "Huge"}, {"Skill", 1e300}}}}}}}).empty());
    EXPECT_TRUE(rank_thresholds_from_json(Json{{"Table", {{"Rows", {{{"Skill", 1}}}}}}}).empty());
}

TEST(RankLookup, CasesOfPointsAndCategories) {
    const std::vector<RankThreshold> ranks{{"Beginner", 10}, {"Amateur", 100}, {"Grand Master", 1000}};
    struct Case {
        double points;
        std::optional<std::string> category;
        std::vector<RankThreshold> thresholds;
        RankInfo expected;
    };
    // Progress is the share of the way from the current threshold to the next, in percent: 55
    // points give (55 - 10) / (100 - 10) = 50. Below the lowest threshold the way starts at 0, so
    // 5 of 10 is also 50. Attributes and Social have no ranks, whatever the points. With no points
    // or no thresholds the rank is "Inexperienced".
    const std::vector<Case> cases{
        {0.0, "Combat", ranks, {"Inexperienced", 0.0}},
        {500.0, "Attributes", ranks, {"", 0.0}},
        {500.0, "Social", ranks, {"", 0.0}},
        {5.0, "Combat", {}, {"Inexperienced", 0.0}},
        {5.0, "Combat", ranks, {"Beginner", 50.0}},          // below the lowest: its name, from 0
        {55.0, std::nullopt, ranks, {"Beginner", 50.0}},     // halfway from 10 to 100
        {1000.0, "Combat", ranks, {"Grand Master", 100.0}},  // at the top
        {5000.0, "Combat", ranks, {"Grand Master", 100.0}},
    };
    for (const Case& c : cases) {
        const RankInfo got = rank_lookup(c.points, c.thresholds, c.category);
        EXPECT_EQ(got.rank, c.expected.rank) << c.points;
        EXPECT_DOUBLE_EQ(got.progress, c.expected.progress) << c.points;
    }
}

TEST(GridGeometry, ColumnsAndCardWidthFollowTheWidth) {
    struct Case {
        int width, columns, card_width;
    };
    // The figures agree with cards at least 180 wide and 6 apart: a width of 1000 holds 5, and
    // (1000 - 4 * 6) / 5 is 195 after cutting. At 150 there is still one column, and its card
    // keeps 180 although that is wider than the space.
    for (const Case& c : {Case{1000, 5, 195}, Case{600, 3, 196}, Case{150, 1, 180}, Case{100000, 537, 180}}) {
        EXPECT_EQ(grid_columns(c.width), c.columns) << c.width;
        EXPECT_EQ(grid_card_width(c.width, c.columns), c.card_width) << c.width;
    }
    // A lone column does not stretch to the full 300; the card width has an upper limit too.
    EXPECT_EQ(grid_card_width(300, 1), CARD_MAX_WIDTH);
}

SkillMeta grid_skill(std::string name, std::optional<std::string> category, std::optional<double> hp = std::nullopt,
                     std::vector<SkillWeight> professions = {}, bool hidden = false) {
    SkillMeta meta;
    meta.name = std::move(name);
    meta.category = std::move(category);
    meta.hp_increase = hp;
    meta.professions = std::move(professions);
    meta.is_hidden = hidden;
    return meta;
}

// Each skill covers a special case. Aim has an HP increase of 0 and Loose has none; Loose also has
// no category and only a live gain; Hidden One is hidden but belongs to a profession; Reputation
// and Agility are in categories without ranks; and Agility has neither a value nor a gain.
SkillsComputeInput small_input() {
    SkillsComputeInput input;
    input.metadata = {
        grid_skill("Aim", "Combat", 0.0, {{"Laser Sniper", 40}, {"Dodger", 3}}),
        grid_skill("Anatomy", "Medical", 200.0, {{"Laser Sniper", 20}, {"Animal Looter", 10}}),
        grid_skill("Loose", std::nullopt, std::nullopt, {{"Evader", 2}}),
        grid_skill("Hidden One", "Combat", 100.0, {{"Laser Sniper", 5}}, true),
        grid_skill("Reputation", "Social", std::nullopt),
        grid_skill("Agility", "Attributes", 1000.0),
    };
    input.values = {{"Aim", 50.0}, {"Anatomy", 500.0}, {"Reputation", 1000.0}};
    input.gains = {{"Loose", 0.5}};
    input.thresholds = {{"Beginner", 10}, {"Amateur", 100}};
    input.professions = {{"Laser Sniper", "Combat", {{"Aim", 40}, {"Anatomy", 20}, {"Hidden One", 5}}},
                         {"Evader", "Defense", {{"Loose", 2}}}};
    input.available_width = 1000;
    return input;
}

// Names in display order, row by row. Header rows hold no entries and add nothing.
std::vector<std::string> card_names(const GridModel<SkillCardEntry>& grid) {
    std::vector<std::string> names;
    for (const auto& row : grid.rows)
        for (const auto& entry : row.entries) names.push_back(entry.name);
    return names;
}

TEST(SkillsDisplay, TheSortsOrderTheCards) {
    struct Case {
        int sort;
        std::vector<std::string> order;
    };
    // Sort 1 runs by points downwards: 1000, 500, 50, 0.5, 0. Sort 2 runs by HP increase upwards:
    // 200, 1000, then the three at 9999 by name. Sorts 3 to 5 leave the two rankless skills,
    // Reputation and Agility, for the end. Hidden One is in none of the lists.
    const std::vector<Case> cases{
        {0, {"Loose", "Agility", "Aim", "Anatomy", "Reputation"}},  // "Uncategorized" first
        {1, {"Reputation", "Anatomy", "Aim", "Loose", "Agility"}},
        {2, {"Anatomy", "Agility", "Aim", "Loose", "Reputation"}},  // absent or zero HP counts 9999
        {3, {"Aim", "Loose", "Anatomy", "Reputation", "Agility"}},
        {4, {"Anatomy", "Aim", "Loose", "Reputation", "Agility"}},
        {5, {"Loose", "Aim", "Anatomy", "Reputation", "Agility"}},
    };
    for (const Case& c : cases) {
        SkillsComputeInput input = small_input();
        input.sort_index = c.sort;
        EXPECT_EQ(card_names(compute_skills_display(input).grid), c.order) << c.sort;
    }
}

TEST(SkillsDisplay, CategorySortHasHeadersAndTheWalkPlacesRows) {
    SkillsComputeInput input = small_input();
    input.available_width = 400;  // 2 columns
    const auto grid = compute_skills_display(input).grid;
    ASSERT_EQ(grid.columns, 2);
    std::vector<std::string> headers;
    // The running sum of the heights above; each row has to start exactly there, with no gap or
    // overlap.
    int y = 0;
    for (const auto& row : grid.rows) {
        EXPECT_EQ(row.y, y);
        y += row.height;
        if (row.header) headers.push_back(row.category);
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"Uncategorized", "Attributes", "Combat", "Medical", "Social"}));
    // Each category starts a new row, so the five visible skills, one per category, take five card
    // rows even though two cards fit side by side.
    EXPECT_EQ(grid.total_height, 5 * HEADER_ROW_HEIGHT + 5 * CARD_ROW_HEIGHT);

    input.sort_index = 1;
    for (const auto& row : compute_skills_display(input).grid.rows) EXPECT_FALSE(row.header);
    input.available_width = 0;
    const auto deferred = compute_skills_display(input).grid;
    // The flag tells an empty grid that is waiting for a width from one that has no skills to
    // show.
    EXPECT_TRUE(deferred.deferred);
    EXPECT_TRUE(deferred.rows.empty());
}

TEST(SkillsDisplay, FilterTotalsDimmingAndEntries) {
    SkillsComputeInput input = small_input();
    SkillsComputeResult all = compute_skills_display(input);
    // 50 for Aim, 500 for Anatomy and 0.5 for the gain on Loose; the 1000 of Reputation is not
    // counted.
    EXPECT_DOUBLE_EQ(all.total, 550.5);  // Reputation left out, live gain counted
    std::map<std::string, SkillCardEntry> cards;
    for (const auto& row : all.grid.rows)
        for (const auto& entry : row.entries) cards[entry.name] = entry;
    // Dimmed means no points at all: Agility has none, while the gain of 0.5 is enough for Loose.
    EXPECT_TRUE(cards.at("Agility").dimmed);
    EXPECT_FALSE(cards.at("Loose").dimmed);
    EXPECT_EQ(cards.at("Agility").rank, "");
    EXPECT_EQ(cards.at("Aim").rank, "Beginner");
    // A weight belongs to a profession, so cards have one only when a profession is the filter.
    EXPECT_FALSE(cards.at("Aim").weight.has_value());

    input.filter = "Laser Sniper";
    SkillsComputeResult filtered = compute_skills_display(input);
    // Filtering by a profession also brings in its hidden skill. The default sort still applies:
    // Combat with Aim and Hidden One, then Medical with Anatomy.
    EXPECT_EQ(card_names(filtered.grid), (std::vector<std::string>{"Aim", "Hidden One", "Anatomy"}));
    // Row 0 is the Combat header, so the first cards are in row 1.
    EXPECT_EQ(filtered.grid.rows[1].entries[0].weight, 40);
    const double sniper = filtered.profession_figure;
    EXPECT_GT(sniper, 0.0);
    input.filter = "Evader";
    EXPECT_NE(compute_skills_display(input).profession_figure, sniper);

    SkillsComputeInput empty;
    empty.available_width = 1000;
    const SkillsComputeResult nothing = compute_skills_display(empty);
    EXPECT_TRUE(nothing.grid.rows.empty());
    EXPECT_EQ(nothing.total, 0.0);
    EXPECT_EQ(nothing.profession_figure, 0.0);
}

TEST(SkillsDisplay, TableRows) {
    SkillsComputeInput input = small_input();
    input.grid_mode = false;
    input.sort_index = 1;
    const auto table = compute_skills_display(input).table;
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].name, "Reputation");
    EXPECT_EQ(table[0].rank, "");  // rankless
    EXPECT_EQ(table[1].name, "Anatomy");
    // 500 points are past the highest threshold, 100, so the top rank applies.
    EXPECT_EQ(table[1].rank, "Amateur");
    EXPECT_DOUBLE_EQ(table[1].hp_increase, 200.0);
    // The last row is Agility, which has no points.
    EXPECT_TRUE(table[4].dimmed);
}

TEST(ProfessionsDisplay, FilterSortsAndLevels) {
    SkillsComputeInput input = small_input();
    input.sort_index = 2;
    auto grid = compute_professions_display(input).grid;
    ASSERT_EQ(grid.rows.size(), 1u);
    EXPECT_EQ(grid.rows[0].entries[0].name, "Laser Sniper");
    // Hidden One is counted here although it gets no card of its own in the unfiltered skills
    // grid.
    EXPECT_EQ(grid.rows[0].entries[0].skill_count, 3);
    EXPECT_GT(grid.rows[0].entries[0].level, 0.0);
    // Evader rests on Loose alone, which has a gain of 0.5 but no value.
    EXPECT_EQ(grid.rows[0].entries[1].level, 0.0);  // live gains do not count here
    // On this display the filter is a skill name: only Evader uses Loose, with weight 2.
    input.filter = "Loose";
    grid = compute_professions_display(input).grid;
    ASSERT_EQ(grid.rows.size(), 1u);
    ASSERT_EQ(grid.rows[0].entries.size(), 1u);
    EXPECT_EQ(grid.rows[0].entries[0].weight, 2);
}

// No values or thresholds are given, so the grouping rests on the metadata alone.
TEST(SkillsDisplay, TheWholeCatalogueGroupsByCategory) {
    SkillsComputeInput input;
    input.metadata = skill_metadata_from_api(test::catalogue_skills_json());
    input.professions = professions_from_api(test::catalogue_professions_json());
    input.available_width = 1000;
    const auto grid = compute_skills_display(input).grid;
    int headers = 0;
    int cards = 0;
    for (const auto& row : grid.rows) {
        headers += row.header ? 1 : 0;
        cards += static_cast<int>(row.entries.size());
        // Five is the number of columns at a width of 1000.
        EXPECT_LE(static_cast<int>(row.entries.size()), 5);
    }
    EXPECT_EQ(headers, test::CATALOGUE_CATEGORIES);
    // Three skills of the catalogue get no card while no filter is set.
    EXPECT_EQ(cards, test::CATALOGUE_SKILLS - 3);
}

}  // namespace
}  // namespace quillane
