// The trade-keyword editor's item search: the whole exchange item list scored against the typed
// text, once per pause in typing, on the GUI thread. Goal: 30,000 items in under 10 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/json.h"
#include "gui_base/notification_texts.h"

namespace {

const quillane::Json& items() {
    static const quillane::Json list = [] {
        static const char* const first[] = {"ArMatrix", "Lysterium", "Arsonistic", "Opalo", "Sollomate", "Herman",
                                            "Omegaton", "Breer",     "Castorian",  "Vivo",  "Atrox",     "Feffoid"};
        static const char* const second[] = {"Ingot", "Chip",  "Rifle", "Pistol", "Harness",   "Blueprint",
                                             "Armor", "Plate", "Scope", "Finder", "Extractor", "Stone"};
        quillane::Json out = quillane::Json::array();
        // The fixed start value gives the same list on each run, so figures can be compared
        // between runs.
        std::uint32_t state = 777;
        for (int i = 0; i < 30000; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which makes this a linear congruential
            // generator. Its lowest bits repeat after short periods, so the picks below shift them
            // out. The first step gives 2,307,240,148, whose picks are 8 and 9: "Castorian Finder
            // 0".
            state = state * 1664525u + 1013904223u;
            std::string name = first[(state >> 8) % std::size(first)];
            name += ' ';
            name += second[(state >> 16) % std::size(second)];
            name += " " + std::to_string(i % 97);
            // Only 12 * 12 * 97 = 13,968 names are possible, so names repeat among the 30,000
            // entries; "i" still tells them apart.
            out.push_back({{"n", name}, {"i", i}});
        }
        return out;
    }();
    return list;
}

void BM_ItemSearch(benchmark::State& state, const char* query) {
    const quillane::Json& list = items();
    for (auto _ : state) benchmark::DoNotOptimize(quillane::search_items(list, query));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}

BENCHMARK_CAPTURE(BM_ItemSearch, prefix, "atrox")->Unit(benchmark::kMillisecond);
// The letters occur in order in "Lysterium Ingot", but not side by side.
BENCHMARK_CAPTURE(BM_ItemSearch, subsequence, "lystingot")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ItemSearch, no_match, "zzqx")->Unit(benchmark::kMillisecond);

}  // namespace
