// The tracker page with 200 tracked entries in every row state. Goals: a rebuild of the dailies
// table with all its row widgets (and letting the old ones go) under 50 ms; one tick (the Status
// cells, the entries' notices and the reminders) under 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "core/store/database.h"
#include "support/tracker_timeline.h"
#include "ui/shell/app_signals.h"
#include "ui/tracker/tracker_page.h"

namespace {

using namespace quillane;
using namespace std::chrono_literals;

constexpr int ENTRIES = 200;
// A fixed start time, so the cooldown ages below are the same in every run.
const auto NOW = std::chrono::system_clock::from_time_t(1710072000);

// Member order matters: `dir` comes first because the constructor derives the config path from it,
// and `page` comes last because it is built on the members above it.
struct Bench {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench-tracker-" + std::to_string(::getpid()));
    std::unique_ptr<Database> db;
    SharedConfig config;
    EventBus bus;
    AppSignals app_signals;
    testing::TrackerTimeline timeline{NOW};
    std::unique_ptr<TrackerPage> page;

    Bench() : config(AppConfig{}, (dir / "config.json").string()) {
        std::filesystem::create_directories(dir);
        db = std::make_unique<Database>((dir / "store.db").string());
        TrackerPageOptions options;
        // The page takes its time and its timers from `timeline`, so `advance()` drives its ticks
        // without real waiting.
        options.clock = timeline.clock();
        options.timers = timeline.factory();
        // Both fetches answer with empty lists, so the rows come only from the entries pushed
        // below.
        options.fetch_missions = [] { return Json::array(); };
        options.fetch_events = [] { return Json::array(); };
        page = std::make_unique<TrackerPage>(app_signals, config, nullptr, bus, false, *db, std::move(options));
        auto& entries = page->store().entries();
        for (int i = 0; i < ENTRIES; ++i) {
            TrackedMission entry;
            // The differing divisors mix the row states. Entry 8, for example, is custom with id
            // "c_9", on Arkadia, without expiry, disabled, started 56 minutes before `NOW` and
            // without a waypoint.
            entry.is_custom = i % 4 == 0;
            entry.id = entry.is_custom ? Json("c_" + std::to_string(i + 1)) : Json(1000 + i);
            entry.name = "Mission " + std::to_string(i);
            entry.planet = i % 3 == 0 ? "Calypso" : "Arkadia";
            entry.cooldown_duration = "1 day";
            entry.order = i;
            entry.has_expiry = i % 5 == 0;
            entry.enabled = i % 8 != 0;
            // The oldest start is entry 198's, 1386 minutes back, which is 54 minutes short of the
            // one-day cooldown. Larger steps would begin with cooldowns already past their
            // duration.
            if (i % 2 == 0) entry.cooldown_started_at = format_utc_stamp(NOW - std::chrono::minutes(7 * i));
            if (i % 7 == 0) entry.waypoint = "Calypso, 1, 2, 3, Camp";
            entries.push_back(entry);
        }
        page->resize(1400, 900);
        page->show();
        // The entries went straight into the store's list, so the table is rebuilt explicitly; the
        // events run here keep the first show out of the timings.
        page->refresh_missions_table();
        QApplication::processEvents();
    }
    ~Bench() {
        // The page was given a reference to the database, so it goes first; the database then goes
        // before its directory is removed.
        page.reset();
        db.reset();
        // With an error code `remove_all` reports a failure instead of throwing, which in a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_TableRebuild(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        bench.page->refresh_missions_table();
        // Running the queued events inside the loop counts the work a rebuild leaves for the event
        // loop, not just the call itself.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TableRebuild)->Unit(benchmark::kMillisecond);

void BM_Tick(benchmark::State& state) {
    Bench bench;
    // Gives each tick two reminders to look at, one starting far in the future and one already
    // marked as notified.
    bench.config.set(&AppConfig::tracker_event_reminders,
                     Json::array({Json{{"event_id", 1}, {"title", "Later"}, {"start_date", "2099-01-01T00:00:00Z"}},
                                  Json{{"event_id", 2}, {"title", "Fired"}, {"notified", true}}}));
    // Each iteration moves the simulated clock on by one second, so cooldowns age during the run:
    // after 3240 iterations entry 198 reaches its full day.
    for (auto _ : state) bench.timeline.advance(1s);  // one tick a second
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

}  // namespace
