/*
 * evaluateLoadout drives the rest: it resolves the loadout's names against the entity lists in the
 * context, gathers effect records into item, action and bonus lists, and has them summarized. The
 * offensive totals from that summary feed the weapon formulas, and the full summary feeds the
 * healing and lifesteal ones, so the effects must be complete before a formula runs. Many formulas
 * also take earlier results, which fixes their order. Inputs are only read, and nothing is kept
 * between calls.
 */
#pragma once
// The loadout evaluator: looks the chosen gear up by name, collects the effects of gear, sets,
// pet, stimulants and bonuses, summarizes them, and runs the weapon, armor and healing formulas.
#include "loadout/generated/_helpers.h"
#include "loadout/generated/_runtime.h"
#include "loadout/generated/loadout_calculations.h"
#include "loadout/generated/loadout_effects.h"

namespace quillane::loadout::loadout_evaluator {

using namespace loadout_calculations::exports;
using namespace loadout_effects::exports;
using _helpers::hasItemTag;

// These names are keys into the loadout's armor and per-slot markups. The length of the list also
// serves as the piece count of a set chosen as a whole.
inline const Value DEFAULT_ARMOR_SLOTS = Value::list({"Head", "Torso", "Arms", "Hands", "Legs", "Shins", "Feet"});

// The first item of the list named exactly so; null for an empty name or a list that is not one.
inline Value findByName(const Value& list, const Value& name) {
    // Null for a missing list lets evaluateLoadout look up each kind of gear without first
    // checking that the context supplies it.
    if (!name.truthy() || !list.is_list()) return nullptr;
    return find_named(list, name).value_or(nullptr);
}

// Decides by the "L" tag in the name; used when the options bring no isLimitedName function.
inline Value defaultIsLimitedName(const Value& name) { return name.truthy() && hasItemTag(name, "L").truthy(); }

// Active set effects at a piece count: tiers up to the count, highest first, first of each name.
inline Value uniqueEffectsByNameHighestPieces(const Value& effects, const Value& pieceCount) {
    Value count = Value(or_form(pieceCount, 0).num());
    // The threshold is read from the effect itself, then from its Values. Without one it is 0, so
    // the effect is active at any count.
    auto threshold = [](const Value& e) { return Value(e["MinSetPieces"].value_or(e["Values"]["MinSetPieces"]).value_or(0).num()); };
    Value reached = filter(effects, [&](const Value& e) { return threshold(e) <= count; });
    // Highest tier first makes the loop below keep the best one. With tiers at 2, 4 and 6 pieces
    // of one name and 5 pieces worn, 6 is filtered out, 4 is kept and 2 is skipped.
    sort_in_place(reached, [&](const Value& a, const Value& b) { return threshold(b) - threshold(a); });
    Value out = Value::list();
    Value seen = Value::ordered_set();
    for (const Value& effect : reached.items()) {
        // Tiers of one name replace each other rather than add up.
        if (seen.as_set()->contains(effect["Name"])) continue;
        seen.as_set()->add(effect["Name"]);
        out.push(effect);
    }
    return out;
}

inline void appendList(Value& out, const Value& list) {
    for (const Value& item : list.items()) out.push(item);
}

// A list given in the context is used as it is, even when empty; the default applies only when
// there is no list.
inline Value slotList(const Value& context) {
    return context["armorSlots"].is_list() ? context["armorSlots"] : DEFAULT_ARMOR_SLOTS;
}

// Works in two modes. With ManageIndividual off, the one set named in SetName counts; with it on,
// each set found among the equipped pieces counts by its own number of pieces. The equipped list
// must hold no nulls.
inline Value getActiveArmorSetEffects(const Value& loadout, const Value& context, const Value& equipped) {
    const Value& armor = loadout["Gear"]["Armor"];
    Value names = Value::list();
    Value counts = Value::ordered_map();
    for (const Value& piece : equipped.items()) {
        // The set comes from the armor record that was looked up, not from the loadout, so a piece
        // missing from the context adds nothing to a count.
        const Value& set_name = piece["Set"]["Name"];
        if (!set_name.truthy()) continue;
        const Value* current = counts.as_map()->find(set_name);
        if (!current) names.push(set_name);
        counts.as_map()->set(set_name, (current ? *current : Value(0)) + 1);
    }
    auto count_of = [&](const Value& name) {
        const Value* c = counts.as_map()->find(name);
        return c ? *c : Value(0);
    };
    Value out = Value::list();
    if (!armor["ManageIndividual"].truthy() && armor["SetName"].truthy()) {
        Value set = findByName(context["armorSets"], armor["SetName"]);
        Value pieces = count_of(armor["SetName"]);
        // A set picked by name alone, with none of its pieces among the equipped ones, is taken as
        // worn in full: 7 pieces with the default slots.
        if (pieces == 0) pieces = slotList(context).size();
        if (set.is_missing() || set["EffectsOnSetEquip"].is_missing()) return out;
        return uniqueEffectsByNameHighestPieces(set["EffectsOnSetEquip"], pieces);
    }
    if (armor["ManageIndividual"].truthy()) {
        // Four pieces of one set and three of another give the tiers up to 4 of the first and up
        // to 3 of the second. Duplicates are removed within a set, so both may grant an effect of
        // the same name.
        for (const Value& name : names.items()) {
            Value set = findByName(context["armorSets"], name);
            if (set.is_missing() || set["EffectsOnSetEquip"].is_missing()) continue;
            appendList(out, uniqueEffectsByNameHighestPieces(set["EffectsOnSetEquip"], count_of(name)));
        }
    }
    return out;
}

// Clothing carries its set's effects on the item itself, so no list of sets is consulted. Items
// are grouped by set name first, then each group's tiers are chosen by its piece count.
inline Value getClothingSetEffects(const Value& loadout, const Value& context) {
    struct Group {
        Value name;
        Value effects;
        double pieces = 0;
    };
    std::vector<Group> groups;
    for (const Value& entry : loadout["Gear"]["Clothing"].items()) {
        Value item = findByName(context["clothing"], entry["Name"]);
        const Value& set_name = item["Set"]["Name"];
        const Value& set_effects = item["Set"]["EffectsOnSetEquip"];
        // Items without a set name or with no set effects do not open a group or add to a count.
        if (!set_name.truthy() || !set_effects.is_list() || set_effects.size() == 0) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == set_name; });
        // A group keeps the effects of the first item seen for its set. The iterator is taken from
        // insert, since growing the vector can invalidate earlier ones.
        if (it == groups.end()) it = groups.insert(groups.end(), Group{set_name, set_effects});
        it->pieces += 1;
    }
    Value out = Value::list();
    for (const Group& group : groups) {
        Value pieces = group.pieces;
        Value reached = filter(group.effects, [&](const Value& e) {
            // An effect without a threshold is active from the first piece.
            const Value& min = e["Values"]["MinSetPieces"];
            return min.is_missing() || Value(min.num()) <= pieces;
        });
        // As with armor sets, the highest tier reached comes first so that the loop below keeps it
        // and skips the lower ones of that name.
        sort_in_place(reached, [](const Value& a, const Value& b) {
            return b["Values"]["MinSetPieces"].value_or(0).num() - a["Values"]["MinSetPieces"].value_or(0).num();
        });
        // Starts empty for each group, so two clothing sets can both contribute an effect of the
        // same name.
        Value seen = Value::ordered_set();
        for (const Value& effect : reached.items()) {
            if (seen.as_set()->contains(effect["Name"])) continue;
            seen.as_set()->add(effect["Name"]);
            out.push(effect);
        }
    }
    return out;
}

// An effect's key as the pet editor stores it: its name, "::" and its strength.
inline Value getPetEffectKey(const Value& effect) {
    // The order differs from getEffectStrength, and the value goes into the text without being
    // made a number. The result must equal the stored text, for example "Reload Speed
    // Increased::5", so a change here stops saved choices from matching by key.
    Value strength = effect["Properties"]["Strength"]
                         .value_or(effect["Values"]["Strength"])
                         .value_or(effect["Values"]["Value"])
                         .value_or(0);
    return to_text(effect["Name"].value_or("")) + "::" + to_text(strength);
}

// Null when no pet or no effect is chosen, the pet is not found, or nothing matches the choice.
inline Value getActivePetEffect(const Value& loadout, const Value& context) {
    const Value& pet_gear = loadout["Gear"]["Pet"];
    if (!pet_gear["Name"].truthy() || !pet_gear["Effect"].truthy()) return nullptr;
    Value pet = findByName(context["pets"], pet_gear["Name"]);
    if (!pet["Effects"].is_list()) return nullptr;
    // The key is tried first because it tells apart effects that share a name but differ in
    // strength.
    Value by_key = find(pet["Effects"], [&](const Value& e) { return getPetEffectKey(e) == pet_gear["Effect"]; });
    if (by_key.is_present()) return by_key;
    // A stored choice may also be a bare effect name; the first effect so named is then taken.
    Value by_name = find(pet["Effects"], [&](const Value& e) { return e["Name"] == pet_gear["Effect"]; });
    return by_name.is_present() ? by_name : Value(nullptr);
}

// Only the strongest consumable effect of a name counts; strengths never add up.
inline Value buildConsumableEffects(const Value& loadout, const Value& context, const Value& catalog) {
    // Holds the best strength seen so far for a name. Both slots start at 0, so a strength of 0 or
    // below is not recorded.
    struct Strongest {
        Value name;
        double positive = 0;
        double negative = 0;
    };
    std::vector<Strongest> kept;
    for (const Value& entry : loadout["Gear"]["Consumables"].items()) {
        Value stimulant = findByName(context["stimulants"], entry["Name"]);
        for (const Value& effect : stimulant["EffectsOnConsume"].items()) {
            const Value& name = effect["Name"];
            if (!name.truthy()) continue;
            double strength = getEffectStrength(effect).num();
            // Polarity comes from the catalogue, not from the name's suffix; an unlisted name goes
            // to the positive slot.
            bool negative = getCatalogPolarity(catalog, name) == "negative";
            auto it = std::find_if(kept.begin(), kept.end(), [&](const Strongest& s) { return s.name == name; });
            if (it == kept.end()) it = kept.insert(kept.end(), Strongest{name});
            double& slot = negative ? it->negative : it->positive;
            // Stimulants granting 10 and 15 of the same effect leave 15, whatever their order.
            if (strength > slot) slot = strength;
        }
    }
    Value out = Value::list();
    for (const Strongest& s : kept) {
        // The rebuilt record has no unit, so getEffectUnit can take one only from the catalogue.
        // Both kinds are stored as positive strengths; it is the suffix in the name that makes
        // summarizeEffects subtract.
        if (s.positive != 0) out.push(Value::record({{"Name", s.name}, {"Values", Value::record({{"Strength", s.positive}})}}));
        if (s.negative != 0) out.push(Value::record({{"Name", s.name}, {"Values", Value::record({{"Strength", s.negative}})}}));
    }
    return out;
}

inline Value buildBonusEffects(const Value& loadout) {
    // Each name parses to a type and base in OFFENSIVE_EFFECTS, so these bonuses are netted with
    // the gear's effects and reach the offensive totals. A negative bonus lowers the sum of its
    // "Increased" or "Added" side.
    const std::pair<const char*, const char*> bonuses[] = {
        {"Damage Done Increased", "BonusDamage"},
        {"Critical Chance Added", "BonusCritChance"},
        {"Critical Damage Added", "BonusCritDamage"},
        {"Reload Speed Increased", "BonusReload"},
    };
    Value out = Value::list();
    for (const auto& [name, key] : bonuses) {
        Value strength = or_form(Value(loadout["Properties"][key].value_or(0).num()), 0);
        // The same threshold as EFFECT_EPSILON; a smaller bonus would add nothing visible.
        if (math_abs(strength) > 0.0001)
            out.push(Value::record({{"Name", name}, {"Values", Value::record({{"Strength", strength}})}}));
    }
    return out;
}

// Markup cost of the limited pieces (or plates) of the slots, or null when none contributed.
inline Value calcLimitedMarkupCost(const Value& loadout, const Value& context, const Value& isLimited, bool plates) {
    const Value& markup = loadout["Markup"];
    if (!markup.truthy()) return nullptr;
    const Value& armor = loadout["Gear"]["Armor"];
    Value sum = 0;
    bool any = false;
    for (const Value& slot : slotList(context).items()) {
        const Value& slot_gear = armor[slot.text()];
        // The plates flag switches the name, the entity list and the markup fields together; they
        // must stay in step.
        const Value& name = plates ? slot_gear["Plate"]["Name"] : slot_gear["Name"];
        if (!name.truthy() || !isLimited(name).truthy()) continue;
        Value item = findByName(context[plates ? "armorPlatings" : "armors"], name);
        // Pieces managed one by one have a percentage per slot; otherwise one percentage for the
        // whole set is applied to each limited piece.
        Value percent = armor["ManageIndividual"].truthy() ? markup[plates ? "Plates" : "Armors"][slot.text()]
                                                           : markup[plates ? "PlateSet" : "ArmorSet"];
        Value cost = calculateMarkupCost(item, percent);
        // A piece whose cost cannot be worked out is left out of the sum and does not void the
        // others.
        if (cost.is_missing()) continue;
        sum += cost;
        any = true;
    }
    // Tells a real sum of 0 from the case where no piece contributed, which gives null.
    return any ? sum : Value(nullptr);
}

inline Value calcArmorMarkupCost(const Value& loadout, const Value& context, const Value& isLimited) {
    return calcLimitedMarkupCost(loadout, context, isLimited, false);
}

inline Value calcPlateMarkupCost(const Value& loadout, const Value& context, const Value& isLimited) {
    return calcLimitedMarkupCost(loadout, context, isLimited, true);
}

// Has the same outer shape as a full result, so callers can read the effect groups and totals
// without a check. The stats record is empty, so single stats are absent rather than 0.
inline Value emptyResult() {
    return Value::record({
        {"offensiveTotals", Value::record({{"damage", 0}, {"reload", 0}, {"critChance", 0}, {"critDamage", 0}})},
        {"effects", Value::record({{"all", Value::list()}, {"offensive", Value::list()}, {"defensive", Value::list()},
                                   {"utility", Value::list()}})},
        {"stats", Value::record()},
    });
}

// context: the entity lists (weapons, amplifiers, scopes, sights, absorbers, matrices, implants,
// armors, armorPlatings, armorSets, clothing, pets, stimulants, medicalTools, medicalChips) and
// optionally armorSlots; options: effectsCatalog, effectCaps and optionally isLimitedName.
inline Value evaluateLoadout(const Value& loadout, const Value& context = Value::record(),
                             const Value& options = Value::record()) {
    if (!loadout.truthy()) return emptyResult();
    // Without a catalogue, units come from the effects and polarities are null; without effectCaps
    // nothing is capped, as the caps are not built from the catalogue here.
    const Value catalog = options["effectsCatalog"].is_list() ? options["effectsCatalog"] : Value::list();
    const Value effect_caps = options["effectCaps"].truthy() ? options["effectCaps"] : Value::record();
    // A predicate from the caller takes precedence; otherwise the default is wrapped so that the
    // markup functions can call both the same way.
    const Value is_limited = options["isLimitedName"].is_function()
                                 ? options["isLimitedName"]
                                 : Value::function([](std::span<const Value> args) {
                                       return defaultIsLimitedName(args.empty() ? Value() : args[0]);
                                   });
    const Value slots = slotList(context);
    const Value& gear = loadout["Gear"];
    const Value& weapon_gear = gear["Weapon"];

    // Each lookup gives null when the slot is empty or the name is unknown, and these nulls are
    // passed on to the formulas. The scope's own sight and the weapon's sight come from the same
    // list but stay separate.
    const Value weapon = findByName(context["weapons"], weapon_gear["Name"]);
    const Value amplifier = findByName(context["amplifiers"], weapon_gear["Amplifier"]["Name"]);
    const Value scope = findByName(context["scopes"], weapon_gear["Scope"]["Name"]);
    const Value scope_sight = findByName(context["sights"], weapon_gear["Scope"]["Sight"]["Name"]);
    const Value sight = findByName(context["sights"], weapon_gear["Sight"]["Name"]);
    const Value matrix = findByName(context["matrices"], weapon_gear["Matrix"]["Name"]);
    const Value implant = findByName(context["implants"], weapon_gear["Implant"]["Name"]);
    const Value absorber = findByName(context["absorbers"], weapon_gear["Absorber"]["Name"]);
    const Value medical_tool = findByName(context["medicalTools"], gear["Healing"]["Name"]);
    // Tools are searched before chips, so a name in both lists counts as a tool. The flag below is
    // set only when the chip list supplied the item.
    const Value healing = medical_tool.is_present() ? medical_tool : findByName(context["medicalChips"], gear["Healing"]["Name"]);
    const bool healing_is_chip = healing.is_present() && medical_tool.is_missing();

    // Armor pieces and plates per slot; plates are looked up whether or not the slot has a piece.
    Value armor_pieces = Value::list();
    Value plate_pieces = Value::list();
    // Nulls are pushed for empty slots so that one index means the same slot in both lists; the
    // effect loop further down relies on it.
    for (const Value& slot : slots.items()) {
        const Value& slot_gear = gear["Armor"][slot.text()];
        armor_pieces.push(findByName(context["armors"], slot_gear["Name"]));
        plate_pieces.push(findByName(context["armorPlatings"], slot_gear["Plate"]["Name"]));
    }
    Value equipped = filter(armor_pieces, [](const Value& p) { return p.is_present(); });

    Value item_effects = Value::list();
    // Attachments grant their effects only together with a weapon that was found.
    if (weapon.is_present()) {
        for (const char* list : {"EffectsOnEquip", "EffectsOnUse"})
            for (const Value* item : {&weapon, &amplifier, &scope, &scope_sight, &sight, &matrix, &implant, &absorber})
                appendList(item_effects, (*item)[list]);
    }
    for (std::size_t i = 0; i < armor_pieces.size(); ++i) {
        // Without an armor piece the slot's plate grants no effects, though plate_pieces still
        // passes that plate to the defense and durability formulas.
        if (armor_pieces.at(i).is_missing()) continue;
        appendList(item_effects, armor_pieces.at(i)["EffectsOnEquip"]);
        appendList(item_effects, plate_pieces.at(i)["EffectsOnEquip"]);
    }
    appendList(item_effects, getActiveArmorSetEffects(loadout, context, equipped));
    for (const Value& entry : gear["Clothing"].items())
        appendList(item_effects, findByName(context["clothing"], entry["Name"])["EffectsOnEquip"]);
    appendList(item_effects, getClothingSetEffects(loadout, context));
    appendList(item_effects, healing["EffectsOnEquip"]);
    appendList(item_effects, healing["EffectsOnUse"]);
    // A pet's effect joins the item effects, so it shares the equipment cap with the gear.
    Value pet_effect = getActivePetEffect(loadout, context);
    if (pet_effect.is_present()) item_effects.push(pet_effect);

    Value action_effects = buildConsumableEffects(loadout, context, catalog);
    Value bonus_effects = buildBonusEffects(loadout);

    // The three lists stay apart up to this point because each part is capped differently; merging
    // them earlier would put consumables under the equipment cap.
    Value all = summarizeEffects(
        Value::record({{"itemEffects", item_effects}, {"actionEffects", action_effects}, {"bonusEffects", bonus_effects}}),
        Value::record({{"effectsCatalog", catalog}, {"effectCaps", effect_caps}}));
    Value totals = getOffensiveTotals(all);
    Value groups = groupEffects(all);

    const Value weapon_class = weapon["Properties"]["Class"].value_or(nullptr);
    const bool is_mining = starts_with(weapon["Properties"]["Type"], "Mining Laser");
    // Zeroing comes before the totals are read for the formulas, so a mining laser's figures
    // ignore offensive effects. The returned offensiveTotals are zero as well, while the effect
    // lists still show the effects.
    if (is_mining)
        for (const char* key : {"damage", "reload", "critChance", "critDamage"}) totals.set(key, 0);

    const Value& enh = weapon_gear["Enhancers"];
    const Value& armor_enh = gear["Armor"]["Enhancers"];
    const Value& heal_enh = gear["Healing"]["Enhancers"];
    const Value& skill = loadout["Skill"];
    const Value markups = loadout["Markup"].truthy() ? loadout["Markup"] : Value::record();
    auto or0 = [](const Value& v) { return v.value_or(0); };
    const Value e_damage = or0(enh["Damage"]), e_accuracy = or0(enh["Accuracy"]), e_range = or0(enh["Range"]),
                e_economy = or0(enh["Economy"]), e_skill_mod = or0(enh["SkillMod"]);
    const Value s_hit = or0(skill["Hit"]), s_dmg = or0(skill["Dmg"]), s_heal = or0(skill["Heal"]);
    const Value t_damage = or0(totals["damage"]), t_crit_chance = or0(totals["critChance"]),
                t_crit_damage = or0(totals["critDamage"]), t_reload = or0(totals["reload"]);

    Value damage_per_type = calculateDamagePerType(weapon, e_damage, t_damage, amplifier);
    Value total_damage;
    // A null total marks damage that could not be worked out, as distinct from a weapon whose
    // damage sums to 0.
    if (damage_per_type.is_missing()) {
        total_damage = nullptr;
    } else {
        total_damage = 0;
        for (const Value& type : DAMAGE_TYPES.items()) total_damage += damage_per_type[type.text()];
    }
    // From here the results form a chain: ability gives crit chance, the total damage gives the
    // interval, the two meet in the effective damage, and that feeds damage per cost and per
    // second further down.
    Value crit_ability = calculateCritAbility(weapon, s_hit, e_skill_mod);
    Value crit_chance = calculateCritChance(crit_ability, e_accuracy, t_crit_chance);
    Value crit_damage = calculateCritDamage(t_crit_damage);
    Value hit_ability = calculateHitAbility(weapon, s_hit, e_skill_mod);
    Value damage_interval = calculateDamageInterval(weapon, s_dmg, e_skill_mod, total_damage);
    Value effective_damage = calculateEffectiveDamage(damage_interval, crit_chance, crit_damage, hit_ability);
    Value range = calculateRange(weapon, s_hit, e_skill_mod, e_range);
    Value reload = calculateReload(weapon, s_hit, e_skill_mod, t_reload);
    Value decay = calculateDecay(weapon, e_damage, e_economy, absorber, implant, amplifier, scope, scope_sight, sight,
                                 matrix, markups, weapon_class);
    Value ammo = calculateAmmoBurn(weapon, e_damage, e_economy, amplifier);
    // A missing ammo markup counts as 100.
    Value cost = calculateCost(decay, ammo, markups["Ammo"].value_or(100));
    Value dpp = calculateDPP(effective_damage, cost);
    Value dps = calculateDPS(effective_damage, reload);
    Value weapon_cost = calculateWeaponCost(weapon, e_damage, e_economy);
    Value efficiency = calculateEfficiency(weapon, weapon_cost, e_damage, e_economy, absorber, amplifier, scope,
                                           scope_sight, sight, matrix);

    Value a_defense = or0(armor_enh["Defense"]), a_durability = or0(armor_enh["Durability"]);
    // The armor and plate lists go in whole, one entry per slot with nulls for the empty ones; the
    // separate results are then combined into totals.
    Value armor_defense = calculateArmorDefense(armor_pieces, a_defense);
    Value plate_defense = calculatePlateDefense(plate_pieces);
    Value total_defense = calculateTotalDefense(armor_defense, plate_defense);
    Value armor_by_type = calculateArmorDefenseByType(armor_pieces, a_defense);
    Value plate_by_type = calculatePlateDefenseByType(plate_pieces);
    Value total_by_type = calculateTotalDefenseByType(armor_by_type, plate_by_type);
    Value top_types = formatTopDefenseTypesShort(total_by_type, 3);
    Value armor_durability = calculateArmorDurability(armor_pieces, a_durability);
    Value plate_durability = calculatePlateDurability(plate_pieces);
    Value total_absorption = calculateTotalAbsorption(armor_pieces, plate_pieces, a_defense, a_durability);
    Value block_chance = calculateBlockChance(plate_pieces);
    Value skill_modification = calculateSkillModification(scope, scope_sight, sight);
    Value skill_bonus = calculateSkillBonus(scope, scope_sight, sight);
    Value lowest_total_uses = calculateLowestTotalUses(weapon, e_damage, e_economy, absorber, implant, amplifier, scope,
                                                       scope_sight, sight, matrix, weapon_class);
    Value armor_markup_cost = calcArmorMarkupCost(loadout, context, is_limited);
    Value plate_markup_cost = calcPlateMarkupCost(loadout, context, is_limited);

    // A chip takes no healing-tool enhancers.
    Value h_heal = healing_is_chip ? Value(0) : or0(heal_enh["Heal"]);
    Value h_economy = healing_is_chip ? Value(0) : or0(heal_enh["Economy"]);
    Value h_skill_mod = healing_is_chip ? Value(0) : or0(heal_enh["SkillMod"]);
    Value total_heal = calculateTotalHeal(healing, h_heal);
    Value heal_interval = calculateHealInterval(healing, s_heal, h_skill_mod, h_heal);
    Value effective_heal = calculateEffectiveHeal(heal_interval);
    Value heal_reload = calculateHealReload(healing, s_heal, h_skill_mod);
    Value heal_decay = calculateHealDecay(healing, h_heal, h_economy, markups["HealingTool"].value_or(100));
    Value heal_ammo_burn = calculateHealAmmoBurn(healing);
    Value heal_cost = calculateHealCost(heal_decay, heal_ammo_burn);
    Value heal_total_uses = calculateHealTotalUses(healing, h_heal, h_economy);
    Value heal_multiplier = calculateHealMultiplier(all);
    // Null stays null, so a loadout without a healing item shows no value instead of a scaled
    // zero.
    auto scaled = [](const Value& v, const Value& factor) { return v.is_missing() ? Value(nullptr) : v * factor; };
    // The multiplier is applied to the total and the effective heal only; the healInterval
    // returned in the stats stays unscaled.
    total_heal = scaled(total_heal, heal_multiplier);
    effective_heal = scaled(effective_heal, heal_multiplier);
    Value hot_breakdown = calculateHotBreakdown(healing, effective_heal);
    // The breakdown is taken before this step, so it does not include the factor. An effective
    // heal of 40 with a multiplier of 1.2 becomes 48, and at a hotPercent of 100 it becomes 72,
    // while hotBreakdown was worked out from 48.
    if (hot_breakdown.is_present() && Value(hot_breakdown["hotPercent"].num()) >= 100) {
        total_heal = scaled(total_heal, 1.5);
        effective_heal = scaled(effective_heal, 1.5);
    }
    // Has to follow both scalings, since heal per second and heal per cost are based on the final
    // effective heal.
    Value hps = calculateHPS(effective_heal, heal_reload);
    // When no full cost is available, the decay alone stands in for it.
    Value hpp = calculateHPP(effective_heal, heal_cost.is_missing() ? heal_decay : heal_cost);
    Value lifesteal_percent =
        find(all, [](const Value& e) { return e["name"] == "Lifesteal Added"; })["signedTotal"].value_or(0);
    // Lifesteal is healing too, so it takes the same multiplier; it depends on the dps computed
    // above.
    Value lifesteal_hps = scaled(calculateLifestealHPS(dps, all), heal_multiplier);

    Value stats = Value::record({
        {"isMiningWeapon", is_mining},
        {"totalDamage", total_damage},
        {"damagePerType", damage_per_type},
        {"effectiveDamage", effective_damage},
        {"damageInterval", damage_interval},
        {"hitAbility", hit_ability},
        {"critAbility", crit_ability},
        {"critChance", crit_chance},
        {"critDamage", crit_damage},
        {"range", range},
        {"reload", reload},
        {"decay", decay},
        {"ammo", ammo},
        {"cost", cost},
        {"dpp", dpp},
        {"dps", dps},
        {"weaponCost", weapon_cost},
        {"efficiency", efficiency},
        {"armorDefense", armor_defense},
        {"plateDefense", plate_defense},
        {"totalDefense", total_defense},
        {"armorDefenseByType", armor_by_type},
        {"plateDefenseByType", plate_by_type},
        {"totalDefenseByType", total_by_type},
        {"topDefenseTypesShort", top_types},
        {"armorDurability", armor_durability},
        {"plateDurability", plate_durability},
        {"totalAbsorption", total_absorption},
        {"blockChance", block_chance},
        {"skillModification", skill_modification},
        {"skillBonus", skill_bonus},
        {"lowestTotalUses", lowest_total_uses},
        {"armorMarkupCost", armor_markup_cost},
        {"plateMarkupCost", plate_markup_cost},
        {"totalHeal", total_heal},
        {"healInterval", heal_interval},
        {"effectiveHeal", effective_heal},
        {"healReload", heal_reload},
        {"healDecay", heal_decay},
        {"healAmmoBurn", heal_ammo_burn},
        {"healCost", heal_cost},
        {"healingIsChip", healing_is_chip},
        {"healMultiplier", heal_multiplier},
        {"hps", hps},
        {"hpp", hpp},
        {"healTotalUses", heal_total_uses},
        {"hotBreakdown", hot_breakdown},
        {"lifestealPercent", lifesteal_percent},
        {"lifestealHPS", lifesteal_hps},
    });
    return Value::record({{"offensiveTotals", totals}, {"effects", Value::record({{"all", all},
                                                                                  {"offensive", groups["offensive"]},
                                                                                  {"defensive", groups["defensive"]},
                                                                                  {"utility", groups["utility"]}})},
                          {"stats", stats}});
}

}  // namespace quillane::loadout::loadout_evaluator

namespace quillane::loadout::loadout_evaluator::exports {
using loadout_evaluator::DEFAULT_ARMOR_SLOTS;
using loadout_evaluator::evaluateLoadout;
using loadout_evaluator::findByName;
}  // namespace quillane::loadout::loadout_evaluator::exports
