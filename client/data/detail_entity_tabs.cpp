/*
 * Turns loaded JSON records into ready-to-show texts and rows, with a separate function for each
 * kind of tab content. The functions read a record mainly through the small helpers of the unnamed
 * namespace, which answer a missing or wrongly typed field with an empty string, an empty list,
 * zero or false. A partial record therefore gives marks such as "-" and "?" or fewer rows instead
 * of an error. Lists that need an order are copied and sorted, so the caller's record stays as it
 * was. Nothing is remembered between calls, and the functions may be called in any order.
 */
#include "data/detail_entity_tabs.h"

#include <algorithm>
#include <set>

#include "core/text_format.h"
#include "data/mob_figures.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

// The position of an entry is its sort rank, so moving one reorders the loot rows as well. The
// views point at string literals and stay valid for the whole run, but the vector itself is filled
// during static initialisation, so a static initialiser in another source file must not read it.
const std::vector<FrequencyColor> FREQ_COLORS = {
    {"Always", "#4ade80"},    {"Very often", "#22d3ee"},     {"Often", "#60a5fa"},
    {"Common", "#818cf8"},    {"Uncommon", "#a78bfa"},       {"Rare", "#c084fc"},
    {"Very rare", "#e879f9"}, {"Extremely rare", "#f472b6"}, {"Discontinued", "#6b7280"}};

namespace {

// The rank is the index in FREQ_COLORS, found by exact, case-sensitive comparison: "Always" gives
// 0 and "Rare" gives 5. An unknown or empty frequency runs off the end and gives the table's size,
// 9, which sorts after the known ones and which mob_loot_rows recognises as having no colour.
std::size_t tab_frequency_order(const std::string& frequency) {
    std::size_t i = 0;
    while (i < FREQ_COLORS.size() && FREQ_COLORS[i].frequency != frequency) ++i;
    return i;
}

// A string comes back unchanged and a number as its plain text; null, booleans, lists and objects
// give "". Callers can't tell a missing field from an empty one, and their fallbacks to a second
// key rely on that.
std::string tab_text_at(const Json& record, std::initializer_list<std::string_view> path) {
    const Json* found = deep_find(record, path);
    if (found == nullptr) return {};
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number()) return plain_number_text(*found).value_or("");
    return {};
}

// Returns a reference, either into the record or to the static empty list, so callers can loop
// without a null check. The record must outlive the result: don't pass a temporary and keep the
// reference.
const Json& tab_list_at(const Json& record, std::initializer_list<std::string_view> path) {
    static const Json empty = Json::array();
    const Json* found = deep_find(record, path);
    return found != nullptr && found->is_array() ? *found : empty;
}

// For sort keys and sums, where an absent number may count as 0. Where the display must tell
// absent from zero, use tab_data_form or as_strict_number instead.
double tab_number_or_zero(const Json& value) {
    const auto number = as_number(value);
    return number ? number->value : 0.0;
}

// The data form of a number; "" when absent or not a number.
std::string tab_data_form(const Json& value) {
    // Zero passes this check and is shown, unlike in tab_nonzero_form.
    if (!as_strict_number(value)) return {};
    return plain_number_text(value).value_or("");
}

// Treats zero like an absent number, for amounts where a shown 0 would say nothing.
std::string tab_nonzero_form(const Json& value) {
    const auto number = as_strict_number(value);
    return number && !number->is_zero() ? plain_number_text(value).value_or("") : std::string();
}

// Accepts a real boolean or a non-zero number, so 1 counts as true. A string such as "true" counts
// as false, as does a missing key.
bool tab_flag(const Json& record, std::string_view key) {
    const Json* found = deep_find(record, {key});
    if (found == nullptr) return false;
    if (found->is_boolean()) return found->get<bool>();
    return found->is_number() && found->get<double>() != 0.0;
}

std::string tab_or_mark(std::string text, const char* mark = "?") { return text.empty() ? mark : text; }

// Sorts a copy, and the stable sort keeps entries with equal keys in the record's order. The key
// function runs twice per comparison, so it should be cheap and must give the same answer each
// time for the same entry. Callers loop straight over the returned vector, which lives until the
// loop ends.
template <class Key>
std::vector<Json> tab_stable_sorted(const Json& list, Key key) {
    std::vector<Json> items(list.begin(), list.end());
    std::stable_sort(items.begin(), items.end(), [&](const Json& a, const Json& b) { return key(a) < key(b); });
    return items;
}

// A maturity's Mob may be the bare name or an object with a Name; both forms are read here, so
// this works on a spawn that has not been normalised.
std::string tab_spawn_mob_name(const Json& entry) {
    const Json* mob = deep_find(entry, {"Maturity", "Mob"});
    if (mob == nullptr) return {};
    if (mob->is_string()) return mob->get<std::string>();
    return tab_text_at(*mob, {"Name"});
}

}  // namespace

std::vector<Json> sorted_maturities(const Json& mob) {
    return tab_stable_sorted(tab_list_at(mob, {"Maturities"}), [](const Json& m) {
        // Tuples compare field by field and false sorts before true, so the boss flag outweighs
        // the level: a level 5 boss comes after a level 40 non-boss.
        return std::tuple(tab_flag(deep_get(m, {"Properties"}), "Boss"),
                          tab_number_or_zero(deep_get(m, {"Properties", "Level"})),
                          tab_number_or_zero(deep_get(m, {"Properties", "Health"})));
    });
}

// Builds the table cells of one maturity. Level and health show "-" only when they are not
// numbers, so a zero is still printed, while the derived cells also show "-" for zero.
MaturityCells maturity_cells(const Json& maturity) {
    MaturityCells cells;
    cells.name = tab_or_mark(tab_text_at(maturity, {"Name"}));
    cells.boss = tab_flag(deep_get(maturity, {"Properties"}), "Boss");
    const Json level = deep_get(maturity, {"Properties", "Level"});
    const Json health = deep_get(maturity, {"Properties", "Health"});
    cells.level = tab_or_mark(tab_data_form(level), "-");
    cells.health = tab_or_mark(tab_data_form(health), "-");
    const auto l = as_strict_number(level);
    const auto h = as_strict_number(health);
    // The level must be above 0 before it divides, and zero health gives "-" rather than 0.0. With
    // 100 health at level 8 the cell reads 12.5.
    cells.hp_per_level = l && h && !h->is_zero() && l->value > 0 ? format_fixed(h->value / l->value, 1) : "-";
    cells.damage = "-";
    for (const Json& attack : tab_list_at(maturity, {"Attacks"})) {
        // Only the first attack named exactly "Primary" counts. The loop ends there even when its
        // damage is missing or zero, which leaves the "-" set above.
        if (tab_text_at(attack, {"Name"}) != "Primary") continue;
        const auto damage = as_strict_number(deep_get(attack, {"TotalDamage"}));
        if (damage && !damage->is_zero()) cells.damage = format_fixed(damage->value, 1);
        break;
    }
    // Sums the defense over the known damage types, an absent type adding 0. Keys outside
    // DAMAGE_TYPES are not counted, and a sum of 0 reads as "-".
    double defense = 0;
    for (std::string_view type : DAMAGE_TYPES)
        defense += tab_number_or_zero(deep_get(maturity, {"Properties", "Defense", type}));
    cells.defense = defense == 0 ? "-" : format_fixed(defense, 1);
    return cells;
}

bool loots_as_grid(const Json& loots, const std::string& entity_type) {
    // Decided before the list is looked at, so a strongbox is a grid even when its loots are
    // missing.
    if (entity_type == "Strongbox") return true;
    if (!loots.is_array()) return false;
    // One entry with the key is enough, and its value doesn't matter: a null Rarity counts too.
    return std::any_of(loots.begin(), loots.end(), [](const Json& l) { return l.is_object() && l.contains("Rarity"); });
}

std::vector<LinkRow> mob_loot_rows(const Json& loots) {
    std::vector<LinkRow> rows;
    if (!loots.is_array()) return rows;
    // The rank is used twice: here as the sort key, and below to pick the colour for the row.
    for (const Json& loot :
         tab_stable_sorted(loots, [](const Json& l) { return tab_frequency_order(tab_text_at(l, {"Frequency"})); })) {
        const std::string name = tab_or_mark(tab_text_at(loot, {"Item", "Name"}));
        const std::string frequency = tab_text_at(loot, {"Frequency"});
        std::string info = frequency;
        // The separator is added only after a frequency: "Common" with maturity "Young" gives
        // "Common  Young+", and without a frequency the text is just "Young+".
        if (const std::string maturity = tab_text_at(loot, {"Maturity", "Name"}); !maturity.empty())
            info += (info.empty() ? "" : "  ") + maturity + "+";
        // An unknown frequency ranks one past the last entry, so the size check below must stay in
        // front of the index; such a row gets an empty colour.
        const std::size_t order = tab_frequency_order(frequency);
        rows.push_back({name, info, Json{{"Name", name}, {"Type", "Material"}},
                        order < FREQ_COLORS.size() ? std::string(FREQ_COLORS[order].color) : std::string()});
    }
    return rows;
}

// Works with two forms of each spawn: the untouched entry, and a copy in which mob names have been
// turned into objects. The copy goes to spawn_maturities_for_mob and mob_area_difficulty; the
// other fields are read from the original.
std::vector<SpawnEntry> spawn_entries(const Json& mob) {
    const std::string mob_name = tab_text_at(mob, {"Name"});
    std::vector<SpawnEntry> entries;
    for (const Json& spawn : tab_list_at(mob, {"Spawns"})) {
        // Spawns may name a maturity's mob by its name alone.
        Json normal = spawn;
        // The checks come before the brackets because on a non-const Json the brackets insert a
        // missing key as null, and throw on a value that is neither object nor null.
        if (Json* maturities = normal.is_object() && normal.contains("Maturities") ? &normal["Maturities"] : nullptr;
            maturities != nullptr && maturities->is_array()) {
            for (Json& entry : *maturities) {
                Json* mob_field = entry.is_object() && entry.contains("Maturity") && entry["Maturity"].is_object()
                                      ? &entry["Maturity"]
                                      : nullptr;
                // A Mob given as the string "X" becomes {"Name": "X"}; one that is already an
                // object is left alone.
                if (mob_field != nullptr && mob_field->contains("Mob") && (*mob_field)["Mob"].is_string())
                    (*mob_field)["Mob"] = Json{{"Name", (*mob_field)["Mob"]}};
            }
        }
        SpawnEntry entry;
        entry.title = spawn_maturities_for_mob(normal, mob_name);
        if (entry.title.empty()) entry.title = "All";
        std::vector<std::string> others;
        for (const Json& m : tab_list_at(spawn, {"Maturities"})) {
            // Collects the other mobs sharing the spawn, leaving out this mob and unnamed ones.
            // The search keeps each name once, in the order first met.
            const std::string other = tab_spawn_mob_name(m);
            if (other.empty() || other == mob_name) continue;
            if (std::find(others.begin(), others.end(), other) == others.end()) others.push_back(other);
        }
        entry.difficulty = mob_area_difficulty(normal);
        std::vector<std::string> parts;
        if (!others.empty()) {
            std::string also = "Also: ";
            for (std::size_t i = 0; i < others.size(); ++i) also += (i ? ", " : "") + others[i];
            parts.push_back(also);
        }
        const Json density = deep_get(spawn, {"Properties", "Density"});
        // Whole densities 1, 2 and 3 become Low, Med and High. Other numbers, such as 4 or 2.5,
        // are shown as they are, and zero or a non-number adds no part. The range check in known
        // also guards the index into LABELS.
        if (const auto d = as_strict_number(density); d && !d->is_zero()) {
            static const char* LABELS[] = {"Low", "Med", "High"};
            const bool known = !d->real && d->whole >= 1 && d->whole <= 3;
            parts.push_back(std::string("Density: ") + (known ? LABELS[d->whole - 1] : tab_data_form(density)));
        }
        for (std::size_t i = 0; i < parts.size(); ++i) entry.info += (i ? " | " : "") + parts[i];
        entry.coordinates = deep_get(spawn, {"Properties", "Coordinates"});
        // Tests for null rather than for zero, because 0 is a valid coordinate.
        entry.has_coordinates = !deep_get(entry.coordinates, {"Longitude"}).is_null() &&
                                !deep_get(entry.coordinates, {"Latitude"}).is_null();
        entry.planet = tab_text_at(spawn, {"Planet", "Name"});
        entry.waypoint_planet = tab_text_at(spawn, {"Planet", "Properties", "TechnicalName"});
        if (entry.waypoint_planet.empty()) entry.waypoint_planet = entry.planet;
        // Only a whole number is taken as the id; with a fractional or missing one the field stays
        // unset.
        if (const auto id = as_strict_number(deep_get(spawn, {"Id"})); id && !id->real) entry.id = id->whole;
        entry.waypoint_name = entry.title == "All" ? mob_name : mob_name + " " + entry.title;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Each biome is escaped on its own while joining, so the bold tags around them remain markup.
// Entries that are not strings or are empty are skipped, and if none is left there is no sentence
// at all.
std::string fishing_intro_html(const Json& fish) {
    std::vector<std::string> biomes;
    for (const Json& biome : tab_list_at(fish, {"Properties", "Biomes"}))
        if (biome.is_string() && !biome.get<std::string>().empty()) biomes.push_back(biome.get<std::string>());
    if (biomes.empty()) return {};
    std::string joined;
    for (std::size_t i = 0; i < biomes.size(); ++i) joined += (i ? " / " : "") + escape_html(biomes[i]);
    return "Caught in <b>" + joined + " waters</b> on:";
}

std::vector<std::string> fishing_planets(const Json& fish) {
    std::vector<std::string> planets;
    for (const Json& planet : tab_list_at(fish, {"Planets"}))
        if (std::string name = tab_text_at(planet, {"Name"}); !name.empty()) planets.push_back(std::move(name));
    return planets;
}

std::string fishing_lures_html(const Json& fish) {
    std::vector<std::string> lures;
    // Names are escaped as they are collected, so the join below must not escape them again. The
    // count of usable names, not the length of the list, chooses between "lure" and "lures".
    for (const Json& lure : tab_list_at(fish, {"Properties", "PreferredLures"}))
        if (std::string name = tab_text_at(lure, {"Name"}); !name.empty()) lures.push_back(escape_html(name));
    if (lures.empty()) return {};
    std::string joined;
    for (std::size_t i = 0; i < lures.size(); ++i) joined += (i ? ", " : "") + lures[i];
    return std::string("Requires ") + (lures.size() == 1 ? "lure" : "lures") + ": <b>" + joined + "</b>";
}

// An absent or non-numeric total_count counts as 0, so a summary holding only other fields is
// still no data.
bool globals_have_data(const Json& report) {
    const Json* summary = deep_find(report, {"summary"});
    if (summary == nullptr || !summary->is_object() || summary->empty()) return false;
    return tab_number_or_zero(deep_get(*summary, {"total_count"})) > 0;
}

std::string globals_message(const Json& report) {
    if (globals_have_data(report)) return {};
    // A null report or an empty object is taken as a failed load. A report that has content but no
    // positive total gets the other message.
    const bool empty = report.is_null() || (report.is_object() && report.empty());
    return empty ? "Failed to load \u2014 try a shorter period" : "No globals recorded";
}

// Steps and Objectives are read by the same loop, so an entry of either list may use any of the
// title keys below. The pointer refers into the mission or to the shared empty list, so nothing is
// copied.
std::vector<StepEntry> mission_steps(const Json& mission) {
    const Json* steps = &tab_list_at(mission, {"Steps"});
    if (steps->empty()) steps = &tab_list_at(mission, {"Objectives"});
    std::vector<StepEntry> out;
    std::size_t position = 0;
    for (const Json& step : *steps) {
        // Counted for every step, including those with their own Index, so a step without one gets
        // its 1-based place in the list: the second step titled "Hunt" reads "#2  Hunt".
        ++position;
        StepEntry entry;
        const Json index = deep_get(step, {"Index"});
        entry.header =
            "#" + (index.is_null() ? std::to_string(position) : tab_or_mark(tab_text_at(step, {"Index"}), ""));
        // The first non-empty text among Title, Objective and Type wins; with none, the header is
        // the number alone.
        std::string title = tab_text_at(step, {"Title"});
        if (title.empty()) title = tab_text_at(step, {"Objective"});
        if (title.empty()) title = tab_text_at(step, {"Type"});
        if (!title.empty()) entry.header += "  " + title;
        const Json& objectives = tab_list_at(step, {"Objectives"});
        for (const Json& objective : objectives) {
            std::vector<std::string> parts;
            if (std::string type = tab_text_at(objective, {"Type"}); !type.empty()) parts.push_back(type);
            std::string target = tab_text_at(objective, {"Payload", "TargetName"});
            if (target.empty()) target = tab_text_at(objective, {"Payload", "Target"});
            if (!target.empty()) parts.push_back(target);
            // Quantity is read only when Amount is missing or null. An Amount of 0 doesn't fall
            // through to it and is then left out of the line.
            Json amount = deep_get(objective, {"Payload", "Amount"});
            if (amount.is_null()) amount = deep_get(objective, {"Payload", "Quantity"});
            if (std::string text = tab_nonzero_form(amount); !text.empty()) parts.push_back(text);
            // An objective with no type, target or amount gives no line. One with all three reads
            // like "  Kill - Wolf - 5".
            if (parts.empty()) continue;
            std::string line = "  ";
            for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? " - " : "") + parts[i];
            entry.lines.push_back(line);
        }
        // The description stands in only when the step lists no objectives. If it lists some but
        // none gives a line, the step stays without lines.
        if (objectives.empty())
            if (std::string description = tab_text_at(step, {"Description"}); !description.empty())
                entry.lines.push_back("  " + description);
        out.push_back(std::move(entry));
    }
    return out;
}

// Accepts a single object or a list of them; entries of the list that are not objects are dropped,
// and other values give no packages. A package without usable content still yields an empty group
// of rows, so packages are not merged or skipped.
std::vector<std::vector<LinkRow>> reward_packages(const Json& mission) {
    const Json rewards = deep_get(mission, {"Rewards"});
    std::vector<Json> packages;
    if (rewards.is_array()) {
        for (const Json& package : rewards)
            if (package.is_object()) packages.push_back(package);
    } else if (rewards.is_object()) {
        packages.push_back(rewards);
    }
    std::vector<std::vector<LinkRow>> out;
    for (const Json& package : packages) {
        std::vector<LinkRow> rows;
        for (const Json& item : tab_list_at(package, {"Items"})) {
            std::string name = tab_text_at(item, {"itemName"});
            if (name.empty()) name = tab_text_at(item, {"Name"});
            name = tab_or_mark(name);
            // The second key is tried only when the first is null, so a quantity of 0 hides an
            // Amount of 5 and shows no number.
            Json quantity = deep_get(item, {"quantity"});
            if (quantity.is_null()) quantity = deep_get(item, {"Amount"});
            std::string info = tab_nonzero_form(quantity);
            const std::string rarity = tab_text_at(item, {"rarity"});
            // A quantity of 3 with rarity "rare" reads "3 (rare)", and without a quantity
            // "(rare)". The word "guaranteed" is left out as it adds nothing to the row.
            if (!rarity.empty() && rarity != "guaranteed") info += (info.empty() ? "(" : " (") + rarity + ")";
            rows.push_back({name, info, Json{{"Name", name}, {"Type", "Material"}}, {}});
        }
        for (const Json& skill : tab_list_at(package, {"Skills"})) {
            std::string name = tab_text_at(skill, {"skillName"});
            if (name.empty()) name = tab_text_at(skill, {"Name"});
            name = tab_or_mark(name);
            const auto ped = as_strict_number(deep_get(skill, {"pedValue"}));
            const std::string info = ped && !ped->is_zero() ? format_fixed(ped->value, 2) + " PED" : "";
            rows.push_back({name, info, Json{{"Name", name}, {"Type", "Skill"}}, {}});
        }
        // Unlocks are bare strings here, and their null reference means the row has nothing to
        // link to.
        for (const Json& unlock : tab_list_at(package, {"Unlocks"}))
            if (unlock.is_string()) rows.push_back({unlock.get<std::string>(), "Unlock", nullptr, {}});
        out.push_back(std::move(rows));
    }
    return out;
}

std::vector<LinkRow> offer_rows(const Json& vendor) {
    std::vector<LinkRow> rows;
    for (const Json& offer : tab_list_at(vendor, {"Offers"})) {
        const std::string name = tab_or_mark(tab_text_at(offer, {"Item", "Name"}));
        std::string prices;
        for (const Json& price : tab_list_at(offer, {"Prices"})) {
            const std::string item = tab_or_mark(tab_text_at(price, {"Item", "Name"}));
            const std::string amount = tab_nonzero_form(deep_get(price, {"Amount"}));
            // A price with amount 5 of item X reads "5 X". Without an amount, or with 0, the
            // item's name stands alone.
            prices += (prices.empty() ? "" : ", ") + (amount.empty() ? item : amount + " " + item);
        }
        std::string info = prices;
        if (tab_flag(offer, "IsLimited")) info = prices.empty() ? "[Limited]" : "[L] " + prices;
        std::string type = tab_text_at(offer, {"Item", "Properties", "Type"});
        // The link needs a type even when the item carries none, so Material is the default.
        if (type.empty()) type = "Material";
        rows.push_back({name, info, Json{{"Name", name}, {"Type", type}}, {}});
    }
    return rows;
}

std::vector<LinkRow> unlock_rows(const Json& record, bool is_skill) {
    std::vector<LinkRow> rows;
    // Serves both as the key to read from each unlock and as the type of the link, so it must
    // match the record's key and the page type alike.
    const char* other = is_skill ? "Profession" : "Skill";
    for (const Json& unlock : tab_stable_sorted(tab_list_at(record, {"Unlocks"}), [](const Json& u) {
             return tab_number_or_zero(deep_get(u, {"Level"}));
         })) {
        std::string name = tab_text_at(unlock, {other, "Name"});
        if (name.empty()) name = tab_text_at(unlock, {"Name"});
        name = tab_or_mark(name);
        // An unlock without a level sorts as 0, among the first, yet shows "-"; a real level 0
        // keeps its number.
        const std::string level = tab_data_form(deep_get(unlock, {"Level"}));
        rows.push_back({name, level.empty() ? "-" : "Level " + level, Json{{"Name", name}, {"Type", other}}, {}});
    }
    return rows;
}

std::vector<EffectBlock> pet_effect_blocks(const Json& pet) {
    const Json* effects = &tab_list_at(pet, {"Effects"});
    if (effects->empty()) effects = &tab_list_at(pet, {"EffectsOnEquip"});
    // Sort key only: the nested unlock level, else the flat UnlockLevel, else 0, so effects
    // without an unlock come first.
    auto unlock_level = [](const Json& effect) {
        Json level = deep_get(effect, {"Properties", "Unlock", "Level"});
        if (level.is_null()) level = deep_get(effect, {"UnlockLevel"});
        return tab_number_or_zero(level);
    };
    std::vector<EffectBlock> out;
    for (const Json& effect : tab_stable_sorted(*effects, unlock_level)) {
        EffectBlock block;
        block.title = tab_or_mark(tab_text_at(effect, {"Name"}), "Unknown");
        const std::string strength = tab_data_form(deep_get(effect, {"Properties", "Strength"}));
        // The unit is attached without a blank, so 5 with "%" reads "5%". Without a strength the
        // unit is dropped too.
        block.rows.emplace_back("Strength",
                                strength.empty() ? "-" : strength + tab_text_at(effect, {"Properties", "Unit"}));
        if (std::string upkeep = tab_data_form(deep_get(effect, {"Properties", "NutrioConsumptionPerHour"}));
            !upkeep.empty())
            block.rows.emplace_back("Upkeep", upkeep + "/h");
        const Json unlock = deep_get(effect, {"Properties", "Unlock"});
        // Without nested unlock details only the flat level can be shown, and a 0 there is left
        // out. In the nested form a level of 0 is shown.
        if (!unlock.is_object() || unlock.empty()) {
            if (std::string level = tab_nonzero_form(deep_get(effect, {"UnlockLevel"})); !level.empty())
                block.rows.emplace_back("Level", level);
        } else {
            if (std::string level = tab_data_form(deep_get(unlock, {"Level"})); !level.empty())
                block.rows.emplace_back("Level", level);
            std::vector<std::string> costs;
            if (const auto ped = as_strict_number(deep_get(unlock, {"CostPED"})); ped && ped->value > 0)
                costs.push_back(format_fixed(ped->value, 2) + " PED");
            if (const auto essence = as_strict_number(deep_get(unlock, {"CostEssence"})); essence && essence->value > 0)
                costs.push_back(tab_data_form(deep_get(unlock, {"CostEssence"})) + " Animal Essence");
            if (const auto rare = as_strict_number(deep_get(unlock, {"CostRareEssence"})); rare && rare->value > 0)
                costs.push_back(tab_data_form(deep_get(unlock, {"CostRareEssence"})) + " Rare Animal Essence");
            // Only the first cost carries the label; the following ones have an empty label and
            // read as its continuation. Costs of 2 PED and 5 Animal Essence give "Cost" with "2.00
            // PED", then "" with "5 Animal Essence". Labels are therefore not unique within a
            // block.
            for (std::size_t i = 0; i < costs.size(); ++i) block.rows.emplace_back(i == 0 ? "Cost" : "", costs[i]);
            if (std::string criteria = tab_text_at(unlock, {"Criteria"}); !criteria.empty()) {
                const std::string value = tab_text_at(unlock, {"CriteriaValue"});
                block.rows.emplace_back("Criteria", value.empty() ? criteria : criteria + " (" + value + ")");
            }
        }
        out.push_back(std::move(block));
    }
    return out;
}

}  // namespace quillane::wiki
