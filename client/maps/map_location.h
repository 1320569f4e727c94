#pragma once
// A location of a planet's map: the service record (the map's own copy) beside what the map
// derives from it once per planet load, on the loader's worker: the kind, the geometry in image
// pixels and, for a mob area, its display name, difficulty and colour. The paint, the hit test,
// the search and the info panel read these instead of looking into the record each time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "maps/mob_area.h"
#include "maps/planet_map.h"

namespace quillane {

enum class LocationShape { Point, Circle, Polygon, Rectangle };

// (min x, min y, max x, max y) in image pixels.
struct ImageBox {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    friend bool operator==(const ImageBox&, const ImageBox&) = default;
};

// A rectangle's top-left corner and size in image pixels.
struct ImageRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

// The geometry of a location in image pixels. A polygon has its vertices and their box (none for
// a polygon without vertices); a circle its centre, radius and box; a rectangle its rectangle and
// box; a point with coordinates its position and a box of ±10 px. A point without coordinates has
// nothing, so it is never drawn nor hit.
struct ImageGeometry {
    bool computed = false;
    std::optional<ImageBox> bbox;
    std::vector<ImagePoint> polygon;
    std::optional<ImagePoint> center;
    double radius = 0;
    std::optional<ImageRect> rect;
    std::optional<ImagePoint> point;
};

// What a mob area shows: its display name, its difficulty, and that band's colour.
struct MobAreaFacts {
    std::string display_name;
    std::optional<Difficulty> difficulty;
    std::optional<Rgb> color;
};

struct MapLocation {
    Json record;
    std::optional<std::int64_t> id;
    std::string name;       // Name, "" when absent
    std::string type;       // Properties.Type
    std::string area_type;  // Properties.AreaType
    LocationShape shape = LocationShape::Point;
    ImageGeometry image;
    std::optional<MobAreaFacts> mob;  // mob areas only

    // The kind the map draws by: AreaType, else Type.
    const std::string& draw_type() const { return area_type.empty() ? type : area_type; }
    bool is_area() const { return shape != LocationShape::Point; }
    // The mob area's display name, else Name (which may be "").
    const std::string& display_name() const { return mob ? mob->display_name : name; }
};

using MapLocations = std::vector<MapLocation>;

// The map's own copies of a planet's location records (elements that are not records are left
// out), with their kinds read; geometry and mob facts are not computed yet.
MapLocations make_map_locations(const Json& locations);

// Fills the image geometry of every location, for an image of the given ratio and tile size (the
// scale that the canvas derives from the same image).
void precompute_image_coords(MapLocations& locations, const MapRecord& map, double ratio, double tile_game);

// Sets the mob facts of every mob area (AreaType, else Type, is "MobArea"); others keep none.
void precompute_mob_area_data(MapLocations& locations);

// The three above in one: what a loader runs on its worker for a planet and its image's width.
MapLocations prepare_map_locations(const Json& locations, const Json& planet, double image_width);

// Where the map centres on a location, in image pixels: its Coordinates (Longitude, Latitude) when
// that is a non-empty record, else its Data; there the Longitude and Latitude, else x and y.
// Absent when neither pair is there (a polygon without Coordinates).
std::optional<ImagePoint> location_position(const Json& record, const MapRecord& map, double ratio, double tile_game);

}  // namespace quillane
