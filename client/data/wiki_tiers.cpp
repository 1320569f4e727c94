/*
 * Completes an entity's list of tiers and works out what each tier's materials cost.
 * extrapolate_tiers makes the missing tiers by scaling the best documented one, tier_map indexes
 * the result by tier, tier_materials turns a record into sorted rows, and tier_cost adds them up
 * with a markup from resolved_markup. The build_ functions prepare the name and id lookups that
 * resolved_markup reads. Custom markups belong to a material's position in its record, so that
 * position is noted before sorting and is also the array index that read_tier_markups and
 * write_tier_markups use.
 */
#include "data/wiki_tiers.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "core/checked_number.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

// The value of one unit of each material. It stands in when a record has no MaxTT and prices the
// materials of made tiers. Keys must match the names in the tier arrays exactly, since a name not
// found counts as 0. No entry is 0 itself, which lets callers read 0 as "not in the table".
const std::map<std::string, double, std::less<>> MAT_VALUES = {
    // components
    {"Tier 1 Component", 0.1},
    {"Tier 2 Component", 0.14},
    {"Tier 3 Component", 0.2},
    {"Tier 4 Component", 0.27},
    {"Tier 5 Component", 0.4},
    {"Tier 6 Component", 0.5},
    {"Tier 7 Component", 0.7},
    {"Tier 8 Component", 1.0},
    {"Tier 9 Component", 1.4},
    {"Tier 10 Component", 2.0},
    // gems
    {"Pile of Garnets", 0.15},
    {"Pile of Opals", 0.2},
    {"Pile of Emeralds", 0.3},
    {"Pile of Rubies", 0.4},
    {"Pile of Diamonds", 0.5},
    // fragment
    {"Blazar Fragment", 0.00001},
    // ingots
    {"Lysterium Ingot", 0.03},
    {"Ganganite Ingot", 0.36},
    {"Caldorite Ingot", 0.51},
    {"Gazzurdite Ingot", 0.75},
    {"Erdorium Ingot", 1.2},
    {"Quantium Ingot", 1.8},
    {"Ignisium Ingot", 2.1},
    {"Durulium Ingot", 2.4},
    {"Adomasite Ingot", 1.8},
    {"Gold Ingot", 3.0},
    {"Blausariam Ingot", 0.12},
    {"Frigulite Ingot", 0.36},
    {"Megan Ingot", 0.54},
    {"Himi Ingot", 0.426},
    // second materials
    {"Melchi Crystal", 0.04},
    {"Garcen Lubricant", 0.2},
    {"Lytairian Powder", 0.38},
    {"Root Acid", 0.64},
    {"Angelic Flakes", 1.0},
    {"Putty", 0.78},
    {"Light Liquid", 0.84},
    {"Henren Cube", 1.26},
    {"Binary Energy", 1.5},
    {"Antimagnetic Oil", 2.0},
    {"Oil", 0.02},
    {"Typonolic Gas", 0.3},
    {"Ares Powder", 0.52},
    {"Magerian Spray", 0.5},
    // medical
    {"Medical Compress", 0.18},
    // finder and excavator parts
    {"Simple 1 Conductors", 0.3},
    {"Simple 1 Plastic Springs", 0.4},
    {"Simple 1 Plastic Ruds", 0.5},
    {"Simple 2 Conductors", 0.65},
    {"Simple 2 Plastic Springs", 0.75},
    {"Simple 2 Plastic Ruds", 0.95},
    {"Simple 3 Conductors", 1.1},
    {"Simple 3 Plastic Springs", 1.3},
    {"Simple 3 Plastic Ruds", 1.4},
    {"Simple 4 Conductors", 1.5},
    // animal oils
    {"Animal Muscle Oil", 0.03},
    {"Animal Eye Oil", 0.05},
    {"Animal Thyroid Oil", 0.1},
    {"Animal Adrenal Oil", 0.2},
    {"Animal Pancreas Oil", 0.5},
    {"Animal Liver Oil", 1.0},
    {"Animal Kidney Oil", 2.0},
    // placeholder
    {"<Unknown Material>", 0.01},
};

namespace {

// Fills the tier slots for which the arrays name no material. It has a small value in MAT_VALUES,
// so scaling still works, but names_of leaves it out and classify_material puts it with the
// unknown ones.
constexpr std::string_view UNKNOWN_MATERIAL = "<Unknown Material>";
constexpr std::string_view BLAZAR = "Blazar Fragment";

// As in all these arrays, the index is the tier less 1: "Lysterium Ingot" belongs to tier 1 and
// "Gold Ingot" to tier 10. Weapons and medical tools share this list.
constexpr TierNames WEAPON_MAT1 = {"Lysterium Ingot", "Ganganite Ingot", "Caldorite Ingot", "Gazzurdite Ingot",
                                   "Erdorium Ingot",  "Quantium Ingot",  "Ignisium Ingot",  "Durulium Ingot",
                                   "Adomasite Ingot", "Gold Ingot"};
// Shared by finders and excavators, so a change here reaches both.
constexpr TierNames FINDER_MAT1 = {"Simple 1 Conductors", "Simple 1 Plastic Springs", "Simple 1 Plastic Ruds",
                                   "Simple 2 Conductors", "Simple 2 Plastic Springs", "Simple 2 Plastic Ruds",
                                   "Simple 3 Conductors", "Simple 3 Plastic Springs", "Simple 3 Plastic Ruds",
                                   "Simple 4 Conductors"};
// Shared by armour and excavators; tiers 7 to 10 have no named material.
constexpr TierNames ARMOR_MAT2 = {"Oil",   "Typonolic Gas",  "Ares Powder",    "Magerian Spray", "Angelic Flakes",
                                  "Putty", UNKNOWN_MATERIAL, UNKNOWN_MATERIAL, UNKNOWN_MATERIAL, UNKNOWN_MATERIAL};

// Stays a double so that callers can tell a fractional tier from a whole one and check the range
// before they convert it.
std::optional<double> tier_number_of(const Json& record) {
    const auto number = as_number(deep_get(record, {"Properties", "Tier"}));
    if (!number) return std::nullopt;
    return number->value;
}

// A missing list, or one that is not an array, counts as 0 materials. A result above 0 therefore
// proves that Materials is there and is an array.
std::size_t material_count(const Json& record) {
    const Json* materials = deep_find(record, {"Materials"});
    return materials != nullptr && materials->is_array() ? materials->size() : 0;
}

double number_or(const Json& value, double fallback) {
    const auto number = as_strict_number(value);
    return number ? number->value : fallback;
}

double table_value(std::string_view name) {
    const auto found = MAT_VALUES.find(name);
    return found != MAT_VALUES.end() ? found->second : 0.0;
}

// Half to the even neighbour, as the data's own scripts round.
double round_even(double value) { return std::nearbyint(value); }

// The casts to unsigned char are needed because std::isspace is undefined for negative values,
// which the bytes of UTF-8 text can be where char is signed.
std::string trimmed(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(start, end - start));
}

// The name before the first "Tier " that a digit 1..9 follows.
std::string base_name_of(const std::string& name) {
    // Goes on past a "Tier " that no digit follows: "Tier X Gun Tier 3" gives "Tier X Gun".
    // Checking one digit is enough for "Tier 10" too.
    for (std::size_t at = name.find("Tier "); at != std::string::npos; at = name.find("Tier ", at + 1)) {
        const std::size_t digit = at + 5;
        if (digit < name.size() && name[digit] >= '1' && name[digit] <= '9') return trimmed(name.substr(0, at));
    }
    // Without a tier in the name, the whole name is the base.
    return trimmed(name);
}

// Has the same shape as a delivered entry, so tier_materials reads made and given tiers alike.
Json material_entry(std::string_view name, double tt, std::int64_t amount) {
    return Json{{"Material", {{"Name", std::string(name)}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}},
                {"Amount", amount}};
}

// Merges the lists into one set, in which names that several types share appear once.
std::set<std::string, std::less<>> names_of(std::initializer_list<const TierNames*> lists) {
    std::set<std::string, std::less<>> names;
    for (const TierNames* list : lists)
        for (std::string_view name : *list)
            if (name != UNKNOWN_MATERIAL) names.emplace(name);
    return names;
}

}  // namespace

// The materials used whatever the entity type. Each gem covers two tiers in a row, and the
// fragment is the same at all ten.
const GenericMaterials GENERIC_MATS = {
    {"Tier 1 Component", "Tier 2 Component", "Tier 3 Component", "Tier 4 Component", "Tier 5 Component",
     "Tier 6 Component", "Tier 7 Component", "Tier 8 Component", "Tier 9 Component", "Tier 10 Component"},
    {"Pile of Garnets", "Pile of Garnets", "Pile of Opals", "Pile of Opals", "Pile of Emeralds", "Pile of Emeralds",
     "Pile of Rubies", "Pile of Rubies", "Pile of Diamonds", "Pile of Diamonds"},
    {BLAZAR, BLAZAR, BLAZAR, BLAZAR, BLAZAR, BLAZAR, BLAZAR, BLAZAR, BLAZAR, BLAZAR},
};

const MaterialArrays WEAPON_MATS = {
    WEAPON_MAT1,
    {"Melchi Crystal", "Garcen Lubricant", "Lytairian Powder", "Root Acid", "Angelic Flakes", "Putty", "Light Liquid",
     "Henren Cube", "Binary Energy", "Antimagnetic Oil"}};
const MaterialArrays ARMOR_MATS = {
    {"Blausariam Ingot", "Frigulite Ingot", "Megan Ingot", "Erdorium Ingot", "Erdorium Ingot", "Quantium Ingot",
     UNKNOWN_MATERIAL, UNKNOWN_MATERIAL, UNKNOWN_MATERIAL, UNKNOWN_MATERIAL},
    ARMOR_MAT2};
const MaterialArrays MEDICAL_TOOL_MATS = {
    WEAPON_MAT1,
    {"Medical Compress", "Medical Compress", "Medical Compress", "Himi Ingot", "Himi Ingot", UNKNOWN_MATERIAL,
     UNKNOWN_MATERIAL, UNKNOWN_MATERIAL, UNKNOWN_MATERIAL, UNKNOWN_MATERIAL}};
const MaterialArrays FINDER_MATS = {
    FINDER_MAT1,
    {"Animal Muscle Oil", "Animal Eye Oil", "Animal Thyroid Oil", "Animal Adrenal Oil", "Animal Pancreas Oil",
     "Animal Pancreas Oil", "Animal Liver Oil", "Animal Liver Oil", "Animal Kidney Oil", "Animal Kidney Oil"}};
const MaterialArrays EXCAVATOR_MATS = {FINDER_MAT1, ARMOR_MAT2};

// Holds addresses of the arrays above, which last as long as the program, so get_material_arrays
// can return a reference without copying.
const std::map<std::string, const MaterialArrays*, std::less<>> TYPE_MATS = {
    {"Weapon", &WEAPON_MATS}, {"ArmorSet", &ARMOR_MATS},      {"MedicalTool", &MEDICAL_TOOL_MATS},
    {"Finder", &FINDER_MATS}, {"Excavator", &EXCAVATOR_MATS},
};

// A type not in the map is treated as a weapon.
const MaterialArrays& get_material_arrays(std::string_view entity_type) {
    const auto found = TYPE_MATS.find(entity_type);
    return found != TYPE_MATS.end() ? *found->second : WEAPON_MATS;
}

// Gives the group by which tier_materials sorts. The tests run from exact names through name
// patterns to the sets, and the first match decides.
int classify_material(std::string_view name) {
    // The sets span all entity types because only the name is known here, not the entity it
    // belongs to. They are built on the first call.
    static const auto all_mat1 = names_of({&WEAPON_MATS.material1, &ARMOR_MATS.material1, &MEDICAL_TOOL_MATS.material1,
                                           &FINDER_MATS.material1, &EXCAVATOR_MATS.material1});
    static const auto all_mat2 = names_of({&WEAPON_MATS.material2, &ARMOR_MATS.material2, &MEDICAL_TOOL_MATS.material2,
                                           &FINDER_MATS.material2, &EXCAVATOR_MATS.material2});
    if (name.empty() || name == UNKNOWN_MATERIAL) return SORT_UNKNOWN;
    if (name == BLAZAR) return SORT_BLAZAR;
    // rfind with position 0 can match at the start only, which makes this a prefix test.
    if (name.rfind("Pile of ", 0) == 0) return SORT_GEM;
    // "Tier", a blank, digits, a blank and "Component".
    constexpr std::string_view prefix = "Tier ";
    constexpr std::string_view suffix = " Component";
    // The length test comes first: it keeps prefix and suffix from overlapping and leaves at least
    // one character between them. "Tier 10 Component" has 17 characters, 5 and 10 of them fixed,
    // which leaves "10".
    if (name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
        name.substr(name.size() - suffix.size()) == suffix) {
        const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return SORT_COMPONENT;
    }
    if (all_mat1.count(name) > 0) return SORT_MAT1;
    if (all_mat2.count(name) > 0) return SORT_MAT2;
    return SORT_UNKNOWN;
}

// Returns a copy of the tiers, with a made record for each tier from 1 to MAX_TIERS that is absent
// or lists fewer than three materials. The blazar count is taken to grow evenly with the tier, and
// the value of each other material per blazar to stay the same. Input that cannot serve as a base
// comes back unchanged and unsorted; input that is no array gives an empty array.
Json extrapolate_tiers(const Json& tiers, std::string_view entity_type) {
    if (!tiers.is_array() || tiers.empty()) return Json::array();
    Json result = tiers;

    // The record with the most materials is the base; the strict comparison keeps the first of
    // equals. The list is not empty, so a reference is always found.
    const Json* reference = nullptr;
    for (const Json& record : tiers)
        if (reference == nullptr || material_count(record) > material_count(*reference)) reference = &record;
    if (material_count(*reference) < 3) return result;

    const double reference_tier = tier_number_of(*reference).value_or(0);
    // A tier outside the tables, or no blazars to scale by, cannot be extrapolated.
    const std::optional<int> given_tier = checked_whole<int>(reference_tier);
    if (!given_tier) return result;
    // A reference without a tier, or with tier 0, is taken as tier 1, which also keeps the
    // division by base_tier below valid.
    const int base_tier = *given_tier == 0 ? 1 : *given_tier;
    // base_tier less 1 indexes the tier arrays, so a tier outside them must stop here.
    if (base_tier < 1 || base_tier > MAX_TIERS) return result;

    // The pointer can be followed without a test, since the count of at least three has shown that
    // the list exists.
    const Json& materials = *deep_find(*reference, {"Materials"});
    // Stays 1 when the reference lists no blazars or their amount is not a number. The first
    // blazar entry decides.
    double blazar_count = 1;
    for (const Json& entry : materials) {
        const Json name = deep_get(entry, {"Material", "Name"});
        if (name.is_string() && name.get<std::string>() == BLAZAR) {
            blazar_count = number_or(deep_get(entry, {"Amount"}), 1);
            break;
        }
    }
    // Written as a negation so that NaN is turned away as well; the count is a divisor below.
    if (!(blazar_count > 0) || !std::isfinite(blazar_count)) return result;
    // 30 blazars at tier 3 give 10 per tier. Halves go to the even side: 5 at tier 2 is 2.5 and
    // becomes 2.
    const double per_tier = round_even(blazar_count / base_tier);

    std::map<std::string, double, std::less<>> value_per_blazar;
    for (const Json& entry : materials) {
        const Json name = deep_get(entry, {"Material", "Name"});
        if (!name.is_string() || name.get<std::string>().empty()) continue;
        double tt = number_or(deep_get(entry, {"Material", "Properties", "Economy", "MaxTT"}), 0);
        // The record's own MaxTT comes first and the table second. A material without a value in
        // either is skipped, and base_value then answers 0.1 for it.
        if (tt == 0) tt = table_value(name.get<std::string>());
        if (tt == 0) continue;
        const double amount = number_or(deep_get(entry, {"Amount"}), 0);
        // With 30 blazars, 30 Caldorite Ingots at 0.51 are worth 15.3, or 0.51 per blazar. emplace
        // keeps the first entry when a name occurs twice.
        value_per_blazar.emplace(name.get<std::string>(), amount * tt / blazar_count);
    }

    const Json reference_name = deep_get(*reference, {"Name"});
    const std::string base_name = base_name_of(reference_name.is_string() ? reference_name.get<std::string>() : "");
    const MaterialArrays& arrays = get_material_arrays(entity_type);
    const auto base_value = [&](std::string_view name) {
        const auto found = value_per_blazar.find(name);
        return found != value_per_blazar.end() ? found->second : 0.1;
    };
    const std::size_t base = static_cast<std::size_t>(base_tier - 1);

    for (int tier = 1; tier <= MAX_TIERS; ++tier) {
        const Json* given = nullptr;
        // Looks for the first given record of this tier; a record without a tier equals none.
        for (const Json& record : tiers)
            if (tier_number_of(record) == static_cast<double>(tier)) {
                given = &record;
                break;
            }
        // A given tier with three or more materials stands as it is. A shorter one stays in the
        // result too, beside the made record.
        if (given != nullptr && material_count(*given) >= 3) continue;
        const std::size_t at = static_cast<std::size_t>(tier - 1);
        // Turns the value per blazar at the base tier into a number of units at this tier. With
        // 0.51 per blazar, 10 blazars per tier and tier 4, the value is 0.51 × 40 = 20.4;
        // Gazzurdite Ingots at 0.75 make that 27.2, rounded to 27. The 0.1 for a material without
        // a value prevents a division by 0.
        const auto scaled = [&](std::string_view base_material, std::string_view material) {
            double tt = table_value(material);
            if (tt == 0) tt = 0.1;
            return checked_whole<std::int64_t>(round_even(base_value(base_material) * per_tier * tier / tt));
        };
        // The order is component, gem, blazar, first and second material, and the indices used
        // below depend on it. Blazars need no rounding, as per_tier is already whole.
        const std::optional<std::int64_t> amounts[] = {
            scaled(GENERIC_MATS.components[base], GENERIC_MATS.components[at]),
            scaled(GENERIC_MATS.gems[base], GENERIC_MATS.gems[at]),
            checked_whole<std::int64_t>(per_tier * tier),
            scaled(arrays.material1[base], arrays.material1[at]),
            scaled(arrays.material2[base], arrays.material2[at]),
        };
        // Amounts beyond any count (a reference of 1e25 blazars) make no tier worth showing: the
        // given tiers stand as they are.
        if (!std::all_of(std::begin(amounts), std::end(amounts), [](const auto& amount) { return amount.has_value(); }))
            return tiers;
        Json made_materials = Json::array();
        made_materials.push_back(
            material_entry(GENERIC_MATS.components[at], table_value(GENERIC_MATS.components[at]), *amounts[0]));
        made_materials.push_back(
            material_entry(GENERIC_MATS.gems[at], table_value(GENERIC_MATS.gems[at]), *amounts[1]));
        // The same value as the fragment's entry in MAT_VALUES; the two must change together.
        made_materials.push_back(material_entry(BLAZAR, 0.00001, *amounts[2]));
        made_materials.push_back(material_entry(arrays.material1[at], table_value(arrays.material1[at]), *amounts[3]));
        made_materials.push_back(material_entry(arrays.material2[at], table_value(arrays.material2[at]), *amounts[4]));
        // Trimming matters when the reference has no name: " Tier 4" becomes "Tier 4".
        // IsExtrapolated marks the record as made.
        result.push_back(Json{{"Name", trimmed(base_name + " Tier " + std::to_string(tier))},
                              {"Properties", {{"Tier", tier}, {"IsExtrapolated", true}}},
                              {"Materials", std::move(made_materials)}});
    }

    std::vector<Json> records(result.begin(), result.end());
    // Records without a tier come first, and two of them count as equal, as std::stable_sort
    // requires of its comparison. Stability keeps a given record ahead of the made one of the same
    // tier, which tier_map relies on to prefer the made one.
    std::stable_sort(records.begin(), records.end(), [](const Json& a, const Json& b) {
        const auto ta = tier_number_of(a);
        const auto tb = tier_number_of(b);
        if (!ta) return tb.has_value();
        if (!tb) return false;
        return *ta < *tb;
    });
    return Json(std::move(records));
}

std::string fmt_ped(double value) {
    std::string text = fmt::format("{:.2f}", value);
    // A small negative such as -0.004 rounds to "-0.00"; the sign is dropped.
    if (text == "-0.00") text = "0.00";
    return text;
}

// "exchange" and "market" mean the same source. markup_source_text writes "exchange" for it, so
// "market" does not survive reading and writing back.
std::optional<MarkupSource> markup_source_from_text(std::string_view text) {
    if (text == "custom") return MarkupSource::Custom;
    if (text == "inventory") return MarkupSource::Inventory;
    if (text == "ingame") return MarkupSource::InGame;
    if (text == "exchange" || text == "market") return MarkupSource::Exchange;
    return std::nullopt;
}

std::string markup_source_text(MarkupSource source) {
    switch (source) {
        case MarkupSource::Custom: return "custom";
        case MarkupSource::Inventory: return "inventory";
        case MarkupSource::InGame: return "ingame";
        case MarkupSource::Exchange: return "exchange";
    }
    // Reached only by a value outside the enumerators.
    return "custom";
}

// Reads the name from "n", the markup from "w" and the id from "i". Markup and id are stored
// independently: an item without a markup still needs its id for the step from name to id in
// resolved_markup. When a name occurs twice, the later value wins.
ExchangeLookup build_exchange_lookup(const Json& slim_items) {
    ExchangeLookup lookup;
    if (!slim_items.is_array()) return lookup;
    lookup.markup_by_name.reserve(slim_items.size());
    lookup.id_by_name.reserve(slim_items.size());
    for (const Json& item : slim_items) {
        if (!item.is_object()) continue;
        const auto name = item.find("n");
        if (name == item.end() || !name->is_string()) continue;
        const std::string& text = name->get_ref<const std::string&>();
        if (const auto markup = item.find("w"); markup != item.end() && markup->is_number()) {
            const double value = markup->get<double>();
            // A markup of 0 or below is left out, so resolved_markup falls back to the custom one.
            if (value > 0) lookup.markup_by_name.insert_or_assign(text, value);
        }
        if (const auto id = item.find("i"); id != item.end() && id->is_number_integer())
            lookup.id_by_name.insert_or_assign(text, id->get<std::int64_t>());
    }
    return lookup;
}

// Takes, for each name, the markup of the shortest period that has a number other than 0. With
// null for one day, 0 for seven and 112.5 for thirty, the result is 112.5.
NameMarkups build_ingame_lookup(const Json& snapshots) {
    static constexpr const char* PERIODS[] = {"markup_1d", "markup_7d", "markup_30d", "markup_365d", "markup_3650d"};
    NameMarkups lookup;
    if (!snapshots.is_array()) return lookup;
    for (const Json& snapshot : snapshots) {
        if (!snapshot.is_object()) continue;
        const auto name = snapshot.find("item_name");
        if (name == snapshot.end() || !name->is_string()) continue;
        std::optional<double> markup;
        for (const char* key : PERIODS) {
            const auto value = snapshot.find(key);
            if (value != snapshot.end() && value->is_number() && value->get<double>() != 0) {
                markup = value->get<double>();
                break;
            }
        }
        // No period had a number other than 0. A 0 in the longest one is still recorded, so the
        // name resolves to 0 and not to the custom markup; without a number there, the snapshot
        // adds nothing.
        if (!markup) {
            const auto longest = snapshot.find("markup_3650d");
            if (longest != snapshot.end() && longest->is_number()) markup = longest->get<double>();
        }
        if (markup) lookup.insert_or_assign(name->get<std::string>(), *markup);
    }
    return lookup;
}

// Keyed by item id because these entries are read without a name; the exchange lookup supplies the
// link. Unlike there, a markup of 0 is kept.
IdMarkups build_inventory_lookup(const Json& markups) {
    IdMarkups lookup;
    if (!markups.is_array()) return lookup;
    for (const Json& entry : markups) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("item_id");
        const auto markup = entry.find("markup");
        if (id == entry.end() || markup == entry.end() || !id->is_number_integer() || !markup->is_number()) continue;
        lookup.insert_or_assign(id->get<std::int64_t>(), markup->get<double>());
    }
    return lookup;
}

// Gives a percentage, where 100 leaves the value as it is. When the chosen source has no lookup or
// no entry for the name, the custom markup at the position applies, and without one 100. The
// position must be the one tier_materials recorded, not the row's place after sorting.
double resolved_markup(MarkupSource source, std::string_view name, int position, const TierCustomMarkups& custom,
                       const MarkupLookups& lookups) {
    switch (source) {
        case MarkupSource::Exchange:
            if (lookups.exchange) {
                const auto found = lookups.exchange->markup_by_name.find(name);
                if (found != lookups.exchange->markup_by_name.end()) return found->second;
            }
            break;
        case MarkupSource::InGame:
            if (lookups.ingame) {
                const auto found = lookups.ingame->find(name);
                if (found != lookups.ingame->end()) return found->second;
            }
            break;
        case MarkupSource::Inventory:
            // Two steps, so both lookups must be present: the exchange one gives the id for the
            // name, the inventory one the markup for the id.
            if (lookups.exchange && lookups.inventory) {
                const auto id = lookups.exchange->id_by_name.find(name);
                if (id != lookups.exchange->id_by_name.end()) {
                    const auto found = lookups.inventory->find(id->second);
                    if (found != lookups.inventory->end()) return found->second;
                }
            }
            break;
        case MarkupSource::Custom: break;
    }
    const auto own = custom.find(position);
    return own != custom.end() ? own->second : 100.0;
}

std::vector<TierMaterial> tier_materials(const Json& tier_record) {
    std::vector<TierMaterial> rows;
    const Json* materials = deep_find(tier_record, {"Materials"});
    if (materials == nullptr || !materials->is_array()) return rows;
    int position = 0;
    for (const Json& entry : *materials) {
        TierMaterial row;
        // Counts every entry, even one without a usable name or amount, so that custom markups
        // stay on their materials.
        row.position = position++;
        const Json name = deep_get(entry, {"Material", "Name"});
        row.name = name.is_string() ? name.get<std::string>() : std::string();
        row.unit_tt = number_or(deep_get(entry, {"Material", "Properties", "Economy", "MaxTT"}), 0);
        const Json amount = deep_get(entry, {"Amount"});
        // Kept as Json so that a whole amount stays whole; anything that is not a number becomes
        // 0.
        row.amount = as_strict_number(amount) ? amount : Json(0);
        row.sort_class = classify_material(row.name);
        rows.push_back(std::move(row));
    }
    // Groups the rows by class and keeps the record's order within a class.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TierMaterial& a, const TierMaterial& b) { return a.sort_class < b.sort_class; });
    return rows;
}

std::map<int, Json> tier_map(const Json& extrapolated) {
    std::map<int, Json> tiers;
    if (!extrapolated.is_array()) return tiers;
    for (const Json& record : extrapolated) {
        const auto tier = tier_number_of(record);
        // Fractional tiers and NaN are skipped, and the range is checked before the cast, which is
        // undefined for a double that int cannot hold.
        if (!tier || *tier != std::trunc(*tier) || *tier < 1 || *tier > MAX_TIERS) continue;
        // The later record of a tier replaces the earlier one. After extrapolate_tiers, that is
        // the made record in place of a given one with too few materials.
        tiers.insert_or_assign(static_cast<int>(*tier), record);
    }
    return tiers;
}

TierCost tier_cost(const std::vector<TierMaterial>& materials, MarkupSource source, const TierCustomMarkups& custom,
                   const MarkupLookups& lookups) {
    TierCost cost;
    for (const TierMaterial& row : materials) {
        const double base = row.unit_tt * number_or(row.amount, 0);
        cost.tt += base;
        // 27 units at 0.75 add 20.25 to tt; with a markup of 120 they add 24.3 to total.
        cost.total += base * resolved_markup(source, row.name, row.position, custom, lookups) / 100.0;
    }
    return cost;
}

std::map<int, TierCustomMarkups> read_tier_markups(const Json& kind_entry) {
    std::map<int, TierCustomMarkups> markups;
    if (!kind_entry.is_object()) return markups;
    for (const auto& [key, value] : kind_entry.items()) {
        // Keys that start with an underscore are not tiers and are passed over.
        if (key.empty() || key[0] == '_' || !value.is_array()) continue;
        // Only digits, and at most six of them, so std::stoi below can neither fail nor overflow.
        if (!std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            key.size() > 6)
            continue;
        const int tier = std::stoi(key);
        TierCustomMarkups tier_markups;
        int position = 0;
        for (const Json& element : value) {
            if (element.is_number()) tier_markups[position] = element.get<double>();
            // Advances for elements that are not numbers as well: [110, null, 95] gives positions
            // 0 and 2 and leaves 1 without a markup.
            ++position;
        }
        markups[tier] = std::move(tier_markups);
    }
    return markups;
}

// The reverse of read_tier_markups. An array cannot have gaps, so these are filled with 100, the
// same markup resolved_markup uses when there is none: positions 0 and 2 with 110 and 95 give
// [110, 100, 95]. Tiers without a markup are left out.
Json write_tier_markups(const std::map<int, TierCustomMarkups>& markups) {
    Json entry = Json::object();
    for (const auto& [tier, positions] : markups) {
        if (positions.empty()) continue;
        Json list = Json::array();
        // The map is ordered, so its last key is the highest position; the test for an empty map
        // above makes rbegin valid.
        const int highest = positions.rbegin()->first;
        for (int position = 0; position <= highest; ++position) {
            const auto found = positions.find(position);
            list.push_back(found != positions.end() ? Json(found->second) : Json(100));
        }
        entry[std::to_string(tier)] = std::move(list);
    }
    return entry;
}

}  // namespace quillane::wiki
