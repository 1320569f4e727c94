/*
 * Holds the fixed tables of planets, location kinds and main layers, and finds entries by slug or
 * id. Each table is a static inside its function, built on the first call, so layer_defs can draw
 * on the kind lists whichever is asked for first. The references and pointers handed out stay good
 * until the program ends.
 */
#include "maps/map_catalogue.h"

#include <algorithm>

namespace quillane {

const std::vector<PlanetGroup>& planet_groups() {
    // The names and slugs are views of string literals and own no text. An entry built from a
    // temporary string would dangle.
    static const std::vector<PlanetGroup> groups{
        {"Calypso",
         {{"Calypso", "calypso"},
          {"Setesh", "setesh"},
          {"ARIS", "aris"},
          {"Crystal Palace", "crystalpalace"},
          {"Asteroid F.O.M.A", "asteroidfoma"}}},
        {"Arkadia",
         {{"Arkadia", "arkadia"}, {"Arkadia Underground", "arkadiaunderground"}, {"Arkadia Moon", "arkadiamoon"}}},
        {"Cyrene", {{"Cyrene", "cyrene"}}},
        {"Rocktropia",
         {{"ROCKtropia", "rocktropia"},
          {"HELL", "hell"},
          {"Hunt the THING", "huntthething"},
          {"Secret Island", "secretisland"}}},
        {"Next Island", {{"Next Island", "nextisland"}, {"Ancient Greece", "ancientgreece"}}},
        {"Toulan", {{"Toulan", "toulan"}}},
        {"Monria", {{"Monria", "monria"}, {"DSEC9", "dsec9"}}},
        {"Space", {{"Space", "space"}}},
    };
    return groups;
}

// Compares exactly, case included: "calypso" is found, "Calypso" is not.
bool catalogue_has_slug(std::string_view slug) {
    for (const PlanetGroup& group : planet_groups())
        for (const CataloguePlanet& planet : group.planets)
            if (planet.slug == slug) return true;
    return false;
}

const std::vector<LayerKind>& area_layer_kinds() {
    static const std::vector<LayerKind> kinds{
        {"LandArea", "Land Areas"},        {"TreeArea", "Tree Areas"},   {"PvpArea", "PvP Areas"},
        {"PvpLootArea", "PvP Loot Areas"}, {"ZoneArea", "Zone Areas"},   {"CityArea", "City Areas"},
        {"EstateArea", "Estate Areas"},    {"EventArea", "Event Areas"},
    };
    return kinds;
}

const std::vector<LayerKind>& other_layer_kinds() {
    static const std::vector<LayerKind> kinds{
        {"Outpost", "Outposts"},
        {"Npc", "NPCs"},
        {"Vendor", "Vendors"},
        {"Interactable", "Interactables"},
        {"Camp", "Camps"},
        {"City", "Cities"},
        {"MagicalFlower", "Magical Flowers"},
        {"RevivalPoint", "Revival Points"},
        {"InstanceEntrance", "Instance Entrances"},
        {"Estate", "Estates"},
    };
    return kinds;
}

namespace {

std::vector<std::string_view> kinds_of(const std::vector<LayerKind>& group) {
    std::vector<std::string_view> kinds;
    // Copies the views, not the text, which is fine as long as the tables hold literals.
    for (const LayerKind& k : group) kinds.push_back(k.kind);
    return kinds;
}

// The id must be spelled as in DEFAULT_SIMPLE_LAYERS; a layer that is not listed there starts
// switched off.
bool simple_default(std::string_view id) {
    return std::find(DEFAULT_SIMPLE_LAYERS.begin(), DEFAULT_SIMPLE_LAYERS.end(), id) != DEFAULT_SIMPLE_LAYERS.end();
}

}  // namespace

const std::vector<LayerDef>& layer_defs() {
    // A checklist layer is on by default when its group has defaults (both have).
    static const std::vector<LayerDef> defs{
        {"TP", "Teleporters", "#00FFFF", {"Teleporter"}, simple_default("TP"), false},
        {"AR", "Areas", "#4ade80", kinds_of(area_layer_kinds()), !area_layer_kinds().empty(), true},
        {"MA", "Mob Areas", "#facc15", {"MobArea", "Creature", "WaveEventArea"}, simple_default("MA"), false},
        {"OTH", "Other", "#a78bfa", kinds_of(other_layer_kinds()), !DEFAULT_OTHER_KINDS.empty(), true},
    };
    return defs;
}

// The pointer leads into the static table, so callers may keep it, but they must expect nullptr
// for an unknown id.
const LayerDef* find_layer(std::string_view id) {
    for (const LayerDef& def : layer_defs())
        if (def.id == id) return &def;
    return nullptr;
}

}  // namespace quillane
