/*
 * Turns evaluated stats into the text of comparison tables, names loadouts and sets for display,
 * and expands a loadout with several sets per section into one loadout per combination. Column
 * entries carry a field name, which stat_number resolves to a figure and format_value renders.
 * SetCombinations works in two stages: its constructor fixes the sections, choices and labels, and
 * each call to next() then builds one loadout through put_set_into and steps the position, until
 * it returns nothing.
 */
#include "loadout/loadout_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/json_field.h"
#include "core/text_trim.h"
#include "core/utf8_text.h"

namespace quillane::loadout {

// The second entry is the field name given to stat_number and format_value; a name neither knows
// is shown as "-". Better says which direction wins, so Reload, Cost, Decay and Ammo count as
// better when lower.
const std::array<CompareColumn, 14> ALL_WEAPON_COLUMNS = {{
    {"Name", "", Better::None, true},
    {"Eff %", "efficiency", Better::Higher, true},
    {"DPS", "dps", Better::Higher, true},
    {"DPP", "dpp", Better::Higher, true},
    {"Crit %", "crit_chance", Better::Higher, true},
    {"Crit Dmg", "crit_damage", Better::Higher, true},
    {"Reload", "reload", Better::Lower, false},
    {"Damage", "total_damage", Better::Higher, true},
    {"Eff Dmg", "effective_damage", Better::Higher, true},
    {"Range", "range", Better::Higher, true},
    {"Cost", "cost", Better::Lower, true},
    {"Decay", "decay", Better::Lower, true},
    {"Ammo", "ammo_burn", Better::Lower, true},
    {"Uses", "lowest_total_uses", Better::Higher, true},
}};

// The Types column holds text, so it has no better direction and stat_number gives no figure for
// it; format_value handles it by name.
const std::array<CompareColumn, 5> ALL_ARMOR_COLUMNS = {{
    {"Name", "", Better::None, true},
    {"Defense", "total_defense", Better::Higher, true},
    {"Types", "top_defense_types", Better::None, true},
    {"Absorb", "total_absorption", Better::Higher, true},
    {"Block %", "block_chance", Better::Higher, true},
}};

namespace {

// snprintf bounds the text to 63 characters plus the terminator, so a huge value is cut short and
// can't overrun the buffer.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Missing, null and non-string values all become an empty string, so callers need only one test
// for "no name".
std::string json_text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// "Set", a blank and digits: the names new sets get.
bool is_default_set_name(std::string_view name) {
    // The minimum of five characters demands at least one digit after the blank: "Set 12" matches,
    // while "Set " and "Set 1a" don't.
    if (name.size() < 5 || name.substr(0, 4) != "Set ") return false;
    for (char c : name.substr(4))
        if (c < '0' || c > '9') return false;
    return true;
}

// An accessory entry may be a bare string or an object with a Name.
std::string entry_name(const Json& entry) {
    if (entry.is_string()) return entry.get<std::string>();
    return json_text(json_member(entry, "Name"));
}

}  // namespace

// Returns nothing for a field that is unknown or not numeric, which is how format_value tells "no
// such figure" from a figure of 0.
std::optional<double> stat_number(const LoadoutStats& stats, std::string_view field) {
    static const std::map<std::string_view, double LoadoutStats::*, std::less<>> NUMBERS = {
        {"efficiency", &LoadoutStats::efficiency},
        {"dps", &LoadoutStats::dps},
        {"dpp", &LoadoutStats::dpp},
        {"crit_chance", &LoadoutStats::crit_chance},
        {"crit_damage", &LoadoutStats::crit_damage},
        {"reload", &LoadoutStats::reload},
        {"total_damage", &LoadoutStats::total_damage},
        {"effective_damage", &LoadoutStats::effective_damage},
        {"range", &LoadoutStats::range},
        {"cost", &LoadoutStats::cost},
        {"decay", &LoadoutStats::decay},
        {"ammo_burn", &LoadoutStats::ammo_burn},
        {"total_defense", &LoadoutStats::total_defense},
        {"total_absorption", &LoadoutStats::total_absorption},
        {"block_chance", &LoadoutStats::block_chance},
    };
    // Handled outside the table because the table holds pointers to double members and this one is
    // converted to double.
    if (field == "lowest_total_uses") return static_cast<double>(stats.lowest_total_uses);
    auto it = NUMBERS.find(field);
    if (it == NUMBERS.end()) return std::nullopt;
    return stats.*(it->second);
}

// Efficiency and block chance are taken as percentages already, whereas the crit figures are
// fractions: a crit_chance of 0.125 gives "12.5%" and a crit_damage of 1.5 gives "150%". A figure
// of 0 is still printed; "-" stands for missing stats, an unknown field or empty defense types.
std::string format_value(std::string_view field, const LoadoutStats* stats) {
    if (stats == nullptr) return "-";
    if (field == "top_defense_types") return stats->top_defense_types.empty() ? "-" : stats->top_defense_types;
    const std::optional<double> value = stat_number(*stats, field);
    if (!value) return "-";
    if (field == "efficiency" || field == "block_chance") return fixed(*value, 1) + "%";
    if (field == "crit_chance") return fixed(*value * 100, 1) + "%";
    if (field == "crit_damage") return fixed(*value * 100, 0) + "%";
    if (field == "dps" || field == "dpp") return fixed(*value, 4);
    // Printed from the integer itself, not from the double that stat_number returns.
    if (field == "lowest_total_uses") return std::to_string(stats->lowest_total_uses);
    return fixed(*value, 2);
}

std::string format_delta(std::string_view field, double difference) {
    // Scaled like the crit figures in format_value so that both read in the same unit: a
    // difference of 0.02 becomes "+2.00". The two functions must change together.
    if (field == "crit_chance" || field == "crit_damage") difference *= 100;
    if (difference == 0) return "0.00";
    const std::string text = fixed(difference, 2);
    // Only the plus has to be added, since a negative number brings its own minus.
    return difference > 0 ? "+" + text : text;
}

std::string compare_loadout_label(const Json& loadout) {
    const std::string name = json_text(json_member(loadout, "Name"));
    // "New Loadout" counts as unnamed, so the gear gets a chance to supply the label. Armor alone
    // doesn't: without a weapon the result is "New Loadout".
    if (!name.empty() && name != "New Loadout") return name;
    const Json& gear = json_member(loadout, "Gear");
    const std::string weapon = json_text(json_member(json_member(gear, "Weapon"), "Name"));
    const std::string armor = json_text(json_member(json_member(gear, "Armor"), "SetName"));
    if (!weapon.empty() && !armor.empty()) return weapon + " (" + armor + ")";
    if (!weapon.empty()) return weapon;
    return name.empty() ? "New Loadout" : name;
}

// A name the user chose wins, then the section's gear, then a numbered fallback. The index counts
// from zero and the number from one, so an empty weapon set at index 1 named "Set 2" becomes
// "Weapon Set 2".
std::string set_label(std::string_view section, const Json& set, std::size_t index) {
    const std::string number = std::to_string(index + 1);
    const std::string name(trim_blanks(json_text(json_member(set, "name"))));
    if (!name.empty() && !is_default_set_name(name)) return name;
    const Json& gear = json_member(set, "gear");
    if (section == "Weapon") {
        const std::string weapon = json_text(json_member(gear, "Name"));
        return weapon.empty() ? "Weapon Set " + number : weapon;
    }
    if (section == "Armor") {
        const std::string armor = json_text(json_member(gear, "SetName"));
        return armor.empty() ? "Armor Set " + number : armor;
    }
    if (section == "Healing") {
        const std::string tool = json_text(json_member(gear, "Name"));
        return tool.empty() ? "Healing Set " + number : tool;
    }
    if (section == "Accessories") {
        std::string joined;
        // Empty parts are dropped before the separator is added, so no stray commas appear.
        auto add = [&](const std::string& part) {
            if (part.empty()) return;
            if (!joined.empty()) joined += ", ";
            joined += part;
        };
        for (const char* list : {"Clothing", "Consumables"}) {
            const Json& entries = json_member(gear, list);
            if (entries.is_array())
                for (const Json& entry : entries) add(entry_name(entry));
        }
        add(json_text(json_member(json_member(gear, "Pet"), "Name")));
        if (joined.empty()) return "Accessories Set " + number;
        // 147 plus the three dots makes 150, so a shortened label is no longer than the longest
        // uncut one.
        if (utf8_length(joined) > 150) return std::string(utf8_prefix(joined, 147)) + "...";
        return joined;
    }
    return "Set " + number;
}

// Replaces one section's gear and overlays its markup, changing the loadout in place. The loadout
// must be an object or null for the key access to work, and the set must not live inside it,
// because the set's markup is read after the gear has been overwritten.
void put_set_into(Json& loadout, std::string_view section, const Json& set) {
    const Json& gear_value = json_member(set, "gear");
    // A set without usable gear yields an empty object, which clears the section instead of
    // leaving the loadout's former gear there.
    const Json gear = gear_value.is_object() ? gear_value : Json::object();
    if (!loadout["Gear"].is_object()) loadout["Gear"] = Json::object();
    Json& target = loadout["Gear"];
    std::vector<const char*> markup_keys;
    if (section == "Weapon") {
        target["Weapon"] = gear;
        markup_keys = {"Weapon", "Ammo", "Amplifier", "Absorber", "Scope", "Sight", "ScopeSight", "Matrix", "Implant"};
    } else if (section == "Armor") {
        target["Armor"] = gear;
        markup_keys = {"ArmorSet", "PlateSet", "Armors", "Plates"};
    } else if (section == "Healing") {
        target["Healing"] = gear;
        markup_keys = {"HealingTool"};
    } else if (section == "Accessories") {
        // Accessories are spread over three members of Gear, and each is reset when the set lacks
        // it, so nothing from the former gear stays behind. The contains tests must precede the
        // reads, because gear is const and a missing key can't be created.
        target["Clothing"] = gear.contains("Clothing") ? gear["Clothing"] : Json::array();
        target["Consumables"] = gear.contains("Consumables") ? gear["Consumables"] : Json::array();
        target["Pet"] = gear.contains("Pet") ? gear["Pet"] : Json{{"Name", nullptr}, {"Effect", nullptr}};
    }
    const Json& markup = json_member(set, "markup");
    // An unknown section has no markup keys and ends here too.
    if (!markup.is_object() || markup_keys.empty()) return;
    if (!loadout["Markup"].is_object()) loadout["Markup"] = Json::object();
    // Only keys that belong to the section and are present in the set are copied; other markup in
    // the loadout keeps its value.
    for (const char* key : markup_keys)
        if (markup.contains(key)) loadout["Markup"][key] = markup[key];
}

// Sets are copied from the argument, since loadout_ drops them right after and the loadouts made
// from it carry none. A loadout that isn't an object is replaced by an empty one.
SetCombinations::SetCombinations(const Json& loadout, const std::vector<std::string>& sections)
    : loadout_(loadout.is_object() ? loadout : Json::object()), sets_(json_member(loadout, "Sets")) {
    loadout_.erase("Sets");
    const Json& sets = sets_;
    // Walking SET_SECTIONS fixes the order of sections whatever order the caller listed them in.
    // sections_, choices_ and position_ share one index.
    for (std::string_view section : SET_SECTIONS) {
        if (std::find(sections.begin(), sections.end(), section) == sections.end()) continue;
        sections_.emplace_back(section);
        const Json& list = json_member(sets, section);
        std::vector<Choice> choices;
        if (!list.is_array() || list.size() < 2) {
            // With fewer than two sets there is nothing to vary. The single choice of index -1
            // tells next() to leave the section as the loadout has it, and keeps every choice list
            // non-empty.
            choices.push_back({-1, {}});
        } else {
            // Labels are counted before any is numbered, because the first of several equal ones
            // needs a number too: two sets labelled "Rifle" become "Rifle (1)" and "Rifle (2)",
            // while a unique label stays bare.
            std::map<std::string, int> counts;
            for (std::size_t i = 0; i < list.size(); ++i) ++counts[set_label(section, list[i], i)];
            std::map<std::string, int> seen;
            for (std::size_t i = 0; i < list.size(); ++i) {
                std::string label = set_label(section, list[i], i);
                if (counts[label] > 1) label += " (" + std::to_string(++seen[label]) + ")";
                choices.push_back({static_cast<int>(i), std::move(label)});
            }
        }
        choices_.push_back(std::move(choices));
    }
    position_.assign(choices_.size(), 0);
}

// Steps through the choices like an odometer. Two weapon sets and three armor sets give six
// combinations, with the indices running 0/0, 0/1, 0/2, 1/0, 1/1, 1/2 when Weapon precedes Armor.
std::optional<SetCombination> SetCombinations::next() {
    if (done_) return std::nullopt;
    SetCombination made;
    made.loadout = loadout_;
    const Json& sets = sets_;
    std::string label;
    for (std::size_t s = 0; s < choices_.size(); ++s) {
        const Choice& choice = choices_[s][position_[s]];
        // An unvaried section adds neither an index nor a part of the label.
        if (choice.index < 0) continue;
        put_set_into(made.loadout, sections_[s], sets[sections_[s]][static_cast<std::size_t>(choice.index)]);
        made.set_indices[sections_[s]] = choice.index;
        if (!label.empty()) label += " + ";
        label += choice.label;
    }
    const std::string id = json_text(json_member(loadout_, "Id"));
    // The running number keeps the ids within one enumeration distinct: with an Id of "abc" and
    // made_ at 2, the result is "abc::perm::2".
    made.loadout["Id"] = (id.empty() ? std::string("unsaved") : id) + "::perm::" + std::to_string(made_++);
    // No section varied, so the loadout's own name serves as the label.
    if (label.empty()) {
        label = json_text(json_member(made.loadout, "Name"));
        if (label.empty()) label = "Permutation";
    }
    made.label = std::move(label);
    // The last section varies fastest.
    std::size_t s = choices_.size();
    // A position that runs past its last choice returns to 0 and carries into the section before
    // it; a carry out of the first section means all combinations have been made.
    while (s > 0) {
        --s;
        if (++position_[s] < choices_[s].size()) break;
        position_[s] = 0;
        if (s == 0) done_ = true;
    }
    // Without sections the loop above never runs, so the end must be set here; the plain loadout
    // is then returned exactly once.
    if (choices_.empty()) done_ = true;
    return made;
}

}  // namespace quillane::loadout
