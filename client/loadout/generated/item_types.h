#pragma once
// Item-type vocabulary of the game data: the global item identifier offsets of the market, the
// type sets, and the rules for limited items and percentage markup.
#include "loadout/generated/_helpers.h"
#include "loadout/generated/_runtime.h"

namespace quillane::loadout::item_types {

using _helpers::hasItemTag;

// The market's global item identifier is the entity's identifier plus the offset of its type.
inline const Value TYPE_ID_OFFSETS = Value::record({
    {"Material", 1000000},          {"Weapon", 2000000},
    {"Armor", 3000000},             {"Tool", 4000000},
    {"MedicalTool", 4100000},       {"MiscTool", 4200000},
    {"Refiner", 4300000},           {"Scanner", 4400000},
    {"Finder", 4500000},            {"Excavator", 4600000},
    {"BlueprintBook", 4700000},     {"MedicalChip", 4800000},
    {"TeleportationChip", 4810000}, {"EffectChip", 4820000},
    {"FishingRod", 4900000},        {"Attachment", 5000000},
    {"WeaponAmplifier", 5100000},   {"WeaponVisionAttachment", 5200000},
    {"Absorber", 5300000},          {"FinderAmplifier", 5400000},
    {"ArmorPlating", 5500000},      {"Enhancer", 5600000},
    {"MindforceImplant", 5700000},  {"FishingReel", 5800000},
    {"FishingBlank", 5810000},      {"FishingLine", 5820000},
    {"FishingLure", 5830000},       {"Blueprint", 6000000},
    {"Vehicle", 7000000},           {"Clothing", 8000000},
    {"Furniture", 9100000},         {"Decoration", 9200000},
    {"StorageContainer", 9300000},  {"Sign", 9400000},
    {"Consumable", 10000000},       {"Capsule", 10100000},
    {"Pet", 11000000},              {"Strongbox", 12000000},
    {"ArmorSet", 13000000},
});

inline const Value PET_ID_OFFSET = 11000000;
inline const Value STRONGBOX_OFFSET = 12000000;
inline const Value ARMOR_SET_OFFSET = 13000000;

inline const Value STACKABLE_TYPES =
    Value::ordered_set({"Material", "Consumable", "Capsule", "Enhancer", "Strongbox", "Food", "Fish"});

// Items that wear down.
inline const Value CONDITION_TYPES = Value::ordered_set({
    "Weapon", "Armor", "ArmorPlating", "ArmorSet", "Vehicle", "WeaponAmplifier", "WeaponVisionAttachment",
    "Absorber", "Finder", "FinderAmplifier", "Excavator", "Refiner", "Scanner", "TeleportationChip",
    "EffectChip", "MedicalChip", "MiscTool", "MedicalTool", "MindforceImplant", "Pet", "Clothing",
    "FishingRod", "FishingReel", "FishingBlank", "FishingLine", "FishingLure",
});

inline const Value TIERABLE_TYPES =
    Value::ordered_set({"Weapon", "Armor", "ArmorSet", "Finder", "Excavator", "MedicalTool"});

// Material sub-types priced by an absolute markup.
inline const Value ABSOLUTE_MARKUP_MATERIAL_TYPES = Value::ordered_set({"Deed", "Share"});

inline const Value GENDERED_TYPES = Value::ordered_set({"Armor", "ArmorSet", "Clothing"});

inline const Value VALID_ORDER_GENDERS = Value::ordered_set({"Male", "Female"});

inline const Value ALL_ITEM_TYPES = Value::ordered_set({
    "Absorber", "Armor", "ArmorPlating", "ArmorSet", "Blueprint", "BlueprintBook", "Capsule", "Clothing",
    "Consumable", "Decoration", "EffectChip", "Enhancer", "Excavator", "Finder", "FinderAmplifier",
    "FishingBlank", "FishingLine", "FishingLure", "FishingReel", "FishingRod", "Food", "Furniture",
    "Material", "MedicalChip", "MedicalTool", "MindforceImplant", "MiscTool", "Pet", "Refiner", "Scanner",
    "Sign", "StorageContainer", "Strongbox", "TeleportationChip", "Vehicle", "Weapon", "WeaponAmplifier",
    "WeaponVisionAttachment",
});

inline const Value RENTAL_ALLOWED_ITEM_TYPES = Value::ordered_set({
    "Weapon", "Armor", "ArmorPlating", "Clothing", "Vehicle", "Pet", "Blueprint", "Absorber",
    "WeaponAmplifier", "WeaponVisionAttachment", "FinderAmplifier", "Finder", "Excavator", "Refiner",
    "Scanner", "MiscTool", "TeleportationChip", "MedicalTool", "MedicalChip", "EffectChip",
    "MindforceImplant", "FishingRod", "FishingReel", "FishingBlank", "FishingLine", "FishingLure",
});

// Plates in a full plate set, one per armor slot.
inline const Value PLATE_SET_SIZE = 7;

// The entity's identifier within its type, or null for a type without an offset.
inline Value globalIdToEntityId(const Value& globalId, const Value& type) {
    Value offset = TYPE_ID_OFFSETS.get(type);
    if (offset.is_absent()) return nullptr;
    return globalId - offset;
}

// The loose limited-item rule: any parenthesised part holding a capital L, "Rifle (Level 5)"
// included.
inline Value isLimitedByName(const Value& name) {
    const std::string text = to_text(or_form(name, ""));
    for (std::size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
        bool seen_l = false;
        for (std::size_t i = open + 1; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\n' || c == '\r') break;
            if (c == ')' && seen_l) return true;
            if (c == 'L') seen_l = true;
        }
    }
    return false;
}

inline Value isStackableType(const Value& type, const Value& name) {
    if (set_has(STACKABLE_TYPES, type)) return true;
    return type == "Blueprint" && isLimitedByName(name).truthy();
}

// Whether the item is priced by a percentage markup; otherwise its markup is an absolute amount
// added to the TT value (every unlimited item that wears down, deeds and shares).
inline Value isPercentMarkupType(const Value& type, const Value& name, const Value& subType = {}) {
    if (isStackableType(type, name)) {
        if (subType.truthy() && set_has(ABSOLUTE_MARKUP_MATERIAL_TYPES, subType)) return false;
        return true;
    }
    return isLimitedByName(name).truthy() && set_has(CONDITION_TYPES, type);
}

}  // namespace quillane::loadout::item_types

namespace quillane::loadout::item_types::exports {
using item_types::ABSOLUTE_MARKUP_MATERIAL_TYPES;
using item_types::ALL_ITEM_TYPES;
using item_types::ARMOR_SET_OFFSET;
using item_types::CONDITION_TYPES;
using item_types::GENDERED_TYPES;
using item_types::globalIdToEntityId;
using item_types::hasItemTag;
using item_types::isLimitedByName;
using item_types::isPercentMarkupType;
using item_types::isStackableType;
using item_types::PET_ID_OFFSET;
using item_types::PLATE_SET_SIZE;
using item_types::RENTAL_ALLOWED_ITEM_TYPES;
using item_types::STACKABLE_TYPES;
using item_types::STRONGBOX_OFFSET;
using item_types::TIERABLE_TYPES;
using item_types::TYPE_ID_OFFSETS;
}  // namespace quillane::loadout::item_types::exports
