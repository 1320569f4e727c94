/*
 * Ranks loot entries by rarity and name for display. One table gives both the rank, from an
 * entry's place in it, and the colour; sort_loots works on a copy and compares through
 * rarity_order and loot_name.
 */
#include "data/wiki_loots.h"

#include <algorithm>
#include <array>
#include <utility>

#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

// The order matters: the index is the rank, so "Rare" is 2.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> RARITIES = {{
    {"Common", "#9ca3af"},
    {"Uncommon", "#22c55e"},
    {"Rare", "#3b82f6"},
    {"Epic", "#a855f7"},
    {"Supreme", "#f97316"},
    {"Legendary", "#f59e0b"},
    {"Mythical", "#ef4444"},
}};
constexpr std::string_view DEFAULT_RARITY_COLOR = "#9ca3af";

// A missing name counts as "", which puts the entry first within its rarity.
std::string loot_name(const Json& entry) {
    const Json name = deep_get(entry, {"Item", "Name"});
    return name.is_string() ? name.get<std::string>() : std::string();
}

}  // namespace

int rarity_order(const Json& rarity) {
    // 99 is above every index of the table, so unknown rarities sort last.
    if (!rarity.is_string()) return 99;
    for (std::size_t index = 0; index < RARITIES.size(); ++index)
        if (RARITIES[index].first == rarity.get_ref<const std::string&>()) return static_cast<int>(index);
    return 99;
}

std::string rarity_color(std::string_view rarity) {
    for (const auto& [name, color] : RARITIES)
        if (name == rarity) return std::string(color);
    return std::string(DEFAULT_RARITY_COLOR);
}

std::vector<Json> sort_loots(const Json& loots) {
    std::vector<Json> sorted;
    if (!loots.is_array()) return sorted;
    // Elements that are not objects are dropped.
    for (const Json& entry : loots)
        if (entry.is_object()) sorted.push_back(entry);
    // Stable, so entries equal in rarity and name keep their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
        const int order_a = rarity_order(deep_get(a, {"Rarity"}));
        const int order_b = rarity_order(deep_get(b, {"Rarity"}));
        if (order_a != order_b) return order_a < order_b;
        // std::string compares bytes; UTF-8 keeps code-point order.
        return loot_name(a) < loot_name(b);
    });
    return sorted;
}

}  // namespace quillane::wiki
