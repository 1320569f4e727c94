#pragma once
// The rarities of a strongbox's possible loots: their order from common to mythical and their
// colours, and the order the loot grid lists the entries in. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

// 0 for "Common" up to 6 for "Mythical"; 99 for any other text and for no rarity.
int rarity_order(const Json& rarity);
// The colour of a rarity, "#9ca3af" for one the table lacks.
std::string rarity_color(std::string_view rarity);
// The entries sorted by rarity order, then by Item.Name compared by code point (upper case first).
std::vector<Json> sort_loots(const Json& loots);

}  // namespace quillane::wiki
