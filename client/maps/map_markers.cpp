/*
 * Answers how a kind of location looks, by searching two small fixed tables, and computes the
 * corner points of the polygonal markers. A kind without a row gets a white fallback, so callers
 * need no check of their own. Nothing here changes state, so the functions can be called in any
 * order.
 */
#include "maps/map_markers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillane {

// The size is repeated in the header, so a new row means changing both. A size larger than the
// number of rows would add entries with an empty type, which an empty kind would then match
// instead of falling through to white.
const std::array<AreaColor, 11> AREA_COLORS{{
    {"LandArea", {0, 255, 0}},
    {"TreeArea", {21, 128, 61}},
    {"ZoneArea", {65, 105, 225}},
    {"PvpLootArea", {255, 0, 0}},
    {"PvpArea", {255, 165, 0}},
    {"MobArea", {255, 255, 0}},
    {"Creature", {255, 255, 0}},
    {"EventArea", {255, 255, 255}},
    {"WaveEventArea", {218, 112, 214}},
    {"CityArea", {144, 238, 144}},
    {"EstateArea", {222, 184, 135}},
}};

const std::array<MarkerStyle, 11> MARKER_STYLES{{
    {"Teleporter", {0, 255, 255}, MarkerShape::Circle},
    {"Npc", {255, 105, 180}, MarkerShape::Diamond},
    {"Vendor", {255, 160, 122}, MarkerShape::RoundedSquare},
    {"Interactable", {221, 160, 221}, MarkerShape::TriUp},
    {"Outpost", {135, 206, 235}, MarkerShape::Pentagon},
    {"Camp", {240, 230, 140}, MarkerShape::TriDown},
    {"City", {144, 238, 144}, MarkerShape::Hexagon},
    {"MagicalFlower", {255, 119, 170}, MarkerShape::Star},
    {"RevivalPoint", {152, 251, 152}, MarkerShape::Cross},
    {"InstanceEntrance", {176, 196, 222}, MarkerShape::Ring},
    {"Estate", {222, 184, 135}, MarkerShape::RoundedSquare},
}};

Rgb area_color(std::string_view type) {
    for (const AreaColor& entry : AREA_COLORS)
        if (entry.type == type) return entry.color;
    return WHITE;
}

MarkerStyle marker_style(std::string_view type) {
    for (const MarkerStyle& style : MARKER_STYLES)
        if (style.type == type) return style;
    // The type in this result views the caller's text, so the text must outlive the style; the
    // styles from the table view literals.
    return {type, WHITE, MarkerShape::Square};
}

int cluster_priority(std::string_view type) {
    if (type == "Teleporter") return 0;
    if (type == "Outpost") return 1;
    if (type == "City") return 2;
    if (type == "Estate") return 3;
    return 99;
}

Rgb lighten(const Rgb& color, double fraction) {
    // 100 at fraction 0.5 gives 100 + 77.5, truncated to 177. The cap matters for fractions above
    // 1.
    auto channel = [fraction](int value) { return std::min(255, static_cast<int>(value + (255 - value) * fraction)); };
    return {channel(color.r), channel(color.g), channel(color.b)};
}

std::vector<ImagePoint> marker_corners(MarkerShape shape, double x, double y, double r) {
    constexpr double DEG = std::numbers::pi / 180;
    // With y downwards, -90 degrees points up and growing angles run clockwise. distance gives
    // each corner its own radius, which the star needs.
    auto around = [&](int count, double first_deg, double step_deg, auto distance) {
        std::vector<ImagePoint> corners;
        for (int i = 0; i < count; ++i) {
            const double a = (first_deg + i * step_deg) * DEG;
            const double d = distance(i);
            corners.push_back({x + d * std::cos(a), y + d * std::sin(a)});
        }
        return corners;
    };
    auto full = [r](int) { return r; };
    switch (shape) {
        case MarkerShape::Diamond: return {{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}};
        // The base lies 0.85 r from the centre, the tip a full r: 5.1 and 6 pixels for r = 6.
        case MarkerShape::TriUp: return {{x, y - r}, {x + r, y + 0.85 * r}, {x - r, y + 0.85 * r}};
        case MarkerShape::TriDown: return {{x, y + r}, {x + r, y - 0.85 * r}, {x - r, y - 0.85 * r}};
        case MarkerShape::Pentagon: return around(5, -90, 72, full);
        // Starting at 0 degrees puts corners at the far right and left, so the top and bottom
        // edges are flat.
        case MarkerShape::Hexagon: return around(6, 0, 60, full);
        // Even corners are the tips and odd ones the notches, so the first tip points up; r = 9
        // puts the notches at 4.05.
        case MarkerShape::Star: return around(10, -90, 36, [r](int i) { return i % 2 == 0 ? r : 0.45 * r; });
        case MarkerShape::Cross: {
            // Half the width of an arm. The twelve corners run clockwise from the top left of the
            // upper arm.
            const double t = 0.38 * r;
            return {{x - t, y - r}, {x + t, y - r}, {x + t, y - t}, {x + r, y - t}, {x + r, y + t}, {x + t, y + t},
                    {x + t, y + r}, {x - t, y + r}, {x - t, y + t}, {x - r, y + t}, {x - r, y - t}, {x - t, y - t}};
        }
        case MarkerShape::Circle:
        case MarkerShape::Ring:
        case MarkerShape::Square:
        case MarkerShape::RoundedSquare: return {};
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // about a new shape without a case.
    return {};
}

}  // namespace quillane
