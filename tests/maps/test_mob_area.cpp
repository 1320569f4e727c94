/*
 * Checks how a mob area's JSON record is turned into names, maturity ranges, a difficulty band and
 * a kind label. Small builders make records of the expected nesting, so a case can vary one value
 * such as a missing level or a boss flag. Most tests call the formatting functions directly on
 * such records. The fixture test takes the whole path instead: it loads the stored locations,
 * builds the location list, runs the precomputation that fills in each area's mob facts, and then
 * compares those facts with what the functions return.
 */
#include <gtest/gtest.h>

#include "maps/map_location.h"
#include "maps/mob_area.h"
#include "support/map_fixtures.h"

namespace quillane {
namespace {

// Level is passed as JSON so that a case can give null for an unknown level. The Boss key is
// written only for bosses, so ordinary maturities also cover the case where it is absent.
Json maturity(const std::string& mob, const std::string& name, Json level, bool boss = false, double health = 0) {
    Json properties{{"Level", level}, {"Health", health}};
    if (boss) properties["Boss"] = true;
    return Json{{"Maturity", {{"Name", name}, {"Mob", {{"Name", mob}}}, {"Properties", properties}}}};
}

// Accepts any JSON for the maturities, not just an array, which lets a case pass a value of the
// wrong type.
Json area_of(Json maturities, std::string name = "Mob - Area") {
    return Json{
        {"Name", name}, {"Properties", {{"Type", "Area"}, {"AreaType", "MobArea"}}}, {"Maturities", maturities}};
}

// The items carry the same two numbers throughout, so only the name, the boss flag and the
// position in the list can affect the text.
MaturityItem item(const std::string& name, bool boss = false) { return {name, 1.0, 0, boss}; }

TEST(MobAreaTest, MaturityRangesJoinRunsOfThreeOrMoreOfOneBossFlag) {
    struct Case {
        const char* label;
        std::vector<MaturityItem> items;
        std::string expected;
    };
    // A run is shortened to its first and last name only from three items on. A change of boss
    // flag ends the run, so two ordinary maturities and two bosses are four items but no run of
    // three, and all four are written out.
    const std::vector<Case> cases{
        {"none", {}, ""},
        {"one", {item("Young")}, "Young"},
        {"four", {item("Puny"), item("Young"), item("Mature"), item("Old")}, "Puny-Old"},
        {"two", {item("Young"), item("Mature")}, "Young, Mature"},
        {"boss after three",
         {item("Puny"), item("Young"), item("Mature"), item("Guardian", true)},
         "Puny-Mature, Guardian"},
        {"two then two bosses",
         {item("Puny"), item("Young"), item("Alpha", true), item("Omega", true)},
         "Puny, Young, Alpha, Omega"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_maturity_range(c.items), c.expected) << c.label;
}

TEST(MobAreaTest, DifficultyBandsByMeanLevelWithBossesCounted) {
    struct Case {
        const char* label;
        Json maturities;
        std::optional<int> band;
    };
    // The upper edge of a band belongs to it: a mean of exactly 5 is still band 0, while 5.5 is
    // band 1. In the case with a boss of 60 the mean is (10 + 20 + 60) / 3 = 30, band 2; without
    // the boss it would be 15, band 1. Without levels there is a band only if the maturities are
    // all bosses.
    const std::vector<Case> cases{
        {"5 is very low", Json::array({maturity("A", "a", 5)}), 0},
        {"5.5 is low", Json::array({maturity("A", "a", 5), maturity("A", "b", 6)}), 1},
        {"15 is low", Json::array({maturity("A", "a", 15)}), 1},
        {"35 is medium", Json::array({maturity("A", "a", 35)}), 2},
        {"70 is high", Json::array({maturity("A", "a", 70)}), 3},
        {"70.5 is very high", Json::array({maturity("A", "a", 70), maturity("A", "b", 71)}), 4},
        {"all bosses without levels",
         Json::array({maturity("A", "a", nullptr, true), maturity("A", "b", nullptr, true)}), 5},
        {"a boss of 60 counts",
         Json::array({maturity("A", "a", 10), maturity("A", "b", 20), maturity("A", "c", 60, true)}), 2},
        {"no levels", Json::array({maturity("A", "a", nullptr), maturity("A", "b", nullptr, true)}), std::nullopt},
        {"no maturities", Json::array(), std::nullopt},
        {"maturities not a list", Json("x"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto difficulty = mob_area_difficulty(area_of(c.maturities));
        // Must stop the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(difficulty.has_value(), c.band.has_value()) << c.label;
        if (!difficulty) continue;
        EXPECT_EQ(difficulty->band, *c.band) << c.label;
        EXPECT_EQ(difficulty->label, DIFFICULTY_LABELS[static_cast<std::size_t>(*c.band)]) << c.label;
    }
    EXPECT_EQ(mob_area_difficulty(Json{{"Name", "x"}}), std::nullopt);
    EXPECT_EQ(difficulty_color(0), (Rgb{100, 230, 50}));
    EXPECT_EQ(difficulty_color(3), (Rgb{255, 120, 0}));
    // Band 5 is the boss band, the last of the six labels, and takes its colour from the shared
    // constant.
    EXPECT_EQ(difficulty_color(5), BOSS_COLOR);
    EXPECT_EQ(DIFFICULTY_LABELS.size(), 6u);
}

TEST(MobAreaTest, NamesParsedFromTheAreaName) {
    // Commas separate the entries, and the text before the dash in an entry is the name. Repeats
    // are kept and blank entries are dropped.
    EXPECT_EQ(parse_mob_area_name("Atrox - Young/Old, Daikiba - Mature"),
              (std::vector<std::string>{"Atrox", "Daikiba"}));
    EXPECT_EQ(parse_mob_area_name("Atrox"), (std::vector<std::string>{"Atrox"}));
    EXPECT_EQ(parse_mob_area_name("Atrox, Atrox - Old"), (std::vector<std::string>{"Atrox", "Atrox"}));
    EXPECT_TRUE(parse_mob_area_name("").empty());
    EXPECT_TRUE(parse_mob_area_name(" , ,, ").empty());
}

TEST(MobAreaTest, FixtureAreasGetTheirNamesMaturitiesAndFacts) {
    const Json fixture = testing::load_map_fixture();
    MapLocations locations = make_map_locations(fixture["locations"]);
    // Has to run before the mob facts are read, since it is this call that fills them in on the
    // locations.
    precompute_mob_area_data(locations);
    // Returns a reference into the list, so the list must not change while one is held. An unknown
    // id throws, which fails the test at once instead of comparing against the wrong area.
    auto by_id = [&](std::int64_t id) -> const MapLocation& {
        for (const MapLocation& l : locations)
            if (l.id == id) return l;
        throw std::runtime_error("no location " + std::to_string(id));
    };

    const MapLocation& atrox = by_id(6);
    EXPECT_EQ(mob_area_display_name(atrox.record), "Atrox, Daikiba");
    EXPECT_EQ(format_mob_area_maturities(atrox.record),
              (std::vector<MobGroup>{{"Atrox", "Puny-Old"}, {"Daikiba", "Young"}}));
    EXPECT_EQ(mob_area_waypoint_name(atrox.record), "Atrox Puny-Old / Daikiba Young");
    ASSERT_TRUE(atrox.mob.has_value());
    EXPECT_EQ(atrox.mob->display_name, "Atrox, Daikiba");
    EXPECT_EQ(atrox.mob->difficulty, (Difficulty{1, "Low"}));  // mean of 20, 1, 3, 10, 5
    EXPECT_EQ(atrox.mob->color, (Rgb{200, 230, 0}));

    const MapLocation& guarded = by_id(7);
    // Guardian is a boss, which leaves a run of only two ordinary maturities, so nothing is
    // shortened.
    EXPECT_EQ(format_mob_area_maturities(guarded.record),
              (std::vector<MobGroup>{{"Feffoid", "Puny, Young, Guardian"}}));
    EXPECT_EQ(guarded.mob->difficulty, (Difficulty{2, "Medium"}));

    // Without levels: no difficulty, so no colour of its own.
    const MapLocation& unknown = by_id(8);
    EXPECT_EQ(unknown.mob->difficulty, std::nullopt);
    EXPECT_EQ(unknown.mob->color, std::nullopt);
    EXPECT_EQ(format_mob_area_maturities(unknown.record), (std::vector<MobGroup>{{"Kerberos", "Puny, Young"}}));

    // Equal levels order by health; a maturity without a level comes last.
    EXPECT_EQ(format_mob_area_maturities(by_id(9).record), (std::vector<MobGroup>{{"Snablesnot", "Weak-Nameless"}}));

    // A name of commas and blanks names no mob: the display name is the name itself, and without
    // maturities the waypoint name comes from the same.
    const MapLocation& commas = by_id(10);
    EXPECT_EQ(commas.mob->display_name, " , ,, ");
    EXPECT_EQ(mob_area_waypoint_name(commas.record), " , ,, ");
    EXPECT_EQ(commas.mob->difficulty, std::nullopt);

    // Points and other kinds get no mob facts.
    EXPECT_FALSE(by_id(1).mob.has_value());
    EXPECT_FALSE(by_id(3).mob.has_value());
}

TEST(MobAreaTest, WaypointNameWithoutMaturitiesJoinsTheParsedNames) {
    EXPECT_EQ(mob_area_waypoint_name(Json{{"Name", "Atrox - Old, Daikiba"}}), "Atrox / Daikiba");
    EXPECT_EQ(mob_area_waypoint_name(Json{{"Name", ""}}), "Unknown");
    EXPECT_EQ(mob_area_display_name(Json::object()), "Unknown");
    Json unnamed = area_of(Json::array({maturity("", "Young", 3)}));
    // With the mob missing from the maturity, its group is called Unknown but still keeps its
    // maturity text.
    unnamed["Maturities"][0]["Maturity"].erase("Mob");
    EXPECT_EQ(mob_area_waypoint_name(unnamed), "Unknown Young");
}

TEST(MobAreaTest, KindLabels) {
    struct Case {
        Json location;
        std::string label;
    };
    // An AreaType with its own label wins over Type. One without a label, like TreeArea, falls
    // back to Type, and if that is empty or missing, or the properties are null, the answer is
    // Location.
    const std::vector<Case> cases{
        {Json{{"Properties", {{"AreaType", "MobArea"}, {"Type", "Area"}}}}, "Mob Area"},
        {Json{{"Properties", {{"AreaType", "PvpLootArea"}}}}, "Lootable PvP Area"},
        {Json{{"Properties", {{"AreaType", "ZoneArea"}}}}, "Zone"},
        {Json{{"Properties", {{"AreaType", "TreeArea"}, {"Type", "Area"}}}}, "Area"},
        {Json{{"Properties", {{"Type", "Teleporter"}}}}, "Teleporter"},
        {Json{{"Properties", nullptr}}, "Location"},
        {Json::object(), "Location"},
        {Json{{"Properties", {{"AreaType", 4}, {"Type", ""}}}}, "Location"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_area_type(c.location), c.label) << c.location.dump();
}

}  // namespace
}  // namespace quillane
