/*
 * Turns a wiki record into its exchange id and listings address through a chain in which each step
 * may end without a result. exchange_url settles the kind, exchange_item_id gets that kind's
 * offset from type_id_offset and adds the record's Id. The page type table stands apart from that
 * chain: a caller who knows just the page type gets the kind from page_type_entity and passes it
 * in.
 */
#include "data/wiki_exchange.h"

#include <algorithm>
#include <cmath>

#include "core/inventory_utils.h"
#include "data/wiki_values.h"
#include "loadout/generated/item_types.h"

namespace quillane::wiki {

// The kind cannot be derived from the id by a spelling rule: "stimulants" maps to "Consumable" and
// "sightsscopes" to "WeaponVisionAttachment". The transparent std::less<> lets find take a
// string_view without building a string.
const std::map<std::string, std::string, std::less<>> PAGE_TYPE_TO_ENTITY = {
    {"weapons", "Weapon"},
    {"materials", "Material"},
    {"blueprints", "Blueprint"},
    {"clothing", "Clothing"},
    {"vehicles", "Vehicle"},
    {"pets", "Pet"},
    {"armorsets", "ArmorSet"},
    {"strongboxes", "Strongbox"},
    {"amplifiers", "WeaponAmplifier"},
    {"armor", "Armor"},
    {"finders", "Finder"},
    {"excavators", "Excavator"},
    {"scanners", "Scanner"},
    {"refiners", "Refiner"},
    {"misctools", "MiscTool"},
    {"teleportationchips", "TeleportationChip"},
    {"medicaltools", "MedicalTool"},
    {"medicalchips", "MedicalChip"},
    {"effectchips", "EffectChip"},
    {"enhancers", "Enhancer"},
    {"stimulants", "Consumable"},
    {"capsules", "Capsule"},
    {"furniture", "Furniture"},
    {"storagecontainers", "StorageContainer"},
    {"signs", "Sign"},
    {"sightsscopes", "WeaponVisionAttachment"},
    {"absorbers", "Absorber"},
    {"finderamplifiers", "FinderAmplifier"},
    {"armorplatings", "ArmorPlating"},
    {"mindforceimplants", "MindforceImplant"},
    {"fishingrods", "FishingRod"},
    {"fishingreels", "FishingReel"},
    {"fishingblanks", "FishingBlank"},
    {"fishinglines", "FishingLine"},
    {"fishinglures", "FishingLure"},
};

std::string page_type_entity(std::string_view page_type_id) {
    const auto found = PAGE_TYPE_TO_ENTITY.find(page_type_id);
    return found != PAGE_TYPE_TO_ENTITY.end() ? found->second : std::string();
}

std::optional<std::int64_t> type_id_offset(std::string_view kind) {
    if (kind.empty()) return std::nullopt;
    const loadout::Value& offset = loadout::item_types::TYPE_ID_OFFSETS[kind];
    // A kind whose entry is not a number ends here, so no id is ever built on a made-up offset of
    // 0.
    if (!offset.is_number()) return std::nullopt;
    return static_cast<std::int64_t>(offset.num());
}

std::optional<std::int64_t> exchange_item_id(const Json& item, std::string_view kind) {
    const auto offset = type_id_offset(kind);
    if (!offset) return std::nullopt;
    const auto id = as_strict_number(deep_get(item, {"Id"}));
    if (!id) return std::nullopt;
    // Whole Ids are added as integers and never pass through a double.
    if (!id->real) return id->whole + *offset;
    // An Id sent as 123.0 is still a whole number; anything else names no item.
    if (!std::isfinite(id->value) || std::trunc(id->value) != id->value || std::abs(id->value) > 1e15)
        return std::nullopt;
    // The checks above keep this cast in range and lossless: 123.0 becomes 123, while 123.5 has
    // already returned nullopt.
    return static_cast<std::int64_t>(id->value) + *offset;
}

std::optional<std::string> exchange_url(const Json& item, const std::string& base_url, const std::string& kind) {
    std::string chosen = kind;
    if (chosen.empty()) {
        const Json own = deep_get(item, {"Type"});
        // A Type that is missing or not a text leaves the kind empty, which type_id_offset answers
        // with nullopt.
        if (own.is_string()) chosen = own.get<std::string>();
    }
    const auto id = exchange_item_id(item, chosen);
    if (!id) return std::nullopt;
    // Trailing slashes are stripped from a copy, so a base with or without them gives one slash
    // before "market".
    std::string base = base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/market/exchange/listings/" + std::to_string(*id);
}

bool is_tierable_kind(std::string_view kind) {
    return std::find(TIERABLE_TYPES.begin(), TIERABLE_TYPES.end(), kind) != TIERABLE_TYPES.end();
}

}  // namespace quillane::wiki
