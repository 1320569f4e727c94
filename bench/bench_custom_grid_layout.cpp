// The tile lattice's scans and the layout file reader on the largest grid (50 x 50): the free
// position search that every "Add" runs, and the parse of a full layout file on import.
#include <benchmark/benchmark.h>

#include "overlay/grids/custom_grid_layout.h"

namespace {

using namespace quillane;

// A 50 x 50 grid covered by 2 x 2 tiles except its last block.
std::vector<GridRect> nearly_full_grid() {
    std::vector<GridRect> tiles;
    for (int r = 0; r < 50; r += 2)
        for (int c = 0; c < 50; c += 2)
            if (r != 48 || c != 48) tiles.push_back({c, r, 2, 2});
    return tiles;
}

void BM_FreePositionNearlyFull(benchmark::State& state) {
    const std::vector<GridRect> tiles = nearly_full_grid();
    for (auto _ : state) benchmark::DoNotOptimize(grid_free_position(tiles, 50, 50, 2, 2));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tiles.size()));
}
BENCHMARK(BM_FreePositionNearlyFull);

void BM_OverlapTestNearlyFull(benchmark::State& state) {
    const std::vector<GridRect> tiles = nearly_full_grid();
    for (auto _ : state) benchmark::DoNotOptimize(grid_overlaps_any({48, 48, 2, 2}, tiles, 0));
}
BENCHMARK(BM_OverlapTestNearlyFull);

void BM_ParseLayoutFile(benchmark::State& state) {
    GridLayout layout{50, 50, 0, {}};
    for (const GridRect& r : nearly_full_grid())
        layout.widgets.push_back({"com.quillane.label", r.col, r.row, r.colspan, r.rowspan, Json{{"text", "Value"}}});
    const std::string text = layout_file_text(layout);
    for (auto _ : state) benchmark::DoNotOptimize(parse_layout_file(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseLayoutFile);

}  // namespace
