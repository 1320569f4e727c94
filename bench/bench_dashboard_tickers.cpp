// The dashboard tickers' goals: a full redraw of the globals ticker with 200 stored rows well under
// 20 ms, and a burst of 200 received globals appended a few rows a turn without a redraw: the
// "longest_turn_ms" counter (the longest turn of the event loop while it is drawn) must stay under
// a frame, and "redraws" reads 0. A burst of 2,000 trade lines arriving in one turn (a pass over a
// backlog) into a full trade ticker: "longest_turn_ms" while it is drawn, and "edits" reads 1.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/config.h"
#include "core/iso_time.h"
#include "ui/dashboard/dashboard_tickers.h"
#include "ui/shell/app_signals.h"

namespace {

using namespace quillane;

GlobalEvent bench_global(int i) {
    GlobalEvent global;
    global.global_type = i % 3 == 0 ? GlobalType::DEPOSIT : GlobalType::KILL;
    global.player_name = "Player Number " + std::to_string(i) + " With A Rather Long Name";
    global.target_name = "Atrox Provider " + std::to_string(i % 17);
    global.value = 10.0 + i;
    global.value_unit = "PED";
    global.is_hof = i % 25 == 0;
    return global;
}

void BM_FullRedrawOf200Rows(benchmark::State& state) {
    SharedConfig config;
    AppSignals app_signals;
    DashboardTickers tickers(app_signals, config, nullptr, nullptr, {});
    tickers.resize(1200, 300);
    for (int i = 0; i < 200; ++i) tickers.accept_global(bench_global(i), false);
    for (auto _ : state) tickers.rebuild_globals();
    state.counters["rows"] = static_cast<double>(tickers.global_lines());
}
BENCHMARK(BM_FullRedrawOf200Rows)->Unit(benchmark::kMillisecond);

// The longest stretch between two firings of a zero-interval timer: what input and paints wait
// for at most while work runs in turns of the event loop.
class LoopProbe {
public:
    LoopProbe() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            longest_ms_ = std::max(longest_ms_, std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
        });
    }
    void start() {
        last_ = std::chrono::steady_clock::now();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double longest_ms() const { return longest_ms_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    double longest_ms_ = 0.0;
};

void BM_BurstOf200ReceivedGlobals(benchmark::State& state) {
    SharedConfig config;
    AppSignals app_signals;
    const auto now = std::chrono::system_clock::now();
    DashboardTickers tickers(app_signals, config, nullptr, nullptr, [now] { return now; });
    tickers.resize(1200, 300);
    int round = 0;
    std::size_t redraws = 0;
    LoopProbe probe;
    for (auto _ : state) {
        const std::size_t before = tickers.global_redraws();
        for (int i = 0; i < 200; ++i) {
            const GlobalEvent global = bench_global(round * 200 + i);
            tickers.on_ingested_global(Json{{"type", "kill"},
                                            {"player", global.player_name},
                                            {"target", global.target_name},
                                            {"value", global.value},
                                            {"timestamp", format_utc_stamp(now)}});
        }
        // The batch ends on its 50 ms timer and is appended a few rows a turn; the loop runs until
        // it has been drawn while the probe times the turns.
        probe.start();
        while (tickers.pending_ingested() > 0 || tickers.rows_to_append() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        probe.stop();
        redraws = tickers.global_redraws() - before;
        ++round;
    }
    state.counters["redraws"] = static_cast<double>(redraws);
    state.counters["longest_turn_ms"] = probe.longest_ms();
}
BENCHMARK(BM_BurstOf200ReceivedGlobals)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BurstOf2000TradeLines(benchmark::State& state) {
    SharedConfig config;
    AppSignals app_signals;
    DashboardTickers tickers(app_signals, config, nullptr, nullptr, {});
    tickers.resize(1200, 300);
    tickers.set_live();
    const auto line = [](int i) {
        return TradeChatMessage{{},
                                "Trade",
                                "Trader " + std::to_string(i % 40),
                                "WTS [Opalo] and [Shadow Plate (M,L)] " + std::to_string(i)};
    };
    for (int i = 0; i < 200; ++i) tickers.on_trade_chat(line(i));
    while (tickers.trades_to_append() > 0) QCoreApplication::processEvents();
    int round = 1;
    std::size_t edits = 0;
    LoopProbe probe;
    for (auto _ : state) {
        const std::size_t before = tickers.trade_edits();
        for (int i = 0; i < 2000; ++i) tickers.on_trade_chat(line(round * 2000 + i));
        probe.start();
        while (tickers.trades_to_append() > 0) QCoreApplication::processEvents();
        QCoreApplication::processEvents();  // the probe's turn after the draw
        probe.stop();
        edits = tickers.trade_edits() - before;
        ++round;
    }
    state.counters["edits"] = static_cast<double>(edits);
    state.counters["longest_turn_ms"] = probe.longest_ms();
}
BENCHMARK(BM_BurstOf2000TradeLines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
