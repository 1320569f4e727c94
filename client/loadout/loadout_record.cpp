/*
 * Builds the blank loadout record with its full key structure in place, so that nested keys exist
 * before anything is chosen. The armor and markup parts are filled first, as their slot keys come
 * from loops, and are then placed into one nested literal. No state is kept between calls.
 */
#include "loadout/loadout_record.h"

#include <array>
#include <string_view>

namespace quillane::loadout {

namespace {

constexpr std::array<std::string_view, 7> SLOTS = {"Head", "Torso", "Arms", "Hands", "Legs", "Shins", "Feet"};

// The double braces make an object with one key; a single pair would make a two-element array.
Json named_nothing() { return Json{{"Name", nullptr}}; }

// Each slot receives its own copy of value, so changing one slot later leaves the others alone.
Json per_slot(const Json& value) {
    Json out = Json::object();
    for (auto slot : SLOTS) out[std::string(slot)] = value;
    return out;
}

}  // namespace

LoadoutRecord create_empty_loadout() {
    Json armor = Json::object();
    armor["SetName"] = nullptr;
    armor["PlateName"] = nullptr;
    armor["ManageIndividual"] = false;
    // Slot objects sit directly beside SetName and the other armor settings, so code walking the
    // keys of Armor meets both kinds.
    for (auto slot : SLOTS) armor[std::string(slot)] = Json{{"Name", nullptr}, {"Plate", nullptr}};
    armor["Enhancers"] = Json{{"Defense", 0}, {"Durability", 0}};

    // Markups are percentages of TT value, so 100 stands for the plain TT price.
    Json markup = Json::object();
    for (const char* key : {"Weapon", "Ammo", "Amplifier", "Absorber", "Scope", "Sight", "ScopeSight", "Matrix",
                            "Implant", "HealingTool", "ArmorSet", "PlateSet"})
        markup[key] = 100;
    markup["Armors"] = per_slot(100);
    markup["Plates"] = per_slot(100);

    // Braced pairs that begin with a string become objects. Empty lists are spelled Json::array()
    // so that they start as arrays, ready to be appended to.
    return Json{
        {"Id", nullptr},
        {"Name", "New Loadout"},
        {"Properties", {{"BonusDamage", 0}, {"BonusCritChance", 0}, {"BonusCritDamage", 0}, {"BonusReload", 0}}},
        {"Gear",
         {{"Weapon",
           {{"Name", nullptr},
            {"Amplifier", named_nothing()},
            {"Scope", {{"Name", nullptr}, {"Sight", named_nothing()}}},
            {"Sight", named_nothing()},
            {"Absorber", named_nothing()},
            {"Implant", named_nothing()},
            {"Matrix", named_nothing()},
            {"Enhancers", {{"Damage", 0}, {"Accuracy", 0}, {"Range", 0}, {"Economy", 0}, {"SkillMod", 0}}}}},
          {"Armor", armor},
          {"Healing", {{"Name", nullptr}, {"Enhancers", {{"Heal", 0}, {"Economy", 0}, {"SkillMod", 0}}}}},
          {"Clothing", Json::array()},
          {"Consumables", Json::array()},
          {"Pet", {{"Name", nullptr}, {"Effect", nullptr}}}}},
        {"Sets",
         {{"Weapon", Json::array()},
          {"Armor", Json::array()},
          {"Healing", Json::array()},
          {"Accessories", Json::array()}}},
        {"Skill", {{"Hit", 200}, {"Dmg", 200}, {"Heal", 200}}},
        {"Markup", markup},
    };
}

}  // namespace quillane::loadout
