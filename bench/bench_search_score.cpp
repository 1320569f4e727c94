// One keystroke of a search list: the typed text prepared once and every candidate name scored
// against it, as the search lists do. Goal: 50,000 names in under 5 ms, so the fuzzy line edit can
// score on the GUI thread at every key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui_base/fuzzy_score.h"

namespace {

// Names shaped like the game's: two or three words, some with a model suffix.
std::vector<std::string> make_names(std::size_t count) {
    static const char* const first[] = {"ArMatrix", "Lysterium", "Arsonistic", "Opalo",   "Sollomate", "Herman",
                                        "Omegaton", "Breer",     "Castorian",  "Vivo",    "Ghost",     "Adjusted",
                                        "Improved", "Modified",  "Perfected",  "Calypso", "Atrox",     "Feffoid"};
    static const char* const second[] = {"Ingot", "Chip",  "Rifle", "Pistol", "Harness",   "Blueprint", "Amplifier",
                                         "Armor", "Plate", "Scope", "Finder", "Extractor", "Residue",   "Stone"};
    static const char* const suffix[] = {"", " I", " II", " (L)", " LR-30 (L)", " Mk. 2", " Young", " Guardian"};
    std::vector<std::string> names;
    names.reserve(count);
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = first[next() % std::size(first)];
        name += ' ';
        name += second[next() % std::size(second)];
        name += suffix[next() % std::size(suffix)];
        names.push_back(std::move(name));
    }
    return names;
}

const std::vector<std::string>& names() {
    static const std::vector<std::string> list = make_names(50000);
    return list;
}

const char* const QUERIES[] = {"a", "ar", "arm", "armat", "ingot lyst", "lystingot", "zzzz"};

void BM_ScoreKeystroke(benchmark::State& state) {
    const char* query = QUERIES[state.range(0)];
    state.SetLabel(query);
    for (auto _ : state) {
        const quillane::SearchQuery prepared(query);
        int kept = 0;
        for (const std::string& name : names()) kept += quillane::score_search(name, prepared) > 0 ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names().size()));
}
BENCHMARK(BM_ScoreKeystroke)->DenseRange(0, std::size(QUERIES) - 1)->Unit(benchmark::kMillisecond);

// The same with the query's text handed to every call, which prepares it again each time.
void BM_ScoreKeystrokeUnprepared(benchmark::State& state) {
    const char* query = QUERIES[state.range(0)];
    state.SetLabel(query);
    for (auto _ : state) {
        int kept = 0;
        for (const std::string& name : names()) kept += quillane::score_search(name, query) > 0 ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names().size()));
}
BENCHMARK(BM_ScoreKeystrokeUnprepared)->Arg(4)->Unit(benchmark::kMillisecond);

// One call of the prefix tier.
void BM_ScorePrefixCall(benchmark::State& state) {
    const std::string name = "ArMatrix LR-30 (L)";
    for (auto _ : state) benchmark::DoNotOptimize(quillane::score_search(name, "arm"));
}
BENCHMARK(BM_ScorePrefixCall);

// A name with characters beyond ASCII takes the general path.
void BM_ScoreNonAsciiCall(benchmark::State& state) {
    const std::string name = "Épée Ängel Modifiée";
    for (auto _ : state) benchmark::DoNotOptimize(quillane::score_search(name, "ängel"));
}
BENCHMARK(BM_ScoreNonAsciiCall);

}  // namespace
