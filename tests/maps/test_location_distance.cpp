/*
 * Checks which teleporters are found nearest to a fixture location and in what order, and how
 * distances and coordinates are computed and turned into text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "maps/location_distance.h"
#include "support/map_fixtures.h"

namespace quillane {
namespace {

class LocationDistanceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        locations = make_map_locations(testing::load_map_fixture("panel_locations.json")["locations"]);
    }
    const MapLocation& by_id(std::int64_t id) const {
        for (const MapLocation& l : locations)
            if (l.id == id) return l;
        // The function returns a reference and has nothing to refer to when the id is absent, so a
        // gap in the fixture stops the test here.
        throw std::runtime_error("no location " + std::to_string(id));
    }
    MapLocations locations;
};

TEST_F(LocationDistanceFixture, ClosestTeleportersNearestFirstNeverItselfNorUnmeasurable) {
    const auto near = closest_teleporters(by_id(100), locations);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(*near[0].teleporter->id, 101);
    EXPECT_DOUBLE_EQ(near[0].meters, 999.6);
    EXPECT_EQ(*near[1].teleporter->id, 102);
    EXPECT_EQ(*near[2].teleporter->id, 103);  // Null TP (a null Longitude) is left out
    EXPECT_EQ(closest_teleporters(by_id(100), locations, 1).size(), 1u);
    // Without Coordinates there is none.
    EXPECT_TRUE(closest_teleporters(by_id(120), locations).empty());
}

TEST(LocationDistanceTest, DistancesAndTexts) {
    const Json a = {{"Longitude", 3}, {"Latitude", 4}, {"Altitude", 900}};
    // Sides 3 and 4 give 5, so the altitude of 900 plays no part.
    EXPECT_EQ(distance_meters(a, Json::object()), 5.0);  // missing values count as 0
    // A null or a text is not the same as a missing value: it makes the distance unknown instead
    // of counting as 0.
    EXPECT_EQ(distance_meters(a, {{"Longitude", nullptr}, {"Latitude", 0}}), std::nullopt);
    EXPECT_EQ(distance_meters(a, {{"Longitude", "3"}, {"Latitude", 4}}), std::nullopt);

    // The unit is chosen before rounding, so 999.6 stays in metres as "1000 m". Halves go to the
    // even neighbour: 12.5 becomes 12 and 13.5 becomes 14.
    const std::pair<double, const char*> distances[] = {{999.6, "1000 m"}, {1000, "1.0 km"}, {0, "0 m"},
                                                        {12.5, "12 m"},    {13.5, "14 m"},   {25449, "25.4 km"}};
    for (const auto& [meters, text] : distances) EXPECT_EQ(format_distance(meters), text) << meters;
    // Halves go to the even number here too, and -0.4 must come out as "0" without a minus sign.
    const std::pair<double, const char*> coordinates[] = {
        {32768, "32768"}, {10100.5, "10100"}, {10101.5, "10102"}, {-0.4, "0"}, {-2.5, "-2"}};
    for (const auto& [value, text] : coordinates) EXPECT_EQ(format_coordinate(value), text) << value;
}

}  // namespace
}  // namespace quillane
