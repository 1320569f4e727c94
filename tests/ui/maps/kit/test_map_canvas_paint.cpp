// The map canvas's drawing and hit testing on a planet whose image pixels are canvas pixels (one
// tile of 400 px in a 400 × 400 canvas at zoom 1): the filter, the looks by state and search,
// clusters and their ring, the location and cluster tests, and degenerate geometry. Colours are
// sampled from renders over a black image.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include "maps/map_geometry.h"
#include "maps/map_markers.h"
#include "support/generated_planet.h"
#include "support/map_canvas_fixture.h"

namespace quillane {
namespace {

// The tests' literal coordinates, up to 390, and the identity check in show() rest on this side
// length, which serves as canvas size, image size and render size at once.
constexpr int SIDE = 400;

// The tolerance holds per channel and is inclusive. It absorbs the truncation in over_black and
// the rounding of alpha blending: 255 at 0.3 is 76.5, expected as 76, and a painted 77 still
// passes.
bool color_near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A colour at an opacity over black.
QColor over_black(int r, int g, int b, double opacity) {
    // Black adds nothing to a blend, so the result is the colour times its opacity, cut to an
    // integer: 255 at 0.92 gives 234.6 and so 234.
    return QColor(static_cast<int>(r * opacity), static_cast<int>(g * opacity), static_cast<int>(b * opacity));
}

std::string rgb_text(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// The base of the shape helpers below: it fills in everything but the image geometry, which each
// helper adds for its own shape. The name is the type and the id, as in "Teleporter 2", and the
// tooltip test compares against it.
MapLocation located(std::int64_t id, const std::string& type, const std::string& area_type, LocationShape shape) {
    MapLocation l;
    l.id = id;
    l.name = type + " " + std::to_string(id);
    l.type = type;
    l.area_type = area_type;
    l.shape = shape;
    l.record = Json{{"Id", id}, {"Name", l.name}, {"Properties", {{"Type", type}, {"AreaType", area_type}}}};
    // The record has no coordinates to work out a position from. Marking the geometry as computed
    // lets the canvas take the pixels the helpers set, where records without this flag get theirs
    // from the shown image.
    l.image.computed = true;
    return l;
}

MapLocation point(std::int64_t id, const std::string& type, double x, double y) {
    MapLocation l = located(id, type, "", LocationShape::Point);
    l.image.point = ImagePoint{x, y};
    // The box reaches 10 px each way, yet a teleporter is expected to be hit from 14 px away, so
    // the hit test has to grow this box before it rules a point out.
    l.image.bbox = ImageBox{x - 10, y - 10, x + 10, y + 10};
    return l;
}

MapLocation circle(std::int64_t id, const std::string& area_type, double x, double y, double r) {
    // Areas all carry the type "Area"; their area type is what the tests expect to decide the
    // kind, and with it the fallback colour and the layer.
    MapLocation l = located(id, "Area", area_type, LocationShape::Circle);
    l.image.center = ImagePoint{x, y};
    l.image.radius = r;
    // The box must enclose the whole shape, since the hit test skips records by it.
    l.image.bbox = ImageBox{x - r, y - r, x + r, y + r};
    return l;
}

MapLocation rectangle(std::int64_t id, const std::string& area_type, double left, double top, double w, double h) {
    MapLocation l = located(id, "Area", area_type, LocationShape::Rectangle);
    l.image.rect = ImageRect{left, top, w, h};
    l.image.bbox = ImageBox{left, top, left + w, top + h};
    return l;
}

MapLocation polygon(std::int64_t id, const std::string& area_type, std::vector<ImagePoint> vertices) {
    MapLocation l = located(id, "Area", area_type, LocationShape::Polygon);
    l.image.polygon = std::move(vertices);
    // An empty polygon keeps its default box. Running the loop's start values through would leave
    // an inverted box from 1e18 to -1e18.
    if (!l.image.polygon.empty()) {
        // Starts inside out so that the first vertex replaces all four sides. The start values lie
        // well beyond the 1e9 coordinates of the degenerate geometry test.
        ImageBox box{1e18, 1e18, -1e18, -1e18};
        for (const ImagePoint& p : l.image.polygon)
            box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
        l.image.bbox = box;
    }
    return l;
}

MapLocation mob_area(std::int64_t id, double x, double y, double r, std::optional<Rgb> color) {
    // A mob area is a circle with extra facts. Given no colour, it is expected in the yellow of
    // its kind instead of a colour of its own.
    MapLocation l = circle(id, "MobArea", x, y, r);
    l.mob = MobAreaFacts{"Mob " + std::to_string(id), std::nullopt, color};
    return l;
}

// "Shrine" is left out on purpose: the hit test case for a hidden kind needs a kind that the
// default layers do not show.
const std::unordered_set<std::string> ALL_KINDS{"Teleporter", "Npc",      "Vendor", "Outpost", "MobArea",
                                                "LandArea",   "ZoneArea", "Area",   "Camp"};

// A test calls show() first, then sets selection, hover or search, then renders. The order matters
// because a new planet clears those three states. Tests also render before they read clusters() or
// hit test, so that both work on the view as painted.
class PaintTest : public ::testing::Test {
protected:
    // The size must be set before show(), whose checks need the image to fit the canvas exactly.
    // The signals are connected once, so the recorded events add up over the whole test and show()
    // does not reset them.
    PaintTest() {
        canvas.resize(SIDE, SIDE);
        connect_events();
    }

    void show(MapLocations list, std::unordered_set<std::string> layers = ALL_KINDS) {
        // The canvas and the fixture share this list. The recorded clicks and hovers are raw
        // pointers to its elements, so they are of use only until the next show() puts another
        // list in place.
        locations = std::make_shared<MapLocations>(std::move(list));
        // Built on the first call and reused by the later ones; QImage shares its pixels
        // implicitly, so handing it over copies none of them.
        static const QImage black = [] {
            QImage image(SIDE, SIDE, QImage::Format_RGB32);
            image.fill(Qt::black);
            return image;
        }();
        // A map of one tile by one tile makes the image's 400 px a single tile, which at zoom 1
        // spans the canvas height. That gives the one-to-one mapping checked below.
        const Json planet{{"Properties", {{"Map", {{"X", 0}, {"Y", 0}, {"Width", 1}, {"Height", 1}}}}}};
        canvas.set_planet(planet, black, locations);
        canvas.set_layers(std::move(layers));
        // Exact equality is intended: any other zoom would shift every sampled pixel. A failed
        // ASSERT leaves only show(), not the calling test, which then runs on and may report
        // follow-up failures.
        ASSERT_EQ(canvas.zoom(), 1.0);
        ASSERT_EQ(canvas.image_to_widget({123, 45}), QPointF(123, 45));
    }

    QImage render() {
        QImage image(SIDE, SIDE, QImage::Format_RGB32);
        // Magenta marks pixels the canvas did not paint. A black start would let an unpainted area
        // pass for the black map.
        image.fill(Qt::magenta);
        // Empty flags leave out QWidget::render's default of drawing child widgets, so the tooltip
        // label cannot cover a sampled pixel.
        canvas.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }

    void connect_events() {
        QObject::connect(&canvas, &MapCanvas::location_clicked, [this](const MapLocation* l) { clicked.push_back(l); });
        QObject::connect(&canvas, &MapCanvas::location_hovered, [this](const MapLocation* l) { hovered.push_back(l); });
        QObject::connect(&canvas, &MapCanvas::cluster_clicked,
                         [this](const ClusterClick& c) { clusters.push_back(c); });
    }

    MapCanvas canvas;
    std::shared_ptr<MapLocations> locations;
    std::vector<const MapLocation*> clicked;
    std::vector<const MapLocation*> hovered;
    std::vector<ClusterClick> clusters;
};

TEST_F(PaintTest, PointsCloserThanTwelvePixelsCluster) {
    struct Case {
        const char* label;
        std::vector<double> xs;
        std::vector<std::pair<double, std::size_t>> clusters;  // centre x, members
    };
    // Two points join below 12 px, not at 12. The last two cases show that the distance runs to
    // the centre of the cluster so far: 121 is 11 from the point at 110 but 16 from the centre
    // 105, and stays alone; 116 is 16 from the first point but 11 from 105, and joins, moving the
    // centre to 100 + 26/3.
    const std::vector<Case> cases{
        {"11.9 px", {100, 111.9}, {{105.95, 2}}},
        {"12 px", {100, 112}, {{100, 1}, {112, 1}}},
        {"0, 10, 21", {100, 110, 121}, {{105, 2}, {121, 1}}},
        {"0, 10, 16", {100, 110, 116}, {{100 + 26.0 / 3, 3}}},
    };
    for (const Case& c : cases) {
        MapLocations list;
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            list.push_back(point(static_cast<int>(i) + 1, "Npc", c.xs[i], 200));
        show(std::move(list));
        render();
        // A lone point counts as a cluster with one member, so the 12 px case expects two entries
        // and not none.
        ASSERT_EQ(canvas.clusters().size(), c.clusters.size()) << c.label;
        for (std::size_t k = 0; k < c.clusters.size(); ++k) {
            EXPECT_NEAR(canvas.clusters()[k].x, c.clusters[k].first, 1e-9) << c.label;
            EXPECT_EQ(canvas.clusters()[k].members.size(), c.clusters[k].second) << c.label;
        }
    }
}

TEST_F(PaintTest, AClusterRingStartsAtTwelveWithItsSlicesInPriorityOrder) {
    // Listed in the reverse of the expected priority, so that the member order below can only come
    // from sorting. The x values average to 200, which puts the centre on a whole pixel.
    show({point(1, "Npc", 205, 200), point(2, "Outpost", 200, 200), point(3, "Teleporter", 195, 200)});
    const QImage image = render();
    ASSERT_EQ(canvas.clusters().size(), 1u);
    const MapCluster& cluster = canvas.clusters()[0];
    ASSERT_EQ(cluster.members.size(), 3u);
    EXPECT_EQ(cluster.members[0]->type, "Teleporter");
    EXPECT_EQ(cluster.members[1]->type, "Outpost");
    EXPECT_EQ(cluster.members[2]->type, "Npc");
    // The ring between the centre disc and the edge, by the clock: cyan from 12 to 4, sky blue
    // from 4 to 8, pink from 8 to 12.
    auto at_clock = [&](double degrees_from_twelve) {
        // Screen y grows downwards, so angles run clockwise and 0 points right; taking off 90 puts
        // 0 at twelve o'clock. For 60 the angle is -30, which from a centre of (200, 200) samples
        // pixel (207, 196).
        const double a = (degrees_from_twelve - 90) * std::numbers::pi / 180;
        return image.pixelColor(static_cast<int>(std::lround(cluster.x + 8.5 * std::cos(a))),
                                static_cast<int>(std::lround(cluster.y + 8.5 * std::sin(a))));
    };
    const double o = 0.92;
    // Three members share the circle in slices of 120 degrees. Each sample keeps 15 degrees from a
    // slice's border, about 2.2 px at radius 8.5, clear of the blended pixels there.
    for (double deg : {15.0, 60.0, 105.0}) EXPECT_TRUE(color_near(at_clock(deg), over_black(0, 255, 255, o))) << deg;
    for (double deg : {135.0, 180.0, 225.0})
        EXPECT_TRUE(color_near(at_clock(deg), over_black(135, 206, 235, o))) << deg << " " << rgb_text(at_clock(deg));
    for (double deg : {255.0, 300.0, 345.0})
        EXPECT_TRUE(color_near(at_clock(deg), over_black(255, 105, 180, o))) << deg << " " << rgb_text(at_clock(deg));
    // The count in white on the dark centre disc.
    bool white = false;
    // One bright pixel in this 7 by 9 window is enough, as the digit's exact shape depends on the
    // font. The slice colours cannot pass for it: the lightest, sky blue, has a lightness of about
    // 170 at this opacity.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            white =
                white ||
                image.pixelColor(static_cast<int>(cluster.x) + dx, static_cast<int>(cluster.y) + dy).lightness() > 200;
    EXPECT_TRUE(white);
    // The clustered points are not drawn on their own: outside the ring the canvas is black.
    EXPECT_EQ(image.pixelColor(static_cast<int>(cluster.x) + 14, 200), QColor(Qt::black));
}

TEST_F(PaintTest, AClickOnAClusterReportsItsMembersOnly) {
    // The first two are 6 px apart and merge around x = 203, where the click lands. The third is
    // far enough away to stay a point of its own.
    show({point(1, "Outpost", 200, 200), point(2, "Teleporter", 206, 200), point(3, "Npc", 300, 300)});
    render();
    testing::click(canvas, {203, 200});
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_TRUE(clicked.empty());
    ASSERT_EQ(clusters[0].members.size(), 2u);
    EXPECT_EQ(clusters[0].members[0]->id, 2);  // the teleporter first
    EXPECT_EQ(clusters[0].members[1]->id, 1);
    EXPECT_EQ(clusters[0].x_widget, 203);
    EXPECT_EQ(clusters[0].y_widget, 200);
    // Nothing was selected before, so this shows that a click on a cluster leaves the selection
    // alone, whereas the click on the lone point below sets it.
    EXPECT_EQ(canvas.selected(), nullptr);
    // The clustered points themselves are never hit; the lone one is.
    EXPECT_EQ(canvas.hit_test({200, 200}), nullptr);
    EXPECT_EQ(canvas.hit_test({305, 300})->id, 3);
    testing::click(canvas, {305, 300});
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0]->id, 3);
    EXPECT_EQ(canvas.selected()->id, 3);
}

TEST_F(PaintTest, PointsWithinTheirBufferBeatAreasAndSmallerAreasWin) {
    struct Case {
        const char* label;
        MapLocations list;
        QPointF pointer;
        std::optional<std::int64_t> hit;
    };
    // The pointer reaches a teleporter from up to 14 px and other points from up to 10 px. A point
    // in reach wins over any area, and the nearer point over the farther; among areas the smallest
    // one containing the pointer wins.
    std::vector<Case> cases;
    cases.push_back({"teleporter 12 px away beats its mob area",
                     {mob_area(1, 200, 200, 60, Rgb{255, 120, 0}), point(2, "Teleporter", 200, 200)},
                     {212, 200},
                     2});
    cases.push_back({"vendor 12 px away is missed for its mob area",
                     {mob_area(1, 200, 200, 60, Rgb{255, 120, 0}), point(2, "Vendor", 200, 200)},
                     {212, 200},
                     1});
    cases.push_back({"teleporter 14 px away still hits", {point(2, "Teleporter", 200, 200)}, {214, 200}, 2});
    cases.push_back({"vendor 10 px away still hits", {point(2, "Vendor", 200, 200)}, {200, 210}, 2});
    // At 13 px apart the points do not cluster. The pointer is 8 px from the first and 5 px from
    // the second, so both are in reach and the distance decides.
    cases.push_back(
        {"the nearer of two points", {point(1, "Npc", 100, 100), point(2, "Npc", 113, 100)}, {108, 100}, 2});
    // The circle covers about 2827 square pixels against the square's 1600. In the next case
    // radius 20 gives about 1257, and the winner changes; the list order is swapped too, so
    // position alone cannot explain either result.
    cases.push_back({"circle r30 over a 40 px square: the square",
                     {circle(1, "LandArea", 200, 200, 30), rectangle(2, "ZoneArea", 180, 180, 40, 40)},
                     {200, 200},
                     2});
    cases.push_back({"circle r20 over a 40 px square: the circle",
                     {rectangle(2, "ZoneArea", 180, 180, 40, 40), circle(1, "LandArea", 200, 200, 20)},
                     {200, 200},
                     1});
    // Only a strictly smaller area replaces the best so far, which leaves the first record in
    // front on a tie.
    cases.push_back({"equal areas: the earlier",
                     {rectangle(1, "ZoneArea", 180, 180, 40, 40), rectangle(2, "ZoneArea", 180, 180, 40, 40)},
                     {200, 200},
                     1});
    // The pointer is on the lower right corner, so both the right and the bottom bound have to
    // count as inside.
    cases.push_back({"rectangle bounds included", {rectangle(1, "ZoneArea", 180, 180, 40, 40)}, {220, 220}, 1});
    // The pointer is inside both shapes, and the triangle's 5000 square pixels beat the square's
    // 40000.
    cases.push_back({"polygon by even-odd",
                     {polygon(1, "LandArea", {{100, 100}, {300, 100}, {300, 300}, {100, 300}}),
                      polygon(2, "LandArea", {{150, 150}, {250, 150}, {250, 250}})},
                     {240, 160},
                     2});
    cases.push_back({"a polygon of two vertices is never hit",
                     {polygon(1, "LandArea", {{100, 100}, {300, 300}})},
                     {200, 200},
                     std::nullopt});
    // Both points share a position. Were the hidden one still clustered, the visible one would
    // belong to a cluster and could not be hit, so this also checks that the filter comes before
    // the clustering.
    cases.push_back(
        {"a hidden kind is not hit", {point(1, "Camp", 200, 200), point(2, "Shrine", 200, 200)}, {200, 200}, 1});
    for (Case& c : cases) {
        // The list is moved out of the case, which is why the loop variable is not const; the
        // label, pointer and expected id stay usable.
        show(std::move(c.list));
        render();
        const MapLocation* hit = canvas.hit_test(c.pointer);
        // Compares presence first and stops on a mismatch, so the id is read only from a real hit.
        ASSERT_EQ(hit != nullptr, c.hit.has_value()) << c.label;
        if (hit) {
            EXPECT_EQ(hit->id, c.hit) << c.label;
        }
    }
}

TEST_F(PaintTest, AreasAndMarkersLookByState) {
    show({mob_area(1, 100, 100, 50, Rgb{255, 120, 0}), mob_area(2, 300, 100, 50, std::nullopt),
          point(3, "Teleporter", 100, 300), point(4, "Npc", 300, 300), circle(5, "LandArea", 200, 200, 20)});
    QImage image = render();
    EXPECT_TRUE(color_near(image.pixelColor(100, 100), over_black(255, 120, 0, 0.3)))
        << rgb_text(image.pixelColor(100, 100));
    EXPECT_TRUE(color_near(image.pixelColor(300, 100), over_black(255, 255, 0, 0.3)));  // its kind's colour
    EXPECT_TRUE(color_near(image.pixelColor(100, 300), over_black(0, 255, 255, 0.85)));
    EXPECT_TRUE(color_near(image.pixelColor(300, 300), over_black(255, 105, 180, 0.9)));

    canvas.set_selected(1);
    // The second call must not toggle: selecting the same id again keeps it selected.
    canvas.set_selected(1);
    image = render();
    // The expected fill is the area's colour moved halfway to white: 120 becomes 187.5 and 0
    // becomes 127.5, cut to 187 and 127.
    EXPECT_TRUE(color_near(image.pixelColor(100, 100), over_black(255, 187, 127, 0.85)))
        << rgb_text(image.pixelColor(100, 100));

    // A selected teleporter: yellow, radius 8, orange outline; the same when also hovered.
    for (bool also_hovered : {false, true}) {
        canvas.set_selected(3);
        canvas.set_hovered(also_hovered ? std::optional<std::int64_t>(3) : std::nullopt);
        image = render();
        EXPECT_TRUE(color_near(image.pixelColor(100, 300), QColor(255, 255, 0))) << also_hovered;
        EXPECT_TRUE(color_near(image.pixelColor(104, 300), QColor(255, 255, 0))) << also_hovered;
        // This sample is right on the edge at radius 8, where antialiasing mixes the outline with
        // its surroundings, hence the wider tolerance.
        EXPECT_TRUE(color_near(image.pixelColor(108, 300), QColor(255, 165, 0), 40))
            << rgb_text(image.pixelColor(108, 300));
        EXPECT_EQ(image.pixelColor(112, 300), QColor(Qt::black));
    }

    // A hovered area: lightened by 0.2 at 60 %.
    canvas.set_selected(std::nullopt);
    canvas.set_hovered(5);
    image = render();
    const Rgb hovered_fill = lighten({0, 255, 0}, 0.2);
    EXPECT_TRUE(
        color_near(image.pixelColor(200, 200), over_black(hovered_fill.r, hovered_fill.g, hovered_fill.b, 0.6)));
}

TEST_F(PaintTest, ASearchDimsWhatItDidNotFindExceptTeleporters) {
    show({mob_area(1, 100, 100, 50, Rgb{255, 120, 0}), point(3, "Teleporter", 100, 300), point(4, "Npc", 300, 300),
          mob_area(6, 300, 100, 50, Rgb{100, 230, 50})});
    // Has to follow show(), as setting a planet empties the search results.
    canvas.set_search_results({6});
    const QImage image = render();
    EXPECT_TRUE(color_near(image.pixelColor(100, 100), over_black(136, 136, 136, 0.25)))
        << rgb_text(image.pixelColor(100, 100));
    EXPECT_TRUE(color_near(image.pixelColor(100, 300), over_black(0, 255, 255, 0.85)));
    EXPECT_TRUE(color_near(image.pixelColor(300, 300), over_black(136, 136, 136, 0.25)));  // a grey square
    // A sample 4 px out on both axes, some 5.7 px from the middle, to catch the corner that tells
    // a square from a small disc.
    EXPECT_TRUE(color_near(image.pixelColor(304, 304), over_black(136, 136, 136, 0.25)));
    EXPECT_TRUE(color_near(image.pixelColor(300, 100), over_black(100, 230, 50, 0.3)));  // the hit as it is
}

TEST_F(PaintTest, WithoutVisibleKindsOnlyTheSelectionAndTheHitsShow) {
    // With no layers at all, a location shows only through its state: the first as the selection,
    // the third as a search hit, and the second not at all.
    show({point(1, "Npc", 100, 100), point(2, "Npc", 200, 200), point(3, "Npc", 300, 300)}, {});
    canvas.set_selected(1);
    canvas.set_search_results({3});
    const QImage image = render();
    EXPECT_TRUE(color_near(image.pixelColor(100, 100), QColor(255, 255, 0)));
    EXPECT_EQ(image.pixelColor(200, 200), QColor(Qt::black));
    EXPECT_TRUE(color_near(image.pixelColor(300, 300), over_black(255, 105, 180, 0.9)));
    EXPECT_EQ(canvas.hit_test({200, 200}), nullptr);
    // The hit test follows the same visibility as the painting, so a search hit can be pointed at
    // even though its kind is hidden.
    EXPECT_EQ(canvas.hit_test({300, 300})->id, 3);
}

TEST_F(PaintTest, DegenerateGeometryDrawsNothingWrong) {
    // In order: a polygon of two vertices, a rectangle without size, a circle without radius, a
    // polygon far larger than the canvas, and one without vertices. None may crash the paint or
    // leave a mark of its own.
    show({polygon(1, "LandArea", {{100, 100}, {300, 300}}), rectangle(2, "LandArea", 50, 300, 0, 0),
          circle(3, "LandArea", 300, 50, 0),
          polygon(4, "ZoneArea", {{-1e9, -1e9}, {1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}}), polygon(5, "LandArea", {})});
    const QImage image = render();
    // The huge polygon fills the whole canvas in its colour; the degenerate shapes add nothing.
    const QColor zone = over_black(65, 105, 225, 0.3);
    // The first two samples are on the line between the two-vertex polygon's ends, the next two on
    // the empty rectangle and circle, and the last away from all of them.
    for (QPoint p : {QPoint(200, 200), QPoint(150, 150), QPoint(50, 300), QPoint(300, 50), QPoint(5, 5)})
        EXPECT_TRUE(color_near(image.pixelColor(p), zone))
            << p.x() << "," << p.y() << " " << rgb_text(image.pixelColor(p));
    EXPECT_EQ(canvas.hit_test({200, 200})->id, 4);
    // This point is on the two-vertex polygon's line. Had that shape counted with its area of
    // zero, it would have beaten the huge one.
    EXPECT_EQ(canvas.hit_test({150, 150})->id, 4);
}

TEST_F(PaintTest, TheTooltipNamesTheHoveredLocationBesideThePointer) {
    MapLocation mob = mob_area(1, 100, 100, 50, std::nullopt);
    // The tooltip must prefer this name to the location's own "Area 1". The tags test that it is
    // shown as typed and not read as markup.
    mob.mob->display_name = "<b>Atrox</b>, Daikiba";
    show({mob, point(2, "Teleporter", 390, 200), point(3, "Npc", 100, 5)});
    render();
    QLabel* tooltip = canvas.tooltip_label();

    testing::hover(canvas, {100, 100});
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(hovered[0]->id, 1);
    // isHidden() tells the label's own state. isVisible() would also need the canvas to be on
    // screen, and this fixture does not show it.
    EXPECT_FALSE(tooltip->isHidden());
    EXPECT_EQ(tooltip->text(), "<b>Atrox</b>, Daikiba  (MobArea)");
    EXPECT_EQ(tooltip->textFormat(), Qt::PlainText);
    // The label starts 16 px right of the pointer and ends 8 px above it. Its height depends on
    // the font, so the expected position is worked out from the label.
    EXPECT_EQ(tooltip->pos(), QPoint(116, 100 - tooltip->height() - 8));

    // Near the right edge it goes left of the pointer; near the top, below it.
    testing::hover(canvas, {390, 200});
    EXPECT_EQ(tooltip->text(), "Teleporter 2  (Teleporter)");
    // Starting at 390 + 16 the label would leave the 400 px canvas, so its right edge goes 8 px
    // left of the pointer instead.
    EXPECT_EQ(tooltip->x(), 390 - tooltip->width() - 8);
    testing::hover(canvas, {100, 5});
    // Above the pointer the top would be at 5 - 8 less the height, which is negative, so the label
    // goes 20 px below the pointer.
    EXPECT_EQ(tooltip->y(), 25);

    // Off every location: one null, the tooltip hidden; moving on empty map emits nothing more.
    testing::hover(canvas, {250, 300});
    testing::hover(canvas, {260, 300});
    // Three locations and a single null: the second move over empty map adds no event.
    EXPECT_EQ(hovered.size(), 4u);
    EXPECT_EQ(hovered.back(), nullptr);
    EXPECT_TRUE(tooltip->isHidden());
    EXPECT_EQ(canvas.hovered(), nullptr);

    // Leaving the canvas (for a floating panel over it) drops the hover and its tooltip.
    testing::hover(canvas, {390, 200});
    ASSERT_FALSE(tooltip->isHidden());
    QEvent leave(QEvent::Leave);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the checks need no event loop.
    QCoreApplication::sendEvent(&canvas, &leave);
    EXPECT_TRUE(tooltip->isHidden());
    EXPECT_EQ(canvas.hovered(), nullptr);
    EXPECT_EQ(hovered.back(), nullptr);
}

TEST_F(PaintTest, PointingAtAClusterDropsTheHoveredLocation) {
    // The first two merge around x = 102.5. Moving there from the vendor must emit one null, since
    // a cluster is not a location.
    show({point(1, "Npc", 100, 100), point(2, "Npc", 105, 100), point(3, "Vendor", 300, 300)});
    render();
    testing::hover(canvas, {300, 300});
    ASSERT_EQ(canvas.hovered()->id, 3);
    testing::hover(canvas, {102, 100});
    EXPECT_EQ(canvas.hovered(), nullptr);
    ASSERT_EQ(hovered.size(), 2u);
    EXPECT_EQ(hovered[1], nullptr);
    EXPECT_TRUE(canvas.tooltip_label()->isHidden());
}

// The hit test skips records whose grown box misses the pointer; what it finds is what a test of
// every record finds.
const MapLocation* reference_hit(const MapCanvas& canvas, const QPointF& pointer) {
    // Works in canvas pixels with the canvas's own transform, so both tests see the same
    // positions. It ignores the layers and is therefore only a fair reference while every kind is
    // visible.
    const MapTransform t = canvas.current_transform();
    std::unordered_set<std::int64_t> clustered;
    // Only groups of two or more hide their points from the hit test; a cluster of one is a lone
    // point. The clusters must belong to the current view, so the caller renders first.
    for (const MapCluster& cluster : canvas.clusters())
        if (cluster.members.size() >= 2)
            for (const MapLocation* m : cluster.members) clustered.insert(*m->id);
    const MapLocation* best = nullptr;
    double best_measure = std::numeric_limits<double>::infinity();
    for (const MapLocation& l : canvas.locations()) {
        // Infinity stands for a miss, and the strict comparison at the end can never choose it.
        // Smaller is better: areas use their size in square pixels.
        double measure = std::numeric_limits<double>::infinity();
        const ImageGeometry& g = l.image;
        if (l.shape == LocationShape::Circle && g.center) {
            const QPointF c = t.to_widget(*g.center);
            const double r = g.radius * t.sx;
            if (std::hypot(pointer.x() - c.x(), pointer.y() - c.y()) <= r) measure = std::numbers::pi * r * r;
        } else if (l.shape == LocationShape::Rectangle && g.rect) {
            const QPointF a = t.to_widget({g.rect->left, g.rect->top});
            // The corners are ordered with min and max below, so the test does not depend on which
            // one ends up further left or higher.
            const QPointF b = t.to_widget({g.rect->left + g.rect->width, g.rect->top + g.rect->height});
            if (pointer.x() >= std::min(a.x(), b.x()) && pointer.x() <= std::max(a.x(), b.x()) &&
                pointer.y() >= std::min(a.y(), b.y()) && pointer.y() <= std::max(a.y(), b.y()))
                measure = std::abs((b.x() - a.x()) * (b.y() - a.y()));
        } else if (l.shape == LocationShape::Polygon) {
            std::vector<ImagePoint> v;
            for (const ImagePoint& p : g.polygon) v.push_back({t.to_widget(p).x(), t.to_widget(p).y()});
            if (v.size() >= 3 && point_in_polygon(pointer.x(), pointer.y(), v)) measure = polygon_area(v);
        } else if (l.shape == LocationShape::Point && g.point && !clustered.count(*l.id)) {
            const QPointF p = t.to_widget(*g.point);
            const double d = std::hypot(pointer.x() - p.x(), pointer.y() - p.y());
            // Taking off 1000 keeps points below zero, between -1000 and -986, so any point in
            // reach beats every area while the nearest point still wins.
            if (d <= (l.type == "Teleporter" ? 14 : 10)) measure = d - 1000;
        }
        // Strictly less, so the earlier record keeps its place when two measure the same, as the
        // canvas is expected to do.
        if (measure < best_measure) {
            best_measure = measure;
            best = &l;
        }
    }
    return best;
}

TEST(MapCanvasHitTest, TheCulledTestFindsWhatTheFullTestFinds) {
    struct Planet {
        const char* label;
        Json planet;
        Json locations;
        // Guards against an empty comparison: two tests that both find nothing everywhere would
        // agree as well.
        int min_hits;  // the positions do hit things
    };
    const Json fixture = testing::load_map_fixture();
    const std::vector<Planet> planets{
        {"fixture", fixture["planet"], fixture["locations"], 10},
        {"generated", testing::generated_planet_record(), testing::generated_locations(250, 400), 200},
    };
    // Declared outside the loop, so it gathers kinds over both planets. Extra kinds do no harm; a
    // missing one would hide records that the reference still finds.
    std::unordered_set<std::string> every_kind;
    for (const Planet& planet : planets) {
        MapCanvas canvas;
        canvas.resize(640, 360);
        // 4096 must be the side of the fixture image, because the records' pixel positions are
        // worked out for that size before the canvas sees them.
        auto list = std::make_shared<MapLocations>(prepare_map_locations(planet.locations, planet.planet, 4096));
        for (const MapLocation& l : *list) every_kind.insert(l.draw_type());
        canvas.set_planet(planet.planet, testing::fixture_map_image(), list);
        canvas.set_layers(every_kind);
        int compared = 0, found = 0;
        for (double zoom : {canvas.min_zoom(), 0.6, 2.5}) {
            canvas.center_on(*canvas.find_by_id(1), zoom);
            QImage image(640, 360, QImage::Format_RGB32);
            // Painted for each zoom so that the clusters match the view: points that merge when
            // zoomed out come apart when zoomed in.
            canvas.render(&image);
            // Steps of 15 px give 24 rows of 43 positions, 1032 for each zoom and 3096 for each
            // planet.
            for (int y = 0; y < 360; y += 15)
                for (int x = 0; x < 640; x += 15) {
                    const MapLocation* expected = reference_hit(canvas, QPointF(x, y));
                    ASSERT_EQ(canvas.hit_test(QPointF(x, y)), expected) << planet.label << " " << x << "," << y;
                    ++compared;
                    found += expected ? 1 : 0;
                }
        }
        EXPECT_GT(found, planet.min_hits) << planet.label << ": " << compared << " positions";
    }
}

// The pixels where two renders differ by more than an eighth of a pixel's shift of an edge can
// explain: a pixel counts when no pixel next to it in the other render (both ways) is within 40 of
// it on every channel, so antialiased edges agree while a missing or wrongly coloured shape does not.
int pixels_off(const QImage& a, const QImage& b) {
    const auto channel_difference = [](QRgb p, QRgb q) {
        return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    };
    int off = 0;
    // Both directions are needed: a lone dot in one image is missed from the other side, where its
    // pixel finds matching background next to it. A position can count once for each direction, so
    // a total of 100 may be as few as 50 places.
    for (const auto& [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (int y = 0; y < from->height(); ++y)
            for (int x = 0; x < from->width(); ++x) {
                int closest = 255;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (to->valid(x + dx, y + dy))
                            closest =
                                std::min(closest, channel_difference(from->pixel(x, y), to->pixel(x + dx, y + dy)));
                off += closest > 40 ? 1 : 0;
            }
    return off;
}

// The mean difference of two renders over every pixel and channel.
double mean_difference(const QImage& a, const QImage& b) {
    // Catches what pixels_off forgives, such as many edges shifted a little. Both images must have
    // the same size, as the second is read at the first one's coordinates.
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // At 960 by 540 the divisor is 1555200, so a bound of 0.005 allows a summed channel difference
    // of 7776 over the whole picture.
    return total / (3.0 * a.width() * a.height());
}

// The cached path (marker images, the locations painted in bands on Qt's pool) against every
// shape drawn through the canvas's painter, on the fixture planet and the generated one, in the
// views and states that change what a marker looks like.
TEST(MapCanvasPaintPaths, TheCachedPathDrawsWhatTheDirectPathDraws) {
    struct Planet {
        const char* label;
        Json planet;
        Json locations;
    };
    const Json fixture = testing::load_map_fixture();
    const std::vector<Planet> planets{
        {"fixture", fixture["planet"], fixture["locations"]},
        {"generated", testing::generated_planet_record(), testing::generated_locations()},
    };
    for (const Planet& planet : planets) {
        MapCanvas canvas;
        canvas.resize(960, 540);
        auto list = std::make_shared<MapLocations>(prepare_map_locations(planet.locations, planet.planet, 4096));
        std::unordered_set<std::string> every_kind;
        for (const MapLocation& l : *list) every_kind.insert(l.draw_type());
        canvas.set_planet(planet.planet, testing::fixture_map_image(), list);
        canvas.set_layers(every_kind);
        // The view needs a location with a position to centre on, and the two planets number
        // theirs differently.
        const MapLocation& first = *canvas.find_by_id(std::string(planet.label) == "fixture" ? 1 : 2001);
        struct PaintedView {
            const char* label;
            double zoom;
            bool states;  // a selection, a hover and a search
        };
        for (const PaintedView& view :
             {PaintedView{"minimum", canvas.min_zoom(), false}, PaintedView{"minimum, states", canvas.min_zoom(), true},
              PaintedView{"zoom 1.3, states", 1.3, true}, PaintedView{"zoom 4", 4.0, false}}) {
            canvas.center_on(first, view.zoom);
            // The canvas is reused from view to view, so views without states have to clear the
            // selection, the hover and the search explicitly.
            canvas.set_selected(view.states ? std::optional<std::int64_t>(1) : std::nullopt);
            canvas.set_hovered(view.states ? std::optional<std::int64_t>(2) : std::nullopt);
            // Takes every third id from 1, so the selected location 1 is among the hits and the
            // hovered location 2 is not, and most others are dimmed.
            std::unordered_set<std::int64_t> hits;
            if (view.states)
                for (std::int64_t id = 1; id < 4000; id += 3) hits.insert(id);
            canvas.set_search_results(hits);
            QImage images[2];
            int clusters[2] = {0, 0};
            for (int path = 0; path < 2; ++path) {
                canvas.set_paint_path(path == 0 ? MapCanvas::PaintPath::Direct : MapCanvas::PaintPath::Cached);
                // Twice on the cached path: the second paint draws from the images the first made.
                for (int paint = 0; paint < (path == 0 ? 1 : 2); ++paint) {
                    images[path] = QImage(960, 540, QImage::Format_RGB32);
                    images[path].fill(Qt::magenta);
                    canvas.render(&images[path]);
                }
                // Read after each path's last paint, to check that the way of painting does not
                // change the grouping.
                clusters[path] = static_cast<int>(canvas.clusters().size());
            }
            const std::string where = std::string(planet.label) + ", " + view.label;
            EXPECT_EQ(clusters[0], clusters[1]) << where;
            // A marker is some 300 pixels; the densest view may differ in a few dozen edge pixels.
            EXPECT_LE(pixels_off(images[0], images[1]), 100) << where;
            // Edges an eighth of a pixel apart, against a tenth to a twentieth of what markers drawn
            // a whole pixel off give; the generated planet's minimum zoom is a carpet of markers,
            // and zoomed in its areas' edges, filled by pixel centres under their outlines, are
            // long.
            const bool generated = std::string(planet.label) == "generated";
            // Comparing doubles exactly works here because the view's zoom was copied from
            // min_zoom() on the same canvas, whose size has not changed since.
            const bool minimum = view.zoom == canvas.min_zoom();
            const double bound = generated ? (minimum ? 1.5 : 0.3) : (minimum ? 0.025 : 0.005);
            EXPECT_LT(mean_difference(images[0], images[1]), bound) << where;
        }
    }
}

}  // namespace
}  // namespace quillane
