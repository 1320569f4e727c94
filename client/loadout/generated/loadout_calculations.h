/*
 * Works out damage, timing, running cost, lifetime, defense and healing figures from item records,
 * skill values and enhancer counts. On the weapon side, per-type damage sums to a total, total and
 * skill give a min/max interval, and the interval with hit ability and the crit figures gives
 * effective damage, which is finally divided by reload time or by cost. Healing follows the same
 * path with its own interval, reload and cost, while armor and plates fold their pieces into
 * running averages. The larger stages do not call one another: the caller passes each result on to
 * the next, and only constant type tables are shared. Decay is counted in hundredths of a TT unit,
 * so lifetime formulas divide it by 100 before comparing it with MaxTT and MinTT.
 */
#pragma once
// Weapon, economy, armor and healing formulas of a loadout. Pure functions of entity records
// (the game data's PascalCase records) and plain numbers; a formula answers null when a required
// input is missing, so nulls travel on through every formula that uses them.
#include "loadout/generated/_runtime.h"

namespace quillane::loadout::loadout_calculations {

// The per-type loops walk this list or its defense twin, so a type left out here would drop out of
// sums, averages and result records alike. Keys in item records must match these spellings
// exactly.
inline const Value DAMAGE_TYPES =
    Value::list({"Impact", "Cut", "Stab", "Penetration", "Shrapnel", "Burn", "Cold", "Acid", "Electric"});
// Initialised from DAMAGE_TYPES, so it has to stay below it.
inline const Value DEFENSE_TYPES = DAMAGE_TYPES;

// Labels for formatTopDefenseTypesShort, which falls back to the first three letters of a type
// that has no entry here.
inline const Value DEFENSE_TYPE_ABBREVIATIONS = Value::record({
    {"Impact", "Imp"}, {"Cut", "Cut"}, {"Stab", "Stb"}, {"Penetration", "Pen"}, {"Shrapnel", "Shr"},
    {"Burn", "Brn"}, {"Cold", "Cld"}, {"Acid", "Acd"}, {"Electric", "Ele"},
});

// ---- Shared building blocks ----

inline Value clamp(const Value& value, const Value& min, const Value& max) {
    // The upper bound is applied last and so wins if the bounds ever cross: clamp(5, 8, 6) first
    // rises to 8, then drops to 6.
    return math_min({math_max({value, min}), max});
}

// Fraction of the way from start to end, held within 0 and 1: from 20 to 60, a current value of 30
// gives 10 / 40 = 0.25.
inline Value getLerpProgress(const Value& start, const Value& end, const Value& current) {
    // A missing bound counts as full progress, so an item without a complete learning interval is
    // treated as mastered. The reload formulas rely on this when the end is missing.
    if (start.is_missing() || end.is_missing()) return 1;
    return clamp((current - start) / (end - start), 0, 1);
}

// The weights need not add up to 1, but their sum must not be zero. Weights 3 and 1 with values 60
// and 80 give (180 + 80) / 4 = 65.
inline Value weightedAverage(const Value& weightA, const Value& valueA, const Value& weightB, const Value& valueB) {
    return (valueA * weightA + valueB * weightB) / (weightA + weightB);
}

// Keeps "no type listed" apart from "listed as zero": an empty record gives null, while a record
// with only Cut at 0 gives 0.
inline Value sumDamageTypes(const Value& source) {
    if (source.is_missing()) return nullptr;
    Value total = 0;
    bool any = false;
    for (const Value& type : DAMAGE_TYPES.items()) {
        const Value& v = source[type.text()];
        if (v.is_missing()) continue;
        total += v;
        any = true;
    }
    return any ? total : Value(nullptr);
}

// The skill a formula works with: the skill plus half a point per skill-modification enhancer.
inline Value effectiveSkill(const Value& skill, const Value& skillModEnhancers) {
    return skill + 0.5 * skillModEnhancers.value_or(0);
}

// ---- Damage and hit ----

inline Value calculateDamagePerType(const Value& weapon, const Value& damageEnhancers, const Value& bonusDamagePercent,
                                    const Value& amplifier) {
    // Looked up before the null check below, so this relies on indexing a missing record giving a
    // missing value. Many chained lookups in these formulas depend on the same behaviour.
    const Value& damage = weapon["Properties"]["Damage"];
    if (weapon.is_missing() || damage.is_missing()) return nullptr;
    Value base_total = sumDamageTypes(damage);
    if (base_total.is_missing()) return nullptr;
    // Damage enhancers add 10% each to the weapon's own damage only; the bonus percentage below
    // applies to weapon and amplifier together.
    Value enhancer_multiplier = 1 + damageEnhancers * 0.1;
    Value bonus_multiplier = 1 + bonusDamagePercent.value_or(0) / 100;
    const Value& amp_damage = amplifier["Properties"]["Damage"];
    Value raw_amp_total = sumDamageTypes(amp_damage);
    // An amplifier adds at most half of the weapon's listed total, before enhancers.
    Value effective_amp_total = raw_amp_total.is_present() ? math_min({base_total / 2, raw_amp_total}) : Value(0);
    // Shrinks the amplifier's types evenly so that they add up to the capped total. With a weapon
    // total of 40 and an amplifier total of 30, the cap is 20 and the scale 2/3, so 15 Cut on the
    // amplifier adds 10. The test for a positive total avoids dividing by zero.
    Value amp_scale = raw_amp_total.is_present() && raw_amp_total > 0 ? effective_amp_total / raw_amp_total : Value(0);
    Value result = Value::record();
    for (const Value& type : DAMAGE_TYPES.items()) {
        // A type the weapon lacks starts at 0, so an amplifier can still add damage of that type.
        Value base = damage[type.text()].value_or(0);
        const Value& amp_value = amp_damage[type.text()];
        Value amp = amp_value.is_present() ? amp_value * amp_scale : Value(0);
        // With a base of 40, two enhancers, 10 from the amplifier and a 10% bonus, this gives (40
        // * 1.2 + 10) * 1.1 = 63.8.
        result.set(type.text(), (base * enhancer_multiplier + amp) * bonus_multiplier);
    }
    return result;
}

// Adds up the record from calculateDamagePerType. That record has an entry for each damage type,
// zeros included, so the loop needs no check for missing entries.
inline Value calculateTotalDamage(const Value& weapon, const Value& damageEnhancers, const Value& bonusDamagePercent,
                                  const Value& amplifier) {
    Value per_type = calculateDamagePerType(weapon, damageEnhancers, bonusDamagePercent, amplifier);
    if (per_type.is_missing()) return nullptr;
    Value total = 0;
    for (const Value& type : DAMAGE_TYPES.items()) total += per_type[type.text()];
    return total;
}

// Spreads the total from calculateTotalDamage into a min/max pair according to damage skill. A
// weapon without a Skill record gives null.
inline Value calculateDamageInterval(const Value& weapon, const Value& dmgSkill, const Value& skillModEnhancers,
                                     const Value& totalDamage) {
    if (weapon.is_missing() || totalDamage.is_missing() || !weapon["Properties"].truthy() ||
        !weapon["Properties"]["Skill"].truthy())
        return nullptr;
    const Value& skill = weapon["Properties"]["Skill"];
    Value e = effectiveSkill(dmgSkill, skillModEnhancers);
    // Here skill scales both ends. For a total of 40, no progress gives 10 to 20 and full progress
    // gives 20 to 40. Progress is measured on the Dmg interval, not the Hit interval used for hit,
    // range and reload.
    if (skill["IsSiB"].truthy()) {
        Value p = getLerpProgress(skill["Dmg"]["LearningIntervalStart"], skill["Dmg"]["LearningIntervalEnd"], e);
        return Value::record({{"min", totalDamage * 0.25 * (1 + p)}, {"max", totalDamage * 0.5 * (1 + p)}});
    }
    // Here the maximum is the full total at any skill, and only the minimum grows, from a quarter
    // to half of the total at skill 100. A total of 40 at skill 50 gives 10 + 5 = 15 to 40.
    return Value::record({{"min", totalDamage * 0.25 + totalDamage * 0.25 * math_min({e / 100, 1})},
                          {"max", totalDamage}});
}

inline Value calculateHitAbility(const Value& weapon, const Value& hitSkill, const Value& skillModEnhancers) {
    if (weapon.is_missing() || !weapon["Properties"].truthy() || !weapon["Properties"]["Skill"].truthy())
        return nullptr;
    const Value& skill = weapon["Properties"]["Skill"];
    Value e = effectiveSkill(hitSkill, skillModEnhancers);
    if (skill["IsSiB"].truthy()) {
        // Below the interval the ability is 0 outright, and it jumps to 3 on reaching the start.
        // Without this return, the lerp would clamp to 0 and the weapon would still get 3.
        if (e < skill["Hit"]["LearningIntervalStart"]) return 0;
        Value p = getLerpProgress(skill["Hit"]["LearningIntervalStart"], skill["Hit"]["LearningIntervalEnd"], e);
        // Over an interval of 20 to 60, an effective skill of 40 is halfway and gives 3 + 3.5 =
        // 6.5.
        return clamp(3 + 7 * p, 0, 10);
    }
    // Without a learning interval the scale starts at 4 for skill 0 and reaches the cap of 10 at
    // skill 100; skill 50 gives 7.
    return clamp(4 + 6 * e / 100, 0, 10);
}

// Critical ability is driven by the hit skill and the Hit interval, and ends on the same 0 to 10
// scale as hit ability.
inline Value calculateCritAbility(const Value& weapon, const Value& hitSkill, const Value& skillModEnhancers) {
    if (weapon.is_missing() || !weapon["Properties"].truthy() || !weapon["Properties"]["Skill"].truthy())
        return nullptr;
    const Value& skill = weapon["Properties"]["Skill"];
    Value e = effectiveSkill(hitSkill, skillModEnhancers);
    if (skill["IsSiB"].truthy()) {
        // The explicit test matters when the interval has a start but no end: getLerpProgress
        // would then answer 1 even for a skill below the start.
        Value p = e < skill["Hit"]["LearningIntervalStart"]
                      ? Value(0)
                      : getLerpProgress(skill["Hit"]["LearningIntervalStart"], skill["Hit"]["LearningIntervalEnd"], e);
        // The square root makes early progress count most: a quarter of the interval gives
        // sqrt(25) = 5, already half of the maximum.
        return clamp(math_sqrt(p * 100), 0, 10);
    }
    // The same curve taken on the skill itself: 49 gives 7, and from 100 upwards the result stays
    // at 10.
    return clamp(math_min({10, math_sqrt(e)}), 0, 10);
}

// Returns a fraction, not a percentage. Critical ability 10 adds one percentage point to the 1%
// base and each accuracy enhancer adds 0.2 points, so ability 10, five enhancers and a 5% bonus
// give 0.01 + 0.01 + 0.01 + 0.05 = 0.08. A negative bonus cannot push it below 1%.
inline Value calculateCritChance(const Value& critAbility, const Value& accuracyEnhancers,
                                 const Value& bonusCritChancePercent) {
    return clamp(0.01 + critAbility / 1000 + accuracyEnhancers * 0.002 + bonusCritChancePercent.value_or(0) / 100,
                 0.01, 1);
}

// A multiple of the maximum damage that calculateEffectiveDamage adds on top of an average hit,
// not a factor on the whole hit. A 20% bonus gives 1.2.
inline Value calculateCritDamage(const Value& bonusCritDamagePercent) {
    return 1 + bonusCritDamagePercent.value_or(0) / 100;
}

// Expected damage per use, with misses counted as zero damage.
inline Value calculateEffectiveDamage(const Value& damageInterval, const Value& critChance, const Value& critDamage,
                                      const Value& hitAbility) {
    if (damageInterval.is_missing() || critChance.is_missing() || critDamage.is_missing() || hitAbility.is_missing())
        return nullptr;
    Value average = (damageInterval["min"] + damageInterval["max"]) / 2;
    // Hit ability 0 to 10 maps to an 80% to 90% hit chance. Critical hits are taken out of that
    // share rather than added to it: for 20 to 40 damage, ability 10, crit chance 0.02 and crit
    // damage 1, the result is 30 * 0.88 + (30 + 40) * 0.02 = 27.8.
    Value hit_chance = 0.8 + hitAbility / 100;
    // A critical hit deals the average plus critDamage times the maximum.
    return average * (hit_chance - critChance) + (average + critDamage * damageInterval["max"]) * critChance;
}

inline Value calculateRange(const Value& weapon, const Value& hitSkill, const Value& skillModEnhancers,
                            const Value& rangeEnhancers) {
    if (weapon.is_missing() || !weapon["Properties"].truthy()) return nullptr;
    const Value& props = weapon["Properties"];
    const Value& skill = props["Skill"];
    Value e = effectiveSkill(hitSkill, skillModEnhancers);
    // Each range enhancer adds 5%, and this factor applies in each branch below, whatever the
    // skill.
    Value factor = 1 + rangeEnhancers * 0.05;
    // Melee range does not depend on skill, so this has to come before the skill branches.
    if (props["Class"] == "Melee") return props["Range"] * factor;
    // Stands before the IsSiB test, so the penalty reaches any non-melee weapon whose skill is
    // below the Hit interval's start. A range of 55 drops to 50.
    if (skill.truthy() && e < skill["Hit"]["LearningIntervalStart"]) return props["Range"] * 10 / 11 * factor;
    if (skill.truthy() && skill["IsSiB"].truthy()) {
        Value p = getLerpProgress(skill["Hit"]["LearningIntervalStart"], skill["Hit"]["LearningIntervalEnd"], e);
        // Reaching the interval's start gives 93.5% of the listed range, and its end gives all of
        // it.
        return props["Range"] * (0.935 + 0.065 * p) * factor;
    }
    // Grows from 94.5% at skill 0 to the full range at skill 100. The cap keeps higher skill from
    // stretching the range any further.
    return props["Range"] * math_min({1, 0.945 + 0.055 * e / 100}) * factor;
}

// Seconds per use; full speed is reached a quarter of the learning interval's width above its end.
inline Value calculateReload(const Value& weapon, const Value& hitSkill, const Value& skillModEnhancers,
                             const Value& bonusReloadPercent) {
    if (weapon.is_missing() || !weapon["Properties"].truthy() || !weapon["Properties"]["UsesPerMinute"].truthy())
        return nullptr;
    const Value& props = weapon["Properties"];
    const Value& uses = props["UsesPerMinute"];
    const Value& skill = props["Skill"];
    Value e = effectiveSkill(hitSkill, skillModEnhancers);
    // The bonus raises speed, so it divides the time: 25% gives a factor of 0.8, turning 2 seconds
    // into 1.6.
    Value bonus_factor = 1 / (1 + bonusReloadPercent.value_or(0) / 100);
    // Without the IsSiB flag the weapon fires at its listed rate, and skill plays no part.
    if (!skill.truthy() || !skill["IsSiB"].truthy()) return 60 / uses * bonus_factor;
    const Value& start = skill["Hit"]["LearningIntervalStart"];
    const Value& end = skill["Hit"]["LearningIntervalEnd"];
    // Below the interval the weapon runs at 45% speed. At 60 uses per minute that is 60 / 27,
    // about 2.2 seconds; reaching the start jumps to 80%, or 1.25 seconds.
    if (e < start) return 60 / (uses * 0.45) * bonus_factor;
    Value size = end - start;
    // For an interval of 20 to 60, full speed comes at 70, so skill 45 is halfway and gives 90%
    // speed. If the end is missing, the empty value makes getLerpProgress answer 1, which means
    // full speed.
    Value upper = end.is_present() ? end + 0.25 * size : Value();
    Value p = getLerpProgress(start, upper, e);
    return 60 / (uses * 0.8 + uses * 0.2 * p) * bonus_factor;
}

// Zero damage or a zero reload counts as no answer, which also rules out dividing by zero.
inline Value calculateDPS(const Value& effectiveDamage, const Value& reload) {
    if (!effectiveDamage.truthy() || !reload.truthy()) return nullptr;
    return effectiveDamage / reload;
}

// Sums over whichever sighting attachments carry a value. With none fitted the answer is 0 rather
// than null, so the result can go straight into arithmetic.
inline Value calculateSkillModification(const Value& scope, const Value& scopeSight, const Value& sight) {
    Value total = 0;
    for (const Value* item : {&scope, &scopeSight, &sight}) {
        const Value& v = (*item)["Properties"]["SkillModification"];
        if (v.is_present()) total += v;
    }
    return total;
}

// The same sum and the same zero default as calculateSkillModification, taken over a separate
// property.
inline Value calculateSkillBonus(const Value& scope, const Value& scopeSight, const Value& sight) {
    Value total = 0;
    for (const Value* item : {&scope, &scopeSight, &sight}) {
        const Value& v = (*item)["Properties"]["SkillBonus"];
        if (v.is_present()) total += v;
    }
    return total;
}

// ---- Single-weapon previews, without loadout or skill ----

inline Value calculateItemTotalDamage(const Value& item) {
    const Value& damage = item["Properties"]["Damage"];
    if (!damage.truthy()) return nullptr;
    Value total = 0;
    for (const Value& type : DAMAGE_TYPES.items()) total += damage[type.text()];
    // A zero total becomes null, unlike in sumDamageTypes, so the previews built on it answer null
    // for an item that deals no damage.
    return total.truthy() ? total : Value(nullptr);
}

inline Value calculateItemEffectiveDamagePreview(const Value& item) {
    Value total = calculateItemTotalDamage(item);
    if (total.is_missing()) return nullptr;
    // This is calculateEffectiveDamage with fixed inputs: damage from half to all of the total
    // (average 0.75), hit chance 0.9, crit chance 0.02 and crit damage 1. The factor comes to 0.66
    // + 0.035 = 0.695, so a total of 40 previews as 27.8. A change to the full formula has to be
    // carried over here by hand.
    return total * (0.88 * 0.75 + 0.02 * 1.75);
}

inline Value calculateItemReloadSeconds(const Value& item) {
    const Value& uses = item["Properties"]["UsesPerMinute"];
    if (uses.is_missing()) return nullptr;
    return 60 / uses;
}

inline Value calculateItemDpsPreview(const Value& item) {
    Value effective = calculateItemEffectiveDamagePreview(item);
    Value reload = calculateItemReloadSeconds(item);
    if (effective.is_missing() || reload.is_missing()) return nullptr;
    return effective / reload;
}

// ---- Weapon economy ----

inline Value enhancedFactor(const Value& damageEnhancers, const Value& economyEnhancers) {
    // Scales decay and ammunition per use. Damage enhancers raise consumption by 10% each, and
    // economy enhancers lower it by about 1.1% each: five of the first and nine of the second give
    // 1.5 * 0.90001, about 1.35.
    return (1 + damageEnhancers * 0.1) * (1 - economyEnhancers * 0.01111);
}

// A prefix match, so types with more text after "Mining Laser" qualify too. For these weapons the
// amplifier takes over part of the weapon's decay, which changes the decay, efficiency and
// lifetime formulas.
inline bool isMiningLaser(const Value& weapon) {
    const Value& type = weapon["Properties"]["Type"];
    return type.is_present() && starts_with(type, "Mining Laser");
}

// Decay per use, with each part's share priced at that part's own markup. The weapon's decay is
// handed down a chain of absorbing items, and what is left falls on the weapon.
inline Value calculateDecay(const Value& weapon, const Value& damageEnhancers, const Value& economyEnhancers,
                            const Value& absorber, const Value& implant, const Value& amplifier, const Value& scope,
                            const Value& scopeSight, const Value& sight, const Value& matrix, const Value& markups,
                            const Value& weaponClass) {
    if (weapon.is_missing() || !weapon["Properties"].truthy() || !weapon["Properties"]["Economy"].truthy() ||
        weapon["Properties"]["Economy"]["Decay"].is_missing())
        return nullptr;
    // Markups are percentages, and a missing one counts as 100, which is plain TT value.
    auto markup = [&](const char* key) { return markups[key].value_or(100); };
    Value remaining = weapon["Properties"]["Economy"]["Decay"] * enhancedFactor(damageEnhancers, economyEnhancers);
    Value total = 0;
    const Value& absorber_economy = absorber["Properties"]["Economy"];
    if (absorber_economy["Absorption"].is_present()) {
        // With an enhanced decay of 10, absorption 0.2 and an absorber markup of 110, the absorber
        // bears 2, priced at 2.2, and 8 remains. If nothing else absorbs and the weapon's markup
        // is 150, that adds 12, for a total of 14.2.
        Value absorbed = remaining * absorber_economy["Absorption"];
        total += absorbed * markup("Absorber") / 100;
        remaining -= absorbed;
    }
    // The absorber's own decay is added on top and does not depend on whether it absorbs anything.
    if (absorber_economy["Decay"].is_present()) total += absorber_economy["Decay"] * markup("Absorber") / 100;
    const Value& implant_absorption = implant["Properties"]["Economy"]["Absorption"];
    if (weaponClass == "Mindforce" && implant_absorption.is_present()) {
        // Takes its share of what the absorber left, not of the full decay, so the order of these
        // blocks affects the result.
        Value absorbed = remaining * implant_absorption;
        total += absorbed * markup("Implant") / 100;
        remaining -= absorbed;
    }
    const Value& amplifier_absorption = amplifier["Properties"]["Economy"]["Absorption"];
    if (isMiningLaser(weapon) && amplifier_absorption.is_present()) {
        Value absorbed = remaining * amplifier_absorption;
        total += absorbed * markup("Amplifier") / 100;
        remaining -= absorbed;
    }
    // Has to follow the absorbing steps, since each of them lowers the remainder that is priced at
    // the weapon's markup.
    total += remaining * markup("Weapon") / 100;
    // Pairs each attachment with its key in the markups record. The amplifier's own decay is
    // counted here even on a mining laser, where it has also absorbed part of the weapon's decay.
    const std::pair<const Value*, const char*> attachments[] = {
        {&amplifier, "Amplifier"}, {&scope, "Scope"}, {&scopeSight, "ScopeSight"}, {&sight, "Sight"}, {&matrix, "Matrix"}};
    for (const auto& [item, key] : attachments) {
        const Value& decay = (*item)["Properties"]["Economy"]["Decay"];
        if (decay.is_present()) total += decay * markup(key) / 100;
    }
    return total;
}

inline Value calculateAmmoBurn(const Value& weapon, const Value& damageEnhancers, const Value& economyEnhancers,
                               const Value& amplifier) {
    if (weapon.is_missing() || !weapon["Properties"].truthy() || !weapon["Properties"]["Economy"].truthy() ||
        weapon["Properties"]["Economy"]["AmmoBurn"].is_missing())
        return nullptr;
    // Enhancers scale only the weapon's ammunition; the amplifier's is added unscaled. A burn of
    // 1000 with one damage enhancer and an amplifier burning 200 gives 1100 + 200 = 1300.
    Value ammo = weapon["Properties"]["Economy"]["AmmoBurn"] * enhancedFactor(damageEnhancers, economyEnhancers);
    const Value& amp_ammo = amplifier["Properties"]["Economy"]["AmmoBurn"];
    if (amp_ammo.is_present()) ammo += amp_ammo;
    return ammo;
}

// Dividing ammunition by 100 brings it to the unit of decay before its percentage markup applies.
// Decay 10 with 500 ammunition at 110% gives 10 + 5 * 1.1 = 15.5. Missing ammunition costs
// nothing, but missing decay makes the cost null.
inline Value calculateCost(const Value& decay, const Value& ammoBurn, const Value& ammoMarkup) {
    if (decay.is_missing()) return nullptr;
    return decay + ammoBurn.value_or(0) / 100 * ammoMarkup.value_or(100) / 100;
}

// Damage per unit of cost. A cost of zero gives null instead of a division by zero.
inline Value calculateDPP(const Value& effectiveDamage, const Value& cost) {
    if (!effectiveDamage.truthy() || !cost.truthy()) return nullptr;
    return effectiveDamage / cost;
}

// Cost per use of the bare weapon at TT value, without any markup, so it is in the same terms as
// the costs calculateEfficiency uses as weights.
inline Value calculateWeaponCost(const Value& weapon, const Value& damageEnhancers, const Value& economyEnhancers) {
    if (weapon.is_missing()) return nullptr;
    const Value& economy = weapon["Properties"]["Economy"];
    const Value& decay = economy["Decay"];
    const Value& ammo = economy["AmmoBurn"];
    // Missing ammunition counts as zero, while a negative amount makes the whole cost null.
    if (decay.is_missing() || !(ammo.is_missing() || ammo >= 0)) return nullptr;
    Value base = decay + ammo.value_or(0) / 100;
    return base * enhancedFactor(damageEnhancers, economyEnhancers);
}

// An attachment's own cost per use at TT value, or null.
inline Value itemCost(const Value& item) {
    const Value& economy = item["Properties"]["Economy"];
    if (economy["Decay"].is_missing()) return nullptr;
    const Value& ammo = economy["AmmoBurn"];
    if (!(ammo.is_missing() || ammo >= 0)) return nullptr;
    return economy["Decay"] + ammo.value_or(0) / 100;
}

// The cost-weighted efficiency of the weapon with its attachments.
inline Value calculateEfficiency(const Value& weapon, const Value& weaponCost, const Value& damageEnhancers,
                                 const Value& economyEnhancers, const Value& absorber, const Value& amplifier,
                                 const Value& scope, const Value& scopeSight, const Value& sight, const Value& matrix) {
    if (weapon.is_missing() || weapon["Properties"]["Economy"]["Efficiency"].is_missing()) return nullptr;
    const Value& economy = weapon["Properties"]["Economy"];
    // The running weight of everything averaged so far. A null weapon cost starts it at zero,
    // which leaves the weapon's own efficiency without weight.
    Value cost = weaponCost.is_null() ? Value(0) : weaponCost;
    Value efficiency = economy["Efficiency"];
    Value enhanced_decay = economy["Decay"] * enhancedFactor(damageEnhancers, economyEnhancers);
    const Value& absorber_economy = absorber["Properties"]["Economy"];
    if (absorber_economy["Absorption"].is_present() && absorber_economy["Efficiency"].is_present()) {
        // The absorbed decay moves from the weapon's weight to the absorber's. With cost and decay
        // 10, absorption 0.2, an absorber decay of 1 and efficiencies 60 and 80, the weights
        // become 8 and 3, giving 720 / 11, about 65.5, and the cost ends at 11.
        Value absorbed = enhanced_decay * absorber_economy["Absorption"];
        Value absorber_total = absorbed + absorber_economy["Decay"].value_or(0);
        cost -= absorbed;
        efficiency = weightedAverage(cost, efficiency, absorber_total, absorber_economy["Efficiency"]);
        cost += absorber_total;
    }
    const Value& amplifier_economy = amplifier["Properties"]["Economy"];
    if (isMiningLaser(weapon) && amplifier_economy["Absorption"].is_present() &&
        amplifier_economy["Efficiency"].is_present()) {
        // Only the absorbed share is weighed here; the amplifier's own decay and ammunition join
        // in the loop below.
        Value absorbed = enhanced_decay * amplifier_economy["Absorption"];
        cost -= absorbed;
        efficiency = weightedAverage(cost, efficiency, absorbed, amplifier_economy["Efficiency"]);
        cost += absorbed;
    }
    for (const Value* item : {&amplifier, &scope, &scopeSight, &sight, &matrix}) {
        const Value& item_economy = (*item)["Properties"]["Economy"];
        if (item_economy["Efficiency"].is_missing() || item_economy["Decay"].is_missing()) continue;
        Value item_cost = itemCost(*item);
        if (item_cost.is_missing()) continue;
        // The cost must grow only after the average is taken, because it stands for the parts
        // already included. An efficiency of 62 at cost 10 joined by 70 at cost 6 gives (620 +
        // 420) / 16 = 65, with 16 as the next weight.
        efficiency = weightedAverage(cost, efficiency, item_cost, item_economy["Efficiency"]);
        cost += item_cost;
    }
    return efficiency;
}

// Uses until the item reaches its minimum TT value; null when MaxTT or Decay is 0 or missing.
inline Value itemUses(const Value& item) {
    const Value& economy = item["Properties"]["Economy"];
    if (!economy["MaxTT"].truthy() || !economy["Decay"].truthy()) return nullptr;
    // Decay is in hundredths of a TT unit, hence the division by 100. MaxTT 50, MinTT 5 and a
    // decay of 2 give 45 / 0.02 = 2250 uses, and a partial use is rounded away.
    return math_floor((economy["MaxTT"] - economy["MinTT"].value_or(0)) / (economy["Decay"] / 100));
}

// How many uses the setup lasts before its first part wears out: the weapon's own count is lowered
// to that of each part that runs out sooner.
inline Value calculateLowestTotalUses(const Value& weapon, const Value& damageEnhancers, const Value& economyEnhancers,
                                      const Value& absorber, const Value& implant, const Value& amplifier,
                                      const Value& scope, const Value& scopeSight, const Value& sight,
                                      const Value& matrix, const Value& weaponClass) {
    if (weapon.is_missing()) return nullptr;
    const Value& economy = weapon["Properties"]["Economy"];
    const Value& implant_absorption = implant["Properties"]["Economy"]["Absorption"];
    const Value& amplifier_absorption = amplifier["Properties"]["Economy"]["Absorption"];
    const Value& absorber_absorption = absorber["Properties"]["Economy"]["Absorption"];
    Value implant_factor = weaponClass == "Mindforce" && implant.is_present() ? 1 - implant_absorption : Value(1);
    Value mining_factor = isMiningLaser(weapon) && amplifier_absorption.is_present() ? 1 - amplifier_absorption : Value(1);
    // The share of decay still reaching the weapon. The factors multiply because each absorber
    // works on what the previous one left: absorptions of 0.2 and 0.1 leave 0.8 * 0.9 = 0.72, so
    // the weapon lasts longer.
    Value decay_factor = (absorber.truthy() ? 1 - absorber_absorption : Value(1)) * implant_factor * mining_factor;
    Value weapon_decay = economy["Decay"] * enhancedFactor(damageEnhancers, economyEnhancers) * decay_factor;
    if (economy["MaxTT"].is_missing()) return nullptr;
    Value total = math_floor((economy["MaxTT"] - economy["MinTT"].value_or(0)) / (weapon_decay / 100));
    for (const Value* item : {&amplifier, &scope, &scopeSight, &sight, &matrix}) {
        if (!item->truthy()) continue;
        Value uses = itemUses(*item);
        // A null count means the attachment has no usable TT range or decay figure, so it sets no
        // limit.
        if (uses.is_present()) total = math_min({total, uses});
    }
    if (absorber.truthy()) {
        const Value& absorber_economy = absorber["Properties"]["Economy"];
        // The absorber wears by the share it takes over plus its own decay. A listed weapon decay
        // of 10, absorption 0.2 and an own decay of 1 give 3 per use, so a TT range of 30 lasts
        // 1000 uses.
        Value decay = (absorber_absorption.is_present() ? economy["Decay"] * absorber_absorption : Value(0)) +
                      absorber_economy["Decay"].value_or(0);
        if (absorber_economy["MaxTT"].truthy() && decay > 0) {
            Value uses = math_floor((absorber_economy["MaxTT"] - absorber_economy["MinTT"].value_or(0)) / (decay / 100));
            total = math_min({total, uses});
        }
    }
    if (weaponClass == "Mindforce" && implant.truthy()) total = math_min({total, itemUses(implant)});
    return total;
}

// Cost per use as listed, without enhancers or markup, for the preview below. Negative ammunition
// gives null.
inline Value calculateItemCostPerUse(const Value& item) {
    const Value& economy = item["Properties"]["Economy"];
    if (economy["Decay"].is_missing() || (economy["AmmoBurn"].is_present() && economy["AmmoBurn"] < 0)) return nullptr;
    return economy["Decay"] + economy["AmmoBurn"].value_or(0) / 100;
}

inline Value calculateItemDppPreview(const Value& item) {
    Value preview = calculateItemEffectiveDamagePreview(item);
    Value cost = calculateItemCostPerUse(item);
    // Written as a negated comparison so that one test is meant to turn away a missing preview as
    // well as a zero one.
    if (!(preview > 0) || cost.is_missing()) return nullptr;
    return preview / cost;
}

inline Value calculateItemTotalUses(const Value& item) {
    const Value& economy = item["Properties"]["Economy"];
    if (economy["MaxTT"].is_missing() || economy["Decay"].is_missing()) return nullptr;
    return math_floor((economy["MaxTT"] - economy["MinTT"].value_or(0)) / (economy["Decay"] / 100));
}

inline Value calculateAbsorberTotalUses(const Value& absorber, const Value& weapon) {
    const Value& absorber_economy = absorber["Properties"]["Economy"];
    const Value& weapon_decay = weapon["Properties"]["Economy"]["Decay"];
    Value decay = weapon_decay.is_present() && absorber_economy["Absorption"].is_present()
                      ? weapon_decay * absorber_economy["Absorption"]
                      : Value(nullptr);
    if (absorber_economy["MaxTT"].is_missing() || decay.is_missing()) return nullptr;
    return math_floor((absorber_economy["MaxTT"] - absorber_economy["MinTT"].value_or(0)) / (decay / 100));
}

// ---- Armor and defense ----

inline Value getTotalDefenseFromItem(const Value& item) {
    // The Defense record also holds Block, which is a chance and not protection. Walking the type
    // list instead of the record's keys keeps it out of the sum.
    Value total = 0;
    for (const Value& type : DEFENSE_TYPES.items()) total += item["Properties"]["Defense"][type.text()].value_or(0);
    return total;
}

// Fills in zero for types the item does not list, so the result has an entry for each defense
// type.
inline Value getDefenseByTypeFromItem(const Value& item) {
    Value out = Value::record();
    for (const Value& type : DEFENSE_TYPES.items())
        out.set(type.text(), item["Properties"]["Defense"][type.text()].value_or(0));
    return out;
}

// One step of the running pair average, done separately for each type. A running 0 means "nothing
// yet", so order matters: 0 then 10 gives 10, but 10 then 0 gives 5.
inline Value averageDefenseByType(const Value& current, const Value& next) {
    Value out = Value::record();
    for (const Value& type : DEFENSE_TYPES.items()) {
        Value a = current[type.text()].value_or(0);
        Value b = next[type.text()].value_or(0);
        out.set(type.text(), a == 0 ? b : (a + b) / 2);
    }
    return out;
}

inline Value scaleDefenseByType(const Value& record, const Value& multiplier) {
    Value out = Value::record();
    for (const Value& type : DEFENSE_TYPES.items()) out.set(type.text(), record[type.text()].value_or(0) * multiplier);
    return out;
}

// The starting point for the per-type averages: zeros, which averageDefenseByType replaces with
// the first piece's values.
inline Value zeroDefenseByType() {
    Value out = Value::record();
    for (const Value& type : DEFENSE_TYPES.items()) out.set(type.text(), 0);
    return out;
}

// Defense, durability and block chance are running pair averages: a running value of 0 takes the
// next piece's value, any other running value becomes the mean of itself and the next value.
template <class Read>
Value runningPairAverage(const Value& pieces, Read&& read) {
    Value running = 0;
    for (const Value& piece : pieces.items()) {
        // Empty slots are skipped instead of read as zero, so they do not drag the average down.
        if (piece.is_missing()) continue;
        Value v = read(piece);
        // Later pieces weigh more than earlier ones: 10, 20 and 40 run through 10 and 15 to 27.5,
        // whereas their plain mean is about 23.3. Reordering the list can therefore change the
        // result.
        running = running == 0 ? v : (running + v) / 2;
    }
    // With no pieces at all this is still 0, which the durability and block formulas turn into
    // null.
    return running;
}

inline Value calculateArmorDefenseByType(const Value& armorPieces, const Value& defenseEnhancers) {
    Value running = zeroDefenseByType();
    for (const Value& piece : armorPieces.items())
        if (piece.is_present()) running = averageDefenseByType(running, getDefenseByTypeFromItem(piece));
    // Enhancers apply once, after averaging, at 5% each: two of them multiply each type by 1.1.
    return scaleDefenseByType(running, 1 + defenseEnhancers.value_or(0) * 0.05);
}

// The same averaging as for armor, but without an enhancer factor.
inline Value calculatePlateDefenseByType(const Value& platePieces) {
    Value running = zeroDefenseByType();
    for (const Value& piece : platePieces.items())
        if (piece.is_present()) running = averageDefenseByType(running, getDefenseByTypeFromItem(piece));
    return running;
}

inline Value calculateTotalDefenseByType(const Value& armor, const Value& plate) {
    Value out = Value::record();
    for (const Value& type : DEFENSE_TYPES.items())
        out.set(type.text(), armor[type.text()].value_or(0) + plate[type.text()].value_or(0));
    return out;
}

// Names the strongest types, highest first: Impact 20, Cut 12, Burn 5 and Acid 3 give
// "Imp/Cut/Brn" with the default limit. Types at zero are dropped, and if none are left the text
// is "-".
inline Value formatTopDefenseTypesShort(const Value& record, const Value& max = 3) {
    Value pairs = Value::list();
    for (const Value& type : DEFENSE_TYPES.items()) {
        Value v = record[type.text()].value_or(0);
        if (v > 0) pairs.push(Value::list({type, v}));
    }
    // The comparator returns a difference; b minus a puts larger values first.
    sort_in_place(pairs, [](const Value& a, const Value& b) { return b.at(1) - a.at(1); });
    // A negative limit is raised to 0 and so leads to "-".
    Value kept = slice_list(pairs, 0, math_max({0, max}));
    if (kept.size() == 0) return "-";
    Value names = map_items(kept, [](const Value& pair) {
        const Value& type = pair.at(0);
        return DEFENSE_TYPE_ABBREVIATIONS[type.text()].truthy() ? DEFENSE_TYPE_ABBREVIATIONS[type.text()]
                                                                 : slice_text(type, 0, 3);
    });
    return join(names, "/");
}

// Averages whole-piece totals, so it can differ from the sum of calculateArmorDefenseByType. A
// piece with only Cut 10 followed by one with only Burn 10 gives 10 here, but Cut 5 plus Burn 10,
// or 15, when averaged by type. The two are not interchangeable.
inline Value calculateArmorDefense(const Value& armorPieces, const Value& defenseEnhancers) {
    return runningPairAverage(armorPieces, getTotalDefenseFromItem) * (1 + defenseEnhancers * 0.05);
}

inline Value calculatePlateDefense(const Value& platePieces) {
    return runningPairAverage(platePieces, getTotalDefenseFromItem);
}

inline Value calculateTotalDefense(const Value& armorDefense, const Value& plateDefense) {
    return armorDefense + plateDefense;
}

// Each durability enhancer adds 5% to the averaged figure. A result of zero, as with no pieces, is
// reported as null.
inline Value calculateArmorDurability(const Value& armorPieces, const Value& durabilityEnhancers) {
    Value v = runningPairAverage(armorPieces, [](const Value& p) { return p["Properties"]["Economy"]["Durability"]; }) *
              (1 + durabilityEnhancers * 0.05);
    return v.truthy() ? v : Value(nullptr);
}

inline Value calculatePlateDurability(const Value& platePieces) {
    Value v = runningPairAverage(platePieces, [](const Value& p) { return p["Properties"]["Economy"]["Durability"]; });
    return v.truthy() ? v : Value(nullptr);
}

// A plate without a Block value counts as 0, so it halves the running chance if it comes after a
// plate that has one.
inline Value calculateBlockChance(const Value& platePieces) {
    Value v = runningPairAverage(platePieces, [](const Value& p) { return p["Properties"]["Defense"]["Block"].value_or(0); });
    return v.truthy() ? v : Value(nullptr);
}

// Damage absorbed before armor and plates are worn down.
inline Value calculateTotalAbsorption(const Value& armorPieces, const Value& platePieces, const Value& defenseEnhancers,
                                      const Value& durabilityEnhancers) {
    Value total = 0;
    for (const Value& piece : armorPieces.items()) {
        if (piece.is_missing()) continue;
        const Value& economy = piece["Properties"]["Economy"];
        Value d = getTotalDefenseFromItem(piece) * (1 + defenseEnhancers * 0.05);
        Value u = economy["Durability"] * (1 + durabilityEnhancers * 0.1);
        // Decay per hit when the piece absorbs its full defense; it shrinks as durability rises
        // towards 100000. Defense 20 at durability 20000 gives 20 * 0.8 * 0.05 = 0.8.
        Value m = d * (100000 - u) / 100000 * 0.05;
        // Hits until the TT range is used up, times the defense absorbed on each hit. With a decay
        // of 0.8 and a TT range of 30, that is 30 / 0.008 = 3750 hits, or 75000 damage at defense
        // 20.
        total += d * ((economy["MaxTT"] - economy["MinTT"].value_or(0)) / (m / 100));
    }
    for (const Value& plate : platePieces.items()) {
        if (plate.is_missing()) continue;
        const Value& economy = plate["Properties"]["Economy"];
        // Plates use their listed values; the enhancer counts affect only the armor pieces.
        Value d = getTotalDefenseFromItem(plate);
        Value m = d * (100000 - economy["Durability"]) / 100000 * 0.05;
        total += d * ((economy["MaxTT"] - economy["MinTT"].value_or(0)) / (m / 100));
    }
    return total;
}

// The price of the item's usable TT range at its markup, in PED.
inline Value calculateMarkupCost(const Value& item, const Value& markupPercent) {
    const Value& economy = item["Properties"]["Economy"];
    // An item whose MaxTT does not exceed its MinTT has no usable range and gives null. Otherwise,
    // MaxTT 50, MinTT 5 and a markup of 120 give 45 * 1.2 = 54.
    if (economy["MaxTT"].is_missing() || !(economy["MaxTT"] > economy["MinTT"].value_or(0))) return nullptr;
    // A missing MinTT counts as 0 here as in the guard above, so an item without one still has a cost.
    return (economy["MaxTT"] - economy["MinTT"].value_or(0)) * markupPercent.value_or(100) / 100;
}

// An item without a Defense record gives null, whereas one whose record lists no protection gives
// 0.
inline Value calculateItemTotalDefense(const Value& item) {
    if (!item["Properties"]["Defense"].truthy()) return nullptr;
    return getTotalDefenseFromItem(item);
}

inline Value calculateItemMaxDefenseDecay(const Value& item) {
    Value total = calculateItemTotalDefense(item);
    const Value& durability = item["Properties"]["Economy"]["Durability"];
    if (!durability.truthy() || !total.truthy()) return nullptr;
    // The same decay formula as in calculateTotalAbsorption, for one item without enhancers. The
    // two have to change together.
    return total * (100000 - durability) / 100000 * 0.05;
}

// ---- Healing ----

inline Value calculateTotalHeal(const Value& tool, const Value& healEnhancers) {
    if (tool.is_missing() || tool["Properties"]["MaxHeal"].is_missing()) return nullptr;
    // Each heal enhancer adds 10%; a missing count means none.
    return tool["Properties"]["MaxHeal"] * (1 + healEnhancers.value_or(0) * 0.1);
}

inline Value calculateHealInterval(const Value& tool, const Value& healSkill, const Value& skillModEnhancers,
                                   const Value& healEnhancers) {
    const Value& props = tool["Properties"];
    if (tool.is_missing() || !props.truthy() || props["MaxHeal"].is_missing() || props["MinHeal"].is_missing())
        return nullptr;
    Value e = healSkill + 0.5 * skillModEnhancers.value_or(0);
    Value boost = 1 + healEnhancers.value_or(0) * 0.1;
    Value top = props["MaxHeal"] * boost;
    Value bottom = props["MinHeal"] * boost;
    const Value& skill = props["Skill"];
    if (skill["IsSiB"].truthy()) {
        // A healing tool keeps its learning interval directly on Skill, not under Hit or Dmg as a
        // weapon does.
        Value p = getLerpProgress(skill["LearningIntervalStart"], skill["LearningIntervalEnd"], e);
        // Both ends run from half to full strength: a 20 to 40 tool at half progress heals 15 to
        // 30.
        return Value::record({{"min", bottom * 0.5 * (1 + p)}, {"max", top * 0.5 * (1 + p)}});
    }
    // Here skill lifts only the lower end, reaching its full value at skill 100, while the top
    // stays fixed. The same tool at skill 50 heals 15 to 40.
    return Value::record({{"min", bottom * 0.5 * (1 + math_min({e / 100, 1}))}, {"max", top}});
}

inline Value calculateEffectiveHeal(const Value& healInterval) {
    if (healInterval.is_missing()) return nullptr;
    return (healInterval["min"] + healInterval["max"]) / 2;
}

inline Value calculateHealReload(const Value& tool, const Value& healSkill, const Value& skillModEnhancers) {
    const Value& props = tool["Properties"];
    if (tool.is_missing() || !props.truthy()) return nullptr;
    // A Mindforce cooldown is used as it stands and takes priority, so uses per minute and skill
    // have no effect on such a tool.
    if (props["Mindforce"]["Cooldown"].truthy()) return props["Mindforce"]["Cooldown"];
    const Value& uses = props["UsesPerMinute"];
    if (!uses.truthy()) return nullptr;
    Value e = healSkill + 0.5 * skillModEnhancers.value_or(0);
    const Value& skill = props["Skill"];
    if (!skill.truthy() || !skill["IsSiB"].truthy()) return 60 / uses;
    const Value& start = skill["LearningIntervalStart"];
    const Value& end = skill["LearningIntervalEnd"];
    // From here on this is the speed curve of calculateReload without a bonus factor: 45% below
    // the interval, 80% at its start, and full speed a quarter of its width past the end.
    if (e < start) return 60 / (uses * 0.45);
    Value upper = end.is_present() ? end + 0.25 * (end - start) : Value();
    Value p = getLerpProgress(start, upper, e);
    return 60 / (uses * 0.8 + uses * 0.2 * p);
}

// Heal enhancers raise decay by 10% each and economy enhancers lower it by about 1.1% each, before
// markup. A decay of 10 with two and nine of them is about 10.8, or about 11.9 at a 110% markup.
inline Value calculateHealDecay(const Value& tool, const Value& healEnhancers, const Value& economyEnhancers,
                                const Value& markup) {
    const Value& decay = tool["Properties"]["Economy"]["Decay"];
    if (tool.is_missing() || decay.is_missing()) return nullptr;
    return decay * (1 + healEnhancers.value_or(0) * 0.1) * (1 - economyEnhancers.value_or(0) * 0.01111) *
           markup.value_or(100) / 100;
}

// Only the reload has to be above zero. An effective heal of 0 is a valid input and gives 0,
// unlike calculateDPS, which answers null for zero damage.
inline Value calculateHPS(const Value& effectiveHeal, const Value& reload) {
    if (effectiveHeal.is_missing() || reload.is_missing() || !(reload > 0)) return nullptr;
    return effectiveHeal / reload;
}

// Healing per unit of whatever cost is passed in; as with calculateHPS, a zero divisor gives null.
inline Value calculateHPP(const Value& effectiveHeal, const Value& healDecay) {
    if (effectiveHeal.is_missing() || healDecay.is_missing() || !(healDecay > 0)) return nullptr;
    return effectiveHeal / healDecay;
}

inline Value calculateHealAmmoBurn(const Value& tool) {
    const Value& ammo = tool["Properties"]["Economy"]["AmmoBurn"];
    if (tool.is_missing() || ammo.is_missing()) return nullptr;
    return ammo;
}

// The ammunition is priced at TT value; only the decay carries the healing-tool markup.
inline Value calculateHealCost(const Value& healDecay, const Value& healAmmoBurn) {
    if (healDecay.is_missing()) return nullptr;
    return healDecay + healAmmoBurn.value_or(0) / 100;
}

// Markup plays no part, since lifetime depends on TT value worn away and not on price. The
// enhancer factors must match those in calculateHealDecay.
inline Value calculateHealTotalUses(const Value& tool, const Value& healEnhancers, const Value& economyEnhancers) {
    const Value& economy = tool["Properties"]["Economy"];
    if (tool.is_missing() || economy["MaxTT"].is_missing() || economy["Decay"].is_missing()) return nullptr;
    Value decay = economy["Decay"] * (1 + healEnhancers.value_or(0) * 0.1) * (1 - economyEnhancers.value_or(0) * 0.01111);
    return math_floor((economy["MaxTT"] - economy["MinTT"].value_or(0)) / (decay / 100));
}

// Splits a heal into an instant part and a part spread over time, using the first effect named
// exactly "Heal Over Time". Without one, or with a strength or duration that is not above zero,
// the answer is null.
inline Value calculateHotBreakdown(const Value& tool, const Value& effectiveHeal) {
    if (tool.is_missing() || effectiveHeal.is_missing()) return nullptr;
    Value hot = find(tool["EffectsOnUse"], [](const Value& e) { return e["Name"] == "Heal Over Time"; });
    if (hot.is_missing()) return nullptr;
    // Strength is looked for under Values first and then on the effect itself; the duration below
    // is looked for in the opposite order. If neither place has one, the 0 makes the check below
    // return null.
    Value hot_percent = Value(hot["Values"]["Strength"].value_or(hot["Strength"]).value_or(0).num());
    Value hot_duration = Value(hot["DurationSeconds"].value_or(hot["Values"]["DurationSeconds"]).value_or(0).num());
    if (!(hot_percent > 0) || !(hot_duration > 0)) return nullptr;
    Value instant_heal;
    Value hot_heal;
    // At 100% or more nothing is healed at once, and the amount over time is fixed at 1.5 times
    // the effective heal, however high the percentage. Below that the heal is only divided up: 50
    // at 40% gives 30 at once and 20 over time, which over 10 seconds is 2 per second.
    if (hot_percent >= 100) {
        instant_heal = 0;
        hot_heal = effectiveHeal * 1.5;
    } else {
        instant_heal = effectiveHeal * (1 - hot_percent / 100);
        hot_heal = effectiveHeal * hot_percent / 100;
    }
    return Value::record({{"hotPercent", hot_percent},
                          {"hotDuration", hot_duration},
                          {"instantHeal", instant_heal},
                          {"hotHeal", hot_heal},
                          {"hotHPS", hot_heal / hot_duration}});
}

// Combines the healing and Electrotherapy bonuses into one factor. An input that is not a list, or
// an effect that is not found, leaves the factor unchanged.
inline Value calculateHealMultiplier(const Value& allEffects) {
    if (!allEffects.is_list()) return 1;
    Value healing = find(allEffects, [](const Value& e) {
                        return e["prefix"]["type"] == "mult" && e["prefix"]["base"] == "Healing";
                    })["signedTotal"].value_or(0);
    Value electrotherapy =
        find(allEffects, [](const Value& e) { return e["name"] == "Electrotherapy"; })["signedTotal"].value_or(0);
    // Totals this close to zero count as no bonus, so rounding residue still gives exactly 1.
    if (math_abs(healing) <= 0.0001 && math_abs(electrotherapy) <= 0.0001) return 1;
    // The two bonuses multiply rather than add: 20% and 10% give 1.2 * 1.1 = 1.32, not 1.3.
    return (1 + healing / 100) * (1 + electrotherapy / 100);
}

// Healing per second gained from damage dealt: 50 damage per second at 4% gives 2. Without damage
// or a positive Lifesteal total the answer is null, not 0.
inline Value calculateLifestealHPS(const Value& dps, const Value& allEffects) {
    if (dps.is_missing() || !(dps > 0) || !allEffects.is_list()) return nullptr;
    Value percent =
        find(allEffects, [](const Value& e) { return e["name"] == "Lifesteal Added"; })["signedTotal"].value_or(0);
    if (!(percent > 0)) return nullptr;
    return dps * percent / 100;
}

}  // namespace quillane::loadout::loadout_calculations

namespace quillane::loadout::loadout_calculations::exports {
using loadout_calculations::DAMAGE_TYPES;
using loadout_calculations::DEFENSE_TYPES;
using loadout_calculations::clamp;
using loadout_calculations::calculateDamagePerType;
using loadout_calculations::calculateTotalDamage;
using loadout_calculations::calculateDamageInterval;
using loadout_calculations::calculateHitAbility;
using loadout_calculations::calculateCritAbility;
using loadout_calculations::calculateCritChance;
using loadout_calculations::calculateCritDamage;
using loadout_calculations::calculateEffectiveDamage;
using loadout_calculations::calculateRange;
using loadout_calculations::calculateReload;
using loadout_calculations::calculateDPS;
using loadout_calculations::calculateSkillModification;
using loadout_calculations::calculateSkillBonus;
using loadout_calculations::calculateItemTotalDamage;
using loadout_calculations::calculateItemDpsPreview;
using loadout_calculations::calculateDecay;
using loadout_calculations::calculateAmmoBurn;
using loadout_calculations::calculateCost;
using loadout_calculations::calculateDPP;
using loadout_calculations::calculateWeaponCost;
using loadout_calculations::calculateEfficiency;
using loadout_calculations::calculateLowestTotalUses;
using loadout_calculations::calculateItemDppPreview;
using loadout_calculations::calculateItemTotalUses;
using loadout_calculations::calculateAbsorberTotalUses;
using loadout_calculations::calculateArmorDefenseByType;
using loadout_calculations::calculatePlateDefenseByType;
using loadout_calculations::calculateTotalDefenseByType;
using loadout_calculations::formatTopDefenseTypesShort;
using loadout_calculations::calculateArmorDefense;
using loadout_calculations::calculatePlateDefense;
using loadout_calculations::calculateTotalDefense;
using loadout_calculations::calculateArmorDurability;
using loadout_calculations::calculatePlateDurability;
using loadout_calculations::calculateBlockChance;
using loadout_calculations::calculateTotalAbsorption;
using loadout_calculations::calculateMarkupCost;
using loadout_calculations::calculateItemTotalDefense;
using loadout_calculations::calculateTotalHeal;
using loadout_calculations::calculateHealInterval;
using loadout_calculations::calculateEffectiveHeal;
using loadout_calculations::calculateHealReload;
using loadout_calculations::calculateHealDecay;
using loadout_calculations::calculateHPS;
using loadout_calculations::calculateHPP;
using loadout_calculations::calculateHealAmmoBurn;
using loadout_calculations::calculateHealCost;
using loadout_calculations::calculateHealTotalUses;
using loadout_calculations::calculateHotBreakdown;
using loadout_calculations::calculateHealMultiplier;
using loadout_calculations::calculateLifestealHPS;
}  // namespace quillane::loadout::loadout_calculations::exports
