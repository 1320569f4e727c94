#include "loadout/loadout_stats.h"

#include <type_traits>

namespace quillane::loadout {

namespace {

Json stats_optional_number(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

template <class T>
Json field_json(const T& v) {
    return Json(v);
}
Json field_json(const std::optional<double>& v) { return stats_optional_number(v); }

template <class T>
void read_into(const Json& j, const char* key, T& field) {
    if (!j.contains(key)) return;
    const Json& v = j[key];
    if constexpr (std::is_same_v<T, bool>) {
        if (v.is_boolean()) field = v.get<bool>();
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (v.is_number()) field = v.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_string()) field = v.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
        field = v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
    }
}

std::vector<EffectSummary> read_effects(const Json& j, const char* key) {
    std::vector<EffectSummary> out;
    if (!j.contains(key) || !j[key].is_array()) return out;
    for (const auto& item : j[key]) out.push_back(item.get<EffectSummary>());
    return out;
}

}  // namespace

void to_json(Json& j, const HotBreakdown& h) {
    j = Json{{"hotPercent", h.hotPercent},
             {"hotDuration", h.hotDuration},
             {"instantHeal", h.instantHeal},
             {"hotHeal", h.hotHeal},
             {"hotHPS", h.hotHPS}};
}

void from_json(const Json& j, HotBreakdown& h) {
    h = HotBreakdown{};
    if (!j.is_object()) return;
    read_into(j, "hotPercent", h.hotPercent);
    read_into(j, "hotDuration", h.hotDuration);
    read_into(j, "instantHeal", h.instantHeal);
    read_into(j, "hotHeal", h.hotHeal);
    read_into(j, "hotHPS", h.hotHPS);
}

// The field list, once for writing and once for reading.
// clang-format off
#define QUILLANE_LOADOUT_STATS_PLAIN_FIELDS(X)                                                          \
    X(total_damage) X(effective_damage) X(damage_interval_min) X(damage_interval_max) X(hit_ability)  \
    X(crit_ability) X(crit_chance) X(crit_damage) X(range) X(reload) X(dps) X(dpp) X(decay)           \
    X(ammo_burn) X(cost) X(efficiency) X(weapon_cost) X(lowest_total_uses) X(armor_defense)           \
    X(plate_defense) X(total_defense) X(top_defense_types) X(total_absorption) X(block_chance)        \
    X(total_heal) X(effective_heal) X(hps) X(hpp) X(heal_reload) X(heal_decay) X(heal_ammo_burn)      \
    X(heal_cost) X(heal_total_uses) X(heal_multiplier)
// clang-format on

void to_json(Json& j, const LoadoutStats& s) {
    j = Json::object();
#define QUILLANE_WRITE(field) j[#field] = field_json(s.field);
    QUILLANE_LOADOUT_STATS_PLAIN_FIELDS(QUILLANE_WRITE)
#undef QUILLANE_WRITE
    j["hot_breakdown"] = s.hot_breakdown ? Json(*s.hot_breakdown) : Json(nullptr);
    j["lifesteal_percent"] = s.lifesteal_percent;
    j["lifesteal_hps"] = stats_optional_number(s.lifesteal_hps);
    j["offensive_totals"] = s.offensive_totals;
    j["active_effects"] = s.active_effects;
    j["offensive_effects"] = s.offensive_effects;
    j["defensive_effects"] = s.defensive_effects;
    j["utility_effects"] = s.utility_effects;
    j["is_mining_weapon"] = s.is_mining_weapon;
}

void from_json(const Json& j, LoadoutStats& s) {
    s = LoadoutStats{};
    if (!j.is_object()) return;
#define QUILLANE_READ(field) read_into(j, #field, s.field);
    QUILLANE_LOADOUT_STATS_PLAIN_FIELDS(QUILLANE_READ)
#undef QUILLANE_READ
    if (j.contains("hot_breakdown") && j["hot_breakdown"].is_object())
        s.hot_breakdown = j["hot_breakdown"].get<HotBreakdown>();
    read_into(j, "lifesteal_percent", s.lifesteal_percent);
    read_into(j, "lifesteal_hps", s.lifesteal_hps);
    if (j.contains("offensive_totals") && j["offensive_totals"].is_object()) s.offensive_totals = j["offensive_totals"];
    s.active_effects = read_effects(j, "active_effects");
    s.offensive_effects = read_effects(j, "offensive_effects");
    s.defensive_effects = read_effects(j, "defensive_effects");
    s.utility_effects = read_effects(j, "utility_effects");
    read_into(j, "is_mining_weapon", s.is_mining_weapon);
}

#undef QUILLANE_LOADOUT_STATS_PLAIN_FIELDS

}  // namespace quillane::loadout
