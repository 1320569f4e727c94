/*
 * Turns the catalogue lists into the title, columns and rows of one slot's picker.
 * build_picker_config branches on the kind, narrows the list where the kind needs it and hands the
 * items to make_rows, whose fill lambda writes the cells beside the name. Amplifiers go through
 * amplifier_rows instead, because their cells depend on the weapon and the mode. Cells are
 * finished texts, so a missing economy figure leaves its cell empty and is not shown as a zero.
 * The one figure kept as a number is "_overamp_pct", which amp_row_class later reads back from the
 * row to pick its colour.
 */
#include "ui/tools/loadout/gear_picker_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/json_field.h"
#include "core/utf8_text.h"
#include "loadout/loadout_form_rules.h"

namespace quillane {

namespace {

// Gives a reference either into lists or to one shared empty array, so callers can loop over a key
// that is missing or holds something else without a check. The reference must not outlive lists.
const Json& picker_list(const Json& lists, std::string_view key) {
    static const Json NONE = Json::array();
    const Json& list = json_member(lists, key);
    return list.is_array() ? list : NONE;
}

const Json& props(const Json& item) { return json_member(item, "Properties"); }

std::string picker_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number()) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value.get<double>());
        return text;
    }
    return {};
}

std::string picker_fixed(double value, int decimals) {
    char text[64];
    // snprintf stops at the end of the buffer, so a huge value loses its last characters but does
    // not write past it.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A number the data gives as an integer without decimals, any other with the decimals given;
// missing values give an empty cell.
std::string picker_number(const Json& value, int decimals = 2) {
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    // The stored type decides here and not the value: a JSON 5.0 gives "5.00", where the overload
    // for optional values gives "5".
    if (value.is_number_float()) return picker_fixed(value.get<double>(), decimals);
    return {};
}

std::string picker_number(std::optional<double> value, int decimals = 2) {
    if (!value) return {};
    // Whole values lose their decimals: 12.0 gives "12" and 12.5 gives "12.50". The finite check
    // and the 1e15 limit keep the cast inside the range of long long, outside which it would be
    // undefined; such values are printed by picker_fixed.
    if (std::isfinite(*value) && *value == std::floor(*value) && std::abs(*value) < 1e15)
        return std::to_string(static_cast<long long>(*value));
    return picker_fixed(*value, decimals);
}

// The data holds the efficiency in percent already, so it is not multiplied: 64 gives "64.0%".
std::string efficiency_text(const Json& item) {
    const Json& value = json_member(json_member(props(item), "Economy"), "Efficiency");
    if (!value.is_number()) return {};
    return picker_fixed(value.get<double>(), 1) + "%";
}

// Keeps a missing figure apart from a stated 0, so that callers can leave a cell empty for the one
// and guard a division against the other.
std::optional<double> economy(const Json& item, std::string_view key) {
    const Json& value = json_member(json_member(props(item), "Economy"), key);
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::string item_name_text(const Json& item) {
    const Json& name = json_member(item, "Name");
    return name.is_string() ? name.get<std::string>() : std::string();
}

// Rows of a list: the name and _name, and the other cells as fill gives them; nameless items out.
template <class Fill>
Json make_rows(const Json& items, Fill fill) {
    Json rows = Json::array();
    for (const Json& item : items) {
        const std::string name = item_name_text(item);
        if (name.empty()) continue;
        Json row = {{"Name", name}, {"_name", name}};
        // fill has to write its cells under the keys of the config's columns. A column whose key
        // it leaves out shows an empty cell, and a key without a column is not shown.
        fill(item, row);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Whether an amplifier type fits the weapon's class and type.
bool amplifier_fits(const Json& weapon, const std::string& amp_type) {
    const std::string weapon_class = picker_text(json_member(props(weapon), "Class"));
    const std::string weapon_type = picker_text(json_member(props(weapon), "Type"));
    if (weapon_class == "Ranged") {
        if (weapon_type == "BLP") return amp_type == "BLP";
        if (weapon_type == "Explosive") return amp_type == "Explosive";
        // A search from position 0 is a prefix test, so whatever follows "Mining Laser" in the
        // type does not matter.
        if (weapon_type.rfind("Mining Laser", 0) == 0) return amp_type == "Mining";
        // Every other ranged type, a missing one included, takes energy amplifiers.
        return amp_type == "Energy";
    }
    if (weapon_class == "Melee") return amp_type == "Melee";
    if (weapon_class == "Mindforce") return amp_type == "Mindforce";
    // A weapon with another class, or with none, does not narrow the list.
    return true;
}

// The cap is half the weapon's damage. With a weapon of 40 the cap is 20: an amplifier of 25 has
// an effective damage of 20 and is 5 over, shown as "+25%" or, in delta mode, "+5.0". Without a
// weapon, or with one of no damage, the cap is 0, which stands for no cap: nothing is over and the
// full damage counts.
Json amplifier_rows(const Json& lists, const Json* weapon, std::string_view mode, bool hide_overcapped) {
    const double weapon_damage = weapon != nullptr ? loadout::total_damage(*weapon) : 0.0;
    const double cap = weapon_damage / 2;
    Json rows = Json::array();
    for (const Json& amp : picker_list(lists, "amplifiers")) {
        const std::string name = item_name_text(amp);
        const std::string type = picker_text(json_member(props(amp), "Type"));
        // Matrix items sit in the same catalogue list but have a picker of their own, which takes
        // exactly the ones skipped here.
        if (name.empty() || type == "Matrix") continue;
        const double damage = loadout::total_damage(amp);
        if (damage == 0) continue;
        if (weapon != nullptr && !amplifier_fits(*weapon, type)) continue;
        // This compares the damage with the cap without the halving. An amplifier exactly at the
        // cap stays: 20 against a weapon of 40 is not hidden.
        if (hide_overcapped && cap > 0 && 2 * damage > weapon_damage) continue;
        const double effective = cap > 0 ? std::min(damage, cap) : damage;
        const double over = cap > 0 && damage - cap > 0 ? damage - cap : 0;
        // over can only exceed 0 when the cap does, so this test also keeps the division away from
        // a zero cap.
        const double percent = over > 0 ? over / cap * 100 : 0;
        std::string over_text = "\u2014";
        // Only the text is rounded. An excess of 0.04 over a cap of 20 is 0.2 %, which reads "+0%"
        // but still colours the row, since the row keeps the unrounded percent.
        if (over > 0)
            over_text =
                mode == "delta" ? "+" + picker_fixed(over, 1) : "+" + std::to_string(std::llround(percent)) + "%";
        std::string dpp;
        // Only the effective damage counts while the whole decay is paid, so damage over the cap
        // adds nothing to the DPP. Decay is divided by 100 to get the cost: 0.5 gives 0.005. A
        // missing or zero decay leaves the cell empty and avoids a division by zero.
        if (const std::optional<double> decay = economy(amp, "Decay"); decay && effective > 0) {
            const double cost = *decay / 100;
            if (cost > 0) dpp = picker_fixed(effective * loadout::EFFECTIVE_DAMAGE_FACTOR / cost, 2);
        }
        rows.push_back({{"Name", name},
                        {"Damage", picker_number(std::optional<double>(effective))},
                        {"Overamp", over_text},
                        {"DPP", dpp},
                        {"Efficiency", efficiency_text(amp)},
                        {"_name", name},
                        {"_overamp_pct", percent}});
    }
    return rows;
}

// The key doubles as the header text, so renaming a column here means renaming the cell that the
// fill lambda writes, to the letter.
PickerColumn column(const char* header, std::optional<int> width = std::nullopt) { return {header, header, width}; }

}  // namespace

// Works on the unrounded percent: 20.3 reads "+20%" in the table but already counts as danger. A
// row without the number gets no class.
std::string amp_row_class(const Json& row) {
    const Json& percent = json_member(row, "_overamp_pct");
    const double value = percent.is_number() ? percent.get<double>() : 0;
    if (value <= 0) return {};
    return value <= 20 ? "overamp-warn" : "overamp-danger";
}

// The key stays "Overamp" in both modes and only the header changes. The rows must be built with
// the same mode, or the header and the cell texts disagree. Any mode but "delta" counts as
// percent.
PickerColumn overamp_column(std::string_view mode) {
    return {"Overamp", mode == "delta" ? "Over \u0394" : "Over %", 80};
}

std::optional<PickerConfig> build_picker_config(std::string_view kind, const Json& lists, const Json* weapon,
                                                std::string_view mode, bool hide_overcapped) {
    PickerConfig config;
    // Read once for the absorber and implant cells. Without a weapon it stays empty, and so do
    // their Decay cells.
    const auto weapon_decay = weapon != nullptr ? economy(*weapon, "Decay") : std::nullopt;
    if (kind == "weapon") {
        config.title = "Select Weapon";
        config.columns = {column("Name"),    column("Class", 80), column("Type", 80),
                          column("DPS", 70), column("DPP", 70),   column("Efficiency", 90)};
        config.rows = make_rows(picker_list(lists, "weapons"), [](const Json& item, Json& row) {
            row["Class"] = picker_text(json_member(props(item), "Class"));
            row["Type"] = picker_text(json_member(props(item), "Type"));
            row["DPS"] = picker_number(loadout::item_dps_preview(item));
            row["DPP"] = picker_number(loadout::item_dpp_preview(item));
            row["Efficiency"] = efficiency_text(item);
        });
    } else if (kind == "amplifier") {
        config.title = "Select Amplifier";
        config.columns = {column("Name"), column("Damage", 90), overamp_column(mode), column("DPP", 70),
                          column("Efficiency", 90)};
        config.rows = amplifier_rows(lists, weapon, mode, hide_overcapped);
        config.amplifier = true;
    } else if (kind == "absorber") {
        config.title = "Select Absorber";
        config.columns = {column("Name"), column("Efficiency", 90), column("Decay", 80), column("Uses", 70)};
        // Capturing by reference is fine because make_rows calls the lambda before it returns and
        // does not keep it.
        config.rows = make_rows(picker_list(lists, "absorbers"), [&](const Json& item, Json& row) {
            row["Efficiency"] = efficiency_text(item);
            const auto absorption = economy(item, "Absorption");
            // Absorption is the share of the weapon's decay that the item takes: a decay of 0.5
            // and an absorption of 0.2 give "0.1000".
            row["Decay"] = weapon_decay && absorption ? picker_fixed(*weapon_decay * *absorption, 4) : std::string();
            std::string uses;
            const auto max_tt = weapon != nullptr ? economy(*weapon, "MaxTT") : std::nullopt;
            const auto own_decay = economy(item, "Decay");
            // The weapon's MaxTT less its MinTT is divided by a hundredth of the item's own decay
            // and rounded down: 10 and 1 with a decay of 50 give 9 / 0.5 = 18. A missing MinTT
            // counts as 0. max_tt only holds a value when there is a weapon, which makes the
            // dereference below valid.
            if (max_tt && own_decay && *own_decay != 0) {
                const double min_tt = economy(*weapon, "MinTT").value_or(0);
                uses = std::to_string(static_cast<long long>(std::floor((*max_tt - min_tt) / (*own_decay / 100))));
            }
            row["Uses"] = uses;
        });
    } else if (kind == "scope" || kind == "scope_sight" || kind == "sight") {
        config.title = kind == "scope" ? "Select Scope" : kind == "sight" ? "Select Sight" : "Select Scope Sight";
        config.columns = {column("Name"), column("Efficiency", 90)};
        // One list holds both types. "scope_sight" and "sight" show the same items and differ only
        // in the title.
        const std::string wanted = kind == "scope" ? "Scope" : "Sight";
        Json items = Json::array();
        for (const Json& item : picker_list(lists, "scopes_sights"))
            if (picker_text(json_member(props(item), "Type")) == wanted) items.push_back(item);
        config.rows = make_rows(items, [](const Json& item, Json& row) { row["Efficiency"] = efficiency_text(item); });
    } else if (kind == "matrix") {
        config.title = "Select Matrix";
        config.columns = {column("Name"), column("Damage", 80), column("DPS", 70), column("DPP", 70),
                          column("Efficiency", 90)};
        Json items = Json::array();
        for (const Json& item : picker_list(lists, "amplifiers"))
            if (picker_text(json_member(props(item), "Type")) == "Matrix") items.push_back(item);
        config.rows = make_rows(items, [](const Json& item, Json& row) {
            const double damage = loadout::total_damage(item);
            // total_damage gives a plain number, so a zero is taken as no figure and leaves the
            // cell empty.
            row["Damage"] = damage == 0 ? std::string() : picker_number(std::optional<double>(damage));
            row["DPS"] = picker_number(loadout::item_dps_preview(item));
            row["DPP"] = picker_number(loadout::item_dpp_preview(item));
            row["Efficiency"] = efficiency_text(item);
        });
    } else if (kind == "implant") {
        config.title = "Select Implant";
        config.columns = {column("Name"), column("Efficiency", 90), column("Decay", 80)};
        config.rows = make_rows(picker_list(lists, "implants"), [&](const Json& item, Json& row) {
            row["Efficiency"] = efficiency_text(item);
            const auto absorption = economy(item, "Absorption");
            row["Decay"] = weapon_decay && absorption ? picker_fixed(*weapon_decay * *absorption, 4) : std::string();
        });
    } else if (kind == "armor_set" || kind == "plating" || kind.rfind("armor_piece_", 0) == 0) {
        // The armour kinds share their columns and their Durability cell; only the title and the
        // source of the items differ.
        config.columns = {column("Name"), column("Durability", 90)};
        Json items = Json::array();
        if (kind == "armor_set") {
            config.title = "Select Armor Set";
            items = picker_list(lists, "armor_sets");
        } else if (kind == "plating") {
            config.title = "Select Plating";
            items = picker_list(lists, "armor_platings");
        } else {
            // The slot is whatever follows the prefix, so "armor_piece_Head" looks for "Head". The
            // comparison with the data minds upper and lower case.
            const std::string slot(kind.substr(std::string_view("armor_piece_").size()));
            config.title = "Select " + slot + " Armor";
            // A piece names its slot itself; the data API's older records keep it under Properties.
            for (const Json& item : picker_list(lists, "armors")) {
                const Json& own = json_member(item, "Slot");
                if (picker_text(own.is_string() ? own : json_member(props(item), "Slot")) == slot)
                    items.push_back(item);
            }
        }
        config.rows = make_rows(items, [](const Json& item, Json& row) {
            row["Durability"] = picker_number(json_member(json_member(props(item), "Economy"), "Durability"));
        });
    } else if (kind == "healing") {
        config.title = "Select Healing Item";
        config.columns = {column("Name"),         column("Type", 55),  column("Max Heal", 80),  column("Min Heal", 80),
                          column("Uses/min", 80), column("Decay", 80), column("Efficiency", 90)};
        // Once chips and tools are merged nothing in a record tells them apart, so the chip names
        // are noted first for the Type cell.
        std::set<std::string> chips;
        for (const Json& chip : picker_list(lists, "medical_chips")) chips.insert(item_name_text(chip));
        // A copy, since the chips are added to it and it is sorted, while the catalogue must stay
        // as it is.
        Json items = picker_list(lists, "medical_tools");
        for (const Json& chip : picker_list(lists, "medical_chips")) items.push_back(chip);
        // Puts chips and tools into one alphabetical order without regard to case. The stable sort
        // leaves items of equal name in the order in which they were added, tools first.
        std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
            return utf8_lower(item_name_text(a)) < utf8_lower(item_name_text(b));
        });
        config.rows = make_rows(items, [&](const Json& item, Json& row) {
            row["Type"] = chips.count(item_name_text(item)) > 0 ? "Chip" : "Tool";
            row["Max Heal"] = picker_number(json_member(props(item), "MaxHeal"), 1);
            row["Min Heal"] = picker_number(json_member(props(item), "MinHeal"), 1);
            row["Uses/min"] = picker_number(json_member(props(item), "UsesPerMinute"), 1);
            row["Decay"] = picker_number(json_member(json_member(props(item), "Economy"), "Decay"), 4);
            row["Efficiency"] = efficiency_text(item);
        });
    } else if (kind == "ring_left" || kind == "ring_right") {
        const bool left = kind == "ring_left";
        config.title = left ? "Select Left Ring" : "Select Right Ring";
        config.columns = {column("Name"), column("Slot", 110), column("Type", 110)};
        Json items = Json::array();
        for (const Json& item : picker_list(lists, "clothing")) {
            const std::string slot = picker_text(json_member(props(item), "Slot"));
            // The slot text must be a ring slot and also name the side, in any letter case. A ring
            // slot that names no side is listed in neither picker.
            if (loadout::is_ring_slot(slot) && utf8_lower(slot).find(left ? "left" : "right") != std::string::npos)
                items.push_back(item);
        }
        config.rows = make_rows(items, [](const Json& item, Json& row) {
            row["Slot"] = picker_text(json_member(props(item), "Slot"));
            row["Type"] = picker_text(json_member(props(item), "Type"));
        });
    } else if (kind == "pet") {
        config.title = "Select Pet";
        config.columns = {column("Name"), column("Type", 110), column("Level", 60)};
        config.rows = make_rows(picker_list(lists, "pets"), [](const Json& item, Json& row) {
            row["Type"] = picker_text(json_member(props(item), "Type"));
            row["Level"] = picker_text(json_member(props(item), "Level"));
        });
    } else {
        // Lets the caller tell an unknown kind from a known one with no items, which gives a
        // config with empty rows.
        return std::nullopt;
    }
    return config;
}

}  // namespace quillane
