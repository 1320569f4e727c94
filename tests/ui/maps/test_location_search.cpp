#include <gtest/gtest.h>

#include <string>

#include "gui_base/fuzzy_score.h"
#include "support/map_fixtures.h"
#include "ui/maps/location_search.h"

namespace quillane {
namespace {

struct ScoreCase {
    const char* name;
    const char* query;
    int score;
};

// The scorer as the map search uses it: names, kinds and queries of a planet.
TEST(MapFuzzyScoreTest, ScoresByTier) {
    const ScoreCase cases[] = {
        {"Port Atlantis", "atl", 795},       // the second word's prefix
        {"Fort Troy", "roy", 694},           // found at index 6
        {"Twin Peaks", "twpk", 452},         // subsequence 0, 1, 5, 8: 300 + 110 + 42
        {"Oratan Camp", "otcm", 0},          // spread 9 is above 8
        {"Teleporter", "teleporter", 1000},  // equal, case-blind
        {"Teleporter", "tele", 900},         // prefix
        {"ZoneArea", "zone", 900},
        {"MobArea", "mob area", 0},  // the blank matches nothing
        {"Camp Icarus", "xyz", 0},   // three characters: no subsequence tier
        // c(0, first +30) m p in a run, i after a blank: 40 + 10 + 20 + 40 = 110, spread 5.
        {"Camp Icarus", "cmpi", 455},
        {"Camp Icarus", "cmpz", 0},  // three of four matched
        {"", "a", 0},
        {"a", "", 0},
        {"Ünïon Gate", "ÜNÏON", 900},  // Latin-1 letters lower-cased
        {"  Crater", "crater", 800},   // a leading blank: the first word, not the name's start
        {"Red Crater Rim", "rim", 790},
        // 21 of 22 characters in one run (ratio 0.9545): 100 + 2340 × 21 / 22, the fraction dropped.
        {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstuv", 2333},
        // 19 of 20: the ratio 0.95 just passes.
        {"abcdefghijklmnopqrs", "abcdefghijklmnopqrsz", 100 + 1930 * 19 / 20},
        {"abcdefghijklmnopqr", "abcdefghijklmnopqrsz", 0},  // 18 of 20: ratio 0.9
    };
    for (const ScoreCase& c : cases) EXPECT_EQ(fuzzy_score(c.name, c.query), c.score) << c.name << " / " << c.query;
}

class LocationSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Json fixture = testing::load_map_fixture("panel_locations.json");
        locations = make_map_locations(fixture["locations"]);
        precompute_mob_area_data(locations);
    }
    const MapLocation& by_id(std::int64_t id) const {
        for (const MapLocation& l : locations)
            if (l.id == id) return l;
        throw std::runtime_error("no location " + std::to_string(id));
    }
    std::vector<std::int64_t> ids(const std::vector<const MapLocation*>& hits) const {
        std::vector<std::int64_t> out;
        for (const MapLocation* l : hits) out.push_back(*l->id);
        return out;
    }
    MapLocations locations;
};

TEST_F(LocationSearchTest, BestFirstEqualScoresInListOrderAndTwentyAtMost) {
    const auto hits = search_locations(locations, "  crater ", SearchKind::AreaTypeElseType);
    ASSERT_EQ(hits.size(), MAX_SEARCH_RESULTS);
    std::vector<std::int64_t> expected{224};  // "Crater" 1000, then "Crater 01" ... in list order at 900
    for (std::int64_t id = 201; id <= 219; ++id) expected.push_back(id);
    EXPECT_EQ(ids(hits), expected);  // "Crater 20" to "23" and "Red Crater" (795) are cut
}

TEST_F(LocationSearchTest, KindsScoreAtTwoFifths) {
    const MapLocation& teleporter = by_id(100);
    EXPECT_EQ(location_search_score(teleporter, "teleporter", SearchKind::AreaTypeElseType), 400);
    EXPECT_EQ(location_search_score(teleporter, "tele", SearchKind::AreaTypeElseType), 360);
    const MapLocation& mob_area = by_id(110);
    EXPECT_EQ(location_search_score(mob_area, "mobarea", SearchKind::AreaTypeElseType), 400);
    EXPECT_EQ(location_search_score(mob_area, "mob area", SearchKind::AreaTypeElseType), 0);
    // The overlay scores the Type only: "Area", never "MobArea".
    EXPECT_EQ(location_search_score(mob_area, "mobarea", SearchKind::TypeOnly), 0);
    EXPECT_EQ(location_search_score(mob_area, "area", SearchKind::TypeOnly), 400);
    // The mob display name counts besides the raw name.
    EXPECT_EQ(location_search_score(mob_area, "exarosaur", SearchKind::TypeOnly), 1000);
}

TEST_F(LocationSearchTest, BlankQueriesFindNothing) {
    EXPECT_TRUE(search_locations(locations, "", SearchKind::AreaTypeElseType).empty());
    EXPECT_TRUE(search_locations(locations, " \t ", SearchKind::AreaTypeElseType).empty());
    EXPECT_TRUE(search_locations(locations, "qqq", SearchKind::AreaTypeElseType).empty());
}

}  // namespace
}  // namespace quillane
