/*
 * Wraps the catalogue's lists as evaluator values, hands them with the loadout to the generated
 * evaluator, and copies the JSON that comes back into a typed LoadoutStats. The copy is tolerant:
 * a missing part leaves the record's defaults in place, so a sparse result still gives a full
 * record. Figures mostly pass through one blank filter, while a few are assigned directly, which
 * keeps a zero apart from a missing value. Constructing the calculator comes first, since that
 * runs the formula bootstrap.
 */
#include "loadout/loadout_calculator.h"

#include "core/json_field.h"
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

// The evaluator gives a figure it has none for as a blank value (null, 0, false or an empty text):
// the record keeps its default for it then, as for a missing figure or one of another type.
template <class T>
void set_unless_blank(T& field, const std::optional<T>& value) {
    // T{} is 0 for numbers and the empty string for text. With a field at 1.0, a given 0 leaves
    // 1.0 and a given 2.5 replaces it, so use this only where zero and missing may mean the same.
    if (value && *value != T{}) field = *value;
}

}  // namespace

LoadoutCalculator::LoadoutCalculator() { run_formula_bootstrap(); }

LoadoutStats LoadoutCalculator::evaluate(const LoadoutRecord& loadout, const EntityCatalog& catalog) const {
    std::vector<Value::Entry> lists;
    // The evaluator's name comes first in each pair and the catalogue's key second. Two names may
    // draw on one catalogue list, so scopes and sights both receive the whole of scopes_sights.
    for (const auto& [name, key] : CONTEXT_LISTS) lists.emplace_back(name, catalog.list(key));
    const Value context = Value::record(std::move(lists));
    // Effects and their caps are not part of the context lists; the evaluator takes them as its
    // third argument.
    const Value options =
        Value::record({{"effectsCatalog", catalog.list("effects")}, {"effectCaps", catalog.effect_caps()}});

    const Json result = loadout_evaluator::evaluateLoadout(Value::from_json(loadout), context, options).to_json();
    LoadoutStats out;
    // An empty result is logged and comes back as a record of defaults, not as an error, so the
    // caller can't tell the two apart from the return value alone.
    if (!result.is_object() || result.empty()) {
        static const auto& log = get_logger("LoadoutCalc");
        log.warning("evaluateLoadout returned empty result");
        return out;
    }
    // Left non-const so that the object can be moved out below. If stats is missing or not an
    // object, an empty object stands in: the figure lookups then find nothing, and the totals and
    // effects outside stats are still read.
    auto given = json_field<Json>(result, "stats");
    const Json stats = given && given->is_object() ? std::move(*given) : Json::object();
    set_unless_blank(out.total_damage, json_field<double>(stats, "totalDamage"));
    set_unless_blank(out.effective_damage, json_field<double>(stats, "effectiveDamage"));
    // The two ends are filtered separately, so one may be set while the other keeps its default.
    if (const auto interval = json_field<Json>(stats, "damageInterval")) {
        set_unless_blank(out.damage_interval_min, json_field<double>(*interval, "min"));
        set_unless_blank(out.damage_interval_max, json_field<double>(*interval, "max"));
    }
    set_unless_blank(out.hit_ability, json_field<double>(stats, "hitAbility"));
    set_unless_blank(out.crit_ability, json_field<double>(stats, "critAbility"));
    set_unless_blank(out.crit_chance, json_field<double>(stats, "critChance"));
    set_unless_blank(out.crit_damage, json_field<double>(stats, "critDamage"));
    set_unless_blank(out.range, json_field<double>(stats, "range"));
    set_unless_blank(out.reload, json_field<double>(stats, "reload"));
    set_unless_blank(out.dps, json_field<double>(stats, "dps"));
    set_unless_blank(out.dpp, json_field<double>(stats, "dpp"));
    set_unless_blank(out.decay, json_field<double>(stats, "decay"));
    set_unless_blank(out.ammo_burn, json_field<double>(stats, "ammo"));
    set_unless_blank(out.cost, json_field<double>(stats, "cost"));
    set_unless_blank(out.efficiency, json_field<double>(stats, "efficiency"));
    set_unless_blank(out.weapon_cost, json_field<double>(stats, "weaponCost"));
    // The filter sees the converted integer, so a figure that truncates to 0, such as 0.6, counts
    // as blank and leaves the default.
    set_unless_blank(out.lowest_total_uses, json_field<std::int64_t>(stats, "lowestTotalUses", Fraction::Truncate));
    set_unless_blank(out.armor_defense, json_field<double>(stats, "armorDefense"));
    set_unless_blank(out.plate_defense, json_field<double>(stats, "plateDefense"));
    set_unless_blank(out.total_defense, json_field<double>(stats, "totalDefense"));
    set_unless_blank(out.top_defense_types, json_field<std::string>(stats, "topDefenseTypesShort"));
    set_unless_blank(out.total_absorption, json_field<double>(stats, "totalAbsorption"));
    set_unless_blank(out.block_chance, json_field<double>(stats, "blockChance"));
    set_unless_blank(out.total_heal, json_field<double>(stats, "totalHeal"));
    set_unless_blank(out.effective_heal, json_field<double>(stats, "effectiveHeal"));
    set_unless_blank(out.hps, json_field<double>(stats, "hps"));
    set_unless_blank(out.hpp, json_field<double>(stats, "hpp"));
    set_unless_blank(out.heal_reload, json_field<double>(stats, "healReload"));
    set_unless_blank(out.heal_decay, json_field<double>(stats, "healDecay"));
    // This and heal_cost bypass the filter: a 0 is stored as 0, and a missing figure leaves the
    // field without a value.
    out.heal_ammo_burn = json_field<double>(stats, "healAmmoBurn");
    out.heal_cost = json_field<double>(stats, "healCost");
    set_unless_blank(out.heal_total_uses, json_field<std::int64_t>(stats, "healTotalUses", Fraction::Truncate));
    set_unless_blank(out.heal_multiplier, json_field<double>(stats, "healMultiplier"));
    // Only an object is converted; a null or any other type leaves the breakdown as it was.
    if (const auto hot = json_field<Json>(stats, "hotBreakdown"); hot && hot->is_object())
        out.hot_breakdown = hot->get<HotBreakdown>();
    set_unless_blank(out.lifesteal_percent, json_field<double>(stats, "lifestealPercent"));
    out.lifesteal_hps = json_field<double>(stats, "lifestealHPS");
    // Value's truthiness decides the flag, so it need not arrive as a boolean. A falsy value is
    // stored too, unlike with the blank filter.
    if (const auto mining = json_field<Json>(stats, "isMiningWeapon"))
        out.is_mining_weapon = Value::from_json(*mining).truthy();
    // Kept as raw JSON and moved out of the temporary, hence the non-const totals.
    if (auto totals = json_field<Json>(result, "offensiveTotals"); totals && totals->is_object())
        out.offensive_totals = std::move(*totals);
    // Each key is paired with a pointer to the member it fills, so one body serves the four lists.
    // A list that is missing or not an array leaves its own member alone and doesn't stop the
    // others.
    if (const auto effects = json_field<Json>(result, "effects")) {
        for (auto [key, member] :
             {std::pair{"all", &LoadoutStats::active_effects}, std::pair{"offensive", &LoadoutStats::offensive_effects},
              std::pair{"defensive", &LoadoutStats::defensive_effects},
              std::pair{"utility", &LoadoutStats::utility_effects}})
            if (const auto list = json_field<Json>(*effects, key); list && list->is_array())
                out.*member = list->get<std::vector<EffectSummary>>();
    }
    return out;
}

}  // namespace quillane::loadout
