// The detail card: finding an entity's record in a cached list of 10,000 weapons, a card opened on
// a weapon of a list the data client holds until its Details are built, the calculator's match
// score over 3,000 names, and a second Calculator tab made while the first one's catalogue is
// shared.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "api/data_client.h"
#include "core/config.h"
#include "data/wiki_values.h"
#include "gui_base/fuzzy_score.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_records.h"
#include "ui/detail/calc_tab.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/card_tabs.h"
#include "ui/detail/detail_overlay_widget.h"

namespace quillane {
namespace {

using testing::FakeService;

const Json& weapons() {
    static const Json list = testing::weapon_records(10000);
    return list;
}

void BM_FindRecord10000(benchmark::State& state) {
    const std::string last = wiki::get_item_name(weapons().back());
    for (auto _ : state) benchmark::DoNotOptimize(card::find_record(weapons(), last));
}
BENCHMARK(BM_FindRecord10000)->Unit(benchmark::kMillisecond);

void BM_FuzzyScore3000(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back(wiki::get_item_name(weapons()[static_cast<std::size_t>(i)]));
    for (auto _ : state) {
        int best = 0;
        for (const std::string& name : names) best = std::max(best, fuzzy_score(name, "lsrf"));
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_FuzzyScore3000)->Unit(benchmark::kMillisecond);

// A data client whose lists come from a fake service and are held after the first read.
struct CachedData {
    CachedData() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        service.reply("GET", "/weapons", 200, weapons().dump());
        config.set(&AppConfig::api_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        client = std::make_unique<DataClient>(config, options);
        client->get_weapons();
    }
    ~CachedData() {
        testing::run_events_until([] { return *card::card_workers() == 0; });
    }
    testing::TempDir dir;
    SharedConfig config;
    FakeService service;
    std::unique_ptr<DataClient> client;
};

void BM_DetailsBuiltFromCachedList(benchmark::State& state) {
    CachedData data;
    const Json ref{{"Name", wiki::get_item_name(weapons()[5000])}, {"Type", "Weapon"}};
    for (auto _ : state) {
        DetailOverlayWidget card(ref, data.config, data.config.path(), data.client.get(), nullptr, nullptr);
        testing::run_events_until([&] { return card.full_item() != nullptr; });
    }
}
BENCHMARK(BM_DetailsBuiltFromCachedList)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SecondCalculatorTab(benchmark::State& state) {
    CachedData data;
    const Json ref{{"Name", wiki::get_item_name(weapons()[10])}, {"Type", "Weapon"}};
    auto running = std::make_shared<std::atomic<int>>(0);
    {
        card::CalcTab first(data.client.get(), ref, {}, {}, running);
        testing::run_events_until([&] { return first.ready(); }, 60000);
    }
    for (auto _ : state) {
        card::CalcTab tab(data.client.get(), ref, {}, {}, running);
        testing::run_events_until([&] { return tab.ready(); }, 60000);
    }
    testing::run_events_until([&] { return *running == 0; });
}
BENCHMARK(BM_SecondCalculatorTab)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quillane
