#pragma once
// Fish and lure records as the data API lists them, for the fishing rules' and fish widgets'
// tests, their benchmark and screenshots. Header-only; the same count gives the same records.
#include <string>

#include "core/json.h"

namespace quillane::testing {

// A fish with the members the rules read; an absent window leaves TimeOfDay out.
inline Json fish_record(const std::string& name, Json properties = Json::object(),
                        Json planets = Json::array({{{"Name", "Calypso"}}}), const std::string& family = "Cod") {
    Json fish{{"Id", static_cast<int>(std::hash<std::string>{}(name) % 100000)},
              {"Name", name},
              {"Properties", std::move(properties)},
              {"Planets", std::move(planets)}};
    if (!family.empty()) fish["Species"] = {{"Name", family}};
    return fish;
}

inline Json window(double start, double end) { return Json{{"Start", start}, {"End", end}}; }

inline Json lure_record(const std::string& name, Json depth = 100, const std::string& type = "Shiny") {
    Json properties = Json::object();
    if (!depth.is_null()) properties["Depth"] = depth;
    if (!type.empty()) properties["LureType"] = type;
    return Json{{"Id", 5}, {"Name", name}, {"Properties", properties}};
}

// Many fish of several water types, planets, families and windows, every fifth one requiring the
// lure "Glow Lure".
inline Json generated_fish(int count) {
    static const char* const BIOMES[] = {"Ocean", "River", "Lake", "Swamp"};
    static const char* const PLANETS[] = {"Calypso", "Arkadia", "Cyrene", "ROCKtropia", "Toulan"};
    static const char* const FAMILIES[] = {"Cod", "Eel", "Carp", "Salmon", "Pike", "Tuna"};
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const int k = i * 7919 % 10007;
        Json properties{{"MinDepth", k % 90},
                        {"Biomes", Json::array({BIOMES[k % 4], BIOMES[(k / 4) % 4]})},
                        {"Difficulty", k % 3 == 0 ? "Easy" : "Hard"},
                        {"Rarity", k % 2 == 0 ? "Common" : "Rare"}};
        if (k % 7 != 0) properties["TimeOfDay"] = window((k % 20) / 20.0, ((k + 5) % 20) / 20.0);
        if (i % 5 == 0) properties["PreferredLures"] = Json::array({{{"Name", "Glow Lure"}}});
        list.push_back(fish_record("Fish " + std::to_string(k), properties, Json::array({{{"Name", PLANETS[k % 5]}}}),
                                   FAMILIES[k % 6]));
    }
    return list;
}

}  // namespace quillane::testing
