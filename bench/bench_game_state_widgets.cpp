// The game-state tiles' hot paths. Goals: a mob info tile takes a target lock update (as the
// detector publishes one per frame) in under 50 us on the GUI thread; the exchange item dialog
// re-ranks a 10,000-item exchange list for one typed query in under 20 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/exchange_store.h"
#include "ocr/detectors/detector_events.h"
#include "overlay/grids/exchange_item_dialog.h"
#include "overlay/grids/game_state_widgets.h"
#include "support/fake_service.h"

namespace quillane {
namespace {

void BM_MobInfoTargetLockUpdate(benchmark::State& state) {
    EventBus bus;
    MobInfoWidget mob;
    mob.setup(WidgetContext{bus});
    QWidget host;
    mob.create_widget(&host);
    mob.on_resize(80, 60);
    const Json readings[] = {{{"mob_name", "Atrox Young"}, {"hp_pct", 0.427}, {"match_score", 0.93}},
                             {{"mob_name", "Atrox Young"}, {"hp_pct", 0.41}, {"match_score", 0.91}}};
    std::size_t at = 0;
    for (auto _ : state) {
        // Published on the GUI thread, a delivery runs at once: this is the tile's own cost.
        bus.publish(EVENT_TARGET_LOCK_UPDATE.name, readings[at++ % 2]);
    }
    mob.teardown();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MobInfoTargetLockUpdate)->Unit(benchmark::kMicrosecond);

void BM_ExchangeItemSearch(benchmark::State& state) {
    testing::FakeService service;
    Json items = Json::array();
    const char* words[] = {"Animal", "Oil", "Residue", "Opalo", "Armor", "Plate", "Blueprint", "Hide", "Iron", "Stone"};
    for (int i = 0; i < 10000; ++i)
        items.push_back(Json{{"i", i},
                             {"n", std::string(words[i % 10]) + " " + words[(i / 10) % 10] + " " + std::to_string(i)},
                             {"t", "Material"}});
    service.reply("GET", "/api/market/exchange", 200, items.dump());
    SharedConfig config;
    config.set(&AppConfig::quillane_base_url, service.base_url());
    EventBus bus;
    QuillaneClient client(config, nullptr, &bus);
    ExchangeStore store(&client, &bus);
    QSignalSpy loaded(&store, &ExchangeStore::items_changed);
    store.load_items();
    if (!loaded.wait(30000)) {
        state.SkipWithError("the item list did not load");
        return;
    }
    ExchangeItemDialog dialog(store, QString());
    const QString queries[] = {"oil res", "opalo pl"};
    std::size_t at = 0;
    for (auto _ : state) dialog.search_field()->setText(queries[at++ % 2]);
    state.counters["shown"] = dialog.results()->count();
}
BENCHMARK(BM_ExchangeItemSearch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
