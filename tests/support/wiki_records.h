#pragma once
// Weapons-like records as the data API lists them, for the wiki table's tests, benchmarks and
// screenshots: whole and real numbers, yes/no values, absent fields, and no cooldown in any.
// Header-only; the same count gives the same records.
#include <string>

#include "core/json.h"

namespace quillane::testing {

inline Json weapon_records(int count) {
    static const char* const CLASSES[] = {"Rifle", "Pistol", "Carbine", "Sword", "Knife", "Flamer"};
    static const char* const TYPES[] = {"Laser", "BLP", "Gauss", "Plasma", "Melee"};
    Json records = Json::array();
    for (int i = 0; i < count; ++i) {
        const int k = i * 7919 % 10007;
        Json damage = {{"Impact", k % 7 == 0 ? Json(0) : Json(5 + k % 30)}, {"Burn", (k % 11) * 1.5}};
        if (k % 5 == 0) damage["Cut"] = 2.5;
        Json economy = {{"Efficiency", 40 + (k % 600) / 10.0},
                        {"Decay", 0.5 + (k % 90) / 10.0},
                        {"AmmoBurn", 50 + k % 300},
                        {"MaxTT", 10 + k % 400}};
        if (k % 3 == 0) economy["MinTT"] = (k % 20) / 4.0;
        Json properties = {
            {"Class", CLASSES[k % 6]},
            {"Type", TYPES[k % 5]},
            {"Category", k % 4 == 0 ? "Melee" : "Ranged"},
            {"Weight", 1 + (k % 50) / 10.0},
            {"UsesPerMinute", 20 + k % 100},
            {"Range", k % 6 >= 3 ? 3 : 40 + k % 60},
            {"Damage", damage},
            {"Economy", economy},
            {"Skill",
             {{"IsSiB", k % 4 != 1},
              {"Hit", {{"LearningIntervalStart", k % 40}, {"LearningIntervalEnd", 40 + k % 60}}},
              {"Dmg", {{"LearningIntervalStart", k % 30}, {"LearningIntervalEnd", 30 + k % 70}}}}},
        };
        records.push_back({{"Id", i + 1},
                           {"Name", std::string(CLASSES[k % 6]) + " " + TYPES[k % 5] + " Mk" + std::to_string(i)},
                           {"Properties", properties}});
    }
    return records;
}

}  // namespace quillane::testing
