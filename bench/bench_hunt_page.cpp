// The hunt page at one ended encounter late in a long hunt: 2,000 kills in the current hunt (and
// the session), each with a few loot items of 24 kinds, one custom markup in the store. One
// encounter-ended signal appends the encounter row and rebuilds the kill log and both loot tables;
// goal under 30 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>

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

}  // namespace
}  // namespace quillane
