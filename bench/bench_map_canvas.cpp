// One paint of a generated 5,000-location planet (2,000 polygons of 20 or more vertices and 3,000
// points) into a 1920 × 1080 image, at the minimum zoom and at zoom 1; the clustering of 3,000
// points in view of which few merge; and one hit test over the planet.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "maps/map_geometry.h"
#include "maps/map_location.h"
#include "support/generated_planet.h"
#include "ui/maps/kit/map_canvas.h"

namespace quillane {
namespace {

struct Planet {
    Planet() {
        image = QImage(4096, 4096, QImage::Format_RGB32);
        image.fill(QColor(40, 60, 50));
        const Json planet = testing::generated_planet_record();
        locations = std::make_shared<MapLocations>(prepare_map_locations(testing::generated_locations(), planet, 4096));
        canvas.resize(1920, 1080);
        std::unordered_set<std::string> kinds;
        for (const MapLocation& l : *locations) kinds.insert(l.draw_type());
        canvas.set_planet(planet, image, locations);
        canvas.set_layers(kinds);
    }
    QImage image;
    std::shared_ptr<MapLocations> locations;
    MapCanvas canvas;
};

Planet& planet() {
    static Planet* shared = new Planet;
    return *shared;
}

void paint_at(benchmark::State& state, std::optional<double> zoom,
              MapCanvas::PaintPath path = MapCanvas::PaintPath::Cached) {
    Planet& p = planet();
    p.canvas.set_paint_path(path);
    p.canvas.center_on(*p.canvas.find_by_id(2001), zoom ? *zoom : p.canvas.min_zoom());
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) p.canvas.render(&target);
    state.counters["clusters"] = static_cast<double>(p.canvas.clusters().size());
    p.canvas.set_paint_path(MapCanvas::PaintPath::Cached);
}

void BM_PaintAtMinimumZoom(benchmark::State& state) { paint_at(state, std::nullopt); }
BENCHMARK(BM_PaintAtMinimumZoom)->Unit(benchmark::kMillisecond);
// The same paint with the CPU time of every thread (the pool's painting and Qt's own split fills).
BENCHMARK(BM_PaintAtMinimumZoom)
    ->Name("BM_PaintAtMinimumZoomAllThreads")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PaintAtZoomOne(benchmark::State& state) { paint_at(state, 1.0); }
BENCHMARK(BM_PaintAtZoomOne)->Unit(benchmark::kMillisecond);

// The same paints with every shape drawn through the canvas's own painter.
void BM_PaintAtMinimumZoomDirect(benchmark::State& state) {
    paint_at(state, std::nullopt, MapCanvas::PaintPath::Direct);
}
BENCHMARK(BM_PaintAtMinimumZoomDirect)->Unit(benchmark::kMillisecond);

void BM_PaintAtZoomOneDirect(benchmark::State& state) { paint_at(state, 1.0, MapCanvas::PaintPath::Direct); }
BENCHMARK(BM_PaintAtZoomOneDirect)->Unit(benchmark::kMillisecond);

// The worst case of the clustering alone: 3,000 points spread over a full-HD canvas, few within
// 12 px of another.
void BM_ClusterThreeThousandSpreadPoints(benchmark::State& state) {
    std::vector<ImagePoint> positions;
    for (int i = 0; i < 3000; ++i)
        positions.push_back({(i * 37) % 1920 + 0.5, ((i * 37) / 1920) * 19.0 + (i % 7) * 2.5});
    const std::vector<int> priorities(positions.size(), 99);
    std::size_t clusters = 0;
    for (auto _ : state) clusters = build_point_clusters(positions, priorities, 12).size();
    state.counters["clusters"] = static_cast<double>(clusters);
}
BENCHMARK(BM_ClusterThreeThousandSpreadPoints)->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state) {
    Planet& p = planet();
    p.canvas.center_on(*p.canvas.find_by_id(2001), p.canvas.min_zoom());
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    p.canvas.render(&target);
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.canvas.hit_test(QPointF(700 + x, 540)));
        x = (x + 7) % 500;
    }
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

// The parts of a paint at the minimum zoom: the image alone, the areas, the points and clusters.
void BM_PaintImageOnly(benchmark::State& state) {
    Planet& p = planet();
    p.canvas.center_on(*p.canvas.find_by_id(2001), p.canvas.min_zoom());
    p.canvas.set_layers({});
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) p.canvas.render(&target);
    std::unordered_set<std::string> kinds;
    for (const MapLocation& l : *p.locations) kinds.insert(l.draw_type());
    p.canvas.set_layers(kinds);
}
BENCHMARK(BM_PaintImageOnly)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_PaintAreasOnly(benchmark::State& state) {
    Planet& p = planet();
    p.canvas.center_on(*p.canvas.find_by_id(2001), p.canvas.min_zoom());
    p.canvas.set_layers({"MobArea"});
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) p.canvas.render(&target);
}
BENCHMARK(BM_PaintAreasOnly)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_PaintPointsOnly(benchmark::State& state) {
    Planet& p = planet();
    p.canvas.center_on(*p.canvas.find_by_id(2001), p.canvas.min_zoom());
    p.canvas.set_layers({"Teleporter", "Npc", "Vendor", "Interactable", "Outpost", "Camp", "City", "Estate",
                         "RevivalPoint", "Creature"});
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) p.canvas.render(&target);
}
BENCHMARK(BM_PaintPointsOnly)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
