/*
 * Turns a planet's service record and an image width into a scale, and game coordinates into
 * pixels. map_record reads the tile grid, map_scale derives the ratio and tile size from it, and
 * game_to_image uses both; unusable numbers are replaced on the way, so the resulting point is
 * finite.
 */
#include "maps/planet_map.h"

#include <algorithm>
#include <cmath>

#include "core/json_field.h"

namespace quillane {

namespace {

// Far beyond any image, and small enough that sums and squares of canvas coordinates stay finite.
constexpr double IMAGE_COORDINATE_LIMIT = 1e9;

// NaN is tested first because clamp would hand it back unchanged; infinities are held at the
// limit.
double held_finite(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -IMAGE_COORDINATE_LIMIT, IMAGE_COORDINATE_LIMIT);
}

}  // namespace

std::string planet_slug(std::string_view name) {
    std::string slug;
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') {
            slug.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug.push_back(static_cast<char>(c));
        }
    }
    return slug;
}

std::optional<double> map_number(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

MapRecord map_record(const Json& planet) {
    MapRecord map;
    const Json& record = json_member(json_member(planet, "Properties"), "Map");
    map.x = map_number(json_member(record, "X")).value_or(0);
    map.y = map_number(json_member(record, "Y")).value_or(0);
    map.height = map_number(json_member(record, "Height")).value_or(0);
    const double width = map_number(json_member(record, "Width")).value_or(1);
    map.width = width > 0 ? width : 1;
    return map;
}

MapScale map_scale(double image_width, const MapRecord& map) {
    MapScale scale;
    const double width_px = image_width > 0 && std::isfinite(image_width) ? image_width : 1;
    const double tiles = map.width > 0 ? map.width : 1;
    // An image 2048 pixels wide over 4 tiles gives 512 pixels per tile, a ratio of 16 and a
    // tile_game of 8192.
    scale.tile_px = width_px / tiles;
    // A huge tile count can underflow the quotient to 0, which the next line would divide by.
    if (!(scale.tile_px > 0) || !std::isfinite(scale.tile_px)) scale.tile_px = 1;
    scale.ratio = MAP_TILE_GAME_UNITS / scale.tile_px;
    scale.tile_game = scale.tile_px * scale.ratio;
    return scale;
}

ImagePoint game_to_image(double longitude, double latitude, const MapRecord& map, double ratio, double tile_game) {
    if (!(ratio != 0) || !std::isfinite(ratio)) ratio = 1;
    const double x = (longitude - map.x * tile_game) / ratio;
    // With ratio 16, tile_game 8192, height 4 and map.y 0, latitude 32768 lands on row 0 and
    // latitude 0 on row 2048.
    const double y = (map.height * tile_game - (latitude - map.y * tile_game)) / ratio;
    return {held_finite(x), held_finite(y)};
}

}  // namespace quillane
