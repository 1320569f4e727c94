/*
 * Checks how a planet, three coordinates and a name become the game's /wp command, and how the
 * name is cleaned on its own.
 */
#include <gtest/gtest.h>

#include "core/waypoint.h"

namespace quillane {
namespace {

struct WaypointCase {
    Json planet, lon, lat, alt, name;
    std::string expected;
};

TEST(Waypoint, FormatsTheGameCommand) {
    const Json planet_record = {{"Name", "Calypso"}, {"Properties", {{"TechnicalName", "Planet_Calypso"}}}};
    const Json record_without_tech = {{"Name", "Arkadia"}, {"Properties", Json::object()}};
    // Halves go to the even number, so 2.5 gives 2 and 3.5 gives 4. A coordinate given as text
    // counts as 0, an altitude that is null or text as 100.
    const std::vector<WaypointCase> cases{
        {planet_record, 61234.6, 75012.4, 120, "Atrox Spawn", "/wp [Planet_Calypso, 61235, 75012, 120, Atrox Spawn]"},
        {record_without_tech, 1, 2, 3, "x", "/wp [Arkadia, 1, 2, 3, x]"},
        {"Plain Text", 2.5, 3.5, 100, "n", "/wp [Plain Text, 2, 4, 100, n]"},
        {nullptr, -0.3, 0, nullptr, "", "/wp [, -0, 0, 100, ]"},
        {"P", "12.4", "abc", 0, "camp, north  ", "/wp [P, 0, 0, 100, camp north]"},
        {"P", 1, 2, "high", nullptr, "/wp [P, 1, 2, 100, ]"},
        {"P", 1, 2, -50.0, std::string(60, 'a'), "/wp [P, 1, 2, -50, " + std::string(50, 'a') + "]"},
        {Json::array(), 1, 2, 3, 42, "/wp [, 1, 2, 3, 42]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_waypoint(c.planet, c.lon, c.lat, c.alt, c.name), c.expected);
    }
}

TEST(Waypoint, NameIsCutAfterTrimmingAndCountsCharacters) {
    // Cutting before trimming would keep three blanks and only 47 letters.
    EXPECT_EQ(sanitize_waypoint_name("   " + std::string(50, 'b') + "   "), std::string(50, 'b'));
    std::string umlauts;
    // These are 110 bytes; a cut at 50 bytes would leave 25 characters.
    for (int i = 0; i < 55; ++i) umlauts += "\xC3\xA4";  // ä
    EXPECT_EQ(sanitize_waypoint_name(umlauts).size(), 100u) << "50 two-byte characters";
}

}  // namespace
}  // namespace quillane
