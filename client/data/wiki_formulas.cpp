/*
 * Computes the derived figures of the wiki's tables from raw records: damage, cost and healing
 * rates, mob extremes, blueprint cost and the per-maturity rows. Small helpers read one path or
 * one intermediate value and return an empty optional or null pointer when it is missing; the
 * public functions combine them and turn that into JSON null, so a gap in a record spreads to the
 * figures that need it instead of becoming a false 0. Exceptions are is_cat4_mob, which answers 0,
 * and flatten_mobs_to_maturities, which returns an array even for bad input. Nothing is cached,
 * and records are only read.
 */
#include "data/wiki_formulas.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

// The number at a path; a text, list or map there reads as absent.
std::optional<WikiNumber> number_at(const Json& obj, std::initializer_list<std::string_view> keys) {
    const Json* found = deep_find(obj, keys);
    return found != nullptr ? as_number(*found) : std::nullopt;
}

const Json* map_at(const Json& obj, std::initializer_list<std::string_view> keys) {
    const Json* found = deep_find(obj, keys);
    // A value of the wrong kind reads the same as a missing one, so callers need just one null
    // check.
    return found != nullptr && found->is_object() ? found : nullptr;
}

const Json* list_at(const Json& obj, std::initializer_list<std::string_view> keys) {
    const Json* found = deep_find(obj, keys);
    return found != nullptr && found->is_array() ? found : nullptr;
}

// The nine types of a damage or defence map; absent when the map is absent, not a map or empty.
std::optional<WikiNumber> formulas_type_sum(const Json* map) {
    // Empty and missing maps are treated alike. A non-empty map with none of the known types still
    // gets past this and returns the sum's result, not an absent value.
    if (map == nullptr || !map->is_object() || map->empty()) return std::nullopt;
    WikiSum sum;
    for (const std::string_view type : DAMAGE_TYPES) {
        const auto found = map->find(type);
        if (found != map->end()) sum.add(*found);
    }
    return sum.result();
}

// Absent becomes JSON null in both overloads. This one lets WikiNumber choose the JSON form; the
// double overload always writes a real.
Json formulas_json(const std::optional<WikiNumber>& number) { return number ? number->json() : Json(); }
Json formulas_json(const std::optional<double>& number) { return number ? Json(*number) : Json(); }

std::optional<WikiNumber> total_damage(const Json& item) {
    return formulas_type_sum(map_at(item, {"Properties", "Damage"}));
}

std::optional<double> effective_damage(const Json& item) {
    const auto total = total_damage(item);
    // A total of 0 counts as no damage, so effective damage, DPS and DPP come out null and not 0.
    if (!total || total->is_zero()) return std::nullopt;
    return total->value * EFFECTIVE_DAMAGE_FACTOR;
}

std::optional<double> reload(const Json& item) {
    const auto uses = number_at(item, {"Properties", "UsesPerMinute"});
    if (!uses || uses->is_zero()) return std::nullopt;
    // Seconds per use: 40 uses per minute give 1.5. The zero test above keeps the division finite
    // for a tool that lists 0 uses. The healing rate uses this too.
    return 60 / uses->value;
}

std::optional<WikiNumber> cost_per_use(const Json& item) {
    const auto decay = number_at(item, {"Properties", "Economy", "Decay"});
    // Decay is required while AmmoBurn is optional: an item that lists only ammo has no cost, one
    // that lists only decay costs just that.
    if (!decay) return std::nullopt;
    WikiSum sum;
    sum.add(*decay);
    // AmmoBurn is divided by 100 to bring it to the unit of Decay: Decay 2 with AmmoBurn 150 gives
    // 2 + 1.5 = 3.5.
    if (const auto ammo = number_at(item, {"Properties", "Economy", "AmmoBurn"}))
        sum.add(WikiNumber::of_real(ammo->value / 100));
    return sum.result();
}

// MaxTT − MinTT over Decay / 100, PED of value per PED of decay; absent without MaxTT or Decay,
// or with Decay 0. An absent MinTT counts 0.
std::optional<double> uses_ratio(const Json& item) {
    const auto max_tt = number_at(item, {"Properties", "Economy", "MaxTT"});
    const auto decay = number_at(item, {"Properties", "Economy", "Decay"});
    if (!max_tt || !decay || decay->is_zero()) return std::nullopt;
    const auto min_tt = number_at(item, {"Properties", "Economy", "MinTT"});
    // MaxTT 10, MinTT 1 and Decay 2 give 9 / 0.02 = 450. The result is left unrounded because
    // weapon_total_uses floors it while armor_total_absorption multiplies by it as it is.
    return (max_tt->value - (min_tt ? min_tt->value : 0.0)) / (decay->value / 100);
}

// The larger of two values as delivered, the first on a tie; either may be absent.
std::optional<WikiNumber> larger_of(const std::optional<WikiNumber>& a, const std::optional<WikiNumber>& b) {
    if (a && b) return b->value > a->value ? b : a;
    return a ? a : b;
}

// Both ends of the interval take the larger of the Hit and Dmg values, the start included: Hit 10
// and Dmg 12 give 12. If only one of them is present, that one is used.
Json level_bound(const Json& item, std::string_view bound) {
    const Json* skill = map_at(item, {"Properties", "Skill"});
    if (skill == nullptr || skill->empty()) return nullptr;
    const auto hit = number_at(*skill, {"Hit", bound});
    const auto dmg = number_at(*skill, {"Dmg", bound});
    return formulas_json(larger_of(hit, dmg));
}

std::optional<double> effective_healing(const Json& item) {
    const auto max_heal = number_at(item, {"Properties", "MaxHeal"});
    const auto min_heal = number_at(item, {"Properties", "MinHeal"});
    // Both ends are needed, since a lone MaxHeal would give a misleading average. MinHeal 10 and
    // MaxHeal 20 give 15.
    if (!max_heal || !min_heal) return std::nullopt;
    WikiSum sum;
    sum.add(*max_heal);
    sum.add(*min_heal);
    return sum.result().value / 2;
}

// The maturities of a mob record; null unless it is a map with a non-empty list of them.
const Json* maturities_of(const Json& mob) {
    if (!mob.is_object()) return nullptr;
    const Json* maturities = list_at(mob, {"Maturities"});
    return maturities != nullptr && !maturities->empty() ? maturities : nullptr;
}

// The largest value at `key` of the maturities' `Properties`, the first one on a tie.
Json largest_maturity_value(const Json& mob, std::string_view key) {
    const Json* maturities = maturities_of(mob);
    if (maturities == nullptr) return nullptr;
    const Json* best = nullptr;
    double best_value = 0;
    for (const Json& maturity : *maturities) {
        const Json* value = deep_find(maturity, {"Properties", key});
        const auto number = value != nullptr ? as_number(*value) : std::nullopt;
        if (!number) continue;
        // The null test on best lets the first number in whatever its size; comparing with the
        // initial best_value alone would lose values of 0 or below.
        if (best == nullptr || number->value > best_value) {
            best = value;
            best_value = number->value;
        }
    }
    // Returns the stored value itself and not best_value, so a whole number stays whole in the
    // table.
    return best != nullptr ? *best : Json();
}

std::string formulas_trimmed(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\n\r\f\v";
    const auto start = text.find_first_not_of(BLANKS);
    // Text of blanks alone becomes "", which flatten_mobs_to_maturities then replaces with its own
    // label.
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(BLANKS);
    return std::string(text.substr(start, end - start + 1));
}

// A present value that a table can show (a number, a yes/no value or a text), else null.
Json formulas_scalar(const Json* value) {
    if (value == nullptr || value->is_object() || value->is_array() || value->is_binary()) return nullptr;
    return *value;
}

Json primary_damage(const Json& maturity) {
    const Json* attacks = list_at(maturity, {"Attacks"});
    if (attacks == nullptr) return nullptr;
    Json damage;
    for (const Json& attack : *attacks) {
        const Json* name = deep_find(attack, {"Name"});
        const bool primary = name != nullptr && name->is_string() && *name == "Primary";
        // The first attack with a numeric TotalDamage serves as fallback, and a "Primary" attack
        // replaces it wherever it stands in the list. Attacks of 20, 35 (Primary) and 50 give 35:
        // 20 is held, 35 overrides it, 50 is skipped. A Primary without a numeric total leaves the
        // fallback in place.
        if (!primary && !damage.is_null()) continue;
        const Json* total = deep_find(attack, {"TotalDamage"});
        if (total != nullptr && as_strict_number(*total)) damage = *total;
    }
    return damage;
}

Json maturity_defense(const Json& maturity) {
    const Json* defense = map_at(maturity, {"Properties", "Defense"});
    if (defense == nullptr || defense->empty()) return nullptr;
    WikiSum sum;
    // Adds up every numeric entry whatever its key, unlike formulas_type_sum, which takes only the
    // listed damage types. A key outside that list therefore counts here but not in
    // armor_total_defense.
    for (const auto& [key, value] : defense->items()) {
        static_cast<void>(key);
        if (const auto number = as_strict_number(value)) sum.add(*number);
    }
    const WikiNumber total = sum.result();
    return total.is_zero() ? Json() : total.json();
}

Json maturity_hp_per_level(const Json& hp, const Json& level) {
    const auto health = as_number(hp);
    const auto lvl = as_number(level);
    // Health 0 gives null here, whereas mob_smallest_hp_per_level accepts it as a ratio of 0. The
    // level must be above 0 in both, which also rules out dividing by zero.
    if (!health || health->is_zero() || !lvl || !(lvl->value > 0)) return nullptr;
    return health->value / lvl->value;
}

Json mob_type(const Json& mob) {
    const Json* entity_type = deep_find(mob, {"EntityType"});
    // Only a missing or empty-text EntityType falls back to Type. One that holds a list or map
    // gives null without Type being tried.
    if (entity_type != nullptr && !(entity_type->is_string() && entity_type->get_ref<const std::string&>().empty()))
        return formulas_scalar(entity_type);
    return formulas_scalar(deep_find(mob, {"Type"}));
}

}  // namespace

Json weapon_total_damage(const Json& item) { return formulas_json(total_damage(item)); }

Json weapon_effective_damage(const Json& item) { return formulas_json(effective_damage(item)); }

Json weapon_reload(const Json& item) { return formulas_json(reload(item)); }

Json weapon_cost_per_use(const Json& item) { return formulas_json(cost_per_use(item)); }

Json weapon_dps(const Json& item) {
    const auto damage = effective_damage(item);
    const auto seconds = reload(item);
    if (!damage || !seconds) return nullptr;
    // Effective damage 30 at 40 uses per minute is 30 / 1.5 = 20 per second. The divisor cannot be
    // 0 through a listed 0 uses, as reload returns nothing then.
    return *damage / *seconds;
}

Json weapon_dpp(const Json& item) {
    const auto damage = effective_damage(item);
    const auto cost = cost_per_use(item);
    // A cost can be present and still 0, when Decay is 0 and there is no ammo, so it needs its own
    // test before the division.
    if (!damage || !cost || cost->is_zero()) return nullptr;
    return *damage / cost->value;
}

Json weapon_total_uses(const Json& item) {
    const auto ratio = uses_ratio(item);
    // A tiny Decay can push the ratio to infinity, which has no whole-number form and reads as
    // null.
    if (!ratio || !std::isfinite(*ratio)) return nullptr;
    // Only complete uses count: MaxTT 10 without MinTT and with Decay 3 gives 333.33, so 333.
    const double floored = std::floor(*ratio);
    // A count no 64-bit whole number holds stays the floored real.
    if (floored < -9.2e18 || floored > 9.2e18) return floored;
    // Casting a double outside the int64 range is undefined behaviour, so the range test has to
    // stay ahead of this line.
    return static_cast<std::int64_t>(floored);
}

Json get_min_level(const Json& item) { return level_bound(item, "LearningIntervalStart"); }

Json get_max_level(const Json& item) { return level_bound(item, "LearningIntervalEnd"); }

Json excavator_eff_per_ped(const Json& item) {
    const auto efficiency = number_at(item, {"Properties", "Efficiency"});
    const auto decay = number_at(item, {"Properties", "Economy", "Decay"});
    if (!efficiency || !decay || decay->is_zero()) return nullptr;
    // Decay is scaled by 100 as in uses_ratio: Efficiency 30 with Decay 2 gives 30 / 0.02 = 1500.
    return efficiency->value / (decay->value / 100);
}

Json armor_total_defense(const Json& item) {
    return formulas_json(formulas_type_sum(map_at(item, {"Properties", "Defense"})));
}

Json armor_total_absorption(const Json& item) {
    const auto defense = formulas_type_sum(map_at(item, {"Properties", "Defense"}));
    const auto ratio = uses_ratio(item);
    if (!defense || !ratio) return nullptr;
    // Uses the unfloored ratio, so partial uses add their share: a defense of 20 and a ratio of
    // 450.5 give 9010, not 9000.
    return defense->value * *ratio;
}

Json medical_effective_healing(const Json& item) { return formulas_json(effective_healing(item)); }

Json medical_hps(const Json& item) {
    const auto healing = effective_healing(item);
    // Shares reload and, in medical_hpp, cost_per_use with the weapon figures, so a change to
    // either helper moves both tables.
    const auto seconds = reload(item);
    if (!healing || !seconds) return nullptr;
    return *healing / *seconds;
}

Json medical_hpp(const Json& item) {
    const auto healing = effective_healing(item);
    const auto cost = cost_per_use(item);
    if (!healing || !cost || cost->is_zero()) return nullptr;
    return *healing / cost->value;
}

Json mob_level_max(const Json& mob) { return largest_maturity_value(mob, "Level"); }

Json mob_health_max(const Json& mob) { return largest_maturity_value(mob, "Health"); }

Json mob_smallest_hp_per_level(const Json& mob) {
    const Json* maturities = maturities_of(mob);
    if (maturities == nullptr) return nullptr;
    std::optional<double> smallest;
    for (const Json& maturity : *maturities) {
        const auto health = number_at(maturity, {"Properties", "Health"});
        const auto level = number_at(maturity, {"Properties", "Level"});
        // Maturities lacking either value, or with a level of 0 or below, are passed over and do
        // not void the mob's result. Null remains only when none qualifies.
        if (!health || !level || !(level->value > 0)) continue;
        const double ratio = health->value / level->value;
        if (!smallest || ratio < *smallest) smallest = ratio;
    }
    return formulas_json(smallest);
}

Json mob_damage_max(const Json& mob) {
    const Json* maturities = maturities_of(mob);
    if (maturities == nullptr) return nullptr;
    std::optional<WikiNumber> largest;
    for (const Json& maturity : *maturities) {
        const auto sum = formulas_type_sum(map_at(maturity, {"Properties", "Damage"}));
        // A maturity whose damage sums to 0 is skipped, so a mob without damage gives null and not
        // 0.
        if (!sum || !(sum->value > 0)) continue;
        if (!largest || sum->value > largest->value) largest = sum;
    }
    return formulas_json(largest);
}

Json is_cat4_mob(const Json& mob) {
    const Json* codex = deep_find(mob, {"Species", "Properties", "CodexType"});
    // The answer is a number and never null: a missing or non-text CodexType gives 0. The match is
    // exact, letter case included.
    return codex != nullptr && codex->is_string() && *codex == "MobLooter" ? 1 : 0;
}

Json blueprint_cost(const Json& blueprint) {
    const Json* materials = list_at(blueprint, {"Materials"});
    if (materials == nullptr || materials->empty()) return nullptr;
    double total = 0.0;
    for (const Json& material : *materials) {
        const auto max_tt = number_at(material, {"Item", "Properties", "Economy", "MaxTT"});
        const auto amount = number_at(material, {"Amount"});
        // A material without a price or amount adds 0 and the rest still count, so the total can
        // be a lower bound: 4 at 2.5 plus one unpriced material gives 10.
        total += (max_tt ? max_tt->value : 0.0) * (amount ? amount->value : 0.0);
    }
    // A total of 0 means that no material had both a price and an amount above 0, and shows as
    // absent instead of as a free blueprint.
    if (!(total > 0)) return nullptr;
    return total;
}

Json flatten_mobs_to_maturities(const Json& mobs) {
    Json rows = Json::array();
    if (!mobs.is_array()) return rows;
    for (const Json& mob : mobs) {
        const Json* mob_name = deep_find(mob, {"Name"});
        // Row names are built from the mob's name, so a mob without one contributes no rows at
        // all.
        if (mob_name == nullptr || !mob_name->is_string() || mob_name->get_ref<const std::string&>().empty()) continue;
        const Json* maturities = list_at(mob, {"Maturities"});
        if (maturities == nullptr) continue;
        const std::string& name = mob_name->get_ref<const std::string&>();
        // The mob's own fields are read once here and copied into each of its rows, since a row
        // has to stand alone when sorted or filtered.
        const Json type = mob_type(mob);
        const Json planet = formulas_scalar(deep_find(mob, {"Planet", "Name"}));
        const Json sweatable = formulas_scalar(deep_find(mob, {"Properties", "IsSweatable"}));
        const Json apm = formulas_scalar(deep_find(mob, {"Properties", "AttacksPerMinute"}));
        const Json range = formulas_scalar(deep_find(mob, {"Properties", "AttackRange"}));
        for (const Json& maturity : *maturities) {
            const Json* id = deep_find(maturity, {"Id"});
            // A maturity without an Id is dropped, while other missing fields merely leave null in
            // its row.
            if (id == nullptr) continue;
            const Json* maturity_name = deep_find(maturity, {"Name"});
            std::string label = maturity_name != nullptr && maturity_name->is_string()
                                    ? formulas_trimmed(maturity_name->get<std::string>())
                                    : "";
            // Covers a missing, non-text or blank name, so the combined name never ends in a bare
            // dash.
            if (label.empty()) label = "Single Maturity";
            const std::string full_name = name + " - " + label;
            const Json level = formulas_scalar(deep_find(maturity, {"Properties", "Level"}));
            const Json hp = formulas_scalar(deep_find(maturity, {"Properties", "Health"}));
            const Json* boss = deep_find(maturity, {"Properties", "Boss"});

            Json row = Json::object();
            // Appending straight to the underlying object keeps the fields in this order but skips
            // the check for duplicate keys, so each key must be written once. The row must already
            // be an object, or get_ref throws. Keep the reserve count in step with the fields
            // below.
            auto& fields = row.get_ref<Json::object_t&>();
            fields.reserve(17);
            fields.emplace_back("Id", *id);
            fields.emplace_back("Name", full_name);
            fields.emplace_back("DisplayName", full_name);
            fields.emplace_back("MobName", name);
            fields.emplace_back("MaturityName", label);
            fields.emplace_back("Level", level);
            fields.emplace_back("HP", hp);
            fields.emplace_back("HpPerLevel", maturity_hp_per_level(hp, level));
            fields.emplace_back("PrimaryDamage", primary_damage(maturity));
            fields.emplace_back("Defense", maturity_defense(maturity));
            // Only a literal true marks a boss; a missing value, a text or the number 1 gives
            // false, so this field is never null.
            fields.emplace_back("Boss", boss != nullptr && boss->is_boolean() && boss->get<bool>());
            fields.emplace_back("Type", type);
            fields.emplace_back("Planet", planet);
            fields.emplace_back("Sweatable", sweatable);
            fields.emplace_back("APM", apm);
            fields.emplace_back("AttackRange", range);
            // Repeats the mob's plain name because Name now holds the combined label, which does
            // not match the mob's own record.
            fields.emplace_back("_parent_mob_name", name);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace quillane::wiki
