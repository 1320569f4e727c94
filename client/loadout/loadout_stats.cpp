/*
 * Converts evaluated loadout figures to JSON and back. One macro list names the plain fields and
 * is expanded once to write and once to read, so the two directions cannot drift apart for them;
 * the remaining fields are handled by hand in both functions. Absent values are written as null
 * and come back as absent. Reading starts from a default record and overwrites only what the input
 * supplies in a usable form.
 */
#include "loadout/loadout_stats.h"

#include <optional>

#include "core/json_field.h"

namespace quillane::loadout {

namespace {

// The null keeps the key present in the output, so an absent figure differs from a computed 0.
Json stats_optional_number(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

template <class T>
Json field_json(const T& v) {
    return Json(v);
}
// Overload resolution prefers this plain function to the template for optional numbers, which lets
// one write macro serve both kinds of field.
Json field_json(const std::optional<double>& v) { return stats_optional_number(v); }

// A field's value type: the value of an absent-able field.
template <class T>
struct value_of {
    using type = T;
};
// Reading asks for the inner type, so std::optional<double> is looked up as double. A found value
// then fills the optional, and a missing one leaves it empty.
template <class T>
struct value_of<std::optional<T>> {
    using type = T;
};
template <class T>
using value_of_t = typename value_of<T>::type;

}  // namespace

// These key names are spelled by hand and must match the strings in from_json below; a mismatch
// would silently read back as the default.
void to_json(Json& j, const HotBreakdown& h) {
    j = Json{{"hotPercent", h.hotPercent},
             {"hotDuration", h.hotDuration},
             {"instantHeal", h.instantHeal},
             {"hotHeal", h.hotHeal},
             {"hotHPS", h.hotHPS}};
}

void from_json(const Json& j, HotBreakdown& h) {
    // A missing field, or one that is not a number, keeps its default.
    h = HotBreakdown{};
    // The fallback is the member's own value, just reset, so the defaults live in the struct
    // alone.
    h.hotPercent = json_field<double>(j, "hotPercent").value_or(h.hotPercent);
    h.hotDuration = json_field<double>(j, "hotDuration").value_or(h.hotDuration);
    h.instantHeal = json_field<double>(j, "instantHeal").value_or(h.instantHeal);
    h.hotHeal = json_field<double>(j, "hotHeal").value_or(h.hotHeal);
    h.hotHPS = json_field<double>(j, "hotHPS").value_or(h.hotHPS);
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
// #field turns the member name into the JSON key. Renaming a member in the struct and the list
// therefore also changes the stored format, and older data under the former key would read as the
// default.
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
    // Read leniently: a missing field or one of the wrong type keeps its default (an absent-able
    // field stays absent), and a whole number given as a real is truncated.
    s = LoadoutStats{};
    // The reset above has already happened, so input that is not an object yields a default record
    // rather than the previous contents of s.
    if (!j.is_object()) return;
// The key is again the member name. A member with a default other than 0, such as crit_damage at
// 1.0, keeps it when the key is missing.
#define QUILLANE_READ(field) \
    if (auto value = json_field<value_of_t<decltype(s.field)>>(j, #field, Fraction::Truncate)) s.field = *value;
    QUILLANE_LOADOUT_STATS_PLAIN_FIELDS(QUILLANE_READ)
    if (const auto hot = json_field<Json>(j, "hot_breakdown"); hot && hot->is_object())
        s.hot_breakdown = hot->get<HotBreakdown>();
    QUILLANE_READ(lifesteal_percent)
    QUILLANE_READ(lifesteal_hps)
    if (auto totals = json_field<Json>(j, "offensive_totals"); totals && totals->is_object())
        s.offensive_totals = std::move(*totals);
    // Member pointers let one loop body fill the four effect lists. A value that is not an array
    // leaves its list empty, without affecting the other three.
    for (auto [key, member] : {std::pair{"active_effects", &LoadoutStats::active_effects},
                               std::pair{"offensive_effects", &LoadoutStats::offensive_effects},
                               std::pair{"defensive_effects", &LoadoutStats::defensive_effects},
                               std::pair{"utility_effects", &LoadoutStats::utility_effects}})
        if (const auto list = json_field<Json>(j, key); list && list->is_array())
            s.*member = list->get<std::vector<EffectSummary>>();
    // The read macro is also used outside the plain list, so it has to stay defined until after
    // this last field.
    QUILLANE_READ(is_mining_weapon)
#undef QUILLANE_READ
}

#undef QUILLANE_LOADOUT_STATS_PLAIN_FIELDS

}  // namespace quillane::loadout
