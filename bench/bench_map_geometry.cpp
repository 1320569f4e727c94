// What a planet load derives on its worker: the image geometry and the mob-area facts of 5,000
// locations (2,000 polygons of 20 or more vertices), from records already copied.
#include <benchmark/benchmark.h>

#include "maps/map_location.h"
#include "support/generated_planet.h"

namespace quillane {
namespace {

void BM_PrecomputeImageCoordsAndMobFacts(benchmark::State& state) {
    const MapLocations copies = make_map_locations(testing::generated_locations());
    const MapRecord map = map_record(testing::generated_planet_record());
    const MapScale scale = map_scale(4096, map);
    for (auto _ : state) {
        state.PauseTiming();
        MapLocations locations = copies;
        state.ResumeTiming();
        precompute_image_coords(locations, map, scale.ratio, scale.tile_game);
        precompute_mob_area_data(locations);
        benchmark::DoNotOptimize(locations.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(copies.size()));
}
BENCHMARK(BM_PrecomputeImageCoordsAndMobFacts)->Unit(benchmark::kMillisecond);

// The whole load step: the copies of the records too.
void BM_PrepareMapLocations(benchmark::State& state) {
    const Json list = testing::generated_locations();
    const Json planet = testing::generated_planet_record();
    for (auto _ : state) benchmark::DoNotOptimize(prepare_map_locations(list, planet, 4096));
}
BENCHMARK(BM_PrepareMapLocations)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
