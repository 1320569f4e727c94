/*
 * Builds synthetic input for loadout evaluation: item() makes one JSON record, make_catalog()
 * fills each catalogue list with such records, and kitted_loadout() fills a loadout with names
 * that point into those lists. The two sides meet only through the name pattern of list key, space
 * and index, so a change to the pattern in one must be made in the other. Both take per_list, and
 * a loadout matches a catalogue built with the same value.
 */
#pragma once
// A loadout catalogue of realistic size and a fully kitted loadout over it, shared by the
// benchmarks that evaluate loadouts.
#include <string>

#include "loadout/entity_catalog.h"
#include "loadout/loadout_record.h"

namespace quillane::bench {

using quillane::Json;
using namespace quillane::loadout;

// A catalogue of realistic size: thousands of items per list, each with the nested records the
// formulas read, so lookups and conversions cost what they cost in the client.
inline Json item(const std::string& name, int i) {
    // The index alone decides the numbers, so repeated runs get identical records. For i = 47 the
    // Range is 55, UsesPerMinute 47, Impact damage 7, Decay 0.7 and the set "Set 47".
    return Json{{"Name", name},
                {"Properties",
                 {{"Type", "Laser Rifle"},
                  {"Class", "Ranged"},
                  {"Range", 50 + i % 7},
                  {"UsesPerMinute", 40 + i % 20},
                  {"MaxHeal", 20},
                  {"MinHeal", 10},
                  {"SkillModification", 1},
                  {"SkillBonus", 1},
                  {"Damage", {{"Impact", 5 + i % 3}, {"Cut", 4}, {"Burn", 2}}},
                  {"Defense", {{"Impact", 4}, {"Cut", 3}, {"Stab", 3}, {"Block", 5}}},
                  {"Skill",
                   {{"IsSiB", true},
                    {"Hit", {{"LearningIntervalStart", 0}, {"LearningIntervalEnd", 50}}},
                    {"Dmg", {{"LearningIntervalStart", 0}, {"LearningIntervalEnd", 50}}}}},
                  {"Economy",
                   {{"Decay", 0.5 + i % 5 * 0.1},
                    {"AmmoBurn", 80},
                    {"Efficiency", 60},
                    {"Absorption", 0.1},
                    {"Durability", 2000},
                    {"MaxTT", 40},
                    {"MinTT", 1}}}}},
                {"Set", {{"Name", "Set " + std::to_string(i % 50)}}},
                {"EffectsOnEquip",
                 Json::array({{{"Name", "Damage Done Increased"}, {"Values", {{"Strength", 1}, {"Unit", "%"}}}}})},
                {"EffectsOnConsume", Json::array({{{"Name", "Critical Chance Added"}, {"Values", {{"Strength", 2}}}}})},
                {"Effects", Json::array({{{"Name", "Critical Damage Added"}, {"Properties", {{"Strength", 5}}}}})},
                {"EffectsOnSetEquip",
                 Json::array({{{"Name", "Health Added"}, {"MinSetPieces", 3}, {"Values", {{"Strength", 10}}}},
                              {{"Name", "Health Added"}, {"MinSetPieces", 7}, {"Values", {{"Strength", 20}}}}})}};
}

// The effects list starts with 400 records whatever per_list is; the other lists follow per_list.
inline EntityCatalog make_catalog(int per_list) {
    Json lists = Json::object();
    for (auto key : EntityCatalog::LIST_KEYS) {
        Json list = Json::array();
        int count = key == "effects" ? 400 : per_list;
        for (int i = 0; i < count; ++i) list.push_back(item(std::string(key) + " " + std::to_string(i), i));
        lists[std::string(key)] = std::move(list);
    }
    // Runs over exactly the 400 generated effects, so this bound has to change together with the
    // count above.
    for (int i = 0; i < 400; ++i) {
        lists["effects"][static_cast<std::size_t>(i)]["Properties"]["Description"] =
            "Equipment cap: 10%, Total cap: 20%";
    }
    // Added after the loop, at index 400, so it carries Unit and Limits but no Description. Its
    // name is the one item() gives in EffectsOnEquip.
    lists["effects"].push_back(
        {{"Name", "Damage Done Increased"}, {"Properties", {{"Unit", "%"}, {"Limits", {{"Item", 8}}}}}});
    return EntityCatalog(lists);
}

// Names the third record from the end of each list: with per_list 3000 the weapon is "weapons
// 2997". per_list must be at least 3, or the index turns negative and matches no generated name.
inline LoadoutRecord kitted_loadout(int per_list) {
    auto name = [&](const char* list) { return std::string(list) + " " + std::to_string(per_list - 3); };
    LoadoutRecord l = create_empty_loadout();
    l["Gear"]["Weapon"]["Name"] = name("weapons");
    l["Gear"]["Weapon"]["Amplifier"]["Name"] = name("amplifiers");
    l["Gear"]["Weapon"]["Scope"]["Name"] = name("scopes_sights");
    l["Gear"]["Weapon"]["Sight"]["Name"] = name("scopes_sights");
    l["Gear"]["Weapon"]["Absorber"]["Name"] = name("absorbers");
    l["Gear"]["Weapon"]["Enhancers"]["Damage"] = 5;
    // Seven slots wear the same armour, as many as the larger MinSetPieces in item().
    for (const char* slot : {"Head", "Torso", "Arms", "Hands", "Legs", "Shins", "Feet"}) {
        l["Gear"]["Armor"][slot] = {{"Name", name("armors")}, {"Plate", {{"Name", name("armor_platings")}}}};
    }
    l["Gear"]["Armor"]["SetName"] = name("armor_sets");
    l["Gear"]["Healing"]["Name"] = name("medical_tools");
    l["Gear"]["Clothing"] = Json::array({{{"Name", name("clothing")}}, {{"Name", name("clothing")}}});
    l["Gear"]["Consumables"] = Json::array({{{"Name", name("stimulants")}}});
    // The text after the pet's name repeats the name and strength of the Effects entry in item(),
    // joined by "::".
    l["Gear"]["Pet"] = {{"Name", name("pets")}, {"Effect", "Critical Damage Added::5"}};
    return l;
}

}  // namespace quillane::bench
