/*
 * Turns raw game-data lists into what the loadout form offers: sorted suggestion names, the pieces
 * of an armor set, and quick damage figures for an item. Suggestions run through names_where,
 * which filters the items, takes their names and removes duplicates; build_prepared_names supplies
 * the filter for each list. Lookups go through tolerant JSON helpers, so incomplete items give
 * empty text or no value. The functions share no state and can be called in any order.
 */
#include "loadout/loadout_form_rules.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/json_field.h"

namespace quillane::loadout {

namespace {

// Only text is lowered, so needle must already be lowercase. The lambda takes unsigned char
// because std::tolower is undefined for negative values, which bytes of non-ASCII names can be
// where char is signed.
bool contains_lower(std::string_view text, std::string_view needle) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find(needle) != std::string::npos;
}

std::string text_field(const Json& item, std::string_view key) {
    return json_field<std::string>(item, key).value_or(std::string());
}

std::string property_text(const Json& item, std::string_view key) {
    return text_field(json_member(item, "Properties"), key);
}

// Name, or with fallback also Properties.Name when the item has no Name key.
std::optional<std::string> list_name(const Json& item, bool fallback) {
    if (!item.is_object() || item.empty()) return std::nullopt;
    // A Name key ends the search whatever it holds: an item with an unusable Name does not fall
    // back to Properties.Name.
    if (item.contains("Name")) return json_field<std::string>(item, "Name");
    if (!fallback) return std::nullopt;
    return json_field<std::string>(json_member(item, "Properties"), "Name");
}

// The set both removes duplicates and sorts the result. keep runs on the raw element before its
// shape is checked, so a filter has to cope with elements that are not objects.
std::vector<std::string> names_where(const Json& items, bool fallback, const auto& keep) {
    std::set<std::string> names;
    if (items.is_array())
        for (const Json& item : items) {
            if (!keep(item)) continue;
            std::optional<std::string> name = list_name(item, fallback);
            if (name && !name->empty()) names.insert(*name);
        }
    return {names.begin(), names.end()};
}

std::vector<std::string> all_names(const Json& items, bool fallback) {
    return names_where(items, fallback, [](const Json&) { return true; });
}

std::optional<double> number_at(const Json& object, std::string_view key) { return json_field<double>(object, key); }

}  // namespace

bool is_limited_name(std::string_view name) {
    if (name.empty() || name.back() != ')') return false;
    // The tag list runs from the last " (" to the final ")" and holds no ")"; an earlier " (" would
    // only take in more text, so the last one decides.
    const std::size_t open = name.rfind(" (");
    // Keeps the unsigned length on the next line from wrapping around; an empty pair of brackets
    // passes and gives an empty tag list.
    if (open == std::string_view::npos || open + 2 > name.size() - 1) return false;
    // For "Gun (C,L)" the size is 9 and open is 3, so the tags start at 5 and run for 9 - 3 - 3 =
    // 3 characters: "C,L".
    const std::string_view tags = name.substr(open + 2, name.size() - open - 3);
    if (tags.find(')') != std::string_view::npos) return false;
    std::size_t start = 0;
    // Tags are compared whole and untrimmed. "C,L" yields "C", then "L" and succeeds, while "C, L"
    // yields " L" and fails. After a trailing comma start equals the length, which substr accepts,
    // giving an empty last tag.
    while (true) {
        const std::size_t comma = tags.find(',', start);
        const std::string_view part = tags.substr(start, comma == std::string_view::npos ? tags.npos : comma - start);
        if (part == "L") return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

bool is_ring_slot(std::string_view slot) { return contains_lower(slot, "ring") || contains_lower(slot, "finger"); }

std::optional<std::string> item_name(const Json& item) { return list_name(item, true); }

std::vector<std::string> entity_names(const Json& items) { return all_names(items, true); }

PreparedNames build_prepared_names(const Json& lists) {
    // The explicit reference return type matters: plain auto would copy a whole list on each
    // lookup.
    auto list = [&](std::string_view key) -> const Json& { return json_member(lists, key); };
    auto type_is = [](std::string_view type) {
        return [type](const Json& item) { return property_text(item, "Type") == type; };
    };
    PreparedNames names;
    names["weapons"] = all_names(list("weapons"), true);
    // Amplifiers and matrices share one source list, split by Properties.Type. An item without a
    // type counts as an amplifier, since its type reads as empty text.
    names["amplifiers"] = names_where(list("amplifiers"), false,
                                      [](const Json& item) { return property_text(item, "Type") != "Matrix"; });
    names["matrices"] = names_where(list("amplifiers"), false, type_is("Matrix"));
    names["scopes"] = names_where(list("scopes_sights"), false, type_is("Scope"));
    names["sights"] = names_where(list("scopes_sights"), false, type_is("Sight"));
    names["absorbers"] = all_names(list("absorbers"), true);
    names["implants"] = all_names(list("implants"), true);
    names["armor_sets"] = all_names(list("armor_sets"), true);
    names["pets"] = all_names(list("pets"), true);
    names["plates"] = all_names(list("armor_platings"), true);
    for (std::string_view slot : ARMOR_SLOTS)
        names["armors_" + std::string(slot)] =
            names_where(list("armors"), false, [slot](const Json& item) { return text_field(item, "Slot") == slot; });
    std::vector<std::string> heals = all_names(list("medical_tools"), true);
    for (std::string& name : all_names(list("medical_chips"), true)) heals.push_back(std::move(name));
    // Two sorted lists joined end to end are not sorted, and std::unique drops only neighbouring
    // duplicates, so the sort has to come first.
    std::sort(heals.begin(), heals.end());
    heals.erase(std::unique(heals.begin(), heals.end()), heals.end());
    names["heals"] = std::move(heals);
    // A slot such as "Left Ring" goes to the left list. A ring slot that names no side appears in
    // neither ring list, and the clothing list leaves out ring slots altogether.
    auto ring_side = [](std::string_view side) {
        return [side](const Json& item) {
            const std::string slot = property_text(item, "Slot");
            return is_ring_slot(slot) && contains_lower(slot, side);
        };
    };
    names["rings_left"] = names_where(list("clothing"), false, ring_side("left"));
    names["rings_right"] = names_where(list("clothing"), false, ring_side("right"));
    names["clothing"] = names_where(list("clothing"), false,
                                    [](const Json& item) { return !is_ring_slot(property_text(item, "Slot")); });
    names["consumables"] = all_names(list("stimulants"), true);
    return names;
}

// The result points into items, so it is valid only while that list lives and stays unchanged.
const Json* find_item(const Json& items, std::string_view name) {
    if (!items.is_array()) return nullptr;
    for (const Json& item : items) {
        const Json& item_name_value = json_member(item, "Name");
        // The type check has to come first, because get_ref throws on a value that is not a
        // string.
        if (item_name_value.is_string() && item_name_value.get_ref<const std::string&>() == name) return &item;
    }
    return nullptr;
}

std::map<std::string, std::string, std::less<>> resolve_set_slots(const Json& armor_sets, const Json& armors,
                                                                  std::string_view set_name) {
    std::map<std::string, std::string, std::less<>> slots;
    const Json* set = find_item(armor_sets, set_name);
    if (set == nullptr || !armors.is_array()) return slots;
    const Json& set_id = json_member(*set, "Id");
    // Null compares equal to null, so without this exit a set lacking an Id could claim pieces
    // that lack one too.
    if (set_id.is_null()) return slots;
    for (const Json& piece : armors) {
        const Json& nested = json_member(json_member(piece, "Set"), "Id");
        const Json& flat = json_member(piece, "SetId");
        // These are JSON comparisons, so the types count as well: the number 5 does not match the
        // text "5".
        if (!(nested == set_id || flat == set_id)) continue;
        const std::string slot = text_field(piece, "Slot");
        if (std::find(ARMOR_SLOTS.begin(), ARMOR_SLOTS.end(), slot) == ARMOR_SLOTS.end()) continue;
        if (slots.contains(slot)) continue;
        // A piece without a name still takes its slot, with empty text, and later pieces of that
        // slot are skipped.
        slots.emplace(slot, text_field(piece, "Name"));
    }
    return slots;
}

double total_damage(const Json& item) {
    const Json& damage = json_member(json_member(item, "Properties"), "Damage");
    double total = 0;
    for (std::string_view type : DAMAGE_TYPES) total += number_at(damage, type).value_or(0);
    return total;
}

std::optional<double> item_dps_preview(const Json& item) {
    const std::optional<double> uses = number_at(json_member(item, "Properties"), "UsesPerMinute");
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!uses || !(*uses > 0)) return std::nullopt;
    const double damage = total_damage(item);
    if (damage == 0) return std::nullopt;
    // 60 / uses is the seconds one use takes. With 100 damage and 30 uses per minute that is 100 x
    // 0.695 / 2 = 34.75.
    return damage * EFFECTIVE_DAMAGE_FACTOR / (60 / *uses);
}

std::optional<double> item_dpp_preview(const Json& item) {
    const Json& economy = json_member(json_member(item, "Properties"), "Economy");
    const std::optional<double> decay = number_at(economy, "Decay");
    const std::optional<double> burn = number_at(economy, "AmmoBurn");
    if (!decay || !burn) return std::nullopt;
    // Decay is divided by 100 to turn PEC into PED, and ammunition by 10000, as 100 units make 1
    // PEC. A Decay of 5 and an AmmoBurn of 500 cost 0.05 + 0.05 = 0.1 PED, so 20 damage previews
    // as 20 x 0.695 / 0.1 = 139.
    const double cost = *decay / 100 + *burn / 10000;
    if (!(cost > 0)) return std::nullopt;
    const double damage = total_damage(item);
    if (damage == 0) return std::nullopt;
    return damage * EFFECTIVE_DAMAGE_FACTOR / cost;
}

}  // namespace quillane::loadout
