#pragma once
// The loadout editor's item rules that need no widget: which names carry the limited tag (a
// variable markup), which slots hold rings, the suggestion lists of the form built from the
// game-data lists, the pieces of an armor set, and the damage previews of the gear picker.
// Plain functions over the data API's records; any thread.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane::loadout {

// The armor slots in form order.
inline constexpr std::array<std::string_view, 7> ARMOR_SLOTS = {"Head", "Torso", "Arms", "Hands",
                                                                "Legs", "Shins", "Feet"};
// The nine damage types in display order.
inline constexpr std::array<std::string_view, 9> DAMAGE_TYPES = {"Impact", "Cut",  "Stab", "Penetration", "Shrapnel",
                                                                 "Burn",   "Cold", "Acid", "Electric"};
// The share of an item's total damage the previews count as delivered per use.
inline constexpr double EFFECTIVE_DAMAGE_FACTOR = 0.6950000000000001;

// The lists the editor loads, in load order, each with the data client getter that fills it.
struct CatalogueList {
    std::string_view key;
    std::string_view getter;
};
inline constexpr std::array<CatalogueList, 14> CATALOGUE_LISTS = {{
    {"weapons", "get_weapons"},
    {"amplifiers", "get_amplifiers"},
    {"scopes_sights", "get_scopes_and_sights"},
    {"absorbers", "get_absorbers"},
    {"implants", "get_implants"},
    {"armor_sets", "get_armor_sets"},
    {"armors", "get_armors"},
    {"armor_platings", "get_armor_platings"},
    {"medical_tools", "get_medical_tools"},
    {"medical_chips", "get_medical_chips"},
    {"clothing", "get_clothing"},
    {"pets", "get_pets"},
    {"stimulants", "get_stimulants"},
    {"effects", "get_effects"},
}};

// A name ending in a blank and a bracketed tag list whose comma-separated tags include exactly "L".
bool is_limited_name(std::string_view name);
// Whether the slot text names a ring slot ("ring" or "finger", in any letter case).
bool is_ring_slot(std::string_view slot);
// The item's Name, else its Properties.Name, else nothing.
std::optional<std::string> item_name(const Json& item);
// The distinct, non-empty names of a list (Name, else Properties.Name), sorted by code point.
std::vector<std::string> entity_names(const Json& items);

// The form's suggestion lists by key (weapons, amplifiers, matrices, scopes, sights, absorbers,
// implants, armor_sets, pets, plates, armors_<slot>, heals, rings_left, rings_right, clothing,
// consumables), from an object of the catalogue lists above.
using PreparedNames = std::map<std::string, std::vector<std::string>, std::less<>>;
PreparedNames build_prepared_names(const Json& lists);

// The first item of a list whose Name equals name exactly, or null.
const Json* find_item(const Json& items, std::string_view name);

// Slot -> piece name of the armor set named set_name: the pieces of armor whose Set.Id or SetId is
// the set's Id, the first piece of a slot winning; empty for an unknown set.
std::map<std::string, std::string, std::less<>> resolve_set_slots(const Json& armor_sets, const Json& armors,
                                                                  std::string_view set_name);

// Sum of the item's Properties.Damage over the nine types; missing or null values count 0.
double total_damage(const Json& item);
// Damage per second: total damage x factor / (60 / uses per minute); none without uses or damage.
std::optional<double> item_dps_preview(const Json& item);
// Damage per PED: total damage x factor / (Decay / 100 + AmmoBurn / 10000); none without a cost.
std::optional<double> item_dpp_preview(const Json& item);

}  // namespace quillane::loadout
