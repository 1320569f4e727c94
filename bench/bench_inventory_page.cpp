// The inventory page on 10,000 stored entries with deep container paths. Goals: the revaluation of
// every entry under 20 ms; the worker part of a filter run (filter, summary and the list rows or
// the tree nodes) under 10 ms; filling the list or the tree on the GUI thread under 150 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/exchange_records.h"
#include "core/inventory_utils.h"
#include "ui/inventory/inventory_page.h"
#include "ui/inventory/inventory_rows.h"
#include "ui/shell/app_signals.h"

namespace {

using namespace quillane;

constexpr int ENTRIES = 10000;

struct Inventory {
    std::shared_ptr<Json> slims = std::make_shared<Json>(Json::array());
    std::shared_ptr<Json> items = std::make_shared<Json>(Json::array());
    Json ingame = Json::array();
    MarkupLookup markups;
};

const Inventory& inventory() {
    static const Inventory data = [] {
        Inventory out;
        const char* types[] = {"Weapon", "Material", "Armor", "Enhancer", "Clothing"};
        for (int i = 1; i <= 2000; ++i) {
            const std::string name = "Item " + std::to_string(i);
            out.slims->push_back({{"i", i}, {"n", name}, {"t", types[i % 5]}, {"v", 1 + i % 50}, {"w", 100 + i % 30}});
            if (i % 3 == 0) out.ingame.push_back({{"item_name", name}, {"markup_7d", 104.5}});
            if (i % 7 == 0) out.markups[i] = 120;
        }
        const char* planets[] = {"Calypso", "Arkadia", "Cyrene", ""};
        for (int i = 0; i < ENTRIES; ++i) {
            std::string path;
            for (int depth = 0; depth < i % 6; ++depth) {
                path +=
                    (depth ? " > " : "") + std::string(depth % 2 ? "Box#" : "Chest#") + std::to_string(i % (7 + depth));
            }
            out.items->push_back({{"item_id", i % 11 == 0 ? 0 : 1 + i % 2000},
                                  {"item_name", "Item " + std::to_string(1 + i % 2000)},
                                  {"quantity", 1 + i % 40},
                                  {"value", 0.5 + i % 90},
                                  {"container", planets[i % 4]},
                                  {"container_path", path}});
        }
        return out;
    }();
    return data;
}

// As the page revalues: the in-game lookup of the period, then every stored entry valued.
ValuedList revalue() {
    const Inventory& data = inventory();
    static const ItemLookup lookup = make_item_lookup(*data.slims);
    const IngameLookup ingame = build_ingame_lookup(data.ingame, "1d");
    return std::make_shared<const ValuedEntries>(data.items, data.slims, lookup, data.markups, &ingame,
                                                 std::unordered_set<std::int64_t>{});
}

// One timed turn: a revaluation, and its list dropped as the page drops the one it replaces. Kept
// out of line so that a profile can count the turns alone.
[[gnu::noinline]] void revaluation_turn() { benchmark::DoNotOptimize(revalue()); }

[[gnu::noinline]] void filter_turn(const ValuedList& list, const InventoryFilter& filter) {
    benchmark::DoNotOptimize(run_filter(list, filter));
}

void BM_Revaluation(benchmark::State& state) {
    benchmark::DoNotOptimize(revalue());  // the fixture is made before the first timed turn
    for (auto _ : state) revaluation_turn();
}
BENCHMARK(BM_Revaluation)->Unit(benchmark::kMillisecond);

void BM_FilterWorker(benchmark::State& state) {
    const ValuedList list = revalue();
    InventoryFilter filter;
    filter.view = static_cast<int>(state.range(0));
    for (auto _ : state) filter_turn(list, filter);
}
BENCHMARK(BM_FilterWorker)->Arg(VIEW_LIST)->Arg(VIEW_TREE)->Unit(benchmark::kMillisecond);

void BM_FillView(benchmark::State& state) {
    AppSignals app_signals;
    InventoryPage page(InventoryPageServices{.app_signals = app_signals});
    page.resize(1200, 800);
    page.show();
    const ValuedList list = revalue();
    InventoryFilter filter;
    filter.view = static_cast<int>(state.range(0));
    page.set_view(filter.view);
    const FilterResult result = run_filter(list, filter);
    for (auto _ : state) {
        page.apply_filter_result(result);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FillView)->Arg(VIEW_LIST)->Arg(VIEW_TREE)->Unit(benchmark::kMillisecond);

}  // namespace
