// The GUI thread's share of the detail overlay's content tabs. Map: handing a loaded 8192 × 8192
// image (decoded, with its halved levels, on the loader's worker) and a generated 5,000-location
// planet to the tab, which sets the canvas, centres on the place and selects it; the decoding is
// timed apart, as the worker's share. Globals: a period's answer rewriting the built skeleton
// (four figures, the message, 8 recent and 10 top rows).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "maps/map_location.h"
#include "support/generated_planet.h"
#include "ui/detail/globals_tab.h"
#include "ui/detail/map_tab.h"
#include "ui/maps/kit/map_canvas.h"

namespace quillane {
namespace {

constexpr int SIDE = 8192;

struct Loaded {
    Loaded() {
        const Json planet = testing::generated_planet_record();
        QImage image(SIDE, SIDE, QImage::Format_RGB32);
        image.fill(QColor(40, 60, 50));
        load.slug = "generated";
        load.planet = planet;
        load.levels = MapCanvas::image_levels(image);
        load.image = std::move(image);
        load.locations =
            std::make_shared<MapLocations>(prepare_map_locations(testing::generated_locations(), planet, SIDE));
        record = load.locations->at(2000).record;
        record["Planet"] = Json{{"Name", "Generated"}};
    }
    PlanetLoad load;
    Json record;
};

Loaded& loaded() {
    static Loaded* shared = new Loaded;
    return *shared;
}

void BM_ShowLoadedPlanet(benchmark::State& state) {
    Loaded& l = loaded();
    card::CardContext context;
    context.item = Json{{"Name", l.record.value("Name", "")}, {"Type", "Location"}};
    context.record = std::make_shared<const Json>(l.record);
    card::MapTab tab(context);  // without services it loads nothing itself
    tab.resize(340, 280);
    for (auto _ : state) tab.show_load(l.load);
    state.counters["selected"] = tab.canvas()->selected() != nullptr ? 1 : 0;
}
BENCHMARK(BM_ShowLoadedPlanet)->Unit(benchmark::kMillisecond);

void BM_DecodeOnTheWorker(benchmark::State& state) {
    QImage image(SIDE, SIDE, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 50));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "WEBP", 80);
    for (auto _ : state) {
        QImage decoded;
        decoded.loadFromData(bytes);
        benchmark::DoNotOptimize(decoded.width());
    }
}
BENCHMARK(BM_DecodeOnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(3);

Json globals_report(int total) {
    Json report{
        {"summary", {{"total_count", total}, {"total_value", total * 61.5}, {"max_value", 2400.0}, {"hof_count", 3}}},
        {"top_players", Json::array()},
        {"recent", Json::array()}};
    for (int i = 0; i < 12; ++i)
        report["top_players"].push_back({{"player", "Hunter " + std::to_string(i)},
                                         {"is_team", i == 2},
                                         {"count", total / (i + 1)},
                                         {"value", total * 20.0 / (i + 1)},
                                         {"best_value", 100.0 * i}});
    for (int i = 0; i < 11; ++i)
        report["recent"].push_back({{"player", "Hunter " + std::to_string(i)},
                                    {"type", "solo"},
                                    {"value", 55.0 + i},
                                    {"hof", i == 0},
                                    {"ath", false},
                                    {"timestamp", "2026-12-17T01:00:00Z"}});
    return report;
}

void BM_GlobalsPeriodChange(benchmark::State& state) {
    card::CardContext context;
    context.item = Json{{"Name", "Atrox"}, {"Type", "Mob"}};
    context.record = std::make_shared<const Json>(Json{{"Name", "Atrox"}});
    card::GlobalsTab tab(context);  // without services it asks for nothing itself
    tab.resize(330, 600);
    const Json reports[] = {globals_report(57), globals_report(1234)};
    tab.apply_report(reports[0]);
    int turn = 0;
    for (auto _ : state) {
        tab.apply_report(reports[++turn % 2]);
        // The old rows go, then what the change posted (polish, layout requests) is delivered, as the
        // event loop's next turn would do. Only a delivery of every type empties Qt's queue of posted
        // events: without it the queue grows by each round's events and every deletion scans it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_GlobalsPeriodChange)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
