// The skills arithmetic: profession levels, HP, badges, codex categories, the metadata forms of
// the data API, and the two planners.
#include <gtest/gtest.h>

#include <cmath>

#include "skills/skill_calculations.h"
#include "skills/skill_metadata.h"

namespace quillane {
namespace {

// Only the name is required. The other arguments stay unset or empty by default, so a case spells
// out just the fields it depends on; the extractable and hidden flags keep the struct's own
// defaults.
SkillMeta skill(const std::string& name, std::optional<double> hp_increase = std::nullopt,
                std::optional<std::string> category = std::nullopt, std::vector<SkillWeight> professions = {}) {
    SkillMeta meta;
    meta.name = name;
    meta.hp_increase = hp_increase;
    meta.category = std::move(category);
    meta.professions = std::move(professions);
    return meta;
}

TEST(ProfessionLevel, CutsPointsToWholeNumbersAndCountsAttributesTwentyfold) {
    const std::set<std::string> attributes{"Agility"};
    struct Case {
        const char* name;
        SkillValues values;
        std::vector<SkillWeight> skills;
        double level;
    };
    // Each skill adds its whole points times its weight, divided by 10000: 1234 * 5 / 10000 =
    // 0.617. An attribute's whole points are first multiplied by 20, so 50.5 gives 50 * 20 * 10 /
    // 10000 = 1.0. Cutting comes before the factor; otherwise 50.5 would count as 1010 and give
    // 1.01.
    const Case cases[] = {
        {"1234.99 points, weight 5", {{"Rifle", 1234.99}}, {{"Rifle", 5}}, 0.617},
        {"attribute 50.5, weight 10", {{"Agility", 50.5}}, {{"Agility", 10}}, 1.0},
        {"999.999 counts 999", {{"Rifle", 999.999}}, {{"Rifle", 1}}, 0.0999},
        {"both summed", {{"Rifle", 1234.99}, {"Agility", 50.5}}, {{"Rifle", 5}, {"Agility", 10}}, 1.617},
        {"absent skill is 0", {}, {{"Rifle", 5}}, 0.0},
        {"no skills", {{"Rifle", 100}}, {}, 0.0},
        {"zero weight adds nothing", {{"Rifle", 100}}, {{"Rifle", 0}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is tight enough to notice a missing cut: 1234.99 uncut would give 0.617495
        // instead of 0.617.
        EXPECT_NEAR(calculate_profession_level(c.values, c.skills, attributes), c.level, 1e-12);
    }
    // Without the attribute set an attribute counts once.
    EXPECT_NEAR(calculate_profession_level({{"Agility", 50.5}}, {{"Agility", 10}}), 0.05, 1e-12);
}

TEST(ProfessionLevel, AllLevelsKeepListOrderAndTakeAttributesFromMetadata) {
    // A profession without skills still gets an entry, at level 0, so the results can be matched
    // to this list by position.
    const std::vector<ProfessionMeta> professions{{"Sniper", std::nullopt, {{"Rifle", 5}, {"Agility", 10}}},
                                                  {"Evader", std::nullopt, {{"Evade", 20}}},
                                                  {"Empty", std::nullopt, {}}};
    const SkillValues values{{"Rifle", 1234.99}, {"Agility", 50.5}, {"Evade", 500}};
    // The "Attributes" category is what makes Agility count twentyfold here, because no attribute
    // set is passed. Sniper gets 0.617 from Rifle and 1.0 from Agility; Evader gets 500 * 20 /
    // 10000 = 1.0.
    auto levels = calculate_all_profession_levels(values, professions, {skill("Agility", 10, "Attributes")});
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].name, "Sniper");
    EXPECT_NEAR(levels[0].level, 1.617, 1e-12);
    EXPECT_EQ(levels[1].name, "Evader");
    EXPECT_NEAR(levels[1].level, 1.0, 1e-12);
    EXPECT_EQ(levels[2].level, 0.0);
    // No metadata: no attributes.
    EXPECT_NEAR(calculate_all_profession_levels(values, professions)[0].level, 0.667, 1e-12);
}

TEST(Hp, AddsEffectivePointsOverHpIncreaseWithoutCuttingThem) {
    // Anatomy has no HP increase and Broken has 0. Both must be skipped, since the increase is the
    // divisor and a zero would spoil the whole sum.
    const std::vector<SkillMeta> metadata{skill("Rifle", 1000), skill("Stamina", 100, "Attributes"),
                                          skill("Anatomy", std::nullopt), skill("Broken", 0)};
    struct Case {
        const char* name;
        SkillValues values;
        double hp;
    };
    // HP starts at 80 and each skill adds its points divided by its HP increase: 999.999 / 1000 =
    // 0.999999. Stamina is an attribute, so its points are multiplied by 20 first: 10 * 20 / 100 =
    // 2. Negative points don't lower the total.
    const Case cases[] = {
        {"nothing", {}, 80.0},
        {"999.999 is not cut", {{"Rifle", 999.999}}, 80.0 + 0.999999},
        {"attribute twentyfold", {{"Stamina", 10}}, 80.0 + 2.0},
        {"skills without HP add nothing", {{"Anatomy", 5000}, {"Broken", 5000}}, 80.0},
        {"negative points add nothing", {{"Rifle", -500}}, 80.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(calculate_hp(c.values, metadata), c.hp, 1e-12);
    }
    // With no metadata there is no divisor for any skill, so only the base of 80 remains.
    EXPECT_EQ(calculate_hp({{"Rifle", 5000}}, {}), 80.0);
}

TEST(Badges, LevelsFollowTheThresholds) {
    struct Case {
        const char* name;
        SkillMeta meta;
        std::vector<Badge> badges;
    };
    // The expected badges list kind, level, label and value. A smaller HP increase means more HP a
    // point, yet the levels rise with the number up to 800 and 850 is already ineffective. The
    // lower bounds are inclusive: 500 is high and 499.9 medium, 200 is medium and 199 low. For
    // loot only the looter professions count, so Sniper's 0.9 is passed over for 0.85. In the tie
    // Dodger is listed first and Evader still wins, so list order doesn't decide it.
    const Case cases[] = {
        {"HP 800 is high", skill("A", 800), {{"hp", "high", "HP", 800}}},
        {"HP 850 is ineffective", skill("A", 850), {{"hp", "ineffective", "HP", 850}}},
        {"HP 500 is high", skill("A", 500), {{"hp", "high", "HP", 500}}},
        {"HP 499.9 is medium", skill("A", 499.9), {{"hp", "medium", "HP", 499.9}}},
        {"HP 200 is medium", skill("A", 200), {{"hp", "medium", "HP", 200}}},
        {"HP 199 is low", skill("A", 199), {{"hp", "low", "HP", 199}}},
        {"null HP, no professions: none", skill("A"), {}},
        {"highest looter decides",
         skill("A", std::nullopt, std::nullopt, {{"Animal Looter", 0.3}, {"Robot Looter", 0.85}, {"Sniper", 0.9}}),
         {{"loot", "high", "Loot", 0.85}}},
        {"looter 0.4 is medium",
         skill("A", std::nullopt, std::nullopt, {{"Mutant Looter", 0.4}}),
         {{"loot", "medium", "Loot", 0.4}}},
        {"looter 0 gives none", skill("A", std::nullopt, std::nullopt, {{"Mutant Looter", 0}}), {}},
        {"equal Evader and Dodger give Eva",
         skill("A", std::nullopt, std::nullopt, {{"Dodger", 0.5}, {"Evader", 0.5}}),
         {{"defense", "medium", "Eva", 0.5}}},
        {"strictly higher Jammer wins",
         skill("A", std::nullopt, std::nullopt, {{"Evader", 0.5}, {"Jammer", 0.51}}),
         {{"defense", "medium", "Jam", 0.51}}},
        {"Dodger low", skill("A", std::nullopt, std::nullopt, {{"Dodger", 0.1}}), {{"defense", "low", "Dod", 0.1}}},
        {"all three in order",
         skill("A", 300, std::nullopt, {{"Evader", 0.9}, {"Animal Looter", 0.2}}),
         {{"hp", "medium", "HP", 300}, {"loot", "low", "Loot", 0.2}, {"defense", "high", "Eva", 0.9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tested skill stands between another name and a second "A" with HP 100. The lookup
        // must match by name and stop at the first hit; otherwise the cases that expect no badges
        // would show a low HP badge.
        auto badges = get_skill_badges("A", {skill("B", 900), c.meta, skill("A", 100)});
        // A differing size must end the test here, because the loop below indexes the expected
        // list by the actual list's size.
        ASSERT_EQ(badges.size(), c.badges.size());
        // Comparing the JSON forms covers all serialised fields at once and prints both badges
        // when they differ.
        for (std::size_t i = 0; i < badges.size(); ++i) EXPECT_EQ(Json(badges[i]), Json(c.badges[i]));
    }
    EXPECT_TRUE(get_skill_badges("Unknown", {skill("A", 500)}).empty());
}

TEST(Codex, CategoriesOfListedSkills) {
    EXPECT_EQ(get_codex_category("Rifle"), "cat1");
    EXPECT_EQ(get_codex_category("Perception"), "cat2");
    EXPECT_EQ(get_codex_category("Vehicle Repairing"), "cat3");
    EXPECT_EQ(get_codex_category("Zoology"), "cat4");
    // The lookup is case-sensitive, and a name it doesn't list, such as the attribute Agility,
    // gives no category rather than a default one. The profession planner relies on that to tell
    // when codex isn't an option.
    EXPECT_EQ(get_codex_category("rifle"), std::nullopt);
    EXPECT_EQ(get_codex_category("Agility"), std::nullopt);
}

TEST(ProfessionPlan, ReachedOrUnreachableTargets) {
    const std::vector<SkillWeight> skills{{"Rifle", 5}, {"Agility", 10}};
    struct Case {
        const char* name;
        double current, target;
        SkillMarkups markups;
        MethodOverrides overrides;
        std::vector<SkillWeight> skills;
        bool feasible;
    };
    // All of these end with no allocations, for two different reasons. With a gap of zero or less
    // there is nothing to buy and the plan is feasible. With a real gap but no usable way to buy
    // levels, it is not: every skill is excluded, no weight yields a level, or a chip cost of 0
    // rules the chip out instead of making it free.
    const Case cases[] = {
        {"gap 0", 10, 10, {}, {}, skills, true},
        {"negative gap", 10, 9, {}, {}, skills, true},
        {"all none", 0, 1, {}, {{"Rifle", "none"}, {"Agility", "none"}}, skills, false},
        {"zero weights", 0, 1, {}, {}, {{"Rifle", 0}, {"Agility", 0}}, false},
        {"zero chip costs, no codex",
         0,
         1,
         {{"Agility", 0}, {"Stamina", 0}},
         {},
         {{"Agility", 5}, {"Stamina", 5}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathResult result = find_cheapest_profession_path({}, c.skills, c.current, c.target, c.markups, c.overrides);
        EXPECT_EQ(result.feasible, c.feasible);
        // Empty allocations and a zero cost look the same for a target already met and one out of
        // reach, so a caller has to read the feasible flag.
        EXPECT_TRUE(result.allocations.empty());
        EXPECT_EQ(result.total_cost, 0.0);
    }
}

TEST(ProfessionPlan, TakesTheMostEfficientOptionAndHonoursOverrides) {
    const std::vector<SkillWeight> skills{{"Rifle", 5}, {"Agility", 10}};
    const std::set<std::string> attributes{"Agility"};
    // Default markups: chip at 1.0 beats every codex; the attribute buys 200 times the level per point.
    PathResult chip = find_cheapest_profession_path({{"Agility", 3}}, skills, 1.0, 2.0, {}, {}, attributes);
    ASSERT_EQ(chip.allocations.size(), 1u);
    EXPECT_TRUE(chip.feasible);
    EXPECT_EQ(chip.allocations[0].skill, "Agility");
    EXPECT_EQ(chip.allocations[0].method, "chip");
    EXPECT_EQ(chip.allocations[0].codex_category, std::nullopt);
    // The skill's present points are only reported back. The gap comes from the current and target
    // levels passed in, so these 3 points don't reduce the 50 to be added.
    EXPECT_EQ(chip.allocations[0].current_points, 3.0);
    EXPECT_NEAR(chip.allocations[0].added_points, 50.0, 1e-9);
    EXPECT_NEAR(chip.total_cost, 50.0, 1e-9);
    EXPECT_NEAR(chip.allocations[0].gain, 1.0, 1e-12);

    // Agility left out and Rifle forced to codex: cat1 costs 200 a point.
    PathResult codex =
        find_cheapest_profession_path({}, skills, 0.0, 1.0, {}, {{"Agility", "none"}, {"Rifle", "codex"}}, attributes);
    ASSERT_EQ(codex.allocations.size(), 1u);
    EXPECT_EQ(codex.allocations[0].method, "codex");
    EXPECT_EQ(codex.allocations[0].codex_category, "cat1");
    // One level at 5 / 10000 a point takes 2000 points, and 2000 * 200 gives the cost of 400000.
    EXPECT_NEAR(codex.allocations[0].added_points, 2000.0, 1e-9);
    EXPECT_NEAR(codex.total_cost, 400000.0, 1e-6);
    Json form = codex;
    EXPECT_EQ(form["allocations"][0]["codexCategory"], "cat1");
    // The JSON key for the gain depends on the planner: levelGain here and hpGain in the HP plan,
    // though both are read from the same gain field in C++.
    EXPECT_TRUE(form["allocations"][0].contains("levelGain"));
    EXPECT_EQ(form["feasible"], true);

    // A markup above the codex divisor's worth makes the codex cheaper without an override.
    PathResult dear = find_cheapest_profession_path({}, {{"Rifle", 5}}, 0.0, 1.0, {{"Rifle", 30000}});
    ASSERT_EQ(dear.allocations.size(), 1u);
    EXPECT_EQ(dear.allocations[0].method, "codex");
    // A codex override on a skill without a category falls to the cheaper way.
    PathResult fallback = find_cheapest_profession_path({}, {{"Agility", 10}}, 0.0, 1.0, {}, {{"Agility", "codex"}});
    ASSERT_EQ(fallback.allocations.size(), 1u);
    EXPECT_EQ(fallback.allocations[0].method, "chip");
}

TEST(HpPlan, PricesTheCheapestHpAndSkipsSkillsWithoutHp) {
    const std::vector<SkillMeta> metadata{skill("Anatomy", 400), skill("Stamina", 1000, "Attributes"),
                                          skill("Rifle", std::nullopt)};
    // The gap of 10 HP divided by 20 / 1000 = 0.02 HP a point gives 500 points. No attribute set
    // is passed; Stamina's twentyfold weight follows from its "Attributes" category in the
    // metadata.
    PathResult result = find_cheapest_hp_path({{"Stamina", 7}}, metadata, 90.0, 100.0);
    ASSERT_EQ(result.allocations.size(), 1u);
    EXPECT_TRUE(result.feasible);
    // Stamina: 20 / 1000 HP a point beats Anatomy's 1 / 400.
    EXPECT_EQ(result.allocations[0].skill, "Stamina");
    EXPECT_EQ(result.allocations[0].current_points, 7.0);
    EXPECT_NEAR(result.allocations[0].added_points, 500.0, 1e-9);
    EXPECT_NEAR(result.allocations[0].gain, 10.0, 1e-9);
    Json form = result;
    EXPECT_TRUE(form["allocations"][0].contains("hpGain"));

    // A target equal to the current HP is feasible with nothing to buy.
    EXPECT_TRUE(find_cheapest_hp_path({}, metadata, 100.0, 100.0).feasible);
    // Both skills that give HP are excluded here. Rifle stays available but has no HP increase, so
    // it can't close the gap and the plan is infeasible.
    PathResult none = find_cheapest_hp_path({}, metadata, 80.0, 100.0, {}, {{"Anatomy", "none"}, {"Stamina", "none"}});
    EXPECT_FALSE(none.feasible);
    EXPECT_TRUE(none.allocations.empty());
}

TEST(Metadata, NestedAndFlatFormsNormaliseAlike) {
    // The nested form wraps names in objects, the flat form gives them as strings. Evader's weight
    // is absent here and null in the flat form; both must become 0. The three trailing entries,
    // with an empty name, no name and no object at all, are dropped without failing the rest.
    const Json nested = Json::parse(R"([
        {"Name": "Rifle", "Category": {"Name": "Combat"},
         "Properties": {"HpIncrease": 800, "IsExtractable": false, "IsHidden": true},
         "Professions": [{"Profession": {"Name": "Sniper"}, "Weight": 0.5}, {"Profession": {"Name": "Evader"}}]},
        {"Name": ""}, {"Category": "Combat"}, 7])");
    const Json flat = Json::parse(R"([
        {"Name": "Rifle", "Category": "Combat",
         "Properties": {"HpIncrease": 800, "IsExtractable": false, "IsHidden": true},
         "Professions": [{"Name": "Sniper", "Weight": 0.5}, {"Name": "Evader", "Weight": null}]}])");
    // The output key is HPIncrease, while the API spells it HpIncrease.
    const Json expected = Json::parse(R"([{"Name": "Rifle", "Category": "Combat", "HPIncrease": 800.0,
        "IsExtractable": false, "IsHidden": true,
        "Professions": [{"Name": "Sniper", "Weight": 0.5}, {"Name": "Evader", "Weight": 0.0}]}])");
    EXPECT_EQ(Json(skill_metadata_from_api(nested)), expected);
    EXPECT_EQ(Json(skill_metadata_from_api(flat)), expected);

    // With only a name given, the category and HP increase stay unset instead of becoming an empty
    // string or 0. A skill counts as extractable and not hidden unless the entry says otherwise.
    auto bare = skill_meta_from_api(Json{{"Name", "Aim"}});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->category, std::nullopt);
    EXPECT_EQ(bare->hp_increase, std::nullopt);
    EXPECT_TRUE(bare->is_extractable);
    EXPECT_FALSE(bare->is_hidden);
    EXPECT_TRUE(bare->professions.empty());

    // A profession without a name is dropped, but a skill without a name inside a named profession
    // is kept with an empty name and its weight.
    const Json professions = Json::parse(R"([
        {"Name": "Sniper", "Category": {"Name": "Combat"}, "Skills": [{"Skill": {"Name": "Rifle"}, "Weight": 5}]},
        {"Name": "Evader", "Category": "Combat", "Skills": [{"Name": "Evade", "Weight": 20}, {"Weight": 1}]},
        {"Skills": []}])");
    auto built = professions_from_api(professions);
    EXPECT_EQ(Json(built), Json::parse(R"([
        {"Name": "Sniper", "Category": "Combat", "Skills": [{"Name": "Rifle", "Weight": 5.0}]},
        {"Name": "Evader", "Category": "Combat", "Skills": [{"Name": "Evade", "Weight": 20.0}, {"Name": "", "Weight": 1.0}]}])"));
    EXPECT_TRUE(skill_metadata_from_api(Json()).empty());
    // Null counts as no data and gives an empty list, whereas an object in place of the array
    // throws, so an error reply can't pass for empty metadata.
    EXPECT_THROW(skill_metadata_from_api(Json{{"error", "down"}}), std::invalid_argument);
}

}  // namespace
}  // namespace quillane
