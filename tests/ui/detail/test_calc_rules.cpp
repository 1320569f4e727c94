/*
 * Checks the rules behind a weapon calculator: how a search ranks names, which amplifiers suit a
 * weapon, what counts as a ring or an effect, and how the picks become a loadout in JSON. Small
 * hand-made records go in, and lists of records are compared by their names alone. Each test
 * builds its own data, so their order does not matter. The effect keys made for a pet have the
 * same form as the one the loadout test passes in as a pick.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_base/fuzzy_score.h"
#include "ui/detail/calc_rules.h"

namespace quillane::card {
namespace {

// Burn is the only damage given, so it is also the record's total. An empty class leaves the key
// out instead of storing an empty text, which suits amplifiers.
Json with_damage(const std::string& name, const std::string& type, double burn, const std::string& weapon_class = "") {
    Json record{{"Name", name}, {"Properties", {{"Type", type}, {"Damage", {{"Burn", burn}}}}}};
    if (!weapon_class.empty()) record["Properties"]["Class"] = weapon_class;
    return record;
}

std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    // A record without a name adds an empty text, so it still shows up as a difference in the
    // comparison.
    for (const Json& record : list) out.push_back(record.value("Name", ""));
    return out;
}

TEST(CalcRules, TheCalculatorsScoreRanksLaserRifleQueries) {
    // The scores fall in steps: the whole name in any case 1000, its start 900, the start of a
    // later word just under 800, text inside a word just under 700, and scattered letters in the
    // 400s. Letters in the right order are not enough by themselves: "lrmk" can be picked out of
    // the name in order and still scores 0.
    const std::vector<std::pair<const char*, int>> cases = {
        {"LASER RIFLE MK2", 1000},
        {"las", 900},
        {"rif", 795},
        {"mk", 790},
        {"ser", 698},
        {"lasr", 446},
        {"lsrf", 412},
        {"lrmk", 0},
        {"lrm", 0},
        {"", 0},
    };
    for (auto [query, score] : cases) EXPECT_EQ(fuzzy_score("Laser Rifle Mk2", query), score) << query;
    EXPECT_EQ(fuzzy_score("", "las"), 0);
}

TEST(CalcRules, ItemNamesPreferTheDisplayName) {
    EXPECT_EQ(item_name(Json{{"Name", "a"}, {"DisplayName", "b"}}), "b");
    // An empty display name counts as missing, so the plain name is used.
    EXPECT_EQ(item_name(Json{{"Name", "a"}, {"DisplayName", ""}}), "a");
    EXPECT_EQ(item_name(Json::object()), "");
}

TEST(CalcRules, AmplifiersAtWeaponDamageForty) {
    const Json weapon = with_damage("Rifle", "Laser", 40, "Ranged");
    const Json amps = Json::array({with_damage("A20", "Energy", 20), with_damage("A21", "Energy", 21),
                                   with_damage("A22", "Energy", 22), with_damage("A23", "Energy", 23),
                                   with_damage("M", "Matrix", 5), with_damage("B", "BLP", 5)});
    // Laser takes Energy amplifiers, so the Matrix and BLP records drop out by type even with the
    // damage limit off.
    EXPECT_EQ(names(filter_amplifiers(amps, weapon, false)), (std::vector<std::string>{"A20", "A21", "A22", "A23"}));
    // The filter is looser than the overcap mark. Half of the weapon's 40 is 20, so 21 and 22 are
    // marked as overcapped below, yet they are still offered here; only 23 is dropped.
    EXPECT_EQ(names(filter_amplifiers(amps, weapon, true)), (std::vector<std::string>{"A20", "A21", "A22"}));
    const std::vector<std::pair<int, bool>> coloured = {{0, false}, {1, true}, {2, true}, {3, true}};
    for (auto [index, over] : coloured) EXPECT_EQ(is_overcapped(amps[index], weapon), over) << index;
    EXPECT_EQ(names(filter_matrices(amps)), (std::vector<std::string>{"M"}));
    // Without damage data nothing is overcapped and nothing is filtered.
    const Json bare{{"Properties", {{"Class", "Ranged"}, {"Type", "Laser"}}}};
    EXPECT_FALSE(is_overcapped(amps[3], bare));
    // Four and not six: without damage the limit is skipped, but the type rule still removes the
    // Matrix and BLP records.
    EXPECT_EQ(filter_amplifiers(amps, bare, true).size(), 4u);
}

TEST(CalcRules, AmplifierTypesFollowTheWeaponsClassAndType) {
    const Json amps =
        Json::array({with_damage("E", "Energy", 1), with_damage("B", "BLP", 1), with_damage("X", "Explosive", 1),
                     with_damage("Mi", "Mining", 1), with_damage("Me", "Melee", 1), with_damage("Mf", "Mindforce", 1)});
    struct Case {
        const char* weapon_class;
        const char* type;
        std::vector<std::string> offered;
    };
    // For a Ranged weapon the type decides, and "Mining Laser (L)" counts as mining although it
    // also contains "Laser". For Melee and Mindforce the class is enough. A missing or unknown
    // class offers nothing.
    const std::vector<Case> cases = {
        {"Ranged", "BLP", {"B"}},   {"Ranged", "Explosive", {"X"}}, {"Ranged", "Mining Laser (L)", {"Mi"}},
        {"Ranged", "Laser", {"E"}}, {"Melee", "Sword", {"Me"}},     {"Mindforce", "Chip", {"Mf"}},
        {"", "Laser", {}},          {"Other", "Laser", {}},
    };
    for (const Case& c : cases) {
        // The weapon has no damage, so the limit cannot remove anything and only the type rule is
        // tested.
        Json weapon{{"Properties", {{"Class", c.weapon_class}, {"Type", c.type}}}};
        EXPECT_EQ(names(filter_amplifiers(amps, weapon)), c.offered) << c.weapon_class << " " << c.type;
    }
}

TEST(CalcRules, RingsAndEffects) {
    EXPECT_TRUE(is_ring(Json{{"Properties", {{"Slot", "Left Ring"}}}}));
    // The slot is compared without regard to case, and "finger" counts as well as "ring".
    EXPECT_TRUE(is_ring(Json{{"Properties", {{"Slot", "FINGER"}}}}));
    EXPECT_FALSE(is_ring(Json{{"Properties", {{"Slot", "Torso"}}}}));
    EXPECT_FALSE(is_ring(Json::object()));
    // The outer braces make an array holding one object. With one pair fewer the value would be an
    // object instead of a list of effects.
    EXPECT_TRUE(has_effects(Json{{"EffectsOnEquip", {{{"Name", "x"}}}}}));
    EXPECT_TRUE(has_effects(Json{{"EffectsOnConsume", {{{"Name", "x"}}}}}));
    EXPECT_TRUE(has_effects(Json{{"Set", {{"EffectsOnSetEquip", {{{"Name", "x"}}}}}}}));
    EXPECT_FALSE(has_effects(Json{{"EffectsOnEquip", Json::array()}}));
}

TEST(CalcRules, PetEffectsReadTheirStrengthFromThreePlaces) {
    // The strength is sought in Properties.Strength, then Values.Strength, then Values.Value. A 0
    // counts as not given, so Haste passes over its first place and takes 2.5. Calm has none,
    // which leaves the number out of its label but puts 0 in its key.
    const Json pet{{"Effects",
                    {{{"Name", "Focus"}, {"Properties", {{"Strength", 5}}}},
                     {{"Name", "Haste"}, {"Properties", {{"Strength", 0}}}, {"Values", {{"Strength", 2.5}}}},
                     {{"Name", "Luck"}, {"Values", {{"Value", 3}}}},
                     {{"Name", "Calm"}},
                     {{"Values", {{"Value", 1}}}}}}};
    const std::vector<PetEffectChoice> choices = pet_effect_choices(pet);
    // Must stop the test on a wrong size, because the loop below indexes the choices by the
    // expected count.
    ASSERT_EQ(choices.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"Focus (5)", "Focus::5"},
                                                                       {"Haste (2.5)", "Haste::2.5"},
                                                                       {"Luck (3)", "Luck::3"},
                                                                       {"Calm", "Calm::0"},
                                                                       {"? (1)", "?::1"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(choices[i].label, expected[i].first);
        EXPECT_EQ(choices[i].key, expected[i].second);
    }
}

TEST(CalcRules, TheLoadoutPutsRingsFirstAndOneEntryPerSlot) {
    // Serves as the list in which each picked name's slot is looked up. Cape has no slot, and
    // "Unlisted" is left out on purpose.
    const Json clothing = Json::array({
        {{"Name", "Shirt A"}, {"Properties", {{"Slot", "Torso"}}}},
        {{"Name", "Shirt B"}, {"Properties", {{"Slot", "Torso"}}}},
        {{"Name", "Hat"}, {"Properties", {{"Slot", "Head"}}}},
        {{"Name", "Cape"}, {"Properties", Json::object()}},
    });
    CalcPicks picks;
    picks.left_ring = "Ring L";
    picks.right_ring = "Ring R";
    // Shirt A takes Torso first, then Shirt B replaces it and keeps its place ahead of Hat. Cape
    // and Unlisted both end up as Unknown after the items with a slot, and neither replaces the
    // other.
    picks.clothing = {"Shirt A", "Cape", "Hat", "Unlisted", "Shirt B"};
    picks.amplifier = "A20";
    picks.damage_enhancers = 3;
    picks.pet = "Bear";
    picks.pet_effect_key = "Focus::5";
    picks.consumables = {"Pill"};
    picks.bonus_reload = 2.5;
    const Json loadout = build_calc_loadout(Json{{"Name", "Rifle"}, {"DisplayName", "Shown Rifle"}}, picks, clothing);
    const Json worn = loadout["Gear"]["Clothing"];
    EXPECT_EQ(worn, (Json::array({{{"Name", "Ring L"}, {"Slot", "Ring"}, {"Side", "Left"}},
                                  {{"Name", "Ring R"}, {"Slot", "Ring"}, {"Side", "Right"}},
                                  {{"Name", "Shirt B"}, {"Slot", "Torso"}},
                                  {{"Name", "Hat"}, {"Slot", "Head"}},
                                  {{"Name", "Cape"}, {"Slot", "Unknown"}},
                                  {{"Name", "Unlisted"}, {"Slot", "Unknown"}}})));
    // The weapon is stored under its plain name, the opposite preference to item_name, and the
    // display name is used only when there is no other, as the next test shows.
    EXPECT_EQ(loadout["Gear"]["Weapon"]["Name"], "Rifle");
    EXPECT_EQ(loadout["Gear"]["Weapon"]["Amplifier"]["Name"], "A20");
    // A part that was not picked stays in the loadout with a null name. The loadout is const here,
    // so reading a key cannot create it.
    EXPECT_TRUE(loadout["Gear"]["Weapon"]["Scope"]["Sight"]["Name"].is_null());
    EXPECT_EQ(loadout["Gear"]["Weapon"]["Enhancers"]["Damage"], 3);
    EXPECT_EQ(loadout["Gear"]["Pet"], (Json{{"Name", "Bear"}, {"Effect", "Focus::5"}}));
    EXPECT_EQ(loadout["Gear"]["Consumables"], (Json::array({{{"Name", "Pill"}}})));
    EXPECT_EQ(loadout["Properties"]["BonusReload"], 2.5);
    // No pick sets the skills, so they come out at 200 each.
    EXPECT_EQ(loadout["Skill"], (Json{{"Hit", 200}, {"Dmg", 200}, {"Heal", 200}}));
}

TEST(CalcRules, ALoadoutOfTheWeaponAlone) {
    const Json loadout = build_calc_loadout(Json{{"DisplayName", "Only Shown"}}, CalcPicks{}, Json::array());
    EXPECT_EQ(loadout["Name"], "New Loadout");
    EXPECT_EQ(loadout["Gear"]["Weapon"]["Name"], "Only Shown");
    EXPECT_TRUE(loadout["Gear"]["Weapon"]["Amplifier"]["Name"].is_null());
    EXPECT_TRUE(loadout["Gear"]["Armor"]["SetName"].is_null());
    EXPECT_TRUE(loadout["Gear"]["Clothing"].empty());
    EXPECT_TRUE(loadout["Gear"]["Pet"]["Name"].is_null());
    // Bonuses that were not entered are the number 0, whereas names that were not picked are null.
    for (const char* key : {"BonusDamage", "BonusCritChance", "BonusCritDamage", "BonusReload"})
        EXPECT_EQ(loadout["Properties"][key], 0) << key;
    EXPECT_EQ(loadout["Skill"]["Hit"], 200);
}

}  // namespace
}  // namespace quillane::card
