/*
 * Works on plain effect records and keeps no state between calls; the tables at the top are
 * constants. buildEffectCaps turns the catalogue into a map of caps, which the caller hands to
 * summarizeEffects as an option, so it has to run first if caps are to apply. summarizeEffects
 * sorts each effect into an accumulator by name and unit, nets and caps the sums, and returns a
 * list of summaries. getOffensiveTotals and groupEffects then read that list, recognising
 * offensive entries by the prefix record that summarizeEffects stored in them rather than by name.
 */
#pragma once
// Loadout effects: every effect that gear, sets, pets, stimulants and the loadout's own bonuses
// grant, combined into one summary per effect. Opposite suffixes of one base are netted
// ("Increased" against "Decreased", "Added" against "Reduced"), the equipment part, the consumable
// part and the total are held within the caps the effect catalogue publishes, and totals within
// 0.0001 of zero disappear.
#include <string>
#include <unordered_map>
#include <vector>

#include "loadout/generated/_runtime.h"

namespace quillane::loadout::loadout_effects {

// Comparisons against this are strict, so a total of exactly 0.0001 is dropped. The same tolerance
// decides whether a cap counts as having changed a value.
inline const Value EFFECT_EPSILON = 0.0001;

// The first rule whose suffix ends the name wins.
inline const Value SUFFIX_RULES = Value::list({
    Value::record({{"positive", "Increased"}, {"negative", "Decreased"}, {"type", "mult"}}),
    Value::record({{"positive", "Added"}, {"negative", "Reduced"}, {"type", "add"}}),
});

// Rows are matched on type and base, so a net loss such as "Reload Speed Decreased" still finds
// the reload row. The key names the field in the offensive totals, and the row order is the order
// of the offensive group.
inline const Value OFFENSIVE_EFFECTS = Value::list({
    Value::record({{"key", "reload"}, {"type", "mult"}, {"base", "Reload Speed"}, {"name", "Reload Speed Increased"}}),
    Value::record({{"key", "critChance"}, {"type", "add"}, {"base", "Critical Chance"}, {"name", "Critical Chance Added"}}),
    Value::record({{"key", "critDamage"}, {"type", "add"}, {"base", "Critical Damage"}, {"name", "Critical Damage Added"}}),
    Value::record({{"key", "damage"}, {"type", "mult"}, {"base", "Damage Done"}, {"name", "Damage Done Increased"}}),
});

// Matched by full name, so direction matters: a net "Health Reduced" is not in this set and ends
// up in the utility group.
inline const Value DEFENSIVE_EFFECT_NAMES = Value::ordered_set({
    "Health Added", "Lifesteal Added", "Damage Taken Decreased", "Evade Chance Increased",
    "Dodge Chance Increased", "Jamming Chance Increased", "Critical Damage Taken Decreased",
    "Evade, Dodge & Jamming Increased (Harlequin)",
});

// Variants of an offensive effect, by name, with the offensive total they count toward.
inline const Value OFFENSIVE_VARIANT_NAMES = Value::ordered_map({{"Critical Damage Added (Harlequin)", "critDamage"}});

// The first strength present wins, with Values before Properties and Strength before Value; an
// effect with none of the four counts as 0.
inline Value getEffectStrength(const Value& effect) {
    Value raw = effect["Values"]["Strength"]
                    .value_or(effect["Values"]["Value"])
                    .value_or(effect["Properties"]["Strength"])
                    .value_or(effect["Properties"]["Value"])
                    .value_or(0);
    double n = raw.num();
    // A NaN or an infinity would spread into the whole sum it is added to, so it counts as 0.
    return std::isfinite(n) ? n : 0.0;
}

// The catalogue's unit for the name, else the effect's own, else empty text.
inline Value getEffectUnit(const Value& catalog, const Value& name, const Value& effect) {
    // The unit is part of the key that summarizeEffects sums under. Taking the catalogue's unit
    // first lets two records of one name share a total even when their own units differ.
    if (name.truthy() && catalog.is_list()) {
        Value entry = find_named(catalog, name);
        if (entry["Properties"]["Unit"].truthy()) return entry["Properties"]["Unit"];
    }
    return or_form(or_form(effect["Values"]["Unit"], effect["Properties"]["Unit"]), "");
}

// Null means the polarity is unknown: no name, no catalogue list, or a flag in none of the
// accepted forms. buildConsumableEffects treats null like positive.
inline Value getCatalogPolarity(const Value& catalog, const Value& name) {
    if (!name.truthy() || !catalog.is_list()) return nullptr;
    Value positive = find_named(catalog, name)["Properties"]["IsPositive"];
    if (positive == true || positive == 1 || positive == "true") return "positive";
    if (positive == false || positive == 0 || positive == "false") return "negative";
    return nullptr;
}

// {type, base, direction, rule} of a name ending in a blank and a rule's suffix, else null.
inline Value parseSuffix(const Value& name) {
    // "Reload Speed Increased" gives type "mult", base "Reload Speed" and direction 1. "Critical
    // Damage Added (Harlequin)" ends in a bracket, so it gives null and is summed as a plain name.
    if (!name.truthy()) return nullptr;
    const std::string text = to_text(name);
    for (const Value& rule : SUFFIX_RULES.items()) {
        for (int direction : {1, -1}) {
            const std::string& suffix = rule[direction > 0 ? "positive" : "negative"].text();
            // The blank belongs to the match, so the bare word "Increased" is not a suffix, and
            // the base length cannot wrap below zero: 22 characters less 9 less 1 leaves the 12 of
            // "Reload Speed".
            if (text.size() > suffix.size() && std::string_view(text).ends_with(" " + suffix)) {
                return Value::record({{"type", rule["type"]},
                                      {"base", text.substr(0, text.size() - suffix.size() - 1)},
                                      {"direction", direction},
                                      {"rule", rule}});
            }
        }
    }
    return nullptr;
}

// The number after "<label> cap", such as "Equipment cap: 8%", or null. The first place where the
// label (in any letter case), blanks, "cap", blanks, an optional ":" and blanks are followed by
// digits gives the number: its digits and, after a point, more digits. One pass over the
// description, whatever its length.
inline Value parseCapValue(const Value& description, const Value& label) {
    const std::string text = to_text(description);
    const std::string name = to_text(label);
    // Folds ASCII letters only, so matching does not depend on the process locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Needs at to be no greater than the text length, or the unsigned subtraction wraps. The loop
    // below keeps to this, since blanks stops at the end of the text and 3 is added only after
    // "cap" has matched.
    auto word_at = [&](std::size_t at, const std::string& word) {
        if (text.size() - at < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (lower(text[at + k]) != lower(word[k])) return false;
        return true;
    };
    auto blanks = [&](std::size_t at) {
        while (at < text.size() && blank(text[at])) ++at;
        return at;
    };
    auto digits = [&](std::size_t at) {
        while (at < text.size() && digit(text[at])) ++at;
        return at;
    };
    for (std::size_t start = 0; start < text.size(); ++start) {
        // A failure at any stage moves on by one character, so an earlier mention of the label
        // without a cap does not hide a later one.
        if (!word_at(start, name)) continue;
        std::size_t at = blanks(start + name.size());
        if (!word_at(at, "cap")) continue;
        at = blanks(at + 3);
        if (at < text.size() && text[at] == ':') at = blanks(at + 1);
        const std::size_t end = digits(at);
        // Without digits the search goes on: "Equipment cap: none, equipment cap 8%" gives 8.
        if (end == at) continue;
        std::size_t number_end = end;
        // The point is taken only when a digit follows, so "8.5%" gives 8.5 while a sentence
        // ending in "cap 8." gives 8.
        if (end + 1 < text.size() && text[end] == '.' && digit(text[end + 1])) number_end = digits(end + 1);
        Value n = Value(text.substr(at, number_end - at)).num();
        // The first place with digits settles the result; if its number is not finite the answer
        // is null and no later place is tried.
        return n.is_finite() ? n : Value(nullptr);
    }
    return nullptr;
}

// "Equipment cap: 8%, total cap 20" gives item 8, action null and total 20. Null comes back only
// when none of the three labels has a cap, which tells buildEffectCaps to store nothing.
inline Value parseCapsFromDescription(const Value& description) {
    Value item = parseCapValue(description, "equipment");
    Value action = parseCapValue(description, "consumable");
    Value total = parseCapValue(description, "total");
    if (item.is_missing() && action.is_missing() && total.is_missing()) return nullptr;
    return Value::record({{"item", item}, {"action", action}, {"total", total}});
}

namespace detail {

// A cap counts only when it is present, finite and above 0.
inline Value normalize_cap(const Value& cap) {
    // clamp_to_cap reads null as unlimited, so a published cap of 0 lifts the limit instead of
    // holding the effect at zero.
    if (cap.is_missing()) return nullptr;
    double n = cap.num();
    return std::isfinite(n) && n > 0 ? Value(n) : Value(nullptr);
}

// The cap bounds both directions: with a cap of 8, 12 becomes 8 and -12 becomes -8. This needs a
// positive cap, which normalize_cap ensures for the map built here; caps a caller makes by other
// means are not normalized again.
inline Value clamp_to_cap(const Value& value, const Value& cap) {
    if (cap.is_missing()) return value;
    return math_min({math_max({value, -cap}), cap});
}

// The tolerance keeps rounding residue from marking a value as capped: 8.00005 against a cap of 8
// does not differ.
inline bool differs(const Value& a, const Value& b) { return math_abs(a - b) > EFFECT_EPSILON; }

}  // namespace detail

// Effect name to its cap record {item, action, total}; a later effect of a name replaces the
// caps of an earlier one.
inline Value buildEffectCaps(const Value& catalog) {
    Value caps = Value::record();
    for (const Value& effect : catalog.items()) {
        // Structured limits replace the description as a whole. Once one of Item, Action or Total
        // is present the text is not parsed, even for the parts that are absent.
        Value limits = or_form(effect["Properties"]["Limits"], effect["Limits"]);
        Value found;
        if (limits.truthy() && (limits["Item"].is_present() || limits["Action"].is_present() ||
                                limits["Total"].is_present())) {
            found = Value::record({{"item", limits["Item"]}, {"action", limits["Action"]}, {"total", limits["Total"]}});
        } else {
            Value description = or_form(or_form(effect["Properties"]["Description"], effect["Description"]), "");
            found = parseCapsFromDescription(description);
        }
        // An effect without caps gets no entry. One whose caps all normalize to null still gets a
        // record, and summarizeEffects treats that as found and does not try the opposite name.
        if (found.is_missing()) continue;
        caps.set(to_text(effect["Name"]), Value::record({{"item", detail::normalize_cap(found["item"])},
                                                          {"action", detail::normalize_cap(found["action"])},
                                                          {"total", detail::normalize_cap(found["total"])}}));
    }
    return caps;
}

namespace detail {

// One per type, base and unit. Both directions are collected as they come and subtracted only
// after the last effect is in.
struct SuffixAccumulator {
    Value base;
    Value unit;
    Value rule;
    double positive[3] = {0, 0, 0};  // item, action, bonus
    double negative[3] = {0, 0, 0};
};

// For names without a known suffix, one per name and unit; sums uses the same item, action, bonus
// order as the arrays above.
struct PlainAccumulator {
    Value name;
    Value unit;
    double sums[3] = {0, 0, 0};
};

// Parts are capped before they are added, then the sum is capped. With item 12 under a cap of 8,
// action 3 uncapped, bonus 2 and a total cap of 10, the sum is 8 + 3 + 2 = 13 and the signed total
// 10, with the item and total flags set.
inline Value summary_record(const Value& name, const Value& unit, const Value& prefix, double raw_item,
                            double raw_action, double raw_bonus, const Value& caps, const Value& catalog) {
    Value capped_item = clamp_to_cap(raw_item, caps["item"]);
    Value capped_action = clamp_to_cap(raw_action, caps["action"]);
    // The bonus has no cap of its own; only the total cap can hold it back.
    Value combined = capped_item + capped_action + raw_bonus;
    Value signed_total = clamp_to_cap(combined, caps["total"]);
    bool item_flag = caps["item"].is_present() && differs(raw_item, capped_item);
    bool action_flag = caps["action"].is_present() && differs(raw_action, capped_action);
    bool total_flag = caps["total"].is_present() && differs(combined, signed_total);
    return Value::record({
        {"name", name},
        {"unit", unit},
        {"prefix", prefix},
        {"rawItem", raw_item},
        {"rawAction", raw_action},
        {"rawBonus", raw_bonus},
        {"cappedItem", capped_item},
        {"cappedAction", capped_action},
        {"signedTotal", signed_total},
        {"polarity", getCatalogPolarity(catalog, name)},
        {"caps", caps},
        {"capped", Value::record({{"item", item_flag}, {"action", action_flag}, {"total", total_flag}})},
        {"cappedAny", item_flag || action_flag || total_flag},
    });
}

inline Value caps_of(const Value& effect_caps, const Value& name) {
    return effect_caps.is_record() ? effect_caps[to_text(name)].value_or(nullptr) : Value(nullptr);
}

// A plain summary has a null prefix and so matches no row. Name and unit are not compared.
inline bool prefix_matches(const Value& summary, const Value& row) {
    const Value& prefix = summary["prefix"];
    return prefix["type"] == row["type"] && prefix["base"] == row["base"];
}

}  // namespace detail

// One summary per effect and unit, sorted by name. input: {itemEffects, actionEffects,
// bonusEffects}; options: {effectsCatalog, effectCaps}.
inline Value summarizeEffects(const Value& input, const Value& options = {}) {
    const Value catalog = options["effectsCatalog"].is_list() ? options["effectsCatalog"] : Value::list();
    const Value effect_caps = options["effectCaps"].truthy() ? options["effectCaps"] : Value::record();

    // The maps store positions in these vectors rather than pointers, because push_back may move
    // the elements.
    std::vector<detail::SuffixAccumulator> suffixes;
    std::vector<detail::PlainAccumulator> plains;
    std::unordered_map<std::string, std::size_t> suffix_keys;
    std::unordered_map<std::string, std::size_t> plain_keys;

    // The position in this array is the index into the accumulators' arrays, so the order must
    // stay item, action, bonus.
    const char* sources[3] = {"itemEffects", "actionEffects", "bonusEffects"};
    for (int source = 0; source < 3; ++source) {
        for (const Value& effect : input[sources[source]].items()) {
            const Value& name = effect["Name"];
            if (!name.truthy()) continue;
            double value = getEffectStrength(effect).num();
            Value unit = getEffectUnit(catalog, name, effect);
            Value suffix = parseSuffix(name);
            if (suffix.is_present()) {
                // Type and unit are in the key, so "Increased" is not netted against "Reduced",
                // and one base in two units gives two summaries.
                std::string key = to_text(suffix["type"]) + "::" + to_text(suffix["base"]) + "::" + to_text(unit);
                auto [it, created] = suffix_keys.try_emplace(key, suffixes.size());
                if (created) suffixes.push_back({suffix["base"], unit, suffix["rule"]});
                auto& acc = suffixes[it->second];
                (suffix["direction"].num() > 0 ? acc.positive : acc.negative)[source] += value;
            } else {
                std::string key = to_text(name) + "::" + to_text(unit);
                auto [it, created] = plain_keys.try_emplace(key, plains.size());
                if (created) plains.push_back({name, unit});
                plains[it->second].sums[source] += value;
            }
        }
    }

    std::vector<Value> summaries;
    for (const auto& entry : plains) {
        Value caps = detail::caps_of(effect_caps, entry.name);
        summaries.push_back(detail::summary_record(entry.name, entry.unit, nullptr, entry.sums[0], entry.sums[1],
                                                   entry.sums[2], caps, catalog));
    }
    for (const auto& acc : suffixes) {
        double raw[3];
        // Gear giving 10 "Increased" and 4 "Decreased" leaves a raw item value of 6; the caps
        // apply to this net value, not to each direction.
        for (int i = 0; i < 3; ++i) raw[i] = acc.positive[i] - acc.negative[i];
        Value positive_name = trim_text(to_text(acc.base) + " " + to_text(acc.rule["positive"]));
        Value negative_name = trim_text(to_text(acc.base) + " " + to_text(acc.rule["negative"]));
        // Caps may be published under either name. The positive one is preferred, and its caps
        // bound the net value in both directions.
        Value caps = detail::caps_of(effect_caps, positive_name);
        if (caps.is_missing()) caps = detail::caps_of(effect_caps, negative_name);
        Value prefix = Value::record({{"type", acc.rule["type"]}, {"base", acc.base}});
        // The sign of the capped total picks the name, so the caps are applied first.
        Value probe = detail::summary_record(positive_name, acc.unit, prefix, raw[0], raw[1], raw[2], caps, catalog);
        if (math_abs(probe["signedTotal"]) <= EFFECT_EPSILON) continue;
        // The total keeps its minus sign under the negative name, so a net -5 reads "Reload Speed
        // Decreased" with -5. The polarity was looked up for the positive name and has to be
        // fetched again.
        if (probe["signedTotal"] < 0) {
            probe.set("name", negative_name);
            probe.set("polarity", getCatalogPolarity(catalog, negative_name));
        }
        summaries.push_back(probe);
    }

    std::vector<Value> kept;
    // Suffix summaries have passed this test already; here it removes the plain ones that come to
    // nothing.
    for (auto& summary : summaries)
        if (math_abs(summary["signedTotal"]) > EFFECT_EPSILON) kept.push_back(std::move(summary));
    Value out = Value::list(std::move(kept));
    sort_in_place(out, [](const Value& a, const Value& b) { return locale_compare(a["name"].text(), b["name"].text()); });
    return out;
}

// The four offensive totals in percent: {damage, reload, critChance, critDamage}.
inline Value getOffensiveTotals(const Value& summaries) {
    Value totals = Value::record({{"damage", 0}, {"reload", 0}, {"critChance", 0}, {"critDamage", 0}});
    for (const Value& row : OFFENSIVE_EFFECTS.items()) {
        // Takes the first match, so where a base appears in two units only the earlier summary
        // counts. No match gives 0, and a net loss gives a negative total.
        Value match = find(summaries, [&](const Value& s) { return detail::prefix_matches(s, row); });
        totals.set(row["key"].text(), match["signedTotal"].value_or(0));
    }
    // Runs after the rows because those overwrite their totals. "Critical Damage Added" at 20 and
    // its Harlequin variant at 5 make critDamage 25.
    for (const Value& summary : summaries.items()) {
        if (const Value* key = OFFENSIVE_VARIANT_NAMES.as_map()->find(summary["name"]))
            totals.set(key->text(), totals[key->text()] + summary["signedTotal"].value_or(0));
    }
    return totals;
}

// {offensive, defensive, utility}, each in the summaries' order.
inline Value groupEffects(const Value& summaries) {
    Value active = filter(summaries, [](const Value& s) { return math_abs(s["signedTotal"]) > EFFECT_EPSILON; });
    Value offensive = Value::list();
    // The offensive group follows the table's rows, then the variants in list order.
    for (const Value& row : OFFENSIVE_EFFECTS.items()) {
        Value match = find(active, [&](const Value& s) { return detail::prefix_matches(s, row); });
        if (match.is_present()) offensive.push(match);
    }
    for (const Value& summary : active.items())
        if (OFFENSIVE_VARIANT_NAMES.as_map()->find(summary["name"])) offensive.push(summary);
    Value defensive = filter(active, [](const Value& s) { return set_has(DEFENSIVE_EFFECT_NAMES, s["name"]); });
    // Utility is what remains. The row test also holds back an offensive base that appears again
    // in another unit under the opposite name, which the name test would let through.
    Value utility = filter(active, [&](const Value& s) {
        if (some(offensive, [&](const Value& o) { return o["name"] == s["name"]; })) return false;
        if (some(OFFENSIVE_EFFECTS, [&](const Value& row) { return detail::prefix_matches(s, row); })) return false;
        return !set_has(DEFENSIVE_EFFECT_NAMES, s["name"]);
    });
    return Value::record({{"offensive", offensive}, {"defensive", defensive}, {"utility", utility}});
}

}  // namespace quillane::loadout::loadout_effects

namespace quillane::loadout::loadout_effects::exports {
using loadout_effects::buildEffectCaps;
using loadout_effects::DEFENSIVE_EFFECT_NAMES;
using loadout_effects::getCatalogPolarity;
using loadout_effects::getEffectStrength;
using loadout_effects::getEffectUnit;
using loadout_effects::getOffensiveTotals;
using loadout_effects::groupEffects;
using loadout_effects::OFFENSIVE_EFFECTS;
using loadout_effects::OFFENSIVE_VARIANT_NAMES;
using loadout_effects::parseCapsFromDescription;
using loadout_effects::parseCapValue;
using loadout_effects::parseSuffix;
using loadout_effects::SUFFIX_RULES;
using loadout_effects::summarizeEffects;
}  // namespace quillane::loadout::loadout_effects::exports
