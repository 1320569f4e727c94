// The loadout comparison's labels, set combinations and figure formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadout/loadout_comparison.h"

namespace quillane::loadout {
namespace {

// Checks how a loadout with several gear sets per section is expanded into labelled combinations,
// and how figures and differences are written as text. Small builders make the set and loadout
// records, and all() drains a SetCombinations generator through next() into a vector. The results
// are compared by position, so the order in which combinations are made is part of what is tested.
// The label and format cases call their functions directly on small records and a hand-filled
// LoadoutStats.
Json weapon_set(const std::string& name, const std::string& weapon) {
    return {{"name", name}, {"gear", {{"Name", weapon}}}, {"markup", {{"Weapon", 101}, {"Armors", 999}}}};
}
// The armor's name goes under SetName, the key armor labels are taken from, where a weapon's goes
// under Name.
Json armor_set(const std::string& name, const std::string& armor) {
    return {{"name", name}, {"gear", {{"SetName", armor}}}, {"markup", {{"ArmorSet", 110}}}};
}

// The worn weapon "Old" shows whether a set's gear replaced it, and the empty Markup means that
// whatever a combination holds there came from a set.
Json with_sets(Json sets) {
    return {{"Id", "L1"},
            {"Name", "Hunter"},
            {"Gear", {{"Weapon", {{"Name", "Old"}}}}},
            {"Markup", Json::object()},
            {"Sets", std::move(sets)}};
}

// Takes the generator by value, so draining it leaves the caller's copy alone unless it is moved
// in. The size is checked before next() is called, so no combination beyond at_most is ever asked
// for.
std::vector<SetCombination> all(SetCombinations combinations, std::size_t at_most = 100000) {
    std::vector<SetCombination> made;
    while (made.size() < at_most)
        if (auto next = combinations.next()) {
            made.push_back(std::move(*next));
        } else {
            break;
        }
    return made;
}

TEST(LoadoutComparison, CombinationsRunTheLastSectionFastestWithLabelsAndTheirSets) {
    // A set's own name wins unless it is a numbered one such as "Set 1", which gives way to the
    // gear's name. "Set 3" has no gear name either, so its label is built from section and
    // position: "Weapon Set 3".
    const Json loadout = with_sets(
        {{"Weapon", {weapon_set("Set 1", "Rifle A"), weapon_set("Sniper", "Rifle B"), weapon_set("Set 3", "")}},
         {"Armor", {armor_set("Set 1", "Ghost"), armor_set("Heavy", "")}},
         {"Healing", {{{"name", "Only"}, {"gear", {{"Name", "FAP"}}}}}}});
    // The sections are passed in another order than the labels show: weapon still comes first and
    // armor varies fastest. Healing has a single set and adds nothing, which leaves 3 x 2 = 6
    // combinations.
    const auto made = all(SetCombinations(loadout, {"Armor", "Healing", "Weapon"}));
    std::vector<std::string> labels;
    for (const SetCombination& combination : made) labels.push_back(combination.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Rifle A + Ghost", "Rifle A + Heavy", "Sniper + Ghost",
                                                "Sniper + Heavy", "Weapon Set 3 + Ghost", "Weapon Set 3 + Heavy"}));
    // Position 3 is weapon 1 and armor 1, as 1 x 2 + 1 = 3. Healing has no entry because it does
    // not vary.
    EXPECT_EQ(made[3].set_indices, (std::map<std::string, int>{{"Weapon", 1}, {"Armor", 1}}));
    EXPECT_EQ(made[0].loadout["Id"], "L1::perm::0");
    EXPECT_EQ(made[5].loadout["Id"], "L1::perm::5");
    EXPECT_EQ(made[2].loadout["Gear"]["Weapon"]["Name"], "Rifle B");
    EXPECT_EQ(made[2].loadout["Markup"]["Weapon"], 101);
    EXPECT_FALSE(made[2].loadout["Markup"].contains("Armors"));  // not a weapon markup
    EXPECT_EQ(made[2].loadout["Markup"]["ArmorSet"], 110);
    EXPECT_EQ(loadout["Gear"]["Weapon"]["Name"], "Old");  // copies only

    // A section of one set is neutral; an Id-less loadout's combinations are told apart anyway.
    Json unsaved = loadout;
    unsaved.erase("Id");
    const auto neutral = all(SetCombinations(unsaved, {"Healing"}));
    // With nothing to vary there is still one combination, labelled with the loadout's own name.
    ASSERT_EQ(neutral.size(), 1u);
    EXPECT_EQ(neutral[0].label, "Hunter");
    EXPECT_TRUE(neutral[0].set_indices.empty());
    EXPECT_EQ(neutral[0].loadout["Id"], "unsaved::perm::0");
}

TEST(LoadoutComparison, TenSetsInFourSectionsAreMadeOnlyAsFarAsTaken) {
    // Four sections of ten sets make 10,000 combinations, of which the test takes 501.
    Json sets = Json::object();
    for (const char* section : {"Weapon", "Armor", "Healing", "Accessories"})
        for (int i = 0; i < 10; ++i) sets[section].push_back({{"name", std::string(section) + std::to_string(i)}});
    SetCombinations combinations(with_sets(sets), {"Weapon", "Armor", "Healing", "Accessories"});
    const auto taken = all(std::move(combinations), 501);
    EXPECT_EQ(taken.size(), 501u);
    // The position reads like a decimal number with one digit per section: 500 is 0500, so only
    // armor has moved on, to its set 5.
    EXPECT_EQ(taken[500].label, "Weapon0 + Armor5 + Healing0 + Accessories0");
}

TEST(LoadoutComparison, SetLabelsFallBackByTheirSectionAndRepeatsAreNumbered) {
    const Json loadout = with_sets(
        {{"Weapon",
          {weapon_set("Set 1", "Laser Rifle"), weapon_set("Set 2", "Laser Rifle"), weapon_set(" Mine ", "")}}});
    const auto made = all(SetCombinations(loadout, {"Weapon"}));
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].label, "Laser Rifle (1)");
    EXPECT_EQ(made[1].label, "Laser Rifle (2)");
    EXPECT_EQ(made[2].label, "Mine");

    const Json long_names = {{"name", "Set 4"},
                             {"gear",
                              {{"Clothing", {{{"Name", std::string(100, 'c')}}, {{"Name", ""}}}},
                               {"Consumables", {"Stim"}},
                               {"Pet", {{"Name", std::string(60, 'p')}}}}}};
    // The clothing name (100) and ", Stim, " (8) make 108 characters, and the pet's 60 would bring
    // it to 168. The label is cut to 147 plus three dots, 150 in all. The blank clothing name
    // leaves no empty entry between commas.
    const std::string label = set_label("Accessories", long_names, 3);
    EXPECT_EQ(label.size(), 150u);
    EXPECT_EQ(label.substr(0, 108), std::string(100, 'c') + ", Stim, ");
    EXPECT_EQ(label.substr(147), "...");
    // The index counts from 0 and the label from 1. In the next check the stored "Set 12" is
    // passed over for the number of the actual position.
    EXPECT_EQ(set_label("Accessories", {{"gear", Json::object()}}, 1), "Accessories Set 2");
    EXPECT_EQ(set_label("Armor", {{"name", "Set 12"}}, 0), "Armor Set 1");
    EXPECT_EQ(set_label("Healing", {{"gear", {{"Name", "FAP-5"}}}}, 0), "FAP-5");

    EXPECT_EQ(compare_loadout_label({{"Name", "Mine"}}), "Mine");
    // The template's own name counts as no name, just like an empty one, so the label comes from
    // weapon and armor.
    EXPECT_EQ(compare_loadout_label({{"Name", "New Loadout"},
                                     {"Gear", {{"Weapon", {{"Name", "Rifle"}}}, {"Armor", {{"SetName", "Ghost"}}}}}}),
              "Rifle (Ghost)");
    EXPECT_EQ(compare_loadout_label({{"Name", ""}, {"Gear", {{"Weapon", {{"Name", "Rifle"}}}}}}), "Rifle");
    EXPECT_EQ(compare_loadout_label({{"Name", ""}}), "New Loadout");
}

TEST(LoadoutComparison, FiguresAndDifferencesAreWrittenByTheirColumn) {
    LoadoutStats stats;
    stats.crit_damage = 1.25;
    stats.crit_chance = 0.05;
    stats.efficiency = 61.26;
    stats.dps = 12.345678;
    stats.lowest_total_uses = 1200;
    stats.top_defense_types = "";
    struct Case {
        const char* field;
        const char* text;
    };
    // Scaling depends on the column: crit damage 1.25 and crit chance 0.05 are fractions and are
    // multiplied by 100, while efficiency 61.26 is already a percentage and is only rounded.
    for (const Case& c :
         {Case{"crit_damage", "125%"}, Case{"crit_chance", "5.0%"}, Case{"efficiency", "61.3%"}, Case{"dps", "12.3457"},
          Case{"lowest_total_uses", "1200"}, Case{"top_defense_types", "-"}, Case{"cost", "0.00"}})
        EXPECT_EQ(format_value(c.field, &stats), c.text) << c.field;
    stats.crit_damage = 1;
    EXPECT_EQ(format_value("crit_damage", &stats), "100%");
    EXPECT_EQ(format_value("dps", nullptr), "-");

    // The sign follows the value before rounding, so a tiny gain keeps its plus although its
    // digits read 0.00; an exact 0 has no sign.
    EXPECT_EQ(format_delta("dps", 0.0005), "+0.00");
    EXPECT_EQ(format_delta("dps", 0), "0.00");
    EXPECT_EQ(format_delta("reload", -0.25), "-0.25");
    // Crit chance differences are given in percentage points: 0.01 becomes +1.00.
    EXPECT_EQ(format_delta("crit_chance", 0.06 - 0.05), "+1.00");
    EXPECT_EQ(stat_number(stats, "top_defense_types"), std::nullopt);
}

}  // namespace
}  // namespace quillane::loadout
