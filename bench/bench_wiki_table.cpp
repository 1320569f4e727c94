// The wiki table's cells and its shared table, measured on one core. Goals: the full cache of
// 10,000 weapons over their 22 columns under 150 ms (under 1 µs a cell) and over 9 columns under
// 60 ms; a subset of 15 columns under 10 ms; set_data of a ready 20,000-row table under 100 ms,
// and then the filter pass of a keystroke under 20 ms.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QVBoxLayout>

#include "data/wiki_cell_cache.h"
#include "data/wiki_columns.h"
#include "support/wiki_records.h"
#include "ui/widgets/column_filter.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/wiki_table_view.h"

namespace quillane {
namespace {

// The application is the shared benchmark main's.
QApplication& wiki_bench_app() { return *qApp; }

const Json& weapons(int count) {
    static const Json ten = testing::weapon_records(10000);
    static const Json twenty = testing::weapon_records(20000);
    return count == 10000 ? ten : twenty;
}

void BM_FullCacheAllWeaponColumns(benchmark::State& state) {
    const Json& records = weapons(10000);
    const wiki::WikiColumns& columns = wiki::column_defs("weapons");
    for (auto _ : state) benchmark::DoNotOptimize(wiki::build_column_cache(records, columns).rows.data());
    state.counters["cells"] = static_cast<double>(records.size() * columns.size());
}
BENCHMARK(BM_FullCacheAllWeaponColumns)->Unit(benchmark::kMillisecond);

void BM_FullCacheNineColumns(benchmark::State& state) {
    const Json& records = weapons(10000);
    const wiki::WikiColumns& all = wiki::column_defs("weapons");
    const wiki::WikiColumns columns(all.begin(), all.begin() + 9);
    for (auto _ : state) benchmark::DoNotOptimize(wiki::build_column_cache(records, columns).rows.data());
}
BENCHMARK(BM_FullCacheNineColumns)->Unit(benchmark::kMillisecond);

void BM_SubsetOfFifteenColumns(benchmark::State& state) {
    const wiki::WikiColumns& defs = wiki::column_defs("weapons");
    auto full = std::make_shared<const wiki::WikiCache>(wiki::build_column_cache(weapons(10000), defs));
    const auto keys = wiki::column_keys(defs);
    const std::vector<std::string> active(keys.begin(), keys.begin() + 15);
    for (auto _ : state) benchmark::DoNotOptimize(wiki::build_subset_cache(full, keys, active, defs).rows.data());
}
BENCHMARK(BM_SubsetOfFifteenColumns)->Unit(benchmark::kMillisecond);

// A wide window, so the table shows all its columns.
struct WikiBenchView {
    WikiBenchView() {
        view = new WikiTableView("weapons", nullptr, {}, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        window.resize(1600, 900);
        window.show();
        QApplication::processEvents();
    }
    QApplication& app = wiki_bench_app();  // before any widget
    QWidget window;
    WikiTableView* view = nullptr;
};

WikiTableData ready_weapons() {
    auto items = std::make_shared<const Json>(weapons(20000));
    return prepare_wiki_table("weapons", items, wiki::default_columns("weapons"));
}

void BM_SetDataOfAReadyTable(benchmark::State& state) {
    WikiBenchView bench;
    const WikiTableData ready = ready_weapons();
    for (auto _ : state) {
        state.PauseTiming();
        WikiTableData copy = ready;
        state.ResumeTiming();
        bench.view->set_data(std::move(copy));
        benchmark::DoNotOptimize(bench.view->table()->rendered_range());
    }
}
BENCHMARK(BM_SetDataOfAReadyTable)->Unit(benchmark::kMillisecond);

// The pass a keystroke in the name filter runs over the shown table's cells, after the first.
void BM_FilterKeystroke(benchmark::State& state) {
    wiki_bench_app();
    WikiTableData ready = ready_weapons();
    FancyCache& cells = ready.subset.cells;
    std::vector<int> order(cells.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::vector<QString> texts(ready.subset.columns.size());
    texts[0] = QStringLiteral("rifle laser mk1");
    fancy_filtered_order(cells, order, texts);
    for (auto _ : state) benchmark::DoNotOptimize(fancy_filtered_order(cells, order, texts));
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
