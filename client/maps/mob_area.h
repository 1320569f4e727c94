#pragma once
// What the user reads about a mob area: its display and waypoint names, one line of maturities per
// mob, its difficulty band with label and colour, and the kind label of any location. Functions of
// their arguments; they read location records (and a mob's spawn records, whose Maturities have
// the same shape) and never fail on missing or mistyped fields.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A difficulty band from 0 ("Very Low") to 5 ("Boss") and its label.
struct Difficulty {
    int band = 0;
    std::string label;
    friend bool operator==(const Difficulty&, const Difficulty&) = default;
};

inline constexpr int BOSS_BAND = 5;
inline constexpr Rgb BOSS_COLOR{180, 80, 220};

// The labels of bands 0 to 5.
extern const std::vector<std::string_view> DIFFICULTY_LABELS;

// The colour of a band; defined for 0 to 5 (a band outside is held to that range).
Rgb difficulty_color(int band);

// One maturity of a mob: its name, level (absent when unknown), health (0 when unknown), boss flag.
struct MaturityItem {
    std::string name;
    std::optional<double> level;
    double health = 0;
    bool boss = false;
};

// One mob of an area and the text of its maturities ("Puny-Old").
struct MobGroup {
    std::string mob;
    std::string display;
    friend bool operator==(const MobGroup&, const MobGroup&) = default;
};

// The label of a location's kind: the AreaType's label, else its Type, else "Location".
std::string format_area_type(const Json& location);

// The mob names of an area name ("Atrox - Young/Old, Daikiba - Mature" gives Atrox, Daikiba).
std::vector<std::string> parse_mob_area_name(std::string_view name);

// The parsed mob names joined with ", "; else the record's Name; else "Unknown".
std::string mob_area_display_name(const Json& location);

// "Atrox Puny-Old / Daikiba Young": each mob with its maturities; else the parsed names joined
// with " / "; else the Name; else "Unknown".
std::string mob_area_waypoint_name(const Json& location);

// One group per mob in the order the mobs first appear, each with its maturities sorted by level
// (those without one last), then health.
std::vector<MobGroup> format_mob_area_maturities(const Json& location);

// The names of maturities already sorted: runs of equal boss flag, three or more shown as
// "first-last", shorter runs name by name, joined with ", ".
std::string format_maturity_range(const std::vector<MaturityItem>& items);

// The band of the mean level (bosses included); band 5 when every maturity is a boss; absent
// without maturities, or without any level when not all are bosses.
std::optional<Difficulty> mob_area_difficulty(const Json& location);

// The kind labels by AreaType; "TreeArea" has none.
std::optional<std::string_view> area_type_label(std::string_view area_type);

}  // namespace quillane
