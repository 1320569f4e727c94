// The virtualised table over 50,000 rows of 15 columns. Goals: the cache built on a worker under
// 0.5 s; set_data with a ready cache plus the first render under 100 ms; a header-click sort under
// 50 ms; a filter pass under 20 ms with a simple term and under 100 ms with logic and a pattern;
// a one-row scroll step under 1 ms.
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/widgets/column_filter.h"
#include "ui/widgets/fancy_cache.h"
#include "ui/widgets/fancy_table.h"

namespace quillane {
namespace {

// The item numbers in column 2 run modulo 50000, the same as this count, so each number appears
// there exactly once; with more rows they would repeat.
constexpr int ROWS = 50000;
constexpr int COLUMNS = 15;

// Numbers, reals, texts, nulls and "-" across 15 columns.
const std::vector<Json>& bench_records() {
    // Built on first call and shared read-only by the benchmarks, so whichever runs first pays for
    // it in its setup, outside its timed loop.
    static const std::vector<Json> records = [] {
        std::vector<Json> out;
        out.reserve(ROWS);
        for (int i = 0; i < ROWS; ++i) {
            Json record = Json::object();
            for (int c = 0; c < COLUMNS; ++c) {
                const std::string key = "c" + std::to_string(c);
                switch (c % 5) {
                    // The multiplier scatters the values so the rows do not arrive sorted: in
                    // column 0, rows 0, 1 and 13 hold 0, 7919 and 2947 (102947 % 100000).
                    case 0: record[key] = (i * 7919 + c) % 100000; break;
                    case 1: record[key] = ((i * 31 + c) % 10000) / 7.0; break;
                    case 2: record[key] = "Item " + std::to_string((i * 131 + c) % 50000) + " of Calypso"; break;
                    // Rows 0, 3, 6 and so on get a JSON null, the others their row number modulo
                    // 1000.
                    case 3: record[key] = i % 3 == 0 ? Json() : Json(i % 1000); break;
                    default: record[key] = i % 4 == 0 ? Json("-") : Json("kind " + std::to_string(i % 17)); break;
                }
            }
            out.push_back(std::move(record));
        }
        return out;
    }();
    return records;
}

std::vector<ColumnDef> bench_columns() {
    std::vector<ColumnDef> columns;
    for (int c = 0; c < COLUMNS; ++c) {
        ColumnDef column{.key = "c" + std::to_string(c), .header = "Column " + std::to_string(c)};
        if (c == 2) column.main = true;
        columns.push_back(std::move(column));
    }
    return columns;
}

// A shown table in a wide window (no compact mode) holding the records.
struct BenchTable {
    // The window owns the table and the layout through Qt's parent links, so the raw table pointer
    // is valid as long as this struct and is never deleted here.
    BenchTable() {
        table = new FancyTable(bench_columns(), {.compact_threshold = 99}, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(table);
        window.resize(1600, 900);
        window.show();
        // Delivers the show and resize events first, so the table has its real size before the
        // data arrives.
        QApplication::processEvents();
        table->set_data(bench_records(), build_fancy_cache(bench_records(), bench_columns()));
        QApplication::processEvents();
    }
    QWidget window;
    FancyTable* table = nullptr;
};

void BM_BuildCacheOnWorker(benchmark::State& state) {
    const auto& records = bench_records();
    const auto columns = bench_columns();
    for (auto _ : state) {
        // Lives outside the lambda so the result outlasts the thread; join() must come before the
        // read below. The main thread only waits, so the build shows in the wall time and hardly
        // in the CPU time.
        FancyCache cache;
        std::thread worker([&] { cache = build_fancy_cache(records, columns); });
        worker.join();
        benchmark::DoNotOptimize(cache.rows.data());
    }
}
BENCHMARK(BM_BuildCacheOnWorker)->Unit(benchmark::kMillisecond);

void BM_SetDataAndFirstRender(benchmark::State& state) {
    BenchTable bench;
    const auto cache = build_fancy_cache(bench_records(), bench_columns());
    for (auto _ : state) {
        // set_data is handed both arguments by move, so each round needs fresh copies, made off
        // the clock. The table is already filled, so a round replaces a full data set.
        state.PauseTiming();
        auto records = bench_records();
        auto copy = cache;
        state.ResumeTiming();
        bench.table->set_data(std::move(records), std::move(copy));
        benchmark::DoNotOptimize(bench.table->rendered_range());
    }
}
BENCHMARK(BM_SetDataAndFirstRender)->Unit(benchmark::kMillisecond);

void BM_HeaderClickSort(benchmark::State& state) {
    BenchTable bench;
    // 0 sorts whole numbers, 1 reals and 2 texts.
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Looked up again each round, so no cell pointer is held across a sort.
        auto* cell = bench.table->header_cells()[static_cast<std::size_t>(column)];
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(cell->mapToGlobal(QPoint(10, 10))),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The last button argument is the set still held, hence none on release. sendEvent runs
        // the handlers before it returns, which keeps their work inside the timed round.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(cell->mapToGlobal(QPoint(10, 10))),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(cell, &press);
        QApplication::sendEvent(cell, &release);
    }
}
BENCHMARK(BM_HeaderClickSort)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A pass after the first on the same columns, as while the user keeps typing.
void BM_FilterPass(benchmark::State& state) {
    auto cache = build_fancy_cache(bench_records(), bench_columns());
    std::vector<int> order(cache.rows.size());
    // Starts from the identity order, row i at place i.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::vector<QString> texts(COLUMNS);
    // Meets the numbers that begin with 12: 12, 120 to 129, 1200 to 1299 and 12000 to 12999, so
    // 1111 of the 50000 rows.
    if (state.range(0) == 0) texts[2] = QStringLiteral("item 12");  // one substring term
    // Column 0 holds numbers: row 1 (7919) lies inside the range, row 0 (0) and row 7 (55433)
    // outside.
    if (state.range(0) == 1) texts[0] = QStringLiteral(">=1000 & <50000");
    if (state.range(0) == 2) texts[2] = QStringLiteral("/item 1\\d+ of/ | calypso & !item 9");
    // Untimed pass that leaves the one-time text preparation in the cache, so the loop measures
    // only repeat passes.
    fancy_filtered_order(cache, order, texts);
    for (auto _ : state) benchmark::DoNotOptimize(fancy_filtered_order(cache, order, texts));
}
BENCHMARK(BM_FilterPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The first pass on a text column, which also lower-cases its texts once.
void BM_FirstFilterPass(benchmark::State& state) {
    const auto built = build_fancy_cache(bench_records(), bench_columns());
    std::vector<int> order(built.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::vector<QString> texts(COLUMNS);
    texts[2] = QStringLiteral("item 12");
    for (auto _ : state) {
        state.PauseTiming();
        // A pass changes the cache it is given, so each round starts from a copy of the untouched
        // one; reusing it would measure a later pass.
        auto cache = built;
        state.ResumeTiming();
        benchmark::DoNotOptimize(fancy_filtered_order(cache, order, texts));
        state.PauseTiming();
        // Frees the copy while the clock is stopped; otherwise its destruction at the end of the
        // round would be timed.
        cache = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFilterPass)->Unit(benchmark::kMillisecond);

void BM_ScrollOneRow(benchmark::State& state) {
    BenchTable bench;
    auto* bar = bench.table->body()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value += FancyTable::ROW_HEIGHT_DEFAULT;
        // setValue clamps to the maximum, so past the end the bar would stop moving and the rounds
        // would time no scroll. The jump back to the top is kept off the clock.
        if (value > bar->maximum()) {
            state.PauseTiming();
            value = 0;
            bar->setValue(0);
            state.ResumeTiming();
        }
        bar->setValue(value);
    }
}
BENCHMARK(BM_ScrollOneRow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillane
