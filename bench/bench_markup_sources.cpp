// The tier calculators' three source lookups built from the lists as the services send them:
// 30,000 exchange items (weighted-average markups and item ids) and 10,000 in-game snapshots, with
// the inventory's markups; parsing the replies is not timed. Aim: <= 30 ms for all three.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "data/wiki_tiers.h"

namespace quillane {
namespace {

Json slim_items(int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) {
        Json item{{"n", "Item " + std::to_string(i)}, {"i", 1000000 + i}};
        if (i % 3 != 0) item["w"] = 100.0 + (i % 97) * 0.5;
        items.push_back(std::move(item));
    }
    return items;
}

Json snapshots(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json snapshot{{"item_name", "Item " + std::to_string(i * 3)}};
        if (i % 4 != 0) snapshot["markup_1d"] = 0;
        snapshot["markup_7d"] = 101.5 + i % 13;
        snapshot["markup_3650d"] = 0;
        list.push_back(std::move(snapshot));
    }
    return list;
}

Json inventory_markups(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(Json{{"item_id", 1000000 + i * 7}, {"markup", 120.0 + i % 50}});
    return list;
}

void BM_ThreeLookupsFrom30kItemsAnd10kSnapshots(benchmark::State& state) {
    const Json items = slim_items(30000);
    const Json prices = snapshots(10000);
    const Json markups = inventory_markups(2000);
    for (auto _ : state) {
        const wiki::ExchangeLookup exchange = wiki::build_exchange_lookup(items);
        const wiki::NameMarkups ingame = wiki::build_ingame_lookup(prices);
        const wiki::IdMarkups inventory = wiki::build_inventory_lookup(markups);
        benchmark::DoNotOptimize(exchange.id_by_name.size() + ingame.size() + inventory.size());
    }
}
BENCHMARK(BM_ThreeLookupsFrom30kItemsAnd10kSnapshots)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
