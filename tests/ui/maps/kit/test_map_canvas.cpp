// The map canvas's geometry and navigation: the scale of the image, the view window, zoom limits,
// the wheel around the pointer, jumps and animations, drags against clicks, and double-click.
#include <cmath>

#include <gtest/gtest.h>

#include <QLabel>

#include "support/map_canvas_fixture.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

using testing::FixtureCanvas;

constexpr double EPS = 1e-6;

void expect_near(const ImagePoint& a, const ImagePoint& b, double eps, const char* label) {
    EXPECT_NEAR(a.x, b.x, eps) << label;
    EXPECT_NEAR(a.y, b.y, eps) << label;
}

bool wait_for_animation(const MapCanvas& canvas) {
    return testing::run_events_until([&] { return !canvas.animating(); });
}

TEST(MapCanvasTest, ScaleZoomAndViewOfAFreshPlanet) {
    FixtureCanvas f;
    f.show_planet();
    MapCanvas& canvas = f.canvas;
    EXPECT_EQ(canvas.scale().tile_px, 512);
    EXPECT_EQ(canvas.scale().ratio, 16);
    EXPECT_EQ(canvas.min_zoom(), 0.125);
    EXPECT_EQ(canvas.zoom(), 0.125);
    expect_near(canvas.view_center(), {2048, 2048}, EPS, "centre");
    EXPECT_EQ(canvas.selected(), nullptr);

    // At the minimum zoom the image's height fits the canvas height.
    EXPECT_NEAR(canvas.image_to_widget({2048, 0}).y(), 0, EPS);
    EXPECT_NEAR(canvas.image_to_widget({2048, 4096}).y(), 400, EPS);
    // At zoom 1 one tile of 512 image pixels spans the 400 rows, on both axes alike.
    canvas.center_on(f.location(1), 1.0);
    const QPointF top = canvas.image_to_widget({2048, 2048 - 256});
    const QPointF bottom = canvas.image_to_widget({2048 + 256, 2048 + 256});
    EXPECT_NEAR(top.y(), 0, EPS);
    EXPECT_NEAR(bottom.y(), 400, EPS);
    EXPECT_NEAR(bottom.x(), 400 + 200, EPS);
    expect_near(canvas.widget_to_image(QPointF(400, 200)), {2048, 2048}, EPS, "middle");
}

TEST(MapCanvasTest, WheelZoomsAroundThePointerWithinItsLimits) {
    FixtureCanvas f;
    f.show_planet();
    MapCanvas& canvas = f.canvas;
    canvas.center_on(f.location(1), 1.0);
    const QPointF middle(400, 200);
    for (int step = 0; step < 17; ++step) testing::wheel(canvas, middle, 120);
    EXPECT_EQ(canvas.zoom(), MAP_MAX_ZOOM);  // 1.1^17 is above 5
    expect_near(canvas.widget_to_image(middle), {2048, 2048}, 1e-6, "centre stays");

    // Off the middle the pointed point stays put too, zooming out to the minimum.
    const QPointF pointer(600, 100);
    const ImagePoint pointed = canvas.widget_to_image(pointer);
    testing::wheel(canvas, pointer, -120);
    EXPECT_NEAR(canvas.zoom(), MAP_MAX_ZOOM / 1.1, 1e-12);
    expect_near(canvas.widget_to_image(pointer), pointed, 1e-6, "pointer stays");
    for (int step = 0; step < 40; ++step) testing::wheel(canvas, middle, -1);
    EXPECT_EQ(canvas.zoom(), canvas.min_zoom());

    // A horizontal wheel is no step.
    const double zoom = canvas.zoom();
    testing::wheel(canvas, middle, 0, 120);
    EXPECT_EQ(canvas.zoom(), zoom);
}

TEST(MapCanvasTest, JumpsAndAnimationsEndWhereAsked) {
    FixtureCanvas f;
    f.show_planet();
    MapCanvas& canvas = f.canvas;
    const MapLocation& tp = f.location(1);       // image (2048, 2048)
    const MapLocation& npc = f.location(11);     // image (2062.5, 2096)
    const MapLocation& polygon = f.location(5);  // no Coordinates: no position

    struct Case {
        const char* label;
        double from_zoom;
        bool smart;
        double expected_zoom;
    };
    for (const Case& c : std::vector<Case>{{"zooms in to 1", 0.3, true, 1.0},
                                           {"never zooms out", 2.0, true, 2.0},
                                           {"pan keeps the zoom", 0.3, false, 0.3}}) {
        canvas.center_on(tp, c.from_zoom);
        if (c.smart) {
            canvas.center_on_smart(npc);
        } else {
            canvas.pan_to(npc);
        }
        EXPECT_TRUE(canvas.animating()) << c.label;
        ASSERT_TRUE(wait_for_animation(canvas)) << c.label;
        EXPECT_DOUBLE_EQ(canvas.zoom(), c.expected_zoom) << c.label;
        expect_near(canvas.view_center(), {2062.5, 2096}, EPS, c.label);
    }

    canvas.center_on(tp, 9.0);
    EXPECT_EQ(canvas.zoom(), MAP_MAX_ZOOM);
    canvas.center_on(tp, 0.001);
    EXPECT_EQ(canvas.zoom(), canvas.min_zoom());
    const ImagePoint before = canvas.view_center();
    canvas.center_on(polygon, 3.0);
    canvas.center_on_smart(polygon);
    EXPECT_FALSE(canvas.animating());
    EXPECT_EQ(canvas.view_center(), before);
    EXPECT_EQ(canvas.zoom(), canvas.min_zoom());

    // A new request replaces a running one: the view ends at the second target.
    canvas.center_on(tp, 1.0);
    canvas.pan_to(npc);
    canvas.pan_to(f.location(3));  // the circle's centre, image (1024, 3072)
    ASSERT_TRUE(wait_for_animation(canvas));
    expect_near(canvas.view_center(), {1024, 3072}, EPS, "replaced");
}

TEST(MapCanvasTest, TheCentreStaysInsideTheImage) {
    FixtureCanvas f;
    f.show_planet();
    MapCanvas& canvas = f.canvas;
    canvas.center_on(f.location(1), 1.0);
    testing::press(canvas, {400, 200});
    testing::move_held(canvas, {-100000, -100000});
    expect_near(canvas.view_center(), {4096, 4096}, EPS, "dragged past the lower right");
    testing::move_held(canvas, {100000, 100000});
    expect_near(canvas.view_center(), {0, 0}, EPS, "dragged past the upper left");
    testing::release(canvas, {100000, 100000});
    EXPECT_TRUE(f.events.clicked.empty());
}

TEST(MapCanvasTest, ShortDragsStillClickLongerOnesDoNot) {
    FixtureCanvas f;
    f.show_planet();
    MapCanvas& canvas = f.canvas;
    canvas.center_on(f.location(1), 1.0);

    canvas.set_selected(1);
    ASSERT_EQ(canvas.selected(), &f.location(1));
    // 2 px: the map follows from the first pixel, and the release is a click on empty map.
    testing::press(canvas, {100, 100});
    testing::move_held(canvas, {102, 100});
    const double per_px = 512.0 / 400;
    expect_near(canvas.view_center(), {2048 - 2 * per_px, 2048}, EPS, "followed");
    testing::release(canvas, {102, 100});
    ASSERT_EQ(f.events.clicked.size(), 1u);
    EXPECT_EQ(f.events.clicked[0], nullptr);
    EXPECT_EQ(canvas.selected(), nullptr);

    // 4 px: a drag, no click, even when the pointer comes back.
    testing::press(canvas, {100, 100});
    testing::move_held(canvas, {100, 104});
    testing::move_held(canvas, {100, 100});
    testing::release(canvas, {100, 100});
    EXPECT_EQ(f.events.clicked.size(), 1u);

    // Other buttons neither drag nor click.
    testing::send_mouse(canvas, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    testing::send_mouse(canvas, QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(f.events.clicked.size(), 1u);
}

TEST(MapCanvasTest, DoubleClickShowsTheWholePlanetAndItsReleaseClicks) {
    FixtureCanvas f;
    f.show_planet();
    MapCanvas& canvas = f.canvas;
    canvas.center_on(f.location(3), 4.0);
    testing::click(canvas, {300, 300});
    testing::send_mouse(canvas, QEvent::MouseButtonDblClick, {300, 300}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(canvas.zoom(), canvas.min_zoom());
    expect_near(canvas.view_center(), {2048, 2048}, EPS, "reset");
    testing::release(canvas, {300, 300});
    EXPECT_EQ(f.events.clicked.size(), 2u);
}

TEST(MapCanvasTest, SelectionAndHoverByIdAndAPlanetThatClearsThem) {
    FixtureCanvas f;
    f.show_planet();
    MapCanvas& canvas = f.canvas;
    canvas.set_selected(3);
    canvas.set_hovered(11);
    canvas.set_search_results({1, 11});
    canvas.set_layers({"MobArea"});
    EXPECT_EQ(canvas.selected(), &f.location(3));
    EXPECT_EQ(canvas.hovered(), &f.location(11));
    EXPECT_TRUE(f.events.hovered.empty());  // set_hovered does not emit
    canvas.set_selected(999);
    EXPECT_EQ(canvas.selected(), nullptr);

    canvas.set_selected(3);
    f.show_planet();
    EXPECT_EQ(canvas.selected(), nullptr);
    EXPECT_EQ(canvas.hovered(), nullptr);
    EXPECT_TRUE(canvas.search_results().empty());
    EXPECT_EQ(canvas.visible_types(), (std::unordered_set<std::string>{"MobArea"}));
}

TEST(MapCanvasTest, RecordsArrivingWithoutGeometryGetItFromTheShownImage) {
    FixtureCanvas f;
    ASSERT_FALSE(f.locations->front().image.computed);
    f.show_planet();
    const MapLocation& tp = f.location(1);
    ASSERT_TRUE(tp.image.point.has_value());
    EXPECT_EQ(*tp.image.point, (ImagePoint{2048, 2048}));
}

TEST(MapCanvasTest, AnEmptyCanvasIsBlackIgnoresTheWheelAndStillClicks) {
    FixtureCanvas f;
    MapCanvas& canvas = f.canvas;
    const double zoom = canvas.zoom();
    testing::wheel(canvas, {10, 10}, 120);
    testing::send_mouse(canvas, QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    testing::release(canvas, {10, 10});
    EXPECT_EQ(canvas.zoom(), zoom);
    testing::click(canvas, {20, 20});
    ASSERT_EQ(f.events.clicked.size(), 2u);
    EXPECT_EQ(f.events.clicked[1], nullptr);

    QImage painted(800, 400, QImage::Format_RGB32);
    painted.fill(Qt::white);
    canvas.render(&painted);
    EXPECT_EQ(painted.pixelColor(400, 200), QColor(Qt::black));
    // A planet without a Map record and a canvas without height do not fail either.
    canvas.set_planet(Json::object(), testing::fixture_map_image(), f.locations);
    canvas.resize(800, 0);
    canvas.center_on(f.location(1), 2.0);
    EXPECT_EQ(canvas.widget_to_image({10, 10}), (ImagePoint{0, 0}));
    testing::wheel(canvas, {10, 10}, 120);
}

TEST(MapCanvasTest, PaintsTheViewWindowOfTheImage) {
    FixtureCanvas f;
    QImage image(4096, 4096, QImage::Format_RGB32);
    image.fill(Qt::black);
    // A red quarter at the upper left of the image.
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    f.canvas.set_planet(f.planet, image, f.locations);
    f.canvas.set_layers({});
    QImage painted(800, 400, QImage::Format_RGB32);
    f.canvas.render(&painted);
    // The whole image fits the height (400 px wide, centred): beside it is black.
    EXPECT_EQ(painted.pixelColor(250, 100), QColor(255, 0, 0));
    EXPECT_EQ(painted.pixelColor(450, 100), QColor(Qt::black));
    EXPECT_EQ(painted.pixelColor(100, 100), QColor(Qt::black));
}

// Zoomed out, the map is drawn from a halved level of its image: a checkerboard of single pixels
// shows as its average grey, never as a sampling of black and white pixels; zoomed in, the image
// itself is drawn. Levels made beforehand are drawn as given.
TEST(MapCanvasTest, ZoomedOutTheMapIsDrawnFromASmallerLevel) {
    QImage board(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(board.scanLine(y));
        for (int x = 0; x < board.width(); ++x) line[x] = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    const std::vector<QImage> levels = MapCanvas::image_levels(board);
    ASSERT_EQ(levels.size(), 4u);  // 2048, 1024, 512, 256
    EXPECT_EQ(levels.back().size(), QSize(256, 256));
    EXPECT_TRUE(MapCanvas::image_levels(QImage(300, 200, QImage::Format_RGB32)).empty());

    FixtureCanvas f;
    f.canvas.set_planet(f.planet, board, f.locations);
    f.canvas.set_layers({});
    QImage painted(800, 400, QImage::Format_RGB32);
    f.canvas.render(&painted);
    for (int x = 250; x < 260; ++x) EXPECT_NEAR(qGray(painted.pixel(x, 200)), 128, 12) << x;

    std::vector<QImage> red_levels = levels;
    for (QImage& level : red_levels) level.fill(Qt::red);
    f.canvas.set_planet(f.planet, board, f.locations, red_levels);
    f.canvas.render(&painted);
    EXPECT_EQ(painted.pixelColor(250, 200), QColor(Qt::red));
    f.canvas.center_on(*f.canvas.find_by_id(1), 1.0);
    f.canvas.render(&painted);
    EXPECT_NE(painted.pixelColor(400, 200), QColor(Qt::red));
}

TEST(MapCanvasTest, TheTooltipIsAPlainTextChildLabel) {
    FixtureCanvas f;
    QLabel* tooltip = f.canvas.tooltip_label();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->parent(), &f.canvas);
    EXPECT_EQ(tooltip->textFormat(), Qt::PlainText);
    EXPECT_TRUE(tooltip->isHidden());
    // Another planet hides a tooltip that named a location of the one before.
    f.show_planet();
    tooltip->show();
    f.show_planet();
    EXPECT_TRUE(tooltip->isHidden());
}

}  // namespace
}  // namespace quillane
