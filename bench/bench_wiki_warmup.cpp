// The wiki warm-up's comparison of fetched lists with the held ones: a cycle over 42 lists the
// data client handed back unchanged (the same objects), and the full compare of two equal
// 10,000-record lists after a refetch.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "data/wiki_columns.h"
#include "support/wiki_records.h"
#include "ui/wiki/wiki_warmup.h"

namespace quillane {
namespace {

void BM_CycleOverUnchangedFreshLists(benchmark::State& state) {
    auto snapshot = std::make_shared<WikiWarmupSnapshot>();
    std::vector<JsonPtr> fetched;
    for (const wiki::LeafData& leaf : wiki::LEAF_DATA_MAP) {
        auto list = std::make_shared<const Json>(testing::weapon_records(200));
        snapshot->held[leaf.title] = list;
        snapshot->built.insert(leaf.title);
        fetched.push_back(list);
    }
    std::shared_ptr<const WikiWarmupSnapshot> published = snapshot;
    for (auto _ : state) {
        int changed = 0;
        for (std::size_t i = 0; i < wiki::LEAF_DATA_MAP.size(); ++i) {
            const std::string& title = wiki::LEAF_DATA_MAP[i].title;
            if (published->built.count(title) == 0) continue;
            changed += wiki_list_changed(published->held.at(title), fetched[i]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_CycleOverUnchangedFreshLists)->Unit(benchmark::kMicrosecond);

void BM_DeepCompareOfEqualLists(benchmark::State& state) {
    const auto held = std::make_shared<const Json>(testing::weapon_records(10000));
    const auto refetched = std::make_shared<const Json>(testing::weapon_records(10000));
    for (auto _ : state) benchmark::DoNotOptimize(wiki_list_changed(held, refetched));
}
BENCHMARK(BM_DeepCompareOfEqualLists)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
