// The hunt page at one ended encounter late in a long hunt: 2,000 kills in the current hunt (and
// the session), each with a few loot items of 24 kinds, one custom markup in the store. One
// encounter-ended signal adds the encounter's own rows (the encounter table, the kill log) and its
// loot to the running groups of both loot tables; goal under 2 ms. And a restored session of 2,000
// kills: its burst is installed by one rebuild, computed on a worker and installed in slices; the
// "longest_turn_ms" counter (the longest turn of the event loop while it is installed) must stay
// under a frame; "burst_ms" is what taking in the 2,000 announcements themselves costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "hunt/hunt_events.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_tables.h"
#include "ui/hunt/hunt_page.h"
#include "ui/hunt/kill_log_view.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

// The application is the shared benchmark main's.
QApplication& bench_app() { return *qApp; }

MobEncounter ended_kill(int number) {
    MobEncounter e;
    e.id = "e" + std::to_string(number);
    e.session_id = "s1";
    e.mob_name = number % 7 == 0 ? "Atrox Young" : "Atrox";
    e.mob_name_source = "ocr";
    e.start_time = hunt_now();
    e.end_time = e.start_time;
    e.cost = 80.0 + number % 13;
    e.damage_dealt = 250.0;
    e.shots_fired = 12;
    for (int i = 0; i < 4; ++i) {
        EncounterLootItem item;
        item.item_name = "Loot item " + std::to_string((number + i * 5) % 24);
        item.quantity = 1 + i;
        item.value_ped = 0.05 * (1 + (number + i) % 9);
        e.loot_items.push_back(item);
    }
    return e;
}

void BM_EncounterEndedAt2000Kills(benchmark::State& state) {
    bench_app();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillane-bench-hunt-page-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        Database db((folder / "store.db").string());
        SharedConfig config(AppConfig{}, (folder / "config.json").string());
        EventBus bus;
        AppSignals app_signals;
        wire_signals(bus, app_signals);
        MarkupTables markups(db);
        MarkupResolver resolver(markups, nullptr);
        resolver.set_custom_markup("Loot item 3", 150.0);
        HuntPage page(HuntPageServices{.app_signals = app_signals,
                                       .db = &db,
                                       .event_bus = bus,
                                       .config = config,
                                       .config_path = config.path(),
                                       .markup_resolver = &resolver});
        bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{"s1"});
        int number = 0;
        for (; number < 1999; ++number) bus.publish(EVENT_HUNT_ENCOUNTER_ENDED, ended_kill(number));
        for (auto _ : state) bus.publish(EVENT_HUNT_ENCOUNTER_ENDED, ended_kill(number++));
        state.counters["kills"] = static_cast<double>(page.hunt_encounters().size());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EncounterEndedAt2000Kills)->Unit(benchmark::kMillisecond)->Iterations(20);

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

void BM_RestoreOf2000Kills(benchmark::State& state) {
    bench_app();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillane-bench-hunt-restore-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        Database db((folder / "store.db").string());
        SharedConfig config(AppConfig{}, (folder / "config.json").string());
        EventBus bus;
        AppSignals app_signals;
        wire_signals(bus, app_signals);
        MarkupTables markups(db);
        MarkupResolver resolver(markups, nullptr);
        resolver.set_custom_markup("Loot item 3", 150.0);
        HuntPage page(HuntPageServices{.app_signals = app_signals,
                                       .db = &db,
                                       .event_bus = bus,
                                       .config = config,
                                       .config_path = config.path(),
                                       .markup_resolver = &resolver});
        LoopProbe probe;
        double burst_ms = 0.0;
        int rebuilds = 0;
        for (auto _ : state) {
            const int before = page.table_rebuilds();
            const auto burst_start = std::chrono::steady_clock::now();
            bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{.session_id = "s1", .restored = true});
            for (int number = 0; number < 2000; ++number) bus.publish(EVENT_HUNT_ENCOUNTER_ENDED, ended_kill(number));
            bus.publish(EVENT_HUNT_SESSION_UPDATED, HuntSessionSummary{.session_id = "s1"});
            // The burst itself, as one turn of the event loop would deliver it.
            burst_ms = std::max(
                burst_ms,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - burst_start).count());
            probe.start();
            while (page.rebuilding())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            probe.stop();
            rebuilds = page.table_rebuilds() - before;
        }
        state.counters["longest_turn_ms"] = probe.longest_ms();
        state.counters["burst_ms"] = burst_ms;
        state.counters["rebuilds"] = rebuilds;
        state.counters["kills"] = static_cast<double>(page.hunt_encounters().size());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RestoreOf2000Kills)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quillane
