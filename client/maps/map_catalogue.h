#pragma once
// The fixed catalogue of the maps: the planets in their groups (in this order, whatever order the
// data API lists them in) and the four main layers with the kinds each controls. The maps page
// and the map overlay both build their choosers and toggles from these tables.
#include <array>
#include <string_view>
#include <vector>

namespace quillane {

struct CataloguePlanet {
    std::string_view name;
    std::string_view slug;
};

struct PlanetGroup {
    std::string_view name;
    std::vector<CataloguePlanet> planets;
};

// 8 groups, 19 planets.
const std::vector<PlanetGroup>& planet_groups();
inline constexpr std::string_view DEFAULT_PLANET_SLUG = "calypso";
// Whether the catalogue holds a planet of that slug.
bool catalogue_has_slug(std::string_view slug);

// A kind of location a checklist offers, with its label.
struct LayerKind {
    std::string_view kind;
    std::string_view label;
};

// The area checklist's eight kinds and the point checklist's ten, in their order.
const std::vector<LayerKind>& area_layer_kinds();
const std::vector<LayerKind>& other_layer_kinds();

// One of the four main layers: TP and MA toggle their own kinds; AR and OTH open the checklist of
// their group, whose kinds they list here.
struct LayerDef {
    std::string_view id;
    std::string_view full_name;
    std::string_view color;  // "#RRGGBB"
    std::vector<std::string_view> kinds;
    bool on_by_default = true;
    bool opens_checklist = false;
};

// TP, AR, MA, OTH.
const std::vector<LayerDef>& layer_defs();
// The layer of that id, or nullptr.
const LayerDef* find_layer(std::string_view id);

// The defaults: TP and MA on, every area kind, and among the points the outposts only.
inline constexpr std::array<std::string_view, 2> DEFAULT_SIMPLE_LAYERS{"MA", "TP"};
inline constexpr std::array<std::string_view, 1> DEFAULT_OTHER_KINDS{"Outpost"};

}  // namespace quillane
