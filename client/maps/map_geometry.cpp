/*
 * Provides the map's plane geometry: hit tests, areas and clipping for polygons, and the grouping
 * of nearby points into clusters. The polygon functions treat the vertices as a closed ring,
 * joining the last to the first. build_point_clusters goes through the points once, in order, and
 * uses ClusterGrid to find the nearest cluster without comparing them all. As centres move when
 * points join, the order of the input can change the result.
 */
#include "maps/map_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace quillane {

bool point_in_polygon(double x, double y, const std::vector<ImagePoint>& vertices) {
    bool inside = false;
    const std::size_t n = vertices.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const ImagePoint& a = vertices[i];
        const ImagePoint& b = vertices[j];
        // Counts the edges crossed by a ray running towards larger x; an odd number means inside.
        // Testing one end with > on both sides counts a shared vertex once and skips level edges,
        // so b.y - a.y is not 0. In a square from 0 to 4, the point (1, 2) crosses only the edge
        // at x = 4.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

double polygon_area(const std::vector<ImagePoint>& vertices) {
    const std::size_t n = vertices.size();
    // Fewer than three points enclose nothing; infinity makes them compare larger than any real
    // area.
    if (n < 3) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        sum += (vertices[j].x + vertices[i].x) * (vertices[j].y - vertices[i].y);
    // The sign of the sum depends on which way the ring runs, so it is dropped. The square (0,0),
    // (2,0), (2,2), (0,2) sums to -8 and has the area 4.
    return std::abs(sum) / 2;
}

std::vector<ImagePoint> clip_polygon(const std::vector<ImagePoint>& polygon, double x0, double y0, double x1,
                                     double y1) {
    std::vector<ImagePoint> current = polygon;
    // One pass per edge of the rectangle: keep what lies on its inner side, cutting the edges that
    // cross it.
    auto pass = [&current](auto inside, auto cross) {
        if (current.empty()) return;
        std::vector<ImagePoint> kept;
        kept.reserve(current.size() + 4);
        // Starting from the last point brings the closing edge into the pass.
        ImagePoint previous = current.back();
        for (const ImagePoint& point : current) {
            const bool in = inside(point);
            // The crossing goes in before the point, which keeps the ring in order. Cutting a
            // square from 0 to 4 at x >= 2 adds (2,0) before (4,0), and (2,4) where the ring
            // leaves.
            if (in != inside(previous)) kept.push_back(cross(previous, point));
            if (in) kept.push_back(point);
            previous = point;
        }
        current = std::move(kept);
    };
    auto at_x = [](double edge) {
        return [edge](const ImagePoint& a, const ImagePoint& b) {
            // cross runs only when a and b lie on different sides of the edge, so their x differ
            // and the division holds.
            const double t = (edge - a.x) / (b.x - a.x);
            return ImagePoint{edge, a.y + (b.y - a.y) * t};
        };
    };
    auto at_y = [](double edge) {
        return [edge](const ImagePoint& a, const ImagePoint& b) {
            const double t = (edge - a.y) / (b.y - a.y);
            return ImagePoint{a.x + (b.x - a.x) * t, edge};
        };
    };
    // Each pass works on what the one before left. x0 must not exceed x1, nor y0 exceed y1, or
    // nothing survives. A concave polygon cut into several pieces comes back as one ring, joined
    // along the border.
    pass([x0](const ImagePoint& p) { return p.x >= x0; }, at_x(x0));
    pass([x1](const ImagePoint& p) { return p.x <= x1; }, at_x(x1));
    pass([y0](const ImagePoint& p) { return p.y >= y0; }, at_y(y0));
    pass([y1](const ImagePoint& p) { return p.y <= y1; }, at_y(y1));
    return current;
}

namespace {

// Clusters by grid cell of the threshold's size: a centre nearer than the threshold to a point
// lies in the point's cell or one of its eight neighbours, so only those are searched. The result
// is the one of comparing every cluster.
class ClusterGrid {
public:
    explicit ClusterGrid(double cell) : cell_(cell) {}

    std::int64_t cell_of(double v) const {
        // Floor rather than truncation, so cells do not double up around 0: with a cell of 10, -5
        // falls in cell -1 and 5 in cell 0. The clamp keeps the cast within the integer's range.
        const double c = std::floor(v / cell_);
        return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
    }
    static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
        return (static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ULL) ^ static_cast<std::uint64_t>(cy);
    }
    struct Cell {
        std::int64_t cx;
        std::int64_t cy;
        std::vector<std::size_t> clusters;
    };
    std::vector<std::size_t>& at(std::int64_t cx, std::int64_t cy) {
        // Different cells can share a key, so a bucket lists its cells with their coordinates and
        // these are compared. The returned reference may break at the next call of at, which can
        // grow the same bucket.
        auto& bucket = cells_[key(cx, cy)];
        for (Cell& c : bucket)
            if (c.cx == cx && c.cy == cy) return c.clusters;
        bucket.push_back({cx, cy, {}});
        return bucket.back().clusters;
    }
    const std::vector<std::size_t>* find(std::int64_t cx, std::int64_t cy) const {
        const auto found = cells_.find(key(cx, cy));
        if (found == cells_.end()) return nullptr;
        for (const Cell& c : found->second)
            if (c.cx == cx && c.cy == cy) return &c.clusters;
        return nullptr;
    }

private:
    double cell_;
    std::unordered_map<std::uint64_t, std::vector<Cell>> cells_;
};

}  // namespace

std::vector<PointCluster> build_point_clusters(const std::vector<ImagePoint>& positions,
                                               const std::vector<int>& priorities, double threshold) {
    std::vector<PointCluster> clusters;
    const double limit = threshold * threshold;
    // With a threshold of 0 no distance lies below the limit, so every point forms its own
    // cluster; the cell size of 1 only keeps cell_of from dividing by zero.
    ClusterGrid grid(threshold > 0 ? threshold : 1);
    for (std::size_t index = 0; index < positions.size(); ++index) {
        const ImagePoint& p = positions[index];
        const std::int64_t pcx = grid.cell_of(p.x);
        const std::int64_t pcy = grid.cell_of(p.y);
        // An index one past the end means that no cluster was found.
        std::size_t best = clusters.size();
        double best_distance = limit;
        for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                const auto* cell = grid.find(pcx + dx, pcy + dy);
                if (!cell) continue;
                for (std::size_t candidate : *cell) {
                    const double ex = p.x - clusters[candidate].x;
                    const double ey = p.y - clusters[candidate].y;
                    const double d = ex * ex + ey * ey;
                    // A centre exactly at the threshold does not join. Equal distances go to the
                    // older cluster, so the order in which the cells are visited does not matter.
                    if (d < best_distance || (d == best_distance && d < limit && candidate < best)) {
                        best_distance = d;
                        best = candidate;
                    }
                }
            }
        if (best == clusters.size()) {
            clusters.push_back({p.x, p.y, {index}});
            grid.at(pcx, pcy).push_back(best);
            continue;
        }
        PointCluster& cluster = clusters[best];
        // The old cell must be worked out before the centre moves, as it is where the grid has the
        // cluster filed.
        const std::int64_t old_cx = grid.cell_of(cluster.x);
        const std::int64_t old_cy = grid.cell_of(cluster.y);
        cluster.members.push_back(index);
        const double n = static_cast<double>(cluster.members.size());
        // A running mean, with n already counting the new point: a centre at 10 joined by 16 moves
        // to 13, and joined by 19 then moves to 15, the mean of all three.
        cluster.x += (p.x - cluster.x) / n;
        cluster.y += (p.y - cluster.y) / n;
        const std::int64_t new_cx = grid.cell_of(cluster.x);
        const std::int64_t new_cy = grid.cell_of(cluster.y);
        if (new_cx != old_cx || new_cy != old_cy) {
            auto& old_cell = grid.at(old_cx, old_cy);
            // The find succeeds because each cluster is filed under the cell of its current
            // centre. old_cell must not be used after the next call of at.
            old_cell.erase(std::find(old_cell.begin(), old_cell.end(), best));
            grid.at(new_cx, new_cy).push_back(best);
        }
    }
    for (PointCluster& cluster : clusters) {
        if (cluster.members.size() < 2) continue;
        // Lower numbers come first, and equal ones keep the order of the input. priorities needs
        // an entry for every position; it affects only the order of members, not the clusters.
        std::stable_sort(cluster.members.begin(), cluster.members.end(),
                         [&](std::size_t a, std::size_t b) { return priorities[a] < priorities[b]; });
    }
    return clusters;
}

}  // namespace quillane
