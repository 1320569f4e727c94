/*
 * Builds the input as JSON in memory: one function gives the planet's record with its map
 * rectangle, the other its locations. Areas come first and points after them, with ids running on
 * from 1 through both. Every random value is drawn from one engine, so the seed and the order of
 * the draws fix the result; an added or moved draw changes everything after it.
 */
#pragma once
// A generated planet of many locations for benchmarks and comparisons: on the 8 × 8 tile map of
// the maps fixture, 2,000 mob-area polygons of 20 to 31 vertices with maturities and 3,000 points
// of the marker kinds, from a fixed seed. Header-only.
#include <cmath>
#include <random>
#include <string>

#include "core/json.h"

namespace quillane::testing {

inline Json generated_planet_record() {
    return Json{{"Name", "Generated"}, {"Properties", {{"Map", {{"X", 0}, {"Y", 0}, {"Width", 8}, {"Height", 8}}}}}};
}

inline Json generated_locations(int polygons = 2000, int points = 3000, unsigned seed = 7) {
    static const char* const KINDS[] = {"Teleporter", "Npc",  "Vendor", "Interactable", "Outpost",
                                        "Camp",       "City", "Estate", "RevivalPoint", "Creature"};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> across(0, 65536);
    std::uniform_real_distribution<double> size(200, 1500);
    std::uniform_int_distribution<int> vertices(20, 31);
    std::uniform_int_distribution<int> level(1, 90);
    Json list = Json::array();
    std::int64_t id = 1;
    for (int i = 0; i < polygons; ++i) {
        // Separate declarators are evaluated left to right, which keeps the draws in a fixed
        // order.
        const double cx = across(random), cy = across(random), r = size(random);
        const int n = vertices(random);
        Json flat = Json::array();
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            // The factor stays between 0.4 and 1, so the outline never collapses onto its centre.
            // It swells three times per turn, and i shifts the phase so that neighbouring areas
            // differ in shape.
            const double wobble = 0.7 + 0.3 * std::sin(3 * a + i);
            flat.push_back(cx + r * wobble * std::cos(a));
            flat.push_back(cy + r * wobble * std::sin(a));
        }
        // Names repeat after 300 areas: of 2,000, Mob0 to Mob199 get seven areas each and Mob200
        // to Mob299 six.
        const std::string mob = "Mob" + std::to_string(i % 300);
        Json maturities = Json::array();
        for (const char* name : {"Young", "Mature", "Old"})
            maturities.push_back(
                {{"Maturity", {{"Name", name}, {"Mob", {{"Name", mob}}}, {"Properties", {{"Level", level(random)}}}}}});
        list.push_back(
            {{"Id", id++},
             {"Name", mob + " - Young/Old"},
             {"Properties",
              {{"Type", "Area"}, {"AreaType", "MobArea"}, {"Shape", "Polygon"}, {"Data", {{"vertices", flat}}}}},
             {"Maturities", maturities}});
    }
    for (int i = 0; i < points; ++i) {
        // Kinds take turns by index, so 3,000 points give 300 of each, and point 13 is
        // "Interactable 13".
        const char* kind = KINDS[static_cast<std::size_t>(i) % std::size(KINDS)];
        list.push_back(
            {{"Id", id++},
             {"Name", std::string(kind) + " " + std::to_string(i)},
             {"Properties",
              {{"Type", kind}, {"Coordinates", {{"Longitude", across(random)}, {"Latitude", across(random)}}}}}});
    }
    return list;
}

}  // namespace quillane::testing
