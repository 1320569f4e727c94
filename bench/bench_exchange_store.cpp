// The exchange store's item load as its worker runs it: every item's display and sort keys, the
// id lookup and the seven sorts in both directions, for a whole market of 20,000 items. Goal:
// under 50 ms on one core (the worker's share of a load; the GUI thread only installs the result).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "api/quillane_client.h"
#include "exchange/exchange_item_index.h"
#include "support/exchange_market.h"

namespace {

const quillane::Json& flat_market() {
    static const quillane::Json list =
        quillane::QuillaneClient::flatten_exchange_tree(quillane::testing::generated_exchange_market(20000));
    return list;
}

void BM_ExchangeItemIndex(benchmark::State& state) {
    const quillane::Json& list = flat_market();
    for (auto _ : state) {
        // The worker receives the answer by value; the copy is the reply the fetch hands over, and
        // the index goes when a later load replaces it: neither is part of the load's work.
        state.PauseTiming();
        quillane::Json items = list;
        state.ResumeTiming();
        auto index = quillane::build_item_index(std::move(items));
        benchmark::DoNotOptimize(index.get());
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}

BENCHMARK(BM_ExchangeItemIndex)->Unit(benchmark::kMillisecond);

}  // namespace
