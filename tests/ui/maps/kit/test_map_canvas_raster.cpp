// The map canvas's own area drawing against Qt's raster engine drawing the same: polygon fills
// by pixel centres at an opacity and one-pixel antialiased outlines must give the very pixels a
// painter on the layer gives, over a background that shows every blend, in both layer formats.
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/maps/kit/map_canvas_raster.h"

namespace quillane {
namespace {

constexpr int RASTER_WIDTH = 160;
constexpr int RASTER_HEIGHT = 120;

QImage raster_background(QImage::Format format) {
    QImage image(RASTER_WIDTH, RASTER_HEIGHT, format);
    for (int y = 0; y < RASTER_HEIGHT; ++y)
        for (int x = 0; x < RASTER_WIDTH; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + 3 * y) % 256));
    return image;
}

// A wobbly ring of vertices around a centre (every third one pulled in, so edges cross rows and
// columns both ways), with radii from sub-pixel to well beyond the layer.
QPolygonF wobbly_polygon(std::mt19937& random, int vertices) {
    std::uniform_real_distribution<double> centre_x(-60, RASTER_WIDTH + 60), centre_y(-60, RASTER_HEIGHT + 60);
    std::uniform_real_distribution<double> radius(0.4, 140), jitter(0.55, 1.0);
    const double cx = centre_x(random), cy = centre_y(random), r = radius(random);
    QPolygonF polygon;
    for (int i = 0; i < vertices; ++i) {
        const double angle = 2 * std::numbers::pi * i / vertices;
        const double reach = r * jitter(random) * (i % 3 == 0 ? 0.6 : 1.0);
        polygon << QPointF(cx + reach * std::cos(angle), cy + reach * std::sin(angle));
    }
    return polygon;
}

struct RasterCase {
    std::string label;
    QPolygonF polygon;
};

std::vector<RasterCase> raster_cases() {
    std::vector<RasterCase> made{
        // Vertices on pixel corners and centres, upright and level edges, an edge along a side.
        {"corners and centres",
         QPolygonF({{10, 10}, {40.5, 10}, {40.5, 30.5}, {70, 30.5}, {70, 60}, {10.5, 60}, {0, 35}})},
        {"self-crossing star", QPolygonF({{80, 5}, {110, 100}, {30, 40}, {130, 40}, {50, 100}, {80, 5}})},
        {"thin sliver", QPolygonF({{5, 50}, {150, 52}, {151, 52.3}, {149, 52.6}, {6, 50.4}, {4, 50.2}})},
        {"beyond every side", QPolygonF({{-300, -10}, {80, -250}, {460, 60}, {90, 400}, {-50, 200}, {-80, 100}})},
        {"sub-pixel", QPolygonF({{20.1, 20.2}, {20.6, 20.25}, {20.9, 20.7}, {20.5, 20.95}, {20.2, 20.8}, {20, 20.5}})},
    };
    std::mt19937 random(1234);
    for (int i = 0; i < 120; ++i) {
        // Up to 60 vertices: past 32 edges the engine's scan converter takes its other route.
        const int vertices = 6 + (i * 7) % 55;
        made.push_back({"wobbly " + std::to_string(i), wobbly_polygon(random, vertices)});
    }
    return made;
}

int raster_pixels_differing(const QImage& a, const QImage& b, QPoint* first) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0) *first = QPoint(x, y);
    return count;
}

// The layer's painter as the canvas's bands set it up: clipped to the layer, then moved.
void begin_like_a_band(QPainter& painter, QPointF at) {
    painter.setClipRect(QRect(0, 0, RASTER_WIDTH, RASTER_HEIGHT));
    painter.translate(at);
}

TEST(MapCanvasRaster, PolygonFillsAndOutlinesAreThePixelsQtDraws) {
    const QColor colours[] = {QColor(180, 90, 40), QColor(20, 200, 120), QColor(255, 255, 255), QColor(0, 0, 0)};
    const double opacities[] = {0.3, 0.6, 0.85, 1.0};
    const QPointF moves[] = {{0, 0}, {0.3, -37.25}, {-12.5, 17.875}};
    int compared = 0;
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (const RasterCase& c : raster_cases()) {
            const QColor colour = colours[compared % 4];
            const double opacity = opacities[(compared / 4) % 4];
            const QPointF at = moves[compared % 3];
            ++compared;
            const std::string where = c.label + (format == QImage::Format_RGB32 ? ", RGB32" : ", ARGB32P");

            QImage expected = raster_background(format);
            QImage actual = expected.copy();
            {
                QPainter painter(&expected);
                begin_like_a_band(painter, at);
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setOpacity(opacity);
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.drawPolygon(c.polygon);
            }
            const map_raster::Layer layer = map_raster::Layer::of(actual);
            map_raster::fill_polygon(layer, c.polygon, at, map_raster::engine_color(colour, opacity));
            QPoint first;
            EXPECT_EQ(raster_pixels_differing(expected, actual, &first), 0)
                << where << ", fill, first at " << first.x() << "," << first.y();

            const QColor outline = colours[(compared + 1) % 4];
            {
                QPainter painter(&expected);
                begin_like_a_band(painter, at);
                painter.setRenderHint(QPainter::Antialiasing, true);
                QPen pen(outline, 1);
                pen.setCosmetic(true);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawPolygon(c.polygon);
            }
            map_raster::stroke_polygon(layer, c.polygon, at, map_raster::engine_color(outline, 1.0));
            EXPECT_EQ(raster_pixels_differing(expected, actual, &first), 0)
                << where << ", outline, first at " << first.x() << "," << first.y();
        }
}

// An opacity that leaves nothing to draw gives no colour, and one colour's alpha follows the
// opacity as the engine keeps it, in 256ths.
TEST(MapCanvasRaster, EngineColourFollowsTheOpacity) {
    EXPECT_EQ(map_raster::engine_color(QColor(200, 100, 50), 0.0), 0u);
    EXPECT_EQ(map_raster::engine_color(QColor(200, 100, 50), 1.0), qRgba(200, 100, 50, 255));
    EXPECT_EQ(qAlpha(map_raster::engine_color(QColor(200, 100, 50), 0.3)), 76);
}

}  // namespace
}  // namespace quillane
