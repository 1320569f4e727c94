// The main window's history and entity routing: recording points (with the equality check
// against the current one), walking back and forward through a long history, and routing and
// encoding search results. Goals: a recorded point and a step well under a microsecond with a
// thousand points behind it; routing a result under a microsecond.
#include <benchmark/benchmark.h>

#include "gui_base/entity_routing.h"
#include "ui/shell/nav_history.h"
#include "ui/shell/page_registry.h"

namespace quillane {
namespace {

Json wiki_path(int i) { return Json::array({"Weapons", "Weapon " + std::to_string(i)}); }

void BM_RecordPoints(benchmark::State& state) {
    const auto no_scroll = [](int) { return 0; };
    for (auto _ : state) {
        NavHistory history;
        for (int i = 0; i < state.range(0); ++i) history.push(NavState{PAGE_WIKI, wiki_path(i)}, no_scroll);
        benchmark::DoNotOptimize(history.back_stack().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecordPoints)->Arg(1000);

void BM_WalkBackAndForward(benchmark::State& state) {
    const auto scroll = [](int) { return 250; };
    NavHistory history;
    for (int i = 0; i < state.range(0); ++i) history.push(NavState{PAGE_WIKI, wiki_path(i)}, scroll);
    for (auto _ : state) {
        while (history.back(scroll)) {
        }
        while (history.forward(scroll)) {
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_WalkBackAndForward)->Arg(1000);

void BM_RouteAndEncode(benchmark::State& state) {
    const Json entities[] = {
        {{"Type", "Map"}, {"Name", "Planet Arkadia"}},
        {{"Type", "MobMaturity"}, {"Name", "Atrox Young"}, {"MobName", "Atrox"}},
        {{"Type", "Weapon"}, {"Name", "Opalo"}},
        {{"Type", "User"}, {"Name", "Jane Doe/../admin"}},
    };
    for (auto _ : state) {
        for (const Json& entity : entities) {
            const EntityRoute route = route_entity(entity);
            benchmark::DoNotOptimize(profile_address("https://quillane.app/", route.target));
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_RouteAndEncode);

}  // namespace
}  // namespace quillane
