// The catchable fish chart over 1,000 fish: one refresh after a keystroke in its search field
// (the rows filtered and sorted again, the row widgets in view reused and repainted). Goal: at most
// 30 ms.
#include <memory>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLineEdit>

#include "support/fish_records.h"
#include "ui/wiki/catchable_fish_chart.h"

namespace quillane {
namespace {

void BM_ChartRefreshAfterAKeystroke(benchmark::State& state) {
    CatchableFishChart chart(Json(), nullptr);  // no lure: every fish is listed
    chart.resize(1200, 700);
    chart.show();
    chart.set_fish(std::make_shared<const Json>(testing::generated_fish(1000)));
    QApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        // "1" keeps about half of the fish, "" all of them again: each keystroke changes the rows.
        chart.search_field()->setText(typed ? QString() : QStringLiteral("1"));
        typed = !typed;
        QApplication::processEvents();
    }
    state.counters["fish"] = static_cast<double>(chart.listed().size());
}
BENCHMARK(BM_ChartRefreshAfterAKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
