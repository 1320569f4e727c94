/*
 * Holds the tables that say which columns each wiki page type has, how a cell's value is read from
 * a JSON record and how it is formatted. Small getter factories and a few named functions supply
 * the values; make_column_defs combines them with the shared standard columns into COLUMN_DEFS,
 * and make_default_columns derives DEFAULT_COLUMNS from that. Both are filled during static
 * initialization, in that order, and are constant afterwards. A leaf title leads through find_leaf
 * or find_toggle to a page type id, and that id leads to the columns. The lookups answer an
 * unknown name with an empty list or null instead of failing.
 */
#include "data/wiki_columns.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "data/wiki_formulas.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

using Getter = std::function<Json(const Json&)>;

// The plain value at a path of keys; a list or a map there reads as absent.
Getter at(std::initializer_list<const char*> keys) {
    // The keys are copied into strings owned by the getter, because an initializer list's array
    // does not live as long as the stored function.
    std::vector<std::string> path(keys.begin(), keys.end());
    return [path = std::move(path)](const Json& record) { return scalar_at(record, path); };
}

// Python's truth of a value: true, a number other than 0, a non-empty text, list or map.
bool columns_is_set(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (const auto number = as_strict_number(value)) return !number->is_zero();
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
    return false;
}

// The first path's value, or the second's when the first is absent or 0 (not set).
Getter at_or(std::initializer_list<const char*> first, std::initializer_list<const char*> second) {
    // The second path is read only when the first is not set, and its result then stands even if
    // it is null. An active fuel use of 0 with a passive one of 1.5 gives 1.5; with no passive one
    // it gives null, not 0.
    return [first = at(first), second = at(second)](const Json& record) {
        Json value = first(record);
        return columns_is_set(value) ? value : second(record);
    };
}

// The entries of the list at the path; 0 when it is absent or not a list.
std::int64_t columns_count(const Json& record, std::initializer_list<std::string_view> keys) {
    // For use inside a getter, where the keys are needed only during the call; count_of is the
    // form that keeps its path for later calls.
    const Json* list = deep_find(record, keys);
    return list != nullptr && list->is_array() ? static_cast<std::int64_t>(list->size()) : 0;
}

// A missing list counts as 0 and not as null, so each record gives a present number and the first
// row already makes the column numeric in the cell cache.
Getter count_of(std::initializer_list<const char*> keys) {
    std::vector<std::string> path(keys.begin(), keys.end());
    return [path = std::move(path)](const Json& record) -> Json {
        const Json* list = deep_find(record, path);
        return list != nullptr && list->is_array() ? static_cast<std::int64_t>(list->size()) : 0;
    };
}

// 1 when the path's value is set (true, non-zero), else 0.
Getter flag_of(std::initializer_list<const char*> keys) {
    // The result is a number even where the record holds a yes/no value, and an absent value
    // becomes 0 instead of null.
    return [value = at(keys)](const Json& record) -> Json { return columns_is_set(value(record)) ? 1 : 0; };
}

// The texts of a list joined with ", ".
std::string columns_join(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += parts[i];
    }
    return joined;
}

Json clothing_effects(const Json& record) {
    // The two lists are alternatives, not summands: "Effects" is counted only when
    // "EffectsOnEquip" is empty or absent.
    std::int64_t effects = columns_count(record, {"EffectsOnEquip"});
    if (effects == 0) effects = columns_count(record, {"Effects"});
    // The addition binds tighter than the comparison, so the result is a yes/no value: no effects
    // of its own and 2 from the set gives 0 + 2 > 0, true.
    return effects + columns_count(record, {"Set", "EffectsOnSetEquip"}) > 0;
}

// An absent increase reads as 0, so this getter does not return null for a skill without the
// property.
Json skill_hp_increase(const Json& record) {
    Json value = scalar_at(record, {"Properties", "HpIncrease"});
    return value.is_null() ? Json(0) : value;
}

Json profession_total_weight(const Json& record) {
    const Json* skills = deep_find(record, {"Skills"});
    // Adding goes through WikiSum instead of a plain double; a skill without a weight is passed
    // over, and a record without a skill list gives the result of an empty sum.
    WikiSum sum;
    if (skills != nullptr && skills->is_array()) {
        for (const Json& skill : *skills) {
            if (const Json* weight = deep_find(skill, {"Weight"})) sum.add(*weight);
        }
    }
    return sum.result().json();
}

Json vendor_limited(const Json& record) {
    const Json* offers = deep_find(record, {"Offers"});
    std::int64_t limited = 0;
    if (offers != nullptr && offers->is_array()) {
        for (const Json& offer : *offers) {
            const Json* flag = deep_find(offer, {"IsLimited"});
            // Goes by columns_is_set, so a flag stored as 1 counts like true; maturity_boss below
            // is stricter.
            if (flag != nullptr && columns_is_set(*flag)) ++limited;
        }
    }
    return limited;
}

// The answer comes from the tag in the blueprint's name, not from a property of the record; a
// record without a name passes null on.
Json blueprint_limited(const Json& record) {
    const Json* name = deep_find(record, {"Name"});
    return has_item_tag(name != nullptr ? *name : Json(), "L");
}

// Only a real boolean true gives 1: a number 1 or a text in this field gives 0. The result is a
// number, like that of flag_of.
Json maturity_boss(const Json& row) {
    const Json* boss = deep_find(row, {"Boss"});
    return boss != nullptr && boss->is_boolean() && boss->get<bool>() ? 1 : 0;
}

// Entries that are not texts are left out, so they add no separator. Without a list the result is
// an empty text, which the cell cache still treats as a present, non-numeric value.
Json fish_biomes(const Json& record) {
    const Json* biomes = deep_find(record, {"Properties", "Biomes"});
    std::vector<std::string> names;
    if (biomes != nullptr && biomes->is_array()) {
        for (const Json& biome : *biomes)
            if (biome.is_string()) names.push_back(biome.get<std::string>());
    }
    return columns_join(names);
}

Json fish_planets(const Json& record) {
    const Json* planets = deep_find(record, {"Planets"});
    std::vector<std::string> names;
    if (planets != nullptr && planets->is_array()) {
        for (const Json& planet : *planets) {
            const Json* name = deep_find(planet, {"Name"});
            // Each planet keeps its place in the list even without a name, unlike the biomes
            // above, where odd entries are dropped.
            names.push_back(name != nullptr && name->is_string() ? name->get<std::string>() : std::string());
        }
    }
    return columns_join(names);
}

// Takes plain functions such as get_min_level as well as the getters built by at and its
// relatives, since both convert to the std::function parameter.
WikiColumn col(const char* key, const char* header, Getter value, Formatter format) {
    return WikiColumn{key, header, std::move(value), std::move(format)};
}

// The standard columns: wherever a page type lists one of these keys alone, it means this entry.
const std::map<std::string, WikiColumn, std::less<>>& standard_columns() {
    // Built on the first call, not as a global: make_column_defs needs it during static
    // initialization, and a function-local static is sure to be ready then.
    static const std::map<std::string, WikiColumn, std::less<>> columns = [] {
        std::map<std::string, WikiColumn, std::less<>> out;
        const auto add = [&out](WikiColumn column) {
            // The key is copied out first because the column that holds it is moved in the same
            // emplace call. A key added twice would keep its first column, as emplace does not
            // overwrite.
            std::string key = column.key;
            out.emplace(std::move(key), std::move(column));
        };
        // Formatted as a whole-number column; the fishing page types bring a weight column of
        // their own instead.
        add(col("weight", "Weight", at({"Properties", "Weight"}), fmt_int));
        add(col("decay", "Decay", at({"Properties", "Economy", "Decay"}), fmt(2)));
        add(col("maxtt", "Max TT", at({"Properties", "Economy", "MaxTT"}), fmt(2)));
        add(col("type", "Type", at({"Properties", "Type"}), fmt_str));
        // Same path, header and format as "maxtt". The map compares keys by case, so the two
        // spellings are separate entries, and hidden keys and saved lookups must use the spelling
        // their page type lists. "mintt" and "minTT" form the same kind of pair.
        add(col("maxTT", "Max TT", at({"Properties", "Economy", "MaxTT"}), fmt(2)));
        add(col("sib", "SiB", at({"Properties", "Skill", "IsSiB"}), fmt_bool));
        add(col("upm", "UPM", at({"Properties", "UsesPerMinute"}), fmt_int));
        add(col("minLevel", "Min Lv", get_min_level, fmt_int));
        add(col("maxLevel", "Max Lv", get_max_level, fmt_int));
        add(col("mintt", "Min TT", at({"Properties", "Economy", "MinTT"}), fmt(2)));
        add(col("totalUses", "Uses", weapon_total_uses, fmt_int));
        add(col("planet", "Planet", at({"Planet", "Name"}), fmt_str));
        add(col("range", "Range", at({"Properties", "Range"}), fmt_int));
        add(col("ammoBurn", "Ammo", at({"Properties", "Economy", "AmmoBurn"}), fmt_int));
        add(col("cooldown", "CD", at({"Properties", "Mindforce", "Cooldown"}), fmt_cooldown));
        add(col("cooldownGroup", "CD Grp", at({"Properties", "Mindforce", "CooldownGroup"}), fmt_str));
        add(col("minTT", "Min TT", at({"Properties", "Economy", "MinTT"}), fmt(2)));
        add(col("strength", "Strength", at({"Properties", "Strength"}), fmt(2)));
        add(col("cost", "Cost/Use", weapon_cost_per_use, fmt(4)));
        add(col("flexibility", "Flexibility", at({"Properties", "Flexibility"}), fmt(2)));
        add(col("profession", "Profession", at({"Profession", "Name"}), fmt_str));
        add(col("rodCat", "Fits Rod", at({"Properties", "RodCategory"}), fmt_str));
        // Reads the same MaxTT value as "maxtt" and "maxTT", under a shorter key and header.
        add(col("tt", "TT", at({"Properties", "Economy", "MaxTT"}), fmt(2)));
        add(col("abs", "Absorption", at({"Properties", "Economy", "Absorption"}), fmt_percent));
        // Same value, header and format as "ammoBurn"; only the key differs, so a page type must
        // be asked for the one it lists.
        add(col("ammo", "Ammo", at({"Properties", "Economy", "AmmoBurn"}), fmt_int));
        // Computed for weapons from the whole record. Page types whose records hold damage
        // elsewhere, such as mobs, define their own "damage" column.
        add(col("damage", "Damage", weapon_total_damage, fmt(1)));
        add(col("depth", "Depth", at({"Properties", "Depth"}), fmt_int));
        add(col("dpp", "DPP", weapon_dpp, fmt(2)));
        add(col("dps", "DPS", weapon_dps, fmt(1)));
        add(col("hpp", "HPP", medical_hpp, fmt(1)));
        add(col("hps", "HPS", medical_hps, fmt(1)));
        add(col("interval", "Interval", weapon_reload, fmt_cooldown));
        add(col("maxHeal", "Max Heal", at({"Properties", "MaxHeal"}), fmt(1)));
        add(col("rarity", "Rarity", at({"Properties", "Rarity"}), fmt_str));
        return out;
    }();
    return columns;
}

// A page type's column list entry: a standard key alone, or a column of its own.
struct ColumnSpec {
    // Implicit, so that a list names standard columns by their keys alone.
    ColumnSpec(const char* standard_key) : standard(standard_key) {}
    // An own column leaves the standard key null, which is why columns_of looks at the column
    // first and reads the key only when there is none.
    ColumnSpec(WikiColumn own) : column(std::move(own)) {}
    const char* standard = nullptr;
    std::optional<WikiColumn> column;
};

WikiColumns columns_of(std::initializer_list<ColumnSpec> specs) {
    WikiColumns out;
    out.reserve(specs.size());
    for (const ColumnSpec& spec : specs) {
        // Copied, not moved: the elements of an initializer list are const.
        if (spec.column) {
            out.push_back(*spec.column);
            continue;
        }
        // An unknown key throws. As the tables are built during static initialization, where
        // nothing catches it, a mistyped key in a list ends the program at start-up instead of
        // dropping a column.
        const auto found = standard_columns().find(spec.standard);
        if (found == standard_columns().end())
            throw std::logic_error(std::string("no standard column ") + spec.standard);
        out.push_back(found->second);
    }
    return out;
}

// The order of each list is the column order, and with it the cell position in the full cache: the
// first entry is cell 1, after the name. Keys must be unique within a page type, since find_column
// and build_subset_cache both take the first match. An own column may reuse a standard key to read
// another path or use another header or format; it then replaces the standard one for that page
// type alone.
std::map<std::string, WikiColumns, std::less<>> make_column_defs() {
    std::map<std::string, WikiColumns, std::less<>> defs;
    // Of these 22 columns 15 are shown by default; make_default_columns hides the other seven.
    // "costPerUse" and "uses" take their values from the same functions as the standard "cost" and
    // "totalUses", under keys of their own.
    defs["weapons"] = columns_of({
        col("class", "Class", at({"Properties", "Class"}), fmt_str),
        "type",
        "dps",
        "dpp",
        col("eff", "Eff.", at({"Properties", "Economy", "Efficiency"}), fmt(1)),
        col("costPerUse", "Cost/Use", weapon_cost_per_use, fmt(4)),
        "maxtt",
        col("effectiveDmg", "Eff Dmg", weapon_effective_damage, fmt(1)),
        "damage",
        "range",
        "upm",
        "sib",
        "minLevel",
        "maxLevel",
        "cooldown",
        "cooldownGroup",
        "decay",
        "ammo",
        col("uses", "Uses", weapon_total_uses, fmt_int),
        "weight",
        "mintt",
        col("category", "Category", at({"Properties", "Category"}), fmt_str),
    });
    // The value column is the MaxTT amount under another name; the enhancers' column of the same
    // key reads a different field.
    defs["materials"] = columns_of({
        "type",
        "weight",
        col("value", "Value", at({"Properties", "Economy", "MaxTT"}), fmt(2)),
    });
    // "cost" here is the result of blueprint_cost, not the cost per use that the standard column
    // of this key computes.
    defs["blueprints"] = columns_of({
        "type",
        "profession",
        col("level", "Level", at({"Properties", "Level"}), fmt_int),
        col("product", "Product", at({"Product", "Name"}), fmt_str),
        col("cost", "Cost", blueprint_cost, fmt(2)),
        "sib",
        col("limited", "Ltd", blueprint_limited, fmt_bool),
        col("book", "Book", at({"Book", "Name"}), fmt_str),
        col("boosted", "Boosted", at({"Properties", "IsBoosted"}), fmt_bool),
    });
    // Total defense and absorption are computed by functions over the whole record, while the
    // columns from impact to electric each read one field of the set's defense map.
    defs["armorsets"] = columns_of({
        col("defense", "Def.", armor_total_defense, fmt(1)),
        col("durability", "Dur.", at({"Properties", "Economy", "Durability"}), fmt(1)),
        col("impact", "Imp", at({"Properties", "Defense", "Impact"}), fmt(1)),
        col("cut", "Cut", at({"Properties", "Defense", "Cut"}), fmt(1)),
        col("stab", "Stab", at({"Properties", "Defense", "Stab"}), fmt(1)),
        col("penetration", "Pen", at({"Properties", "Defense", "Penetration"}), fmt(1)),
        col("shrapnel", "Shrp", at({"Properties", "Defense", "Shrapnel"}), fmt(1)),
        col("burn", "Burn", at({"Properties", "Defense", "Burn"}), fmt(1)),
        col("cold", "Cold", at({"Properties", "Defense", "Cold"}), fmt(1)),
        col("acid", "Acid", at({"Properties", "Defense", "Acid"}), fmt(1)),
        col("electric", "Elec", at({"Properties", "Defense", "Electric"}), fmt(1)),
        col("absorption", "Abs", armor_total_absorption, fmt(1)),
        "maxtt",
        "weight",
    });
    // "effects" is a yes/no value here; under the same key, pets and stimulants show a count.
    defs["clothing"] = columns_of({
        col("slot", "Slot", at({"Properties", "Slot"}), fmt_str),
        "type",
        col("effects", "Effects", clothing_effects, fmt_bool),
        col("gender", "Gender", at({"Properties", "Gender"}), fmt_str),
        "weight",
        "maxTT",
        col("set", "Set", at({"Set", "Name"}), fmt_str),
    });
    // Active consumption is preferred, and passive consumption stands in when the active one is
    // absent or 0.
    defs["vehicles"] = columns_of({
        "type",
        col("speed", "Speed", at({"Properties", "MaxSpeed"}), fmt_int),
        col("fuel", "Fuel",
            at_or({"Properties", "Economy", "FuelConsumptionActive"},
                  {"Properties", "Economy", "FuelConsumptionPassive"}),
            fmt(2)),
        col("passengers", "Seats", at({"Properties", "PassengerCount"}), fmt_int),
        col("maxSI", "Max SI", at({"Properties", "MaxStructuralIntegrity"}), fmt_int),
        "weight",
        "maxTT",
        col("durability", "Dur.", at({"Properties", "Economy", "Durability"}), fmt_int),
    });
    defs["pets"] = columns_of({
        "rarity",
        col("effects", "Effects", count_of({"Effects"}), fmt_int),
        "planet",
        col("tamingLevel", "Taming", at({"Properties", "TamingLevel"}), fmt_int),
        col("training", "Training", at({"Properties", "TrainingDifficulty"}), fmt_str),
        col("exportable", "Export", at({"Properties", "ExportableLevel"}), fmt_exportable),
        col("nutrioCapacity", "Nutrio", at({"Properties", "NutrioCapacity"}), fmt_nutrio),
    });
    // "damage" and "type" must be own columns: the standard ones would run the weapon damage
    // function and look for the type under Properties, while a mob has it at the top level in
    // EntityType.
    defs["mobs"] = columns_of({
        col("hpPerLevel", "HP/Lvl", mob_smallest_hp_per_level, fmt(1)),
        col("level", "Level", mob_level_max, fmt_int),
        col("hp", "HP", mob_health_max, fmt_int),
        col("cat4", "Cat 4", is_cat4_mob, fmt_bool),
        col("damage", "Damage", mob_damage_max, fmt_int),
        col("type", "Type", at({"EntityType"}), fmt_str),
        "planet",
        col("sweatable", "Sweat", at({"Properties", "IsSweatable"}), fmt_bool),
        col("apm", "APM", at({"Properties", "AttacksPerMinute"}), fmt_int),
        col("atkRange", "Range", at({"Properties", "AttackRange"}), fmt_int),
    });
    defs["skills"] = columns_of({
        col("category", "Category", at({"Category", "Name"}), fmt_str),
        col("hpIncrease", "HP+", skill_hp_increase, fmt_trim(1)),
        col("professions", "Profs", count_of({"Professions"}), fmt_int),
        col("hidden", "Hidden", at({"Properties", "IsHidden"}), fmt_bool),
        col("extractable", "Extract", at({"Properties", "IsExtractable"}), fmt_bool),
    });
    defs["professions"] = columns_of({
        col("category", "Category", at({"Category", "Name"}), fmt_str),
        col("skills", "Skills", count_of({"Skills"}), fmt_int),
        col("totalWeight", "Weight", profession_total_weight, fmt(1)),
        col("unlocks", "Unlocks", count_of({"Unlocks"}), fmt_int),
    });
    // Both counts come from the same offer list, so the limited count cannot exceed the offer
    // count.
    defs["vendors"] = columns_of({
        "planet",
        col("category", "Category", at({"Properties", "Category"}), fmt_str),
        col("offers", "Offers", count_of({"Offers"}), fmt_int),
        col("limited", "Limited", vendor_limited, fmt_int),
    });
    // The rows here are not mob records but the flat ones that flatten_mobs_to_maturities
    // produces, as set in LEAF_TOGGLE_MAP. Their fields sit at the top level, so even planet and
    // type need own columns: the standard planet column looks for a Name inside Planet, while this
    // one takes the plain value.
    defs["mobs-maturities"] = columns_of({
        col("mob", "Mob", at({"MobName"}), fmt_str),
        col("maturity", "Maturity", at({"MaturityName"}), fmt_str),
        col("level", "Level", at({"Level"}), fmt_int),
        col("hp", "HP", at({"HP"}), fmt_int),
        col("hpPerLevel", "HP/Lvl", at({"HpPerLevel"}), fmt(2)),
        col("damage", "Damage", at({"PrimaryDamage"}), fmt(1)),
        col("defense", "Defense", at({"Defense"}), fmt(1)),
        col("boss", "Boss", maturity_boss, fmt_bool),
        col("type", "Type", at({"Type"}), fmt_str),
        col("planet", "Planet", at({"Planet"}), fmt_str),
        col("sweatable", "Sweat", flag_of({"Sweatable"}), fmt_bool),
        col("apm", "APM", at({"APM"}), fmt(1)),
        col("atkRange", "Range", at({"AttackRange"}), fmt(1)),
    });
    defs["missions"] = columns_of({
        "type",
        "planet",
        col("chain", "Chain", at({"MissionChain", "Name"}), fmt_str),
    });
    // The second view of the Missions leaf, reached through LEAF_TOGGLE_MAP; it has no entry in
    // LEAF_DATA_MAP.
    defs["missionchains"] = columns_of({
        "type",
        "planet",
        col("missionCount", "Missions", count_of({"Missions"}), fmt_int),
    });
    defs["locations"] = columns_of({
        "type",
        "planet",
        col("coordinates", "Coords", at({"Properties", "Coordinates", "Longitude"}), fmt_int),
        col("parent", "Parent", at({"ParentLocation", "Name"}), fmt_str),
    });
    // Efficiency is read from the Economy map, as for weapons; excavators and finder amplifiers
    // keep theirs directly under Properties.
    defs["weaponamplifiers"] = columns_of({
        "damage",
        "dpp",
        col("eff", "Eff.", at({"Properties", "Economy", "Efficiency"}), fmt(1)),
        "type",
        "decay",
        "ammoBurn",
        "cost",
        "maxtt",
        "totalUses",
        "weight",
        "dps",
    });
    defs["items"] = columns_of({"weight", "maxtt", "decay"});
    defs["strongboxes"] = columns_of({
        col("loots", "Loots", count_of({"Loots"}), fmt_int),
        "weight",
        "maxtt",
    });
    // "cost" repeats the standard column's function and format and differs only in its shorter
    // header.
    defs["medicaltools"] = columns_of({
        "hps",
        "hpp",
        "interval",
        "upm",
        col("cost", "Cost", weapon_cost_per_use, fmt(4)),
        "maxtt",
        "maxHeal",
        "decay",
        "sib",
        "minLevel",
        "maxLevel",
        "cooldown",
        "cooldownGroup",
        "weight",
    });
    // The medical tools' columns with range and ammo added. The weight is hidden by default here
    // but shown for the tools.
    defs["medicalchips"] = columns_of({
        "hps",
        "hpp",
        "interval",
        "upm",
        col("cost", "Cost", weapon_cost_per_use, fmt(4)),
        "maxtt",
        "maxHeal",
        "range",
        "decay",
        "ammo",
        "sib",
        "minLevel",
        "maxLevel",
        "cooldown",
        "cooldownGroup",
        "weight",
    });
    defs["finders"] = columns_of({"upm", "decay", "depth", "range", "ammoBurn", "cost", "maxtt", "totalUses", "sib",
                                  "minLevel", "maxLevel", "weight"});
    defs["scanners"] = columns_of({"upm", "decay", "range", "depth", "maxtt", "mintt", "totalUses", "weight"});
    defs["refiners"] = columns_of({"upm", "decay", "maxtt", "mintt", "totalUses", "weight"});
    // Efficiency comes straight from Properties and not from the Economy map, so the "eff" columns
    // of other page types cannot be copied here.
    defs["excavators"] = columns_of({
        "upm",
        "decay",
        col("efficiency", "Effic.", at({"Properties", "Efficiency"}), fmt_int),
        col("effPerPed", "Eff/PED", excavator_eff_per_ped, fmt(1)),
        "maxtt",
        "totalUses",
        "sib",
        "minLevel",
        "maxLevel",
        "weight",
    });
    // Serves two leaves, Teleportation Chips and Effect Chips, so a change here alters both
    // tables.
    defs["teleportationchips"] = columns_of({"upm", "decay", "cost", "range", "ammoBurn", "maxtt", "sib", "minLevel",
                                             "maxLevel", "cooldown", "cooldownGroup"});
    defs["misctools"] =
        columns_of({"upm", "decay", "maxtt", "mintt", "totalUses", "sib", "minLevel", "maxLevel", "weight"});
    // The tier is looked up under Properties first and then at the top level; a tier of 0 under
    // Properties counts as not set and moves on to the second place.
    defs["enhancers"] = columns_of({
        "type",
        col("tier", "Tier", at_or({"Properties", "Tier"}, {"Tier"}), fmt_int),
        col("tool", "Tool", at({"Properties", "Tool"}), fmt_str),
        col("socket", "Socket", at({"Properties", "Socket"}), fmt_int),
        "maxtt",
        "weight",
        col("value", "Value", at({"Properties", "Economy", "Value"}), fmt(2)),
    });
    // "maxLevel" reads the profession level limit stored under Properties, where the standard
    // column of that key would call get_max_level. "lvl" prefers the level in the Mindforce map.
    defs["mindforceimplants"] = columns_of({
        "abs",
        col("maxLevel", "Max Lvl", at({"Properties", "MaxProfessionLevel"}), fmt_int),
        col("lvl", "Level", at_or({"Properties", "Mindforce", "Level"}, {"Properties", "Level"}), fmt_int),
        "maxTT",
        "minTT",
        "weight",
    });
    defs["sightsscopes"] = columns_of({
        "type",
        col("eff", "Efficiency", at({"Properties", "Economy", "Efficiency"}), fmt(1)),
        col("zoom", "Zoom", at({"Properties", "Zoom"}), fmt_zoom),
        "decay",
        col("skillMod", "Skill Mod", at({"Properties", "SkillModification"}), fmt_skill_pct),
        col("skillBonus", "Skill Bonus", at({"Properties", "SkillBonus"}), fmt_plain),
        "maxTT",
        "weight",
    });
    defs["absorbers"] = columns_of({
        "abs",
        col("eff", "Efficiency", at({"Properties", "Economy", "Efficiency"}), fmt(1)),
        "decay",
        "maxTT",
        "minTT",
        "weight",
    });
    // As with the implants, "minLevel" is an own column because it reads a profession level
    // property instead of calling get_min_level.
    defs["finderamplifiers"] = columns_of({
        "decay",
        col("finderEff", "Efficiency", at({"Properties", "Efficiency"}), fmt(1)),
        col("minLevel", "Min Lvl", at({"Properties", "MinProfessionLevel"}), fmt_int),
        "maxTT",
        "minTT",
        "totalUses",
        "weight",
    });
    defs["armorplatings"] = columns_of({
        col("defense", "Total Def", armor_total_defense, fmt(1)),
        col("durability", "Durability", at({"Properties", "Economy", "Durability"}), fmt_int),
        "maxTT",
        "minTT",
        "weight",
    });
    // Counts EffectsOnConsume, a different list from the one that the pets' "effects" column
    // counts.
    defs["stimulants"] = columns_of({
        "type",
        col("effects", "Effects", count_of({"EffectsOnConsume"}), fmt_int),
        "weight",
        "maxtt",
    });
    defs["capsules"] = columns_of({
        col("mob", "Mob", at({"Mob", "Name"}), fmt_str),
        col("mobType", "Mob Type", at({"Mob", "Type"}), fmt_str),
        "profession",
        "minLevel",
        "maxtt",
    });
    // Shared by the Furniture and Decorations leaves.
    defs["furniture"] = columns_of({"type", "tt", "mintt", "weight"});
    defs["storagecontainers"] = columns_of({
        col("cap", "Items", at({"Properties", "ItemCapacity"}), fmt_int),
        col("weightCap", "Wt. Cap", at({"Properties", "WeightCapacity"}), fmt(1)),
        "tt",
        "mintt",
        "weight",
    });
    // "cost" is a stored amount from the Economy map, not a computed cost per use.
    defs["signs"] = columns_of({
        col("ratio", "Ratio", at({"Properties", "Display", "AspectRatio"}), fmt_str),
        col("itemPoints", "Points", at({"Properties", "ItemPoints"}), fmt_int),
        "tt",
        "mintt",
        col("cost", "Cost", at({"Properties", "Economy", "Cost"}), fmt(2)),
        "weight",
    });
    // Gives the fishing page types the standard weight's key and path but fmt(2) in place of
    // fmt_int. It is a function because each list takes a fresh column.
    const auto fishing_weight = [] { return col("weight", "Weight", at({"Properties", "Weight"}), fmt(2)); };
    // The level columns read the learning interval fields directly instead of going through
    // get_min_level and get_max_level.
    defs["fishingrods"] = columns_of({
        col("rodType", "Type", at({"Properties", "RodType"}), fmt_str),
        "strength",
        "flexibility",
        "profession",
        col("minLevel", "Min Lv", at({"Properties", "Skill", "LearningIntervalStart"}), fmt_int),
        col("maxLevel", "Max Lv", at({"Properties", "Skill", "LearningIntervalEnd"}), fmt_int),
        "sib",
        "ammoBurn",
        "decay",
        "maxTT",
        fishing_weight(),
    });
    defs["fishingreels"] = columns_of({
        "strength",
        col("speed", "Speed", at({"Properties", "Speed"}), fmt(2)),
        "rodCat",
        "decay",
        "maxTT",
        fishing_weight(),
    });
    defs["fishingblanks"] = columns_of({"strength", "flexibility", "rodCat", "decay", "maxTT", fishing_weight()});
    defs["fishinglines"] = columns_of({
        "strength",
        "flexibility",
        col("length", "Length", at({"Properties", "Length"}), fmt(2)),
        "rodCat",
        "decay",
        "maxTT",
        fishing_weight(),
    });
    // "depth" reads the same path as the standard column but is formatted with fmt(2) in place of
    // fmt_int.
    defs["fishinglures"] = columns_of({
        col("lureType", "Type", at({"Properties", "LureType"}), fmt_str),
        col("depth", "Depth", at({"Properties", "Depth"}), fmt(2)),
        col("quality", "Quality", at({"Properties", "Quality"}), fmt(2)),
        "decay",
        "maxTT",
        fishing_weight(),
    });
    // Biomes and planets are lists in the record; their getters join them into one text, so these
    // columns hold texts and not counts.
    defs["fishes"] = columns_of({
        col("family", "Family", at({"Species", "Name"}), fmt_str),
        col("biomes", "Biome", fish_biomes, fmt_str),
        col("difficulty", "Difficulty", at({"Properties", "Difficulty"}), fmt_str),
        "rarity",
        col("minDepth", "Min Depth", at({"Properties", "MinDepth"}), fmt_int),
        col("scraps", "Scraps", at({"Properties", "ScrapsToRefine"}), fmt_int),
        col("planets", "Planets", fish_planets, fmt_str),
    });
    return defs;
}

// Every page type's columns in order, except the ones defined but hidden until chosen.
std::map<std::string, std::vector<std::string>, std::less<>> make_default_columns() {
    // Keys must match the column keys exactly, including case. A key or page type that matches
    // nothing hides nothing and raises no error.
    static const std::map<std::string_view, std::vector<std::string_view>> hidden = {
        {"weapons", {"damage", "decay", "ammo", "uses", "weight", "mintt", "category"}},
        {"armorsets", {"weight"}},
        {"weaponamplifiers", {"dps"}},
        {"medicalchips", {"weight"}},
        {"finders", {"weight"}},
        {"enhancers", {"value"}},
        {"fishingrods", {"ammoBurn"}},
        {"mobs-maturities", {"boss", "sweatable", "apm", "atkRange"}},
    };
    std::map<std::string, std::vector<std::string>, std::less<>> defaults;
    for (const auto& [page_type, columns] : COLUMN_DEFS) {
        const auto hidden_here = hidden.find(page_type);
        // Creates the entry before any key is tested, so each page type in COLUMN_DEFS gets a
        // default list, even if all its columns were hidden.
        std::vector<std::string>& keys = defaults[page_type];
        for (const WikiColumn& column : columns) {
            const bool is_hidden = hidden_here != hidden.end() &&
                                   std::find(hidden_here->second.begin(), hidden_here->second.end(), column.key) !=
                                       hidden_here->second.end();
            // Keys keep the order of the definitions: the weapon amplifiers' 11 columns lose "dps"
            // and leave 10.
            if (!is_hidden) keys.push_back(column.key);
        }
    }
    return defaults;
}

}  // namespace

// Must stay above DEFAULT_COLUMNS. Variables in one source file are initialized in the order of
// their definitions, and make_default_columns walks this map; swapped, it would read a map not yet
// constructed. Static initializers in other source files have no such fixed order and should not
// read either table.
const std::map<std::string, WikiColumns, std::less<>> COLUMN_DEFS = make_column_defs();
const std::map<std::string, std::vector<std::string>, std::less<>> DEFAULT_COLUMNS = make_default_columns();

// Each entry gives a leaf title, the name of its data call and its page type id. The id must be a
// key of COLUMN_DEFS, or column_defs returns an empty list. Ids are not unique here, as some
// leaves share one, so a leaf cannot be found back from its page type. Titles must be unique,
// because find_leaf takes the first match.
const std::vector<LeafData> LEAF_DATA_MAP = {
    {"Weapons", "get_weapons", "weapons"},
    {"Armor Sets", "get_armor_sets", "armorsets"},
    {"Clothing", "get_clothing", "clothing"},
    {"Materials", "get_materials", "materials"},
    {"Blueprints", "get_blueprints", "blueprints"},
    {"Vehicles", "get_vehicles", "vehicles"},
    {"Pets", "get_pets", "pets"},
    {"Strongboxes", "get_strongboxes", "strongboxes"},
    {"Weapon Amplifiers", "get_amplifiers", "weaponamplifiers"},
    {"Sights/Scopes", "get_scopes_and_sights", "sightsscopes"},
    {"Absorbers", "get_absorbers", "absorbers"},
    {"Finder Amplifiers", "get_finder_amplifiers", "finderamplifiers"},
    {"Armor Platings", "get_armor_platings", "armorplatings"},
    {"Enhancers", "get_enhancers", "enhancers"},
    {"Mindforce Implants", "get_implants", "mindforceimplants"},
    {"Medical Tools", "get_medical_tools", "medicaltools"},
    {"Medical Chips", "get_medical_chips", "medicalchips"},
    {"Refiners", "get_refiners", "refiners"},
    {"Scanners", "get_scanners", "scanners"},
    {"Finders", "get_finders", "finders"},
    {"Excavators", "get_excavators", "excavators"},
    {"Teleportation Chips", "get_teleportation_chips", "teleportationchips"},
    {"Effect Chips", "get_effect_chips", "teleportationchips"},
    {"Misc. Tools", "get_misc_tools", "misctools"},
    {"Stimulants", "get_stimulants", "stimulants"},
    {"Creature Control Capsules", "get_capsules", "capsules"},
    {"Furniture", "get_furniture", "furniture"},
    {"Decorations", "get_decorations", "furniture"},
    {"Storage Containers", "get_storage_containers", "storagecontainers"},
    {"Signs", "get_signs", "signs"},
    {"Fishing Rods", "get_fishing_rods", "fishingrods"},
    {"Fishing Reels", "get_fishing_reels", "fishingreels"},
    {"Fishing Blanks", "get_fishing_blanks", "fishingblanks"},
    {"Fishing Lines", "get_fishing_lines", "fishinglines"},
    {"Fishing Lures", "get_fishing_lures", "fishinglures"},
    {"Mobs", "get_mobs", "mobs"},
    {"Fishes", "get_fish", "fishes"},
    {"Skills", "get_skills", "skills"},
    {"Professions", "get_professions", "professions"},
    {"Vendors", "get_vendors", "vendors"},
    {"Missions", "get_missions", "missions"},
    {"Locations", "get_locations", "locations"},
};

// The two entries get their second view in different ways. Maturities name no data call and are
// made from the mobs by the flatten function; mission chains name a call of their own and need no
// conversion. Both page type ids must exist in COLUMN_DEFS.
const std::map<std::string, LeafToggle, std::less<>> LEAF_TOGGLE_MAP = {
    {"Mobs",
     LeafToggle{"Mobs", "Maturities", std::nullopt, "mobs-maturities", flatten_mobs_to_maturities, "_parent_mob_name"}},
    {"Missions",
     LeafToggle{"Missions", "Mission Chains", "get_mission_chains", "missionchains", nullptr, std::nullopt}},
};

// Returns a reference into the constant table, or to a static empty list for an unknown id, so the
// result stays valid after the call and callers can loop over it without a check.
const WikiColumns& column_defs(std::string_view page_type_id) {
    static const WikiColumns none;
    const auto found = COLUMN_DEFS.find(page_type_id);
    return found != COLUMN_DEFS.end() ? found->second : none;
}

// An unknown page type gives null just like an unknown key, because the loop then runs over the
// empty list. The pointer leads into COLUMN_DEFS and must not be freed.
const WikiColumn* find_column(std::string_view page_type_id, std::string_view key) {
    for (const WikiColumn& column : column_defs(page_type_id))
        if (column.key == key) return &column;
    return nullptr;
}

// An empty result means the page type id is unknown or has no column shown by default; the two
// cases look the same to the caller.
const std::vector<std::string>& default_columns(std::string_view page_type_id) {
    static const std::vector<std::string> none;
    const auto found = DEFAULT_COLUMNS.find(page_type_id);
    return found != DEFAULT_COLUMNS.end() ? found->second : none;
}

// Compares the exact title. A group such as "Tools" has no entry and gives null, and so does the
// name of a second view such as "Mission Chains".
const LeafData* find_leaf(std::string_view title) {
    for (const LeafData& leaf : LEAF_DATA_MAP)
        if (leaf.title == title) return &leaf;
    return nullptr;
}

// Null is the usual answer, since just Mobs and Missions have a second view; callers must test for
// it.
const LeafToggle* find_toggle(std::string_view title) {
    const auto found = LEAF_TOGGLE_MAP.find(title);
    return found != LEAF_TOGGLE_MAP.end() ? &found->second : nullptr;
}

}  // namespace quillane::wiki
