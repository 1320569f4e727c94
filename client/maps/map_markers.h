#pragma once
// How the map draws its locations: the sizes of markers, clusters and hit buffers, the colour of
// each area kind, the colour and shape of each point kind, the order of cluster members, and the
// corners of the marker shapes. Tables and arithmetic only; the canvas paints with them.
#include <array>
#include <string_view>
#include <vector>

#include "maps/mob_area.h"
#include "maps/planet_map.h"

namespace quillane {

// Sizes in canvas pixels.
inline constexpr double TELEPORTER_RADIUS = 4;
inline constexpr double TELEPORTER_RADIUS_ACTIVE = 8;  // hovered or selected
inline constexpr double MARKER_RADIUS = 6;             // half-size of other point markers
inline constexpr double MARKER_RADIUS_ACTIVE = 9;
inline constexpr double DIMMED_POINT_HALF = 7;  // the square of a point a search dims
inline constexpr double CLUSTER_THRESHOLD = 12;
inline constexpr double CLUSTER_MARKER_RADIUS = 11;  // also the cluster's hit radius
inline constexpr double TELEPORTER_HIT_BUFFER = 14;
inline constexpr double POINT_HIT_BUFFER = 10;
inline constexpr double CULL_MARGIN = 20;

inline constexpr Rgb WHITE{255, 255, 255};

struct AreaColor {
    std::string_view type;
    Rgb color;
};
extern const std::array<AreaColor, 11> AREA_COLORS;

// The colour of an area kind (AreaType, else Type); white for any other.
Rgb area_color(std::string_view type);

enum class MarkerShape { Circle, Ring, Square, Diamond, RoundedSquare, TriUp, TriDown, Pentagon, Hexagon, Star, Cross };

struct MarkerStyle {
    std::string_view type;
    Rgb color;
    MarkerShape shape;
};
extern const std::array<MarkerStyle, 11> MARKER_STYLES;

// The marker of a point's Type; a white square for any other.
MarkerStyle marker_style(std::string_view type);

// Lower comes first among a cluster's members: Teleporter 0, Outpost 1, City 2, Estate 3, else 99.
int cluster_priority(std::string_view type);

// Each channel moved towards 255 by the fraction of its distance, truncated, at most 255.
Rgb lighten(const Rgb& color, double fraction);

// The corners of a marker shape drawn as a polygon (diamond, triangles, pentagon, hexagon, star,
// cross) around (x, y) with half-size r, canvas y downwards; empty for the shapes that are a
// circle or a square.
std::vector<ImagePoint> marker_corners(MarkerShape shape, double x, double y, double r);

}  // namespace quillane
