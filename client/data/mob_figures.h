#pragma once
// The figures of the wiki's mob view that the detail overlay's mob card shares: level and health
// spans, damage compositions grouped by maturity, spawn maturities and density, loot frequencies,
// the maturity rows with their kill costs for a loadout, and the loadout picker's entries. Pure
// functions of mob records (EntityRecords of the data API) and plain numbers; none throws on a
// missing or mistyped member. Spawn difficulty, area names and maturity ranges are the map's own
// (maps/mob_area.h).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

// The lowest and highest non-null Level and Health of the mob's maturities (as the data gives
// them, whole or real), and the smallest Health / Level of those with both non-zero and a level
// above 0.
struct MaturityStats {
    std::optional<std::pair<Json, Json>> level;
    std::optional<std::pair<Json, Json>> health;
    std::optional<double> min_hp_per_level;
};
MaturityStats maturity_stats(const Json& mob);

// One run of neighbouring maturities whose attack has the same damage composition (each type
// brought to a whole number, halves to even, before comparing): the first one's spread (the nine
// damage types in order, absent as 0) and the maturities' names.
struct DamageGroup {
    Json spread;
    std::vector<std::string> names;
};
// The groups of one attack ("Primary", ...) over the maturities ordered non-bosses first, then by
// health × level; none when no maturity has that attack with damage.
std::optional<std::vector<DamageGroup>> get_damage_groups(const Json& maturities, std::string_view attack);
// "" when the group covers all the mob's maturities; else one or two names joined by ", ", or
// the first and the last joined by " – ".
std::string format_maturity_label(const std::vector<std::string>& names, std::size_t maturity_count);

// The spawn's maturities of this mob as a range text ("Young-Old, Alpha"), or "All" when it lists
// none of them.
std::string spawn_maturities_for_mob(const Json& spawn, const std::string& mob_name);
// The spawn's place: its Location's or its own name cut to the mob names it lists.
std::string spawn_location_name(const Json& spawn);
// The waypoint of a spawn: its Coordinates (else its Data's x and y) on its planet.
std::string spawn_waypoint(const Json& spawn, const std::string& name);

// A label and its text and background colours ("#rrggbb", "rgba(...)").
struct BadgeLook {
    std::string_view label;
    std::string_view color;
    std::string_view background;
};
// Density 1 to 5 (Properties.Density, else Density); none for anything else.
std::optional<BadgeLook> spawn_density(const Json& spawn);
// The difficulty bands' looks, 0 ("Very Low") to 5 ("Boss").
BadgeLook difficulty_look(int band);
// A loot frequency's sort order (99 when unlisted) and its look when listed.
int frequency_order(const std::string& frequency);
std::optional<BadgeLook> frequency_look(const std::string& frequency);

// The maturity rows, one per entry of Maturities in order: name, level, hp, hpl, damage, defense.
std::vector<Json> maturity_rows(const Json& mob);
// The rows with ctk (PED per kill), stk (shots per kill) and ttk (seconds per kill) added for a
// loadout's damage per PEC, effective damage per shot and reload; null where a figure cannot be
// computed.
std::vector<Json> with_kill_figures(std::vector<Json> rows, double dpp, double effective_damage, double reload);

// One entry of the loadout picker: a ServerLoadoutRecord's (or a bare LoadoutRecord's) id as
// text, its label and the loadout data to evaluate.
struct LoadoutEntry {
    std::string id;
    std::string label;
    Json data;
};
std::vector<LoadoutEntry> loadout_entries(const Json& loadouts);

}  // namespace quillane::wiki
