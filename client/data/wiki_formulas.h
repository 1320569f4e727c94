#pragma once
// The derived figures the wiki's tables, its detail views and the detail overlay compute from an
// entity's properties. Each takes one EntityRecord (flatten_mobs_to_maturities a list of mobs)
// and gives its figure as a Json number, or null when it cannot be computed: never 0 in place of
// a missing value, and never an error, whatever kinds of values the record holds.
//
// "Economy" is `Properties.Economy`; other names are under `Properties`. MaxTT and MinTT are in
// PED, Decay in PEC, AmmoBurn in ammunition units (100 make one PEC), times in seconds. Whole
// sums stay whole, quotients are reals, floors are whole, maxima and minima are the value as
// delivered.
#include "core/json.h"

namespace quillane::wiki {

// The factor from total to effective weapon damage: the double one unit in the last place above
// 0.695.
inline constexpr double EFFECTIVE_DAMAGE_FACTOR = 0.6950000000000001;

// The sum of `Damage` over the nine types (a missing, null or 0 type counts 0); absent when the
// map is absent or empty.
Json weapon_total_damage(const Json& item);
// Total damage × EFFECTIVE_DAMAGE_FACTOR; absent when the total is absent or 0.
Json weapon_effective_damage(const Json& item);
// 60 / `UsesPerMinute`; absent when that is absent or 0.
Json weapon_reload(const Json& item);
// Economy `Decay` + `AmmoBurn` / 100 in PEC (no AmmoBurn counts 0); absent without a Decay.
Json weapon_cost_per_use(const Json& item);
Json weapon_dps(const Json& item);
// Effective damage per PEC; absent when the cost is absent or 0.
Json weapon_dpp(const Json& item);
// floor((MaxTT − MinTT) / (Decay / 100)); absent without MaxTT or Decay, or with Decay 0.
Json weapon_total_uses(const Json& item);
// From `Skill`: the larger of `Hit` and `Dmg`'s `LearningIntervalStart` (End for the maximum),
// or the one present.
Json get_min_level(const Json& item);
Json get_max_level(const Json& item);
// `Efficiency` per PED of decay.
Json excavator_eff_per_ped(const Json& item);
// The sum of `Defense` over the nine types; absent when the map is absent or empty.
Json armor_total_defense(const Json& item);
// Total defence × ((MaxTT − MinTT) / (Decay / 100)), not floored.
Json armor_total_absorption(const Json& item);
// (`MaxHeal` + `MinHeal`) / 2.
Json medical_effective_healing(const Json& item);
// Healing per second (over weapon_reload) and per PEC (over weapon_cost_per_use).
Json medical_hps(const Json& item);
Json medical_hpp(const Json& item);

// The largest `Properties.Level` and `Properties.Health` of the mob's `Maturities` that have one.
Json mob_level_max(const Json& mob);
Json mob_health_max(const Json& mob);
// The smallest Health / Level of the maturities with both and a Level above 0 (Health 0 gives 0).
Json mob_smallest_hp_per_level(const Json& mob);
// The largest sum of a maturity's `Properties.Damage` over the nine types that is above 0.
Json mob_damage_max(const Json& mob);
// 1 when `Species.Properties.CodexType` is "MobLooter", else 0; never absent.
Json is_cat4_mob(const Json& mob);
// The PED of a blueprint's `Materials`: each `Item.Properties.Economy.MaxTT` × `Amount`, summed
// as a real; absent when there are none or the sum is not above 0.
Json blueprint_cost(const Json& blueprint);

// One row per maturity of every mob, the rows of the page type "mobs-maturities": a JSON object
// with the keys Id, Name, DisplayName, MobName, MaturityName, Level, HP, HpPerLevel,
// PrimaryDamage, Defense, Boss, Type, Planet, Sweatable, APM, AttackRange and _parent_mob_name,
// in that order. Mobs without a name or a list of maturities, and maturities without an Id, are
// skipped. A list of them, possibly empty.
using MaturityRow = Json;
Json flatten_mobs_to_maturities(const Json& mobs);

}  // namespace quillane::wiki
