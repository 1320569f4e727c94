/*
 * Builds in-memory JSON records on request, either parsed from literal text or assembled in code
 * where a list is long or depends on an argument. Each call returns a new value, so a test may
 * alter its record without affecting another caller. The records share a shape: identity at the
 * top level, figures under "Properties", and "Economy" nested inside that where present. Members
 * are deliberately uneven between records: some are absent, empty, zero or of another JSON type,
 * so filling a gap or evening out a value changes which case a test exercises.
 */
#pragma once
// One small record per kind of entity the detail card's Details tab shows, as the data API
// delivers them, for the sheet, widget and calculator tests.
#include <string>

#include "core/json.h"

namespace quillane::testing {

inline Json detail_weapon() {
    // The raw string needs its J delimiter because the text itself contains a closing parenthesis
    // followed by a quote, as in "Laser Sniper (Hit)". A plain raw string would end there.
    // "Impact" is present with the value 0 beside "Burn" 25, so a zero entry can be told from an
    // absent one while the sum stays 25. "Tiers" is present but empty.
    return Json::parse(R"J({
        "Name": "Opalo", "Type": "Weapon",
        "Properties": {"Class": "Ranged", "Type": "Laser Pistol", "Range": 45, "UsesPerMinute": 60,
                       "Damage": {"Impact": 0, "Burn": 25},
                       "Economy": {"MaxTT": 10.5, "MinTT": 0.5, "Decay": 2.0, "AmmoBurn": 100, "Efficiency": 55.5},
                       "Skill": {"IsSiB": true, "Hit": {"LearningIntervalStart": 1, "LearningIntervalEnd": 12}}},
        "Ammo": {"Name": "Weapon Cell"},
        "ProfessionHit": {"Name": "Laser Sniper (Hit)"}, "ProfessionDmg": {"Name": "Laser Sniper (Dmg)"},
        "Tiers": []
    })J");
}

// Has two nonzero damage kinds, 4 and 2, which sum to 6, and an "Economy" without "MinTT", unlike
// the weapon's.
inline Json detail_amplifier() {
    return Json::parse(R"J({
        "Name": "A101", "Type": "WeaponAmplifier",
        "Properties": {"Damage": {"Burn": 4, "Cut": 2}, "Economy": {"MaxTT": 3, "Decay": 0.5, "AmmoBurn": 40}}
    })J");
}

// The second set effect has a piece count but no "Name", and the effects are listed with 7 pieces
// before 3, so they are not in ascending order. The defense values sum to 10.
inline Json detail_armor_set() {
    return Json::parse(R"J({
        "Name": "Ghost", "Type": "ArmorSet",
        "Properties": {"Defense": {"Impact": 6, "Cut": 4}, "Weight": 7.5,
                       "Economy": {"MaxTT": 40, "MinTT": 1, "Decay": 0.1, "Durability": 2200}},
        "SetEffects": [{"Name": "Increased Run Speed", "MinSetPieces": 7}, {"MinSetPieces": 3}],
        "Armors": [{"Name": "Ghost Harness"}, {"Name": "Ghost Helmet"}]
    })J");
}

// "Strength" is the string "2%" here but the number 1 in detail_medical_chip, so a reader of
// effects meets both JSON types. "Mindforce" has no "Concentration", and "MinTT" is an explicit 0.
inline Json detail_medical_tool() {
    return Json::parse(R"J({
        "Name": "Vivo T10", "Type": "MedicalTool",
        "Properties": {"MaxHeal": 12, "MinHeal": 6, "UsesPerMinute": 20, "Range": 3,
                       "Mindforce": {"Level": 5, "Cooldown": 4},
                       "Economy": {"MaxTT": 8, "MinTT": 0, "Decay": 1.5, "AmmoBurn": 20}},
        "EffectsOnEquip": [{"Name": "Heal Bonus", "Strength": "2%"}]
    })J");
}

// Complements the tool: "Mindforce" includes "Concentration", and there are effects both on equip
// and on use. The effect on use carries only a name, with no "Strength".
inline Json detail_medical_chip() {
    return Json::parse(R"J({
        "Name": "Regeneration Chip 1", "Type": "MedicalChip",
        "Properties": {"MaxHeal": 30, "MinHeal": 10, "UsesPerMinute": 30, "Range": 14,
                       "Mindforce": {"Level": 2, "Concentration": 1.5, "Cooldown": 10},
                       "Economy": {"MaxTT": 20, "MinTT": 0.2, "Decay": 3, "AmmoBurn": 150}},
        "EffectsOnEquip": [{"Name": "Focus", "Strength": 1}],
        "EffectsOnUse": [{"Name": "Regeneration"}]
    })J");
}

inline Json detail_finder() {
    return Json::parse(R"J({"Name": "Ziplex Z1", "Type": "Finder",
        "Properties": {"Depth": 245.5, "Range": 40, "Economy": {"MaxTT": 50, "MinTT": 1, "Decay": 0.2}}})J");
}

// "MinTT" is absent here, whereas detail_scanner gives it as 0; together they separate a missing
// minimum from a zero one.
inline Json detail_excavator() {
    return Json::parse(R"J({"Name": "Ziplex Excavator", "Type": "Excavator",
        "Properties": {"Efficiency": 8, "Economy": {"MaxTT": 30, "Decay": 0.4}}})J");
}

inline Json detail_scanner() {
    return Json::parse(R"J({"Name": "Bio Scanner", "Type": "Scanner",
        "Properties": {"UsesPerMinute": 12, "Economy": {"MaxTT": 2, "MinTT": 0, "Decay": 0.05}}})J");
}

// The materials argument sets the length of the "Materials" list. Zero or a negative count skips
// the loop and still yields an empty array rather than a missing member.
inline Json detail_blueprint(int materials = 12) {
    Json record = Json::parse(R"J({
        "Name": "Opalo Blueprint", "Type": "Blueprint",
        "Properties": {"Type": "Weapon", "Level": 3, "NearSuccessRate": 12.5,
                       "Skill": {"LearningIntervalStart": 0, "LearningIntervalEnd": 4.5}},
        "Product": {"Name": "Opalo", "Type": "Weapon"},
        "Profession": {"Name": "Weapon Crafter"}
    })J");
    Json list = Json::array();
    for (int i = 1; i <= materials; ++i) {
        // Amounts equal the position, so the default 12 entries add up to 78 units; at 0.01 each
        // their "MaxTT" total is 0.78. Each nested object needs its doubled braces: with a single
        // pair, {"MaxTT", 0.01} would become a two-element array instead of an object.
        list.push_back(Json{{"Amount", i},
                            {"Item",
                             {{"Name", "Material " + std::to_string(i)},
                              {"Properties", {{"Type", "Material"}, {"Economy", {{"MaxTT", 0.01}}}}}}}});
    }
    record["Materials"] = list;
    return record;
}

inline Json detail_vehicle() {
    return Json::parse(R"J({"Name": "Quad", "Type": "Vehicle",
        "Properties": {"MaxSpeed": 80, "PassengerCount": 1, "MaxStructuralIntegrity": 500, "Type": "Land",
                       "Weight": 250, "Defense": {"Impact": 3}, "Economy": {"MaxTT": 100, "MinTT": 5}}})J");
}

inline Json detail_pet() {
    return Json::parse(R"J({"Name": "Piglet", "Type": "Pet",
        "Properties": {"Type": "Mammal", "Rarity": "Common", "Training": "Easy", "TamingLevel": 0,
                       "ExportableLevel": 0, "NutrioCapacity": 2500, "NutrioConsumptionPerHour": 125,
                       "Economy": {"MaxTT": 1.2}},
        "Planet": {"Name": "Calypso"}})J");
}

// Five maturities: A and B share one primary composition, C to E another.
inline Json detail_mob(const std::string& type = "Animal") {
    // Builds one maturity with a single attack named "Primary". Json::array is spelled out so that
    // the lone attack is wrapped in a list.
    auto maturity = [](const std::string& name, int level, int health, const Json& damage) {
        return Json{{"Name", name},
                    {"Properties", {{"Level", level}, {"Health", health}}},
                    {"Attacks", Json::array({Json{{"Name", "Primary"}, {"Damage", damage}}})}};
    };
    // Damage compositions shared by the maturities: bite splits 100 evenly over two kinds, claw
    // puts all 100 into one. The totals match, so only the composition tells the groups apart.
    const Json bite{{"Impact", 50}, {"Stab", 50}};
    const Json claw{{"Cut", 100}};
    // Levels and health rise from A to E, but health per level does not: A has 50 / 1 = 50, B 120
    // / 4 = 30, C 400 / 8 = 50 and E 1600 / 20 = 80. The lowest ratio is therefore B's, not that
    // of the first maturity.
    return Json{{"Name", "Atrox"},
                {"Type", type},
                {"Planet", {{"Name", "Calypso"}}},
                {"Species", {{"Name", "Atrox"}, {"Properties", {{"ScanningProfession", "Zoologist"}}}}},
                {"DefensiveProfession", {{"Name", "Evader"}}},
                {"Properties", {{"AttacksPerMinute", 40}, {"AttackRange", 3}, {"IsSweatable", true}}},
                {"Maturities",
                 Json::array({maturity("A", 1, 50, bite), maturity("B", 4, 120, bite), maturity("C", 8, 400, claw),
                              maturity("D", 12, 700, claw), maturity("E", 20, 1600, claw)})}};
}

// The coordinates have fractions on either side of a half: 1234.6 rounds to 1235 and 2345.4 to
// 2345, while truncation would give 1234 for the first. The planet's "TechnicalName" differs from
// its "Name".
inline Json detail_teleporter() {
    return Json::parse(R"J({"Id": 42, "Name": "Port Atlantis", "Planet": {"Name": "Calypso",
        "Properties": {"TechnicalName": "Planet Calypso"}},
        "Properties": {"Type": "Teleporter", "Coordinates": {"Longitude": 1234.6, "Latitude": 2345.4, "Altitude": 120},
                       "Destination": {"Name": "Camp Icarus"}, "Fee": 1},
        "ParentLocation": {"Name": "Eudoria"}})J");
}

// Has no "Coordinates" member, unlike the teleporter and the mob area.
inline Json detail_estate() {
    return Json::parse(R"J({"Id": 7, "Name": "Hangar 3", "Planet": {"Name": "Calypso"},
        "Properties": {"Type": "Estate", "EstateType": "Hangar"}, "Owner": {"Name": "Someone"}})J");
}

// The three waves are empty objects, so only their count carries information.
inline Json detail_wave_area() {
    Json record = Json::parse(R"J({"Id": 9, "Name": "Wave Arena", "Planet": {"Name": "Arkadia"},
        "Properties": {"Type": "Area", "AreaType": "WaveEventArea"}, "Waves": [{}, {}, {}]})J");
    Json facilities = Json::array();
    for (int i = 1; i <= 12; ++i) facilities.push_back(Json{{"Name", "Facility " + std::to_string(i)}});
    // Replaces the second and third of the twelve facilities, so one has a "Type" but no "Name"
    // and one has neither. Ten named entries remain: 1 and 4 to 12. This must follow the loop,
    // which appends and so fixes the positions.
    facilities[1] = Json{{"Type", "Repair Terminal"}};
    facilities[2] = Json::object();
    record["Facilities"] = facilities;
    return record;
}

// Each list entry wraps its data in a "Maturity" object that names its own mob, unlike the flat
// entries of detail_mob. The two span levels 10 to 14 and health 300 to 500. The coordinates have
// no "Altitude".
inline Json detail_mob_area() {
    return Json::parse(R"J({"Id": 11, "Name": "Atrox - Young/Old", "Planet": {"Name": "Calypso"},
        "Properties": {"Type": "Area", "AreaType": "MobArea",
                       "Coordinates": {"Longitude": 100, "Latitude": 200}},
        "Maturities": [{"Maturity": {"Name": "Young", "Mob": {"Name": "Atrox"}, "Properties": {"Level": 10, "Health": 300}}},
                       {"Maturity": {"Name": "Old", "Mob": {"Name": "Atrox"}, "Properties": {"Level": 14, "Health": 500}}}]})J");
}

// Hidden skills are marked once with true and once with the number 1. The last entry has its name
// outside "Skill" and no weight. The other weights, 20, 35 and 20, include a tie and add up to 75
// rather than 100.
inline Json detail_profession() {
    return Json::parse(R"J({"Name": "Laser Sniper (Hit)", "Properties": {"Category": "Combat"},
        "Skills": [{"Skill": {"Name": "Aim"}, "Weight": 20},
                   {"Skill": {"Name": "Rifle", "Properties": {"IsHidden": true}}, "Weight": 35},
                   {"Skill": {"Name": "Weapons Handling"}, "Weight": 20},
                   {"Name": "Inflict Ranged Damage", "Skill": {"Properties": {"IsHidden": 1}}}]})J");
}

inline Json detail_skill() {
    Json record = Json::parse(R"J({"Name": "Aim", "Properties": {"Category": "Combat", "IsHidden": false,
        "IsExtractable": true, "HealthPointsPerLevel": 0.25}})J");
    Json professions = Json::array();
    // Weights rise with position from 1 to 10, so sorting by descending weight exactly reverses
    // the list.
    for (int i = 1; i <= 10; ++i)
        professions.push_back(Json{{"Profession", {{"Name", "Profession " + std::to_string(i)}}}, {"Weight", i}});
    record["Professions"] = professions;
    return record;
}

// The offers cover "IsLimited" as true, false and absent; exactly one of the three is marked
// limited.
inline Json detail_vendor() {
    return Json::parse(R"J({"Id": 77, "Name": "Armor Vendor", "Planet": {"Name": "Calypso"},
        "Location": {"Name": "Port Atlantis"},
        "Properties": {"Coordinates": {"Longitude": 10, "Latitude": 20}},
        "Offers": [{"IsLimited": true}, {"IsLimited": false}, {}]})J");
}

// start_id decides only whether the start location has an "Id"; its name and coordinates are
// present either way. The longitude 5.5 lies exactly on a rounding tie.
inline Json detail_mission(bool start_id) {
    Json record = Json::parse(R"J({"Name": "Hunt the Atrox", "Planet": {"Name": "Calypso"},
        "Properties": {"Type": "Repeatable"}, "Area": {"Name": "Atrox Area"},
        "Objectives": [{}, {}], "MissionChain": {"Name": "Atrox Chain"},
        "StartLocation": {"Name": "Camp", "Properties": {"Coordinates": {"Longitude": 5.5, "Latitude": 6.4}}}})J");
    if (start_id) record["StartLocation"]["Id"] = 314;
    return record;
}

inline Json detail_strongbox() {
    return Json::parse(R"J({"Name": "Strongbox", "Type": "Strongbox",
        "Properties": {"Economy": {"MaxTT": 0.5}}, "EffectsOnUse": [{"Name": "Loot"}]})J");
}

// "Planets" is an array here, where other records have a single "Planet" object. "PreferredLures"
// is present but empty, and "MinDepth" comes without a maximum.
inline Json detail_fish() {
    return Json::parse(R"J({"Name": "Cod", "Type": "Fish",
        "Properties": {"Difficulty": "Easy", "Rarity": "Common", "MinDepth": 10, "Biomes": ["Sea", "Lake"],
                       "TimeOfDay": {"Start": 0.25, "End": 0.75}, "PreferredLures": []},
        "Species": {"Name": "Gadidae"}, "Planets": [{"Name": "Calypso"}]})J");
}

}  // namespace quillane::testing
