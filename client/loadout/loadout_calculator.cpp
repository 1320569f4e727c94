#include "loadout/loadout_calculator.h"

#include "core/logging.h"
#include "loadout/formula_bootstrap.h"
#include "loadout/generated/loadout_evaluator.h"

namespace quillane::loadout {

namespace {

// Evaluator list name and the catalogue list it is filled from.
constexpr std::pair<const char*, const char*> CONTEXT_LISTS[] = {
    {"weapons", "weapons"},
    {"amplifiers", "amplifiers"},
    {"matrices", "amplifiers"},
    {"scopes", "scopes_sights"},
    {"sights", "scopes_sights"},
    {"absorbers", "absorbers"},
    {"implants", "implants"},
    {"armors", "armors"},
    {"armorPlatings", "armor_platings"},
    {"armorSets", "armor_sets"},
    {"clothing", "clothing"},
    {"pets", "pets"},
    {"stimulants", "stimulants"},
    {"medicalTools", "medical_tools"},
    {"medicalChips", "medical_chips"},
};

bool is_blank_value(const Json& v) {
    return v.is_null() || (v.is_number() && v.get<double>() == 0) || (v.is_boolean() && !v.get<bool>()) ||
           (v.is_string() && v.get<std::string>().empty());
}

template <class T>
void take(const Json& stats, const char* key, T& field) {
    auto it = stats.find(key);
    if (it == stats.end() || is_blank_value(*it)) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) field = it->template get<std::string>();
    } else {
        if (it->is_number()) field = it->template get<T>();
    }
}

std::optional<double> take_optional(const Json& stats, const char* key) {
    auto it = stats.find(key);
    if (it == stats.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::vector<EffectSummary> take_effects(const Json& effects, const char* key) {
    std::vector<EffectSummary> out;
    if (!effects.is_object() || !effects.contains(key) || !effects[key].is_array()) return out;
    for (const auto& item : effects[key]) out.push_back(item.get<EffectSummary>());
    return out;
}

}  // namespace

LoadoutCalculator::LoadoutCalculator() { run_formula_bootstrap(); }

LoadoutStats LoadoutCalculator::evaluate(const LoadoutRecord& loadout, const EntityCatalog& catalog) const {
    std::vector<Value::Entry> lists;
    for (const auto& [name, key] : CONTEXT_LISTS) lists.emplace_back(name, catalog.list(key));
    const Value context = Value::record(std::move(lists));
    const Value options =
        Value::record({{"effectsCatalog", catalog.list("effects")}, {"effectCaps", catalog.effect_caps()}});

    const Json result = loadout_evaluator::evaluateLoadout(Value::from_json(loadout), context, options).to_json();
    LoadoutStats out;
    if (!result.is_object() || result.empty()) {
        static const auto& log = get_logger("LoadoutCalc");
        log.warning("evaluateLoadout returned empty result");
        return out;
    }
    const Json& stats = result.contains("stats") && result["stats"].is_object() ? result["stats"] : Json::object();
    take(stats, "totalDamage", out.total_damage);
    take(stats, "effectiveDamage", out.effective_damage);
    if (auto it = stats.find("damageInterval"); it != stats.end() && it->is_object()) {
        take(*it, "min", out.damage_interval_min);
        take(*it, "max", out.damage_interval_max);
    }
    take(stats, "hitAbility", out.hit_ability);
    take(stats, "critAbility", out.crit_ability);
    take(stats, "critChance", out.crit_chance);
    take(stats, "critDamage", out.crit_damage);
    take(stats, "range", out.range);
    take(stats, "reload", out.reload);
    take(stats, "dps", out.dps);
    take(stats, "dpp", out.dpp);
    take(stats, "decay", out.decay);
    take(stats, "ammo", out.ammo_burn);
    take(stats, "cost", out.cost);
    take(stats, "efficiency", out.efficiency);
    take(stats, "weaponCost", out.weapon_cost);
    take(stats, "lowestTotalUses", out.lowest_total_uses);
    take(stats, "armorDefense", out.armor_defense);
    take(stats, "plateDefense", out.plate_defense);
    take(stats, "totalDefense", out.total_defense);
    take(stats, "topDefenseTypesShort", out.top_defense_types);
    take(stats, "totalAbsorption", out.total_absorption);
    take(stats, "blockChance", out.block_chance);
    take(stats, "totalHeal", out.total_heal);
    take(stats, "effectiveHeal", out.effective_heal);
    take(stats, "hps", out.hps);
    take(stats, "hpp", out.hpp);
    take(stats, "healReload", out.heal_reload);
    take(stats, "healDecay", out.heal_decay);
    out.heal_ammo_burn = take_optional(stats, "healAmmoBurn");
    out.heal_cost = take_optional(stats, "healCost");
    take(stats, "healTotalUses", out.heal_total_uses);
    take(stats, "healMultiplier", out.heal_multiplier);
    if (auto it = stats.find("hotBreakdown"); it != stats.end() && it->is_object())
        out.hot_breakdown = it->get<HotBreakdown>();
    take(stats, "lifestealPercent", out.lifesteal_percent);
    out.lifesteal_hps = take_optional(stats, "lifestealHPS");
    if (auto it = stats.find("isMiningWeapon"); it != stats.end())
        out.is_mining_weapon = Value::from_json(*it).truthy();
    if (auto it = result.find("offensiveTotals"); it != result.end() && it->is_object()) out.offensive_totals = *it;
    if (auto it = result.find("effects"); it != result.end()) {
        out.active_effects = take_effects(*it, "all");
        out.offensive_effects = take_effects(*it, "offensive");
        out.defensive_effects = take_effects(*it, "defensive");
        out.utility_effects = take_effects(*it, "utility");
    }
    return out;
}

}  // namespace quillane::loadout
