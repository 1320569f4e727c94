/*
 * Reads loosely typed mob, spawn and loadout records and derives the figures, labels and badge
 * looks that views show. The small accessors at the top turn missing or mistyped members into an
 * empty list, empty text, null or 0, so the loops and sums below need few checks of their own.
 * Maturity rows are built first from the mob alone; the kill figures are then added to those same
 * rows for one loadout, reading back the hp stored there. Apart from constant tables and shared
 * empty values, nothing is kept between calls.
 */
#include "data/mob_figures.h"

#include <algorithm>
#include <cmath>

#include "core/rounding.h"
#include "core/waypoint.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "maps/mob_area.h"

namespace quillane::wiki {

namespace {

// Hands back a reference, not a copy, so the record must outlive every use of the result. A
// missing path or a non-array yields one shared empty array, which lets callers loop without a
// check.
const Json& mob_list(const Json& record, std::initializer_list<std::string_view> keys) {
    static const Json empty = Json::array();
    const Json* found = deep_find(record, keys);
    return found != nullptr && found->is_array() ? *found : empty;
}

std::string mob_text(const Json& record, std::initializer_list<std::string_view> keys) {
    const Json* found = deep_find(record, keys);
    if (found == nullptr) return {};
    if (found->is_string()) return found->get<std::string>();
    return plain_number_text(*found).value_or(std::string());
}

// Keeps the number as the data wrote it and uses null for absence, so rows can show "unknown"
// where mob_double would flatten it to 0 for arithmetic.
Json mob_number(const Json& record, std::initializer_list<std::string_view> keys) {
    const Json* found = deep_find(record, keys);
    return found != nullptr && found->is_number() ? *found : Json();
}

double mob_double(const Json& value) { return value.is_number() ? value.get<double>() : 0.0; }

// Keeps the smaller and the larger of the values seen, as the data wrote them.
void mob_widen(std::optional<std::pair<Json, Json>>& span, const Json& value) {
    if (!value.is_number()) return;
    // The first number becomes both ends: 5, then 3, then 9 moves the span from 5-5 to 3-5 to 3-9.
    // Without any number the span stays empty.
    if (!span) {
        span.emplace(value, value);
        return;
    }
    if (value.get<double>() < span->first.get<double>()) span->first = value;
    if (value.get<double>() > span->second.get<double>()) span->second = value;
}

// The position carries the meaning: spawn_density picks the entry at density minus 1, so rows must
// stay in rising order.
constexpr std::array<BadgeLook, 5> DENSITY_LOOKS = {{{"Very Low", "#94a3b8", "rgba(148, 163, 184, 0.25)"},
                                                     {"Low", "#eab308", "rgba(202, 138, 4, 0.25)"},
                                                     {"Medium", "#22c55e", "rgba(22, 163, 74, 0.25)"},
                                                     {"High", "#ef4444", "rgba(220, 38, 38, 0.25)"},
                                                     {"Very High", "#a855f7", "rgba(168, 85, 247, 0.25)"}}};

// Indexed directly by the difficulty band; difficulty_look clamps to 0..5, so the clamp must
// change with the number of rows.
constexpr std::array<BadgeLook, 6> DIFFICULTY_LOOKS = {{{"Very Low", "#64e632", "rgba(100, 230, 50, 0.25)"},
                                                        {"Low", "#c8e600", "rgba(200, 230, 0, 0.25)"},
                                                        {"Medium", "#ffc800", "rgba(255, 200, 0, 0.25)"},
                                                        {"High", "#ff7800", "rgba(255, 120, 0, 0.25)"},
                                                        {"Very High", "#ff321e", "rgba(255, 50, 30, 0.25)"},
                                                        {"Boss", "#b450dc", "rgba(180, 80, 220, 0.25)"}}};

struct Frequency {
    std::string_view name;
    int order;
    std::string_view color;
    std::string_view background;
};
// Names are matched case-sensitively, which is why "Very Rare" and "Very rare" each have a row;
// both share order 6 and so sort together.
constexpr std::array<Frequency, 10> FREQUENCIES = {{{"Always", 0, "#22c55e", "rgba(22, 163, 74, 0.25)"},
                                                    {"Very often", 1, "#4ade80", "rgba(34, 197, 94, 0.25)"},
                                                    {"Often", 2, "#84cc16", "rgba(101, 163, 13, 0.25)"},
                                                    {"Common", 3, "#eab308", "rgba(202, 138, 4, 0.25)"},
                                                    {"Uncommon", 4, "#f97316", "rgba(234, 88, 12, 0.25)"},
                                                    {"Rare", 5, "#ef4444", "rgba(220, 38, 38, 0.25)"},
                                                    {"Very Rare", 6, "#f43f5e", "rgba(190, 18, 60, 0.25)"},
                                                    {"Very rare", 6, "#f43f5e", "rgba(190, 18, 60, 0.25)"},
                                                    {"Extremely rare", 7, "#a855f7", "rgba(147, 51, 234, 0.25)"},
                                                    {"Discontinued", 8, "#6b7280", "rgba(107, 114, 128, 0.25)"}}};

// The result points into the constant table, so it stays valid for the whole run; null means the
// name is not listed.
const Frequency* find_frequency(const std::string& frequency) {
    for (const Frequency& entry : FREQUENCIES)
        if (entry.name == frequency) return &entry;
    return nullptr;
}

}  // namespace

MaturityStats maturity_stats(const Json& mob) {
    MaturityStats stats;
    for (const Json& maturity : mob_list(mob, {"Maturities"})) {
        const Json level = mob_number(maturity, {"Properties", "Level"});
        const Json health = mob_number(maturity, {"Properties", "Health"});
        mob_widen(stats.level, level);
        mob_widen(stats.health, health);
        const double l = mob_double(level);
        const double h = mob_double(health);
        // A missing level or health reads as 0 here. Level 0 would divide by zero, and health 0
        // would drag the minimum down to 0, so both are left out of the ratio though their zeros
        // still count in the spans. Level 5 with health 50 and level 10 with health 80 give 10 and
        // 8, and 8 is kept.
        if (l > 0 && h != 0) {
            const double ratio = h / l;
            if (!stats.min_hp_per_level || ratio < *stats.min_hp_per_level) stats.min_hp_per_level = ratio;
        }
    }
    return stats;
}

// Sorts the maturities, then walks them once and compares each composition with the last group
// only. Equal compositions with a different one between them therefore form two groups, which
// keeps every group a continuous run that format_maturity_label can write as a range.
std::optional<std::vector<DamageGroup>> get_damage_groups(const Json& maturities, std::string_view attack) {
    if (!maturities.is_array()) return std::nullopt;
    struct Ordered {
        bool boss;
        double weight;
        // Points into the maturities argument, which has to stay unchanged until the walk below is
        // done.
        const Json* maturity;
    };
    std::vector<Ordered> ordered;
    for (const Json& maturity : maturities) {
        const Json* boss = deep_find(maturity, {"Properties", "Boss"});
        // A maturity without health or level gets weight 0 and so comes ahead of those with a
        // positive weight among its own kind, boss or not.
        ordered.push_back({boss != nullptr && boss->is_boolean() && boss->get<bool>(),
                           mob_double(mob_number(maturity, {"Properties", "Health"})) *
                               mob_double(mob_number(maturity, {"Properties", "Level"})),
                           &maturity});
    }
    // Stability matters: maturities of equal weight keep the data's order, and that order decides
    // which names end up first and last in a group.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        if (a.boss != b.boss) return !a.boss;
        return a.weight < b.weight;
    });

    std::vector<DamageGroup> groups;
    std::string last_key;
    for (const Ordered& entry : ordered) {
        for (const Json& candidate : mob_list(*entry.maturity, {"Attacks"})) {
            if (mob_text(candidate, {"Name"}) != attack) continue;
            const Json* damage = deep_find(candidate, {"Damage"});
            // An attack without damage is passed over and leaves last_key alone, so the maturities
            // on either side of it can still join one group.
            if (damage == nullptr || !damage->is_object() || damage->empty()) continue;
            Json spread = Json::object();
            std::string key;
            // The key lists the rounded figures in the fixed order of DAMAGE_TYPES, so it can be
            // compared as plain text. Damage of 9.8 and 10.4 both become 10 and match, while the
            // spread keeps the unrounded value.
            for (const std::string_view type : DAMAGE_TYPES) {
                const Json value = mob_number(*damage, {type});
                spread[std::string(type)] = value.is_number() ? value : Json(0);
                if (!key.empty()) key += ',';
                key += std::to_string(round_half_even(mob_double(value)));
            }
            std::string name = mob_text(*entry.maturity, {"Name"});
            if (name.empty()) name = "Unknown";
            if (!groups.empty() && key == last_key) {
                groups.back().names.push_back(std::move(name));
            } else {
                groups.push_back({std::move(spread), {std::move(name)}});
                last_key = std::move(key);
            }
        }
    }
    if (groups.empty()) return std::nullopt;
    return groups;
}

std::string format_maturity_label(const std::vector<std::string>& names, std::size_t maturity_count) {
    // Only the counts are compared, so maturity_count has to be the mob's full number of
    // maturities. For a mob with 8, the names Young, Mature and Old give "Young – Old"; the names
    // must already be in order for that range to make sense.
    if (names.size() == maturity_count || names.empty()) return {};
    if (names.size() <= 2) {
        std::string text = names.front();
        if (names.size() == 2) text += ", " + names.back();
        return text;
    }
    return names.front() + " \u2013 " + names.back();
}

std::string spawn_maturities_for_mob(const Json& spawn, const std::string& mob_name) {
    // Keeps just this mob's entries, so the range formatter sees a single mob and its first group
    // is the whole answer.
    Json mine = Json::array();
    for (const Json& entry : mob_list(spawn, {"Maturities"}))
        if (mob_text(entry, {"Maturity", "Mob", "Name"}) == mob_name) mine.push_back(entry);
    if (mine.empty()) return "All";
    const std::vector<MobGroup> groups = format_mob_area_maturities(Json{{"Maturities", std::move(mine)}});
    if (groups.empty() || groups.front().display.empty()) return "All";
    return groups.front().display;
}

std::string spawn_location_name(const Json& spawn) {
    std::string name = mob_text(spawn, {"Location", "Name"});
    if (name.empty()) name = mob_text(spawn, {"Name"});
    if (name.empty()) return "-";
    const std::vector<std::string> mobs = parse_mob_area_name(name);
    // A name in which the parser finds no mobs is shown uncut rather than lost.
    if (mobs.empty()) return name;
    std::string joined;
    for (const std::string& mob : mobs) joined += (joined.empty() ? "" : ", ") + mob;
    return joined;
}

std::string spawn_waypoint(const Json& spawn, const std::string& name) {
    const Json* coordinates = deep_find(spawn, {"Properties", "Coordinates"});
    // An empty Coordinates object counts as absent, so Data gets its turn in that case too.
    if (coordinates == nullptr || !coordinates->is_object() || coordinates->empty())
        coordinates = deep_find(spawn, {"Properties", "Data"});
    static const Json none = Json::object();
    const Json& place = coordinates != nullptr && coordinates->is_object() ? *coordinates : none;
    // Both spellings are tried on whichever object was chosen. A stored 0 is not null and is kept;
    // only when both names are absent does 0 stand in. Altitude has no such default and is passed
    // on as it is.
    auto first_of = [&place](std::string_view a, std::string_view b) {
        Json value = deep_get(place, {a});
        if (value.is_null()) value = deep_get(place, {b});
        return value.is_null() ? Json(0) : value;
    };
    return format_waypoint(deep_get(spawn, {"Planet"}), first_of("Longitude", "x"), first_of("Latitude", "y"),
                           deep_get(place, {"Altitude"}), Json(name));
}

std::optional<BadgeLook> spawn_density(const Json& spawn) {
    Json density = deep_get(spawn, {"Properties", "Density"});
    if (density.is_null()) density = deep_get(spawn, {"Density"});
    if (!density.is_number()) return std::nullopt;
    const double value = density.get<double>();
    // Has to run before the cast below: it turns away fractions, values out of range and NaN,
    // which never equals itself. What is left indexes 0 to 4, so density 4 gives "High".
    if (value != std::floor(value) || value < 1 || value > 5) return std::nullopt;
    return DENSITY_LOOKS[static_cast<std::size_t>(value) - 1];
}

// The clamp keeps every int inside the table: -3 gives "Very Low" and 9 gives "Boss".
BadgeLook difficulty_look(int band) { return DIFFICULTY_LOOKS[static_cast<std::size_t>(std::clamp(band, 0, 5))]; }

int frequency_order(const std::string& frequency) {
    const Frequency* found = find_frequency(frequency);
    // 99 lies beyond the table's highest order, 8, so unlisted frequencies sort last.
    return found != nullptr ? found->order : 99;
}

std::optional<BadgeLook> frequency_look(const std::string& frequency) {
    const Frequency* found = find_frequency(frequency);
    if (found == nullptr) return std::nullopt;
    return BadgeLook{found->name, found->color, found->background};
}

std::vector<Json> maturity_rows(const Json& mob) {
    std::vector<Json> rows;
    for (const Json& maturity : mob_list(mob, {"Maturities"})) {
        std::string name = mob_text(maturity, {"Name"});
        const Json level = mob_number(maturity, {"Properties", "Level"});
        const Json hp = mob_number(maturity, {"Properties", "Health"});
        Json hpl;
        // Stays null unless both figures are usable, so a row can tell an unknown ratio from a
        // real number.
        if (mob_double(level) > 0 && mob_double(hp) != 0) hpl = mob_double(hp) / mob_double(level);
        Json damage;
        const Json& attacks = mob_list(maturity, {"Attacks"});
        // Two passes: an attack named "Primary" that has a TotalDamage wins wherever it stands in
        // the list; failing that, the first attack with one is taken. A Primary without a total
        // next to a Secondary with 40 gives 40.
        for (const Json& attack : attacks)
            if (mob_text(attack, {"Name"}) == "Primary" && !deep_get(attack, {"TotalDamage"}).is_null()) {
                damage = deep_get(attack, {"TotalDamage"});
                break;
            }
        if (damage.is_null())
            for (const Json& attack : attacks)
                if (!deep_get(attack, {"TotalDamage"}).is_null()) {
                    damage = deep_get(attack, {"TotalDamage"});
                    break;
                }
        // Sums the defense over all types, with non-numbers adding 0. A total that is not above 0
        // goes into the row as null.
        double defense = 0;
        if (const Json* values = deep_find(maturity, {"Properties", "Defense"});
            values != nullptr && values->is_object())
            for (const auto& [type, value] : values->items()) defense += mob_double(value);
        rows.push_back(Json{{"name", name.empty() ? "Single Maturity" : name},
                            {"level", level},
                            {"hp", hp},
                            {"hpl", hpl},
                            {"damage", damage},
                            {"defense", defense > 0 ? Json(defense) : Json()}});
    }
    return rows;
}

// Works on its own copy of the rows, so one set from maturity_rows can be reused for several
// loadouts.
std::vector<Json> with_kill_figures(std::vector<Json> rows, double dpp, double effective_damage, double reload) {
    for (Json& row : rows) {
        const double hp = mob_double(deep_get(row, {"hp"}));
        Json cost, shots, time;
        // dpp is damage per PEC and 100 PEC make one PED: 1000 hp at 2.5 dpp takes 400 PEC, so the
        // cost is 4.
        if (hp != 0 && dpp > 0) cost = hp / dpp / 100.0;
        if (hp != 0 && effective_damage > 0) {
            // A part of a shot still costs a whole one: 1000 hp at 30 damage is 33.3 shots, so 34.
            const auto count = static_cast<long long>(std::ceil(hp / effective_damage));
            shots = count;
            // The first shot falls at time 0 and only the gaps between shots count: 34 shots at a
            // reload of 1.5 take 33 × 1.5 = 49.5, and a one-shot kill takes 0.
            if (reload > 0) time = static_cast<double>(count - 1) * reload;
        }
        // Written even when null, so figures left in a row by an earlier loadout are replaced.
        row["ctk"] = cost;
        row["stk"] = shots;
        row["ttk"] = time;
    }
    return rows;
}

std::vector<LoadoutEntry> loadout_entries(const Json& loadouts) {
    std::vector<LoadoutEntry> entries;
    if (!loadouts.is_array()) return entries;
    for (const Json& record : loadouts) {
        if (!record.is_object()) continue;
        const Json* inner = deep_find(record, {"data"});
        // A wrapped record carries the loadout under "data"; a bare one is the loadout itself.
        const Json& data = inner != nullptr && inner->is_object() ? *inner : record;
        std::string label = mob_text(record, {"name"});
        if (label.empty()) label = mob_text(data, {"Name"});
        // The default name tells the user nothing, so it is treated like a missing one and
        // replaced by the gear: "Weapon (Armor)", or the weapon alone. Armor without a weapon
        // still gives "New Loadout".
        if (label.empty() || label == "New Loadout") {
            const std::string weapon = mob_text(data, {"Gear", "Weapon", "Name"});
            const std::string armor = mob_text(data, {"Gear", "Armor", "SetName"});
            if (!weapon.empty() && !armor.empty()) label = weapon + " (" + armor + ")";
            else if (!weapon.empty()) label = weapon;
            else label = "New Loadout";
        }
        std::string id = mob_text(record, {"id"});
        if (id.empty()) id = mob_text(record, {"Id"});
        // The loadout is copied into the entry, so the entries do not depend on the list they came
        // from.
        entries.push_back({std::move(id), std::move(label), data});
    }
    return entries;
}

}  // namespace quillane::wiki
