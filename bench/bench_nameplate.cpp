// Matching one noisy nameplate against about 10,000 index entries (2,500 mobs of four Suffix
// maturities), on one thread, without a planet list. Goal: at most 2 ms a match.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "ocr/detectors/nameplate_matcher.h"

namespace {

using namespace quillane;

Json bench_mobs() {
    Json mobs = Json::array();
    const char* maturities[] = {"Young", "Mature", "Old", "Guardian"};
    // 7919 shares no factor with 100000, so the 2,500 numbers are all different: i = 1 gives 7919,
    // i = 13 gives 102947 % 100000 = 2947. Odd i go to Calypso, even to Arkadia.
    for (int i = 0; i < 2500; ++i) {
        Json list = Json::array();
        for (int m = 0; m < 4; ++m)
            list.push_back(Json{{"Name", maturities[m]}, {"NameMode", "Suffix"}, {"Properties", {{"Level", 5 * m}}}});
        mobs.push_back(Json{{"Name", "Creature" + std::to_string(i * 7919 % 100000) + " Beast"},
                            {"Planet", {{"Name", i % 2 ? "Calypso" : "Arkadia"}}},
                            {"Maturities", std::move(list)}});
    }
    return mobs;
}

void BM_NameplateMatch(benchmark::State& state) {
    const auto mobs = std::make_shared<const Json>(bench_mobs());
    // The lambda shares ownership of the list and hands out the same one at every call.
    NameplateMatcher matcher([mobs] { return mobs; });
    matcher.refresh_if_needed();
    // Waits for the load asked for above, to keep it out of the timed loop.
    matcher.wait_for_load_attempts(1);
    // Argument 0 takes the short text, whose mob name is not in the generated list; argument 1 the
    // longer one, in the shape of the generated names.
    const std::string noisy = state.range(0) ? "IPAR L15 Creatur e4242 Beast Guardlan RRA8" : "L12 Gokibu sagi Youmg";
    for (auto _ : state) {
        auto result = matcher.match(noisy);
        benchmark::DoNotOptimize(result);
    }
    state.counters["entries"] = static_cast<double>(matcher.total_entries());
}
BENCHMARK(BM_NameplateMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
