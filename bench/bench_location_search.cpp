// One search over a generated 5,000-location planet (2,000 mob areas and 3,000 points): every
// location scored on its name, its mob display name and its kind, the hits ranked and cut to 20.
// Queries of each kind of match: a word prefix many names share, a subsequence, and no match.
#include <benchmark/benchmark.h>

#include "maps/map_location.h"
#include "support/generated_planet.h"
#include "ui/maps/location_search.h"

namespace quillane {
namespace {

const MapLocations& planet() {
    static const MapLocations locations =
        prepare_map_locations(testing::generated_locations(), testing::generated_planet_record(), 4096);
    return locations;
}

void BM_SearchLocations(benchmark::State& state, const char* query) {
    const MapLocations& locations = planet();
    std::size_t hits = 0;
    for (auto _ : state) hits = search_locations(locations, query, SearchKind::AreaTypeElseType).size();
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_SearchLocations, word_prefix, "young")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchLocations, subsequence, "tlprt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchLocations, no_match, "qqqq")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
