/*
 * Checks the map's drawing tables and its plane geometry against values worked out by hand. The
 * marker tests look up colours, shapes and cluster priorities by type name, fallback included, and
 * check the corner lists a shape expands to. The geometry tests cover inside tests, areas,
 * clipping to a rectangle and the grouping of nearby points. Clustering depends on input order,
 * because a cluster's centre moves with each point that joins, so the last test replays the same
 * points through a plain search and expects identical clusters.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "maps/map_geometry.h"
#include "maps/map_markers.h"

namespace quillane {
namespace {

TEST(MapMarkersTest, TablesOfColoursShapesAndPriorities) {
    EXPECT_EQ(AREA_COLORS.size(), 11u);
    EXPECT_EQ(area_color("LandArea"), (Rgb{0, 255, 0}));
    EXPECT_EQ(area_color("WaveEventArea"), (Rgb{218, 112, 214}));
    EXPECT_EQ(area_color("Creature"), (Rgb{255, 255, 0}));
    // A type missing from the table falls back to white instead of failing; marker_style does the
    // same below with a white square.
    EXPECT_EQ(area_color("Unheard"), WHITE);

    EXPECT_EQ(MARKER_STYLES.size(), 11u);
    const MarkerStyle teleporter = marker_style("Teleporter");
    EXPECT_EQ(teleporter.color, (Rgb{0, 255, 255}));
    EXPECT_EQ(teleporter.shape, MarkerShape::Circle);
    EXPECT_EQ(marker_style("Outpost").color, (Rgb{135, 206, 235}));
    EXPECT_EQ(marker_style("Outpost").shape, MarkerShape::Pentagon);
    EXPECT_EQ(marker_style("InstanceEntrance").shape, MarkerShape::Ring);
    EXPECT_EQ(marker_style("Estate").shape, MarkerShape::RoundedSquare);
    const MarkerStyle other = marker_style("Shrine");
    EXPECT_EQ(other.color, WHITE);
    EXPECT_EQ(other.shape, MarkerShape::Square);

    // Lower numbers come first when a cluster sorts its members. A type without a rank of its own,
    // the empty string included, gets 99 and so sorts behind the ranked ones.
    const std::vector<std::pair<const char*, int>> priorities{{"Teleporter", 0}, {"Outpost", 1}, {"City", 2},
                                                              {"Estate", 3},     {"Npc", 99},    {"", 99}};
    for (const auto& [type, priority] : priorities) EXPECT_EQ(cluster_priority(type), priority) << type;
}

TEST(MapMarkersTest, LightenMovesTowardsWhiteAndTruncates) {
    // Each channel moves by the given share of its distance to 255, and the fraction is dropped:
    // 120 + 135 * 0.5 = 187.5 gives 187, and 0 + 255 * 0.5 = 127.5 gives 127.
    EXPECT_EQ(lighten({255, 120, 0}, 0.5), (Rgb{255, 187, 127}));
    EXPECT_EQ(lighten({0, 255, 0}, 0.7), (Rgb{178, 255, 178}));
    EXPECT_EQ(lighten({10, 20, 30}, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(lighten({10, 20, 30}, 1), (Rgb{255, 255, 255}));
}

TEST(MapMarkersTest, MarkerCornersAroundTheCentre) {
    auto near = [](const ImagePoint& p, double x, double y) {
        return std::abs(p.x - x) < 1e-9 && std::abs(p.y - y) < 1e-9;
    };
    // Image y grows downwards, so the corner straight above a centre at y 20 with radius 6 lies at
    // y 14.
    const auto pentagon = marker_corners(MarkerShape::Pentagon, 10, 20, 6);
    ASSERT_EQ(pentagon.size(), 5u);
    EXPECT_TRUE(near(pentagon[0], 10, 14));  // straight up
    const auto hexagon = marker_corners(MarkerShape::Hexagon, 10, 20, 6);
    ASSERT_EQ(hexagon.size(), 6u);
    EXPECT_TRUE(near(hexagon[0], 16, 20));  // corners left and right
    EXPECT_TRUE(near(hexagon[3], 4, 20));
    // Outer and inner corners alternate, ten in all. The odd indexes are the inner ones, at 0.45
    // of the radius: 4.5 for a radius of 10.
    const auto star = marker_corners(MarkerShape::Star, 0, 0, 10);
    ASSERT_EQ(star.size(), 10u);
    EXPECT_NEAR(std::hypot(star[1].x, star[1].y), 4.5, 1e-9);
    EXPECT_TRUE(near(star[0], 0, -10));
    const auto cross = marker_corners(MarkerShape::Cross, 0, 0, 10);
    ASSERT_EQ(cross.size(), 12u);
    // The arms of the cross reach the full radius and are 0.38 of it wide to either side of the
    // axis, hence 3.8 for a radius of 10.
    EXPECT_TRUE(near(cross[0], -3.8, -10));
    EXPECT_TRUE(near(cross[3], 10, -3.8));
    EXPECT_TRUE(near(marker_corners(MarkerShape::TriUp, 0, 0, 10)[1], 10, 8.5));
    EXPECT_TRUE(near(marker_corners(MarkerShape::TriDown, 0, 0, 10)[0], 0, 10));
    // A circle has no corners, so a caller that draws from this list must handle an empty one.
    EXPECT_TRUE(marker_corners(MarkerShape::Circle, 0, 0, 10).empty());
}

TEST(MapGeometryTest, EvenOddInsideAndShoelaceArea) {
    const std::vector<ImagePoint> square{{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    EXPECT_TRUE(point_in_polygon(20, 20, square));
    EXPECT_FALSE(point_in_polygon(41, 20, square));
    EXPECT_EQ(polygon_area(square), 1600);
    // A pentagram: under the even-odd rule its middle is outside, its points inside.
    std::vector<ImagePoint> pentagram;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees join every second corner of a pentagon, so the outline crosses
        // itself and winds twice around the centre. A ray from there meets an even number of
        // edges.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        pentagram.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    EXPECT_FALSE(point_in_polygon(0, 0, pentagram));
    EXPECT_TRUE(point_in_polygon(0, -80, pentagram));
    // Fewer than three points enclose nothing, yet the area is infinite, not zero.
    EXPECT_TRUE(std::isinf(polygon_area({{0, 0}, {1, 1}})));
    EXPECT_FALSE(point_in_polygon(0, 0, {}));
}

TEST(MapGeometryTest, ClippingKeepsWhatLiesInside) {
    // The polygon is far larger than the rectangle, so the result is the rectangle itself: 864 +
    // 64 = 928 wide and 464 + 64 = 528 high.
    const auto clipped = clip_polygon({{-1e9, -1e9}, {1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}}, -64, -64, 864, 464);
    ASSERT_EQ(clipped.size(), 4u);
    EXPECT_EQ(polygon_area(clipped), 928.0 * 528.0);
    EXPECT_TRUE(clip_polygon({{-10, -10}, {-5, -10}, {-5, -5}}, 0, 0, 10, 10).empty());
    const std::vector<ImagePoint> inside{{1, 1}, {5, 1}, {5, 5}};
    EXPECT_EQ(clip_polygon(inside, 0, 0, 10, 10), inside);
}

// Puts the points on one horizontal line, so distances between them are plain differences of x.
std::vector<ImagePoint> row(std::initializer_list<double> xs) {
    std::vector<ImagePoint> points;
    for (double x : xs) points.push_back({x, 50});
    return points;
}

TEST(MapGeometryTest, ClustersGrowFromTheirRunningMean) {
    const std::vector<int> same(3, 99);
    auto joined = build_point_clusters(row({0, 11.9}), same, 12);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].members.size(), 2u);
    // The radius is exclusive: a point exactly 12 away starts a cluster of its own, while 11.9
    // joined above.
    EXPECT_EQ(build_point_clusters(row({0, 12}), same, 12).size(), 2u);

    // The second point moves the centre to 5; the third is 16 from it and starts its own.
    auto apart = build_point_clusters(row({0, 10, 21}), same, 12);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].x, 5);
    EXPECT_EQ(apart[0].members, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(apart[1].members, (std::vector<std::size_t>{2}));
    // At 16 it is 11 from the centre and joins: the mean of 0, 10 and 16.
    auto together = build_point_clusters(row({0, 10, 16}), same, 12);
    ASSERT_EQ(together.size(), 1u);
    EXPECT_NEAR(together[0].x, 26.0 / 3, 1e-12);

    // Equally near two centres: the earlier cluster wins.
    auto tie = build_point_clusters(row({0, 20, 10}), same, 12);
    ASSERT_EQ(tie.size(), 2u);
    EXPECT_EQ(tie[0].members, (std::vector<std::size_t>{0, 2}));

    // Members by priority, equal priorities in their order.
    auto ordered = build_point_clusters(row({0, 1, 2, 3}), {99, 1, 0, 1}, 12);
    ASSERT_EQ(ordered.size(), 1u);
    EXPECT_EQ(ordered[0].members, (std::vector<std::size_t>{2, 1, 3, 0}));
}

// The grid search gives what comparing every cluster gives, on crowded random points.
TEST(MapGeometryTest, ClustersMatchTheSearchOverEveryCluster) {
    // The fixed seed makes repeated runs of one build use the same points. Rounding to quarters
    // makes equal distances likely, which exercises the tie rule.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> across(0, 300);
    std::vector<ImagePoint> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back({std::round(across(random) * 4) / 4, std::round(across(random) * 4) / 4});
    const std::vector<int> priorities(points.size(), 99);

    std::vector<PointCluster> expected;
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::size_t best = expected.size();
        // Distances are compared squared, so 144 stands for the radius of 12. The strict
        // comparison below leaves out a point at exactly 12 and lets the earlier of two equally
        // near clusters win.
        double best_d = 144;
        for (std::size_t c = 0; c < expected.size(); ++c) {
            const double dx = points[i].x - expected[c].x, dy = points[i].y - expected[c].y;
            const double d = dx * dx + dy * dy;
            if (d < best_d) {
                best_d = d;
                best = c;
            }
        }
        if (best == expected.size()) {
            expected.push_back({points[i].x, points[i].y, {i}});
        } else {
            PointCluster& c = expected[best];
            c.members.push_back(i);
            // The new member is already counted here, so adding the difference divided by n keeps
            // the centre at the mean of all members.
            const double n = static_cast<double>(c.members.size());
            c.x += (points[i].x - c.x) / n;
            c.y += (points[i].y - c.y) / n;
        }
    }
    const auto clusters = build_point_clusters(points, priorities, 12);
    ASSERT_EQ(clusters.size(), expected.size());
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        EXPECT_EQ(clusters[c].members, expected[c].members) << c;
        // Compared exactly, not within a tolerance, so a change in how the running mean is
        // computed can fail here through rounding alone.
        EXPECT_EQ(clusters[c].x, expected[c].x) << c;
    }
}

}  // namespace
}  // namespace quillane
