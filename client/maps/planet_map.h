#pragma once
// A planet as the map sees it: the slug of its name, the tile grid of its map record and the
// arithmetic from game coordinates to pixels of the planet's map image.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// Game units on each side of one map tile.
inline constexpr double MAP_TILE_GAME_UNITS = 8192.0;

// The slug of a planet name: its ASCII letters and digits, lower-cased ("Asteroid F.O.M.A" gives
// "asteroidfoma"). It matches planets to the catalogue, names the image files and resolves the
// names of map links; a name of punctuation only gives "", which matches nothing.
std::string planet_slug(std::string_view name);

// A number of a service record: a finite JSON number, else empty (absent, null, text, a boolean).
std::optional<double> map_number(const Json& value);

// The planet's Properties.Map: the tile indices of the map's lower-left corner and its size in
// tiles. X, Y and Height default to 0, Width to 1; a Width that is 0 or below also counts as 1.
struct MapRecord {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 0;
};
MapRecord map_record(const Json& planet);

// The scale of a map image: the pixels of one tile, the game units per image pixel (the ratio) and
// the game units of one tile (tile pixels times ratio). An image width of 0 counts as 1.
struct MapScale {
    double tile_px = 1;
    double ratio = 1;
    double tile_game = 1;
};
MapScale map_scale(double image_width, const MapRecord& map);

struct ImagePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};

// Game coordinates to image pixels; the y axis flips (the map's upper edge is image row 0). The
// result is kept finite: a value that would leave ±1e9 pixels is held there.
ImagePoint game_to_image(double longitude, double latitude, const MapRecord& map, double ratio, double tile_game);

}  // namespace quillane
