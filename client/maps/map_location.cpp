/*
 * Turns a planet's location records into entries that hold their kind, shape, pixel geometry and
 * mob facts ready to use. prepare_map_locations runs the steps: make_map_locations copies the
 * records and reads the kinds, then the two precompute steps fill in the rest. Those two need the
 * kinds and shapes already read, but not each other's results. Game coordinates become pixels
 * through game_to_image, with one ratio and tile size for the whole planet. location_position
 * stands apart and works on a bare record.
 */
#include "maps/map_location.h"

#include <algorithm>
#include <cmath>

#include "core/json_field.h"

namespace quillane {

namespace {

// Half the side of the box around a point, in image pixels.
constexpr double POINT_BOX_HALF = 10.0;

std::string text_member(const Json& object, std::string_view key) {
    const Json& value = json_member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The match is exact, including case. A missing or unknown shape becomes a point, which takes its
// place from Coordinates and not from Data.
LocationShape shape_of(const std::string& shape) {
    if (shape == "Circle") return LocationShape::Circle;
    if (shape == "Polygon") return LocationShape::Polygon;
    if (shape == "Rectangle") return LocationShape::Rectangle;
    return LocationShape::Point;
}

// A missing number counts as 0, so a circle without x is placed at game x 0 and not left out.
double data_number(const Json& data, std::string_view key) { return map_number(json_member(data, key)).value_or(0); }

// Needs at least one point, because the box starts from the first.
ImageBox box_around(const std::vector<ImagePoint>& points) {
    ImageBox box{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const ImagePoint& p : points) {
        box.x0 = std::min(box.x0, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.x1 = std::max(box.x1, p.x);
        box.y1 = std::max(box.y1, p.y);
    }
    return box;
}

ImageGeometry image_geometry(const MapLocation& location, const MapRecord& map, double ratio, double tile_game) {
    ImageGeometry geometry;
    // Set whatever the outcome: it says that the work was done, not that a geometry was found.
    geometry.computed = true;
    const Json& props = json_member(location.record, "Properties");
    const Json& data = json_member(props, "Data");
    auto convert = [&](double x, double y) { return game_to_image(x, y, map, ratio, tile_game); };
    switch (location.shape) {
        case LocationShape::Polygon: {
            // A flat list x, y, x, y and so on. Five values give the pairs at 0 and 2, and the
            // fifth is not used.
            const Json& vertices = json_member(data, "vertices");
            if (vertices.is_array()) {
                // Pairs from the start; an odd last value and a pair with a missing member are skipped.
                for (std::size_t i = 0; i + 1 < vertices.size(); i += 2) {
                    const auto x = map_number(vertices[i]);
                    const auto y = map_number(vertices[i + 1]);
                    if (x && y) geometry.polygon.push_back(convert(*x, *y));
                }
            }
            // A polygon that ends up without vertices gets no box, as box_around cannot take an
            // empty list.
            if (!geometry.polygon.empty()) geometry.bbox = box_around(geometry.polygon);
            break;
        }
        case LocationShape::Circle: {
            const ImagePoint centre = convert(data_number(data, "x"), data_number(data, "y"));
            geometry.center = centre;
            // Dividing by the ratio turns game units into pixels: a radius of 1000 at ratio 50 is
            // 20 pixels. The clamp keeps a huge radius or a tiny ratio from giving an infinite
            // box.
            geometry.radius = std::clamp(data_number(data, "radius") / ratio, -1e9, 1e9);
            geometry.bbox = ImageBox{centre.x - geometry.radius, centre.y - geometry.radius, centre.x + geometry.radius,
                                     centre.y + geometry.radius};
            break;
        }
        case LocationShape::Rectangle: {
            const double x = data_number(data, "x");
            const double y = data_number(data, "y");
            const ImagePoint start = convert(x, y);
            const ImagePoint end = convert(x + data_number(data, "width"), y + data_number(data, "height"));
            // start and end are opposite corners, and min and max put them in order whatever the
            // signs of width and height. With start (100, 80) and end (140, 50) the box is (100,
            // 50) to (140, 80), and the rectangle below has its corner at (100, 50) and measures
            // 40 by 30.
            geometry.bbox = ImageBox{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
                                     std::max(start.y, end.y)};
            // The corner of the larger latitude is the upper one.
            geometry.rect = ImageRect{start.x, end.y, end.x - start.x, start.y - end.y};
            break;
        }
        case LocationShape::Point: {
            const Json& coordinates = json_member(props, "Coordinates");
            const auto longitude = map_number(json_member(coordinates, "Longitude"));
            const auto latitude = map_number(json_member(coordinates, "Latitude"));
            // Both numbers are needed; with one alone neither the point nor its box is set.
            if (longitude && latitude) {
                const ImagePoint point = convert(*longitude, *latitude);
                geometry.point = point;
                geometry.bbox = ImageBox{point.x - POINT_BOX_HALF, point.y - POINT_BOX_HALF, point.x + POINT_BOX_HALF,
                                         point.y + POINT_BOX_HALF};
            }
            break;
        }
    }
    return geometry;
}

}  // namespace

MapLocations make_map_locations(const Json& locations) {
    MapLocations out;
    if (!locations.is_array()) return out;
    out.reserve(locations.size());
    for (const Json& record : locations) {
        // Skipping elements means that an index into the result need not match the index in the
        // JSON list.
        if (!record.is_object()) continue;
        // The reference is used only until the next emplace_back.
        MapLocation& location = out.emplace_back();
        location.record = record;
        location.id = json_field<std::int64_t>(record, "Id");
        location.name = text_member(record, "Name");
        const Json& props = json_member(record, "Properties");
        location.type = text_member(props, "Type");
        location.area_type = text_member(props, "AreaType");
        location.shape = shape_of(text_member(props, "Shape"));
    }
    return out;
}

void precompute_image_coords(MapLocations& locations, const MapRecord& map, double ratio, double tile_game) {
    // Written as !(ratio > 0) so that NaN is caught too, which ratio <= 0 would let through. The
    // fallback of 1 keeps the division in the circle case meaningful.
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1;
    for (MapLocation& location : locations) location.image = image_geometry(location, map, ratio, tile_game);
}

void precompute_mob_area_data(MapLocations& locations) {
    for (MapLocation& location : locations) {
        if (location.draw_type() != "MobArea") continue;
        MobAreaFacts facts;
        facts.display_name = mob_area_display_name(location.record);
        facts.difficulty = mob_area_difficulty(location.record);
        // Without a difficulty there is no band, so the colour stays absent as well.
        if (facts.difficulty) facts.color = difficulty_color(facts.difficulty->band);
        // From here on display_name() returns the mob area's name and no longer the record's Name.
        location.mob = std::move(facts);
    }
}

MapLocations prepare_map_locations(const Json& locations, const Json& planet, double image_width) {
    MapLocations out = make_map_locations(locations);
    const MapRecord map = map_record(planet);
    const MapScale scale = map_scale(image_width, map);
    precompute_mob_area_data(out);
    precompute_image_coords(out, map, scale.ratio, scale.tile_game);
    return out;
}

std::optional<ImagePoint> location_position(const Json& record, const MapRecord& map, double ratio, double tile_game) {
    const Json& props = json_member(record, "Properties");
    const Json& coordinates = json_member(props, "Coordinates");
    // The source is chosen once, by whether Coordinates has any members, not by whether they are
    // usable. If it has some but no complete pair, the result is absent and Data is not tried.
    const Json& source = coordinates.is_object() && !coordinates.empty() ? coordinates : json_member(props, "Data");
    const auto longitude = map_number(json_member(source, "Longitude"));
    const auto latitude = map_number(json_member(source, "Latitude"));
    if (longitude && latitude) return game_to_image(*longitude, *latitude, map, ratio, tile_game);
    // Reached when Longitude or Latitude is missing; the two pairs are not mixed. For Data of a
    // circle this is the centre, for a rectangle the corner from which width and height are
    // measured.
    const auto x = map_number(json_member(source, "x"));
    const auto y = map_number(json_member(source, "y"));
    if (x && y) return game_to_image(*x, *y, map, ratio, tile_game);
    return std::nullopt;
}

}  // namespace quillane
