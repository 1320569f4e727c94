// The detail card's Details tab of a mob with 30 maturities (sheet and widgets, on the GUI
// thread; goal: under 20 ms), and a tier change of the compact tier calculator (its rows and both
// footers rebuilt; goal: under 10 ms).
#include <memory>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QWidget>

#include "data/detail_sheet.h"
#include "ui/detail/details_tab.h"
#include "ui/detail/overlay_tiers_widget.h"

namespace quillane {
namespace {

Json bench_mob(int maturities) {
    Json list = Json::array();
    for (int i = 0; i < maturities; ++i) {
        // Every third maturity changes the composition, so the damage section has ten groups.
        const Json damage = (i / 3) % 2 == 0 ? Json{{"Impact", 40 + i}, {"Cut", 60}} : Json{{"Burn", 100}};
        list.push_back(
            Json{{"Name", "Maturity " + std::to_string(i)},
                 {"Properties", {{"Level", i + 1}, {"Health", 50 * (i + 1)}}},
                 {"Attacks",
                  {{{"Name", "Primary"}, {"Damage", damage}}, {{"Name", "Secondary"}, {"Damage", {{"Acid", 100}}}}}}});
    }
    return Json{{"Name", "Bench Mob"},
                {"Type", "Animal"},
                {"Planet", {{"Name", "Calypso"}}},
                {"Species", {{"Name", "Bench"}}},
                {"Maturities", list},
                {"Properties", {{"AttacksPerMinute", 40}, {"IsSweatable", true}}}};
}

void BM_MobDetailsWithThirtyMaturities(benchmark::State& state) {
    const Json mob = bench_mob(30);
    for (auto _ : state) {
        std::unique_ptr<QWidget> tab(card::build_sheet_widget(card::details_sheet(mob, "mobs"), {}, {}));
        benchmark::DoNotOptimize(tab.get());
    }
}
BENCHMARK(BM_MobDetailsWithThirtyMaturities)->Unit(benchmark::kMillisecond);

Json bench_tiered_item() {
    Json tiers = Json::array();
    for (int tier = 1; tier <= 10; ++tier) {
        Json materials = Json::array();
        for (const char* name :
             {"Lysterium Ingot", "Melchi Crystal", "Pile of Garnets", "Blazar Fragment", "Tier Component"}) {
            materials.push_back(Json{{"Material", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", 0.1}}}}}}},
                                     {"Amount", 10 * tier}});
        }
        tiers.push_back(Json{{"Properties", {{"Tier", tier}}}, {"Materials", materials}});
    }
    return Json{{"Name", "Bench Rifle"}, {"Type", "Weapon"}, {"Tiers", tiers}};
}

void BM_TierSelection(benchmark::State& state) {
    card::OverlayTiersWidget widget(bench_tiered_item(), nullptr, nullptr);
    widget.resize(340, 400);
    widget.show();
    QApplication::processEvents();
    int tier = 1;
    for (auto _ : state) {
        tier = tier % 10 + 1;
        widget.select_tier(tier);
        // The old rows go, then what the change posted (polish, layout requests) is delivered, as the
        // event loop's next turn would do. Only a delivery of every type empties Qt's queue of posted
        // events: without it the queue grows by each round's events and every deletion scans it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
    state.counters["rows"] = static_cast<double>(widget.spin_boxes().size());
}
BENCHMARK(BM_TierSelection)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
