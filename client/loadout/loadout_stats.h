#pragma once
// The figures of one evaluated loadout. A default-constructed record stands for a result in which
// nothing could be computed. Costs and decay are in PEC, damage and healing in HP, markups in
// percent of TT value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "loadout/effect_summary.h"

namespace quillane::loadout {

// Split of a heal-over-time effect into instant and delayed healing.
struct HotBreakdown {
    double hotPercent = 0;
    double hotDuration = 0;  // seconds
    double instantHeal = 0;
    double hotHeal = 0;
    double hotHPS = 0;
};

struct LoadoutStats {
    double total_damage = 0;
    double effective_damage = 0;
    double damage_interval_min = 0;
    double damage_interval_max = 0;
    double hit_ability = 0;
    double crit_ability = 0;
    double crit_chance = 0;
    double crit_damage = 1.0;
    double range = 0;
    double reload = 0;
    double dps = 0;
    double dpp = 0;
    double decay = 0;
    double ammo_burn = 0;  // ammunition units; 100 make 1 PEC
    double cost = 0;
    double efficiency = 0;
    double weapon_cost = 0;
    std::int64_t lowest_total_uses = 0;
    double armor_defense = 0;
    double plate_defense = 0;
    double total_defense = 0;
    std::string top_defense_types;
    double total_absorption = 0;
    double block_chance = 0;
    double total_heal = 0;
    double effective_heal = 0;
    double hps = 0;
    double hpp = 0;
    double heal_reload = 0;
    double heal_decay = 0;
    std::optional<double> heal_ammo_burn;
    std::optional<double> heal_cost;
    std::int64_t heal_total_uses = 0;
    double heal_multiplier = 1.0;
    std::optional<HotBreakdown> hot_breakdown;
    double lifesteal_percent = 0;
    std::optional<double> lifesteal_hps;
    // "damage", "reload", "critChance", "critDamage" in percent; empty when nothing was evaluated.
    Json offensive_totals = Json::object();
    std::vector<EffectSummary> active_effects;
    std::vector<EffectSummary> offensive_effects;
    std::vector<EffectSummary> defensive_effects;
    std::vector<EffectSummary> utility_effects;
    bool is_mining_weapon = false;
};

void to_json(Json& j, const HotBreakdown& h);
void from_json(const Json& j, HotBreakdown& h);
void to_json(Json& j, const LoadoutStats& s);
void from_json(const Json& j, LoadoutStats& s);

}  // namespace quillane::loadout
