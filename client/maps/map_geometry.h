#pragma once
// The plane geometry of the map's hit test, clusters and drawing, in canvas pixels: the even-odd
// test and shoelace area of a polygon, clipping a polygon to a rectangle, and the greedy
// clustering of crowded points.
#include <cstddef>
#include <vector>

#include "maps/planet_map.h"

namespace quillane {

// Whether (x, y) lies inside the polygon by the even-odd ray rule.
bool point_in_polygon(double x, double y, const std::vector<ImagePoint>& vertices);

// The polygon's area by the shoelace rule; infinite for fewer than three vertices.
double polygon_area(const std::vector<ImagePoint>& vertices);

// The part of a polygon inside the rectangle (x0, y0)–(x1, y1) (Sutherland–Hodgman): what shows
// of a polygon whose vertices lie far outside the view, with coordinates a painter can take.
std::vector<ImagePoint> clip_polygon(const std::vector<ImagePoint>& polygon, double x0, double y0, double x1,
                                     double y1);

// A cluster: its centre (the running mean of its members' positions) and its members, as indices
// into the points given, sorted by priority (a stable sort) when there are two or more.
struct PointCluster {
    double x = 0;
    double y = 0;
    std::vector<std::size_t> members;
};

// Greedy clustering in the order of the points: each joins the nearest cluster made so far whose
// current centre is nearer than the threshold (equal distances: the earlier cluster), moving its
// centre; else it starts a cluster of its own. priorities runs parallel to positions.
std::vector<PointCluster> build_point_clusters(const std::vector<ImagePoint>& positions,
                                               const std::vector<int>& priorities, double threshold);

}  // namespace quillane
