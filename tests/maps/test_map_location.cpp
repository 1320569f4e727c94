/*
 * Follows the way from a planet's JSON and its locations to pixels on the map image. The map
 * record and the image width give a scale, and the scale turns game coordinates into image points
 * whose y runs downwards. Locations are first built from JSON and then given their geometry in a
 * second step, which prepare_map_locations covers in one call. A single raw record can also be
 * turned into a position without that list. Malformed input is expected to give defaults or absent
 * geometry, not exceptions.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "maps/map_location.h"
#include "maps/planet_map.h"
#include "support/map_fixtures.h"

namespace quillane {
namespace {

// Returns a reference into the given list, which must outlive it. A location without an id matches
// no number.
const MapLocation& by_id(const MapLocations& locations, std::int64_t id) {
    for (const MapLocation& l : locations)
        if (l.id == id) return l;
    throw std::runtime_error("no location " + std::to_string(id));
}

void expect_point(const std::optional<ImagePoint>& p, double x, double y, const char* label) {
    // A failed assertion here leaves only this helper, not the test that called it; it keeps the
    // two lines below from reading an empty point.
    ASSERT_TRUE(p.has_value()) << label;
    EXPECT_NEAR(p->x, x, 1e-9) << label;
    EXPECT_NEAR(p->y, y, 1e-9) << label;
}

TEST(PlanetMapTest, SlugKeepsAsciiLettersAndDigitsLowerCased) {
    // Anything but ASCII letters and digits is dropped, not replaced. The accented letter in the
    // last name therefore vanishes instead of becoming a plain e, and a name of punctuation alone
    // gives an empty slug.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Asteroid F.O.M.A", "asteroidfoma"},
        {"Hunt the THING", "huntthething"},
        {"ROCKtropia", "rocktropia"},
        {"Ancient Greece-2 (Event)", "ancientgreece2event"},
        {".,;!? -", ""},
        {"Cyrène", "cyrne"},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(planet_slug(name), slug) << name;
}

TEST(PlanetMapTest, MapRecordTakesDefaultsForMissingNullTextAndZero) {
    struct Case {
        const char* label;
        Json planet;
        MapRecord expected;
    };
    // The width falls back to 1 and the rest to 0. A width of 0 is replaced too, since the scale
    // divides by it, while a height of 2 beside it is kept. Numbers written as text are not
    // converted.
    const std::vector<Case> cases{
        {"full", Json::parse(R"({"Properties": {"Map": {"X": 2, "Y": 3, "Width": 8, "Height": 6}}})"), {2, 3, 8, 6}},
        {"no map", Json::parse(R"({"Properties": {}})"), {0, 0, 1, 0}},
        {"no record", Json(), {0, 0, 1, 0}},
        {"nulls", Json::parse(R"({"Properties": {"Map": {"X": null, "Width": null, "Height": null}}})"), {0, 0, 1, 0}},
        {"texts", Json::parse(R"({"Properties": {"Map": {"X": "2", "Width": "8", "Height": "6"}}})"), {0, 0, 1, 0}},
        {"zero width", Json::parse(R"({"Properties": {"Map": {"Width": 0, "Height": 2}}})"), {0, 0, 1, 2}},
        {"map not a record", Json::parse(R"({"Properties": {"Map": [1, 2]}})"), {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const MapRecord map = map_record(c.planet);
        EXPECT_EQ(map.x, c.expected.x) << c.label;
        EXPECT_EQ(map.y, c.expected.y) << c.label;
        EXPECT_EQ(map.width, c.expected.width) << c.label;
        EXPECT_EQ(map.height, c.expected.height) << c.label;
    }
}

TEST(PlanetMapTest, ScaleOfAnImageAcrossTheMapWidth) {
    // 4096 pixels over 8 tiles make 512 pixels a tile; a tile spans 8192 game units, so one pixel
    // covers 8192 / 512 = 16 units.
    const MapScale scale = map_scale(4096, MapRecord{0, 0, 8, 8});
    EXPECT_EQ(scale.tile_px, 512);
    EXPECT_EQ(scale.ratio, 16);
    EXPECT_EQ(scale.tile_game, 8192);
    // An image width of 0 counts as 1 and never divides.
    const MapScale empty = map_scale(0, MapRecord{0, 0, 8, 8});
    EXPECT_EQ(empty.tile_px, 1.0 / 8);
    EXPECT_TRUE(std::isfinite(empty.ratio));
}

TEST(PlanetMapTest, MapCornersLandOnImageCorners) {
    const MapRecord map{3, 5, 8, 8};
    const MapScale scale = map_scale(4096, map);
    // The map starts at tile 3, 5, so its lower left corner has offset 0. That is x 0, but y 4096,
    // because game y grows upwards and image y downwards.
    const ImagePoint lower_left = game_to_image(3 * 8192, 5 * 8192, map, scale.ratio, scale.tile_game);
    EXPECT_EQ(lower_left, (ImagePoint{0, 4096}));
    // Eight tiles further both ways: 8 * 8192 / 16 = 4096 pixels to the right, and y reaches 0 at
    // the top.
    const ImagePoint upper_right = game_to_image(11 * 8192, 13 * 8192, map, scale.ratio, scale.tile_game);
    EXPECT_EQ(upper_right, (ImagePoint{4096, 0}));
    // Far beyond the image the result stays finite.
    const ImagePoint far = game_to_image(1e308, -1e308, map, 1e-300, scale.tile_game);
    // Dividing 1e308 by 1e-300 overflows a double to infinity, so the conversion has to limit its
    // result.
    EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.y));
}

TEST(MapLocationTest, RectangleIsItsTopLeftCornerAndSize) {
    MapLocations locations = make_map_locations(Json::parse(R"([
        {"Id": 1, "Properties": {"Shape": "Rectangle", "Data": {"x": 1000, "y": 2000, "width": 300, "height": 100}}}
    ])"));
    precompute_image_coords(locations, MapRecord{0, 0, 1, 1}, 10, 8192);
    const ImageGeometry& g = locations[0].image;
    ASSERT_TRUE(g.rect.has_value());
    EXPECT_NEAR(g.rect->left, 100, 1e-9);
    // The y in the data is the lower edge in game terms, so the height is added before flipping:
    // (8192 - 2000 - 100) / 10 = 609.2. The lower edge lies 10 pixels further down, at 619.2.
    EXPECT_NEAR(g.rect->top, 609.2, 1e-9);
    EXPECT_NEAR(g.rect->width, 30, 1e-9);
    EXPECT_NEAR(g.rect->height, 10, 1e-9);
    ASSERT_TRUE(g.bbox.has_value());
    EXPECT_NEAR(g.bbox->y0, 609.2, 1e-9);
    EXPECT_NEAR(g.bbox->y1, 619.2, 1e-9);
}

TEST(MapLocationTest, FixtureGeometryInImagePixels) {
    const Json fixture = testing::load_map_fixture();
    const MapLocations locations = prepare_map_locations(fixture["locations"], fixture["planet"], 4096);
    ASSERT_EQ(locations.size(), 11u);  // the element that is not a record is left out

    const MapLocation& tp = by_id(locations, 1);
    EXPECT_EQ(tp.shape, LocationShape::Point);
    EXPECT_EQ(tp.draw_type(), "Teleporter");
    expect_point(tp.image.point, 2048, 2048, "teleporter");
    // A point has no size of its own, so its box reaches 10 pixels to each side of 2048.
    EXPECT_EQ(tp.image.bbox, (ImageBox{2038, 2038, 2058, 2058}));

    // A point without coordinates gets no geometry.
    const MapLocation& lost = by_id(locations, 2);
    // The flag says that the computation ran, not that it found anything; the absent point and box
    // tell that there is nothing to place.
    EXPECT_TRUE(lost.image.computed);
    EXPECT_FALSE(lost.image.point.has_value());
    EXPECT_FALSE(lost.image.bbox.has_value());

    const MapLocation& circle = by_id(locations, 3);
    EXPECT_TRUE(circle.is_area());
    EXPECT_EQ(circle.draw_type(), "LandArea");
    expect_point(circle.image.center, 1024, 3072, "circle");
    EXPECT_EQ(circle.image.radius, 100);
    // The box is the centre plus and minus the radius: 1024 - 100 = 924 and 3072 + 100 = 3172.
    EXPECT_EQ(circle.image.bbox, (ImageBox{924, 2972, 1124, 3172}));

    // The odd last value and the pair with a null are skipped.
    const MapLocation& polygon = by_id(locations, 5);
    // The corners keep the order of the data, and the first one is not repeated at the end. The
    // box below takes the smallest and largest x and y among them.
    EXPECT_EQ(polygon.image.polygon, (std::vector<ImagePoint>{{0, 4096}, {100, 4096}, {100, 3996}, {0, 3996}}));
    EXPECT_EQ(polygon.image.bbox, (ImageBox{0, 3996, 100, 4096}));
}

TEST(MapLocationTest, BrokenGeometryNeverThrows) {
    MapLocations locations = make_map_locations(Json::parse(R"([
        {"Id": 1, "Properties": {"Shape": "Polygon", "Data": {"vertices": []}}},
        {"Id": 2, "Properties": {"Shape": "Polygon", "Data": {"vertices": "1,2,3"}}},
        {"Id": 3, "Properties": {"Shape": "Circle", "Data": {"x": "10", "radius": null}}},
        {"Id": 4, "Properties": {"Shape": "Rectangle"}},
        {"Id": 5, "Properties": {"Coordinates": {"Longitude": null, "Latitude": 3}}},
        {"Id": 6, "Properties": null},
        {"Id": "7", "Properties": {"Shape": "Polygon", "Data": {"vertices": [1, 2, null, null, true, 4]}}}
    ])"));
    precompute_image_coords(locations, MapRecord{0, 0, 1, 1}, 16, 8192);
    ASSERT_EQ(locations.size(), 7u);
    EXPECT_FALSE(locations[0].image.bbox.has_value());
    EXPECT_TRUE(locations[1].image.polygon.empty());
    // The text "10" and the missing y both count as 0. One tile at 16 units a pixel is 512 pixels
    // high, so game 0, 0 lands on the bottom edge.
    expect_point(locations[2].image.center, 0, 512, "circle of defaults");
    EXPECT_EQ(locations[2].image.radius, 0);
    // Without any data the rectangle still exists, with no size, at the same corner.
    EXPECT_EQ(locations[3].image.rect, (ImageRect{0, 512, 0, 0}));
    EXPECT_FALSE(locations[4].image.point.has_value());
    EXPECT_FALSE(locations[5].image.bbox.has_value());
    // An id given as text is not converted, so this location has none, yet it stays in the list.
    EXPECT_FALSE(locations[6].id.has_value());
    // Of the three pairs only 1, 2 counts: the nulls are skipped, and so is the last pair, because
    // true is not a number.
    EXPECT_EQ(locations[6].image.polygon.size(), 1u);
}

TEST(MapLocationTest, PositionFromCoordinatesElseData) {
    const MapRecord map{0, 0, 1, 1};
    struct Case {
        const char* label;
        const char* record;
        std::optional<ImagePoint> expected;
    };
    // Coordinates win over the data even for an area: 16 / 16 = 1 and 512 - 0 = 512. Otherwise x
    // and y of the data are used as they stand, so the rectangle gives 512 - 16 / 16 = 511 with no
    // height added. A polygon with vertices alone has no position.
    const std::vector<Case> cases{
        {"coordinates", R"({"Properties": {"Coordinates": {"Longitude": 160, "Latitude": 8192}}})", ImagePoint{10, 0}},
        {"area with coordinates",
         R"({"Properties": {"Shape": "Circle", "Coordinates": {"Longitude": 16, "Latitude": 0},
                            "Data": {"x": 160, "y": 160}}})",
         ImagePoint{1, 512}},
        {"circle centre", R"({"Properties": {"Shape": "Circle", "Data": {"x": 160, "y": 160, "radius": 5}}})",
         ImagePoint{10, 502}},
        {"rectangle corner", R"({"Properties": {"Coordinates": {}, "Data": {"x": 32, "y": 16, "width": 9}}})",
         ImagePoint{2, 511}},
        {"polygon without coordinates", R"({"Properties": {"Shape": "Polygon", "Data": {"vertices": [1, 2, 3, 4]}}})",
         std::nullopt},
        {"nothing", R"({"Name": "x"})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto position = location_position(Json::parse(c.record), map, 16, 8192);
        // Stops at the first case where only one side has a value, so the comparison below never
        // reads an empty expectation.
        ASSERT_EQ(position.has_value(), c.expected.has_value()) << c.label;
        if (position) {
            EXPECT_EQ(*position, *c.expected) << c.label;
        }
    }
}

}  // namespace
}  // namespace quillane
