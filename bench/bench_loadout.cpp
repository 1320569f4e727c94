#include <benchmark/benchmark.h>

#include <string>

#include "loadout/loadout_calculator.h"
#include "loadout_catalog.h"

namespace {

using namespace quillane::bench;

// One evaluation of a fully kitted loadout against thousands of items per list.
void BM_EvaluateLoadout(benchmark::State& state) {
    const int per_list = static_cast<int>(state.range(0));
    const EntityCatalog catalog = make_catalog(per_list);
    const LoadoutRecord loadout = kitted_loadout(per_list);
    const LoadoutCalculator calculator;
    for (auto _ : state) benchmark::DoNotOptimize(calculator.evaluate(loadout, catalog));
}
BENCHMARK(BM_EvaluateLoadout)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Building the catalogue, done once when the data lists arrive.
void BM_BuildCatalog(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(make_catalog(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BuildCatalog)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
