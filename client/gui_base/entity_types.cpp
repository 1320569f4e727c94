/*
 * Holds the fixed tables that describe entity types and the two functions that turn a type into
 * display text. The type, wiki and item tables are keyed by the same type strings, so a new type
 * usually needs an entry in several of them. A miss is handled differently by each reader: the
 * display functions fall back to the raw key, while route_entity gives no route. get_display_type
 * refines a location by its sub-type first and leaves everything else to get_type_name.
 */
#include "gui_base/entity_types.h"

#include "core/json_field.h"

namespace quillane {

// Type key to the label shown for it. Labels are not always the key with spaces added:
// "Consumable" shows as "Stimulant", "WeaponVisionAttachment" as "Sight/Scope" and "Map" as
// "Maps", so a label cannot be turned back into a key by removing its spaces.
const TypeTable TYPE_NAMES = {
    {"Weapon", "Weapon"},
    {"Armor", "Armor"},
    {"ArmorSet", "Armor Set"},
    {"MedicalTool", "Medical Tool"},
    {"MedicalChip", "Medical Chip"},
    {"Refiner", "Refiner"},
    {"Scanner", "Scanner"},
    {"Finder", "Finder"},
    {"Excavator", "Excavator"},
    {"TeleportationChip", "Teleportation Chip"},
    {"EffectChip", "Effect Chip"},
    {"MiscTool", "Misc Tool"},
    {"Blueprint", "Blueprint"},
    {"BlueprintBook", "Blueprint Book"},
    {"Material", "Material"},
    {"Vehicle", "Vehicle"},
    {"Pet", "Pet"},
    {"Consumable", "Stimulant"},
    {"Capsule", "Capsule"},
    {"Furniture", "Furniture"},
    {"Decoration", "Decoration"},
    {"StorageContainer", "Storage Container"},
    {"Sign", "Sign"},
    {"Clothing", "Clothing"},
    {"WeaponAmplifier", "Weapon Amplifier"},
    {"WeaponVisionAttachment", "Sight/Scope"},
    {"Absorber", "Absorber"},
    {"ArmorPlating", "Armor Plating"},
    {"FinderAmplifier", "Finder Amplifier"},
    {"Enhancer", "Enhancer"},
    {"MindforceImplant", "Mindforce Implant"},
    {"Mob", "Mob"},
    {"MobMaturity", "Mob Maturity"},
    {"Location", "Location"},
    {"Area", "Area"},
    {"Skill", "Skill"},
    {"Profession", "Profession"},
    {"Vendor", "Vendor"},
    {"Mission", "Mission"},
    {"MissionChain", "Mission Chain"},
    {"Shop", "Shop"},
    {"User", "User"},
    {"Society", "Society"},
    {"Strongbox", "Strongbox"},
    {"Map", "Maps"},
    {"Fish", "Fish"},
    {"FishingRod", "Fishing Rod"},
    {"FishingReel", "Fishing Reel"},
    {"FishingBlank", "Fishing Blank"},
    {"FishingLine", "Fishing Line"},
    {"FishingLure", "Fishing Lure"},
};

// Type key to the steps that lead to its wiki page, outermost first; route_entity appends the
// entity's name as the last step. Several types may share one path, as "Armor" and "ArmorSet" do.
// "Shop", "User", "Society" and "Map" have a label above but no path here: route_entity deals with
// the last three before it looks here, and a shop gets no route.
const WikiPathTable WIKI_PATHS = {
    {"Weapon", {"Weapons"}},
    {"Armor", {"Armor Sets"}},
    {"ArmorSet", {"Armor Sets"}},
    {"MedicalTool", {"Medical Tools", "Medical Tools"}},
    {"MedicalChip", {"Medical Tools", "Medical Chips"}},
    {"Refiner", {"Tools", "Refiners"}},
    {"Scanner", {"Tools", "Scanners"}},
    {"Finder", {"Tools", "Finders"}},
    {"Excavator", {"Tools", "Excavators"}},
    {"TeleportationChip", {"Tools", "Teleportation Chips"}},
    {"EffectChip", {"Tools", "Effect Chips"}},
    {"MiscTool", {"Tools", "Misc. Tools"}},
    {"Blueprint", {"Blueprints"}},
    {"BlueprintBook", {"Blueprints"}},
    {"Material", {"Materials"}},
    {"Vehicle", {"Vehicles"}},
    {"Pet", {"Pets"}},
    {"Consumable", {"Consumables", "Stimulants"}},
    {"Capsule", {"Consumables", "Creature Control Capsules"}},
    {"Furniture", {"Furnishings", "Furniture"}},
    {"Decoration", {"Furnishings", "Decorations"}},
    {"StorageContainer", {"Furnishings", "Storage Containers"}},
    {"Sign", {"Furnishings", "Signs"}},
    {"Clothing", {"Clothing"}},
    {"WeaponAmplifier", {"Attachments", "Weapon Amplifiers"}},
    {"WeaponVisionAttachment", {"Attachments", "Sights/Scopes"}},
    {"Absorber", {"Attachments", "Absorbers"}},
    {"ArmorPlating", {"Attachments", "Armor Platings"}},
    {"FinderAmplifier", {"Attachments", "Finder Amplifiers"}},
    {"Enhancer", {"Attachments", "Enhancers"}},
    {"MindforceImplant", {"Attachments", "Mindforce Implants"}},
    {"Mob", {"Mobs"}},
    {"MobMaturity", {"Mobs"}},
    {"Location", {"Locations"}},
    {"Area", {"Locations"}},
    {"Skill", {"Skills"}},
    {"Profession", {"Professions"}},
    {"Vendor", {"Vendors"}},
    {"Mission", {"Missions"}},
    {"MissionChain", {"Missions"}},
    {"Strongbox", {"Strongboxes"}},
    {"Fish", {"Fishes"}},
    {"FishingRod", {"Tools", "Fishing Rods"}},
    {"FishingReel", {"Attachments", "Fishing Reels"}},
    {"FishingBlank", {"Attachments", "Fishing Blanks"}},
    {"FishingLine", {"Attachments", "Fishing Lines"}},
    {"FishingLure", {"Attachments", "Fishing Lures"}},
};

// The type keys that count as items. Mobs, places, skills, professions, vendors, missions, users
// and societies are absent, and so is "Fish", although the fishing gear is listed. A type added to
// the tables above does not become an item until it is listed here too.
const TypeSet ITEM_TYPES = {
    "Weapon",
    "Armor",
    "ArmorSet",
    "MedicalTool",
    "MedicalChip",
    "Refiner",
    "Scanner",
    "Finder",
    "Excavator",
    "TeleportationChip",
    "EffectChip",
    "MiscTool",
    "Blueprint",
    "BlueprintBook",
    "Material",
    "Vehicle",
    "Pet",
    "Consumable",
    "Capsule",
    "Furniture",
    "Decoration",
    "StorageContainer",
    "Sign",
    "Clothing",
    "WeaponAmplifier",
    "WeaponVisionAttachment",
    "Absorber",
    "ArmorPlating",
    "FinderAmplifier",
    "Enhancer",
    "MindforceImplant",
    "Strongbox",
    "FishingRod",
    "FishingReel",
    "FishingBlank",
    "FishingLine",
    "FishingLure",
};

// Sub-types of a location, a key space apart from TYPE_NAMES: "Npc" and "Teleporter" are known
// only here, while "Area" occurs in both. Only get_display_type reads this table in this file, and
// only for the type "Location".
const TypeTable LOCATION_TYPE_NAMES = {
    {"Teleporter", "Teleporter"},
    {"Npc", "NPC"},
    {"Interactable", "Interactable"},
    {"Area", "Area"},
    {"Estate", "Estate"},
    {"Outpost", "Outpost"},
    {"Camp", "Camp"},
    {"City", "City"},
    {"RevivalPoint", "Revival Point"},
    {"InstanceEntrance", "Instance"},
};

// Groups and entries keep the order written here. The first text of an entry is a label and not a
// type key ("Armor Set", "Attachment"), so it cannot be looked up in the tables above. Each path
// starts with "/" because create_address joins it to the base address without adding a separator.
const std::vector<CreatableGroup> CREATABLE_CATEGORIES = {
    {"Items",
     {
         {"Weapon", "/items/weapons"},
         {"Armor Set", "/items/armorsets"},
         {"Clothing", "/items/clothing"},
         {"Material", "/items/materials"},
         {"Blueprint", "/items/blueprints"},
         {"Vehicle", "/items/vehicles"},
         {"Pet", "/items/pets"},
         {"Consumable", "/items/consumables"},
         {"Attachment", "/items/attachments"},
         {"Tool", "/items/tools"},
         {"Medical Tool", "/items/medicaltools"},
         {"Furnishing", "/items/furnishings"},
         {"Strongbox", "/items/strongboxes"},
     }},
    {"Information",
     {
         {"Mob", "/information/mobs"},
         {"Mission", "/information/missions"},
         {"Profession", "/information/professions"},
         {"Skill", "/information/skills"},
         {"Vendor", "/information/vendors"},
         {"Location", "/information/locations"},
     }},
};

// An empty key gives "Other", and an unknown key comes back unchanged, so a type missing from
// TYPE_NAMES still shows some text; the result is never empty.
std::string get_type_name(std::string_view type_key) {
    if (type_key.empty()) return "Other";
    if (auto it = TYPE_NAMES.find(type_key); it != TYPE_NAMES.end()) return it->second;
    return std::string(type_key);
}

// Absent, null and non-text values count as empty, as do absent or non-record `Properties`.
std::string get_display_type(const Json& item) {
    const std::string type = json_field<std::string>(item, "Type").value_or("");
    if (type == "Location") {
        // The item's own "LocationType" wins, and "Properties" is consulted only when that is
        // empty. With "LocationType" set to "Npc" the result is "NPC", whatever "Properties" says.
        std::string sub_type = json_field<std::string>(item, "LocationType").value_or("");
        if (sub_type.empty()) {
            // The empty object as fallback lets the next read run the same way whether or not
            // there are properties. A "Properties" whose "Type" is "RevivalPoint" gives "Revival
            // Point".
            const Json properties = json_field<Json>(item, "Properties").value_or(Json::object());
            sub_type = json_field<std::string>(properties, "Type").value_or("");
        }
        if (!sub_type.empty()) {
            // A sub-type without a label is returned as it stands, so it is shown in place of the
            // broader "Location".
            if (auto it = LOCATION_TYPE_NAMES.find(sub_type); it != LOCATION_TYPE_NAMES.end()) return it->second;
            return sub_type;
        }
    }
    // Reached by every other type and by a location with no sub-type, which shows as "Location";
    // an item without a type arrives here with an empty key and shows as "Other".
    return get_type_name(type);
}

}  // namespace quillane
