// The live hunt dashboard late in a long session: 3,000 closed encounters of the real tracker,
// fought with 20 tools (shots, loot and cost on each), in the session scope. The per-second tick
// (the running figures of every encounter, statistics, ages) has a goal of 2 ms; the full refresh
// (snapshot, recent kills, tool rows, statistics, open encounters, globals; the snapshot, the gear
// overrides and tool costs are read on workers) a goal of 20 ms until installed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>

#include "bench_fixture.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "hunt/hunt_tracker.h"
#include "hunt/hunt_tracker_timer.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_tables.h"
#include "ocr/detectors/detector_events.h"
#include "ui/hunt/hunt_dashboard_view.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

// The application is the shared benchmark main's.
QApplication& bench_app() { return *qApp; }

class NoTimer : public TimeoutScheduler {
public:
    void arm(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
    void shutdown() override {}
};

// A refresh reads its snapshot on a worker and installs it in steps: measured until installed.
void refreshed(HuntDashboardView& view) {
    view.refresh();
    while (view.refreshing()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

constexpr int ENCOUNTERS = 3000;
constexpr int TOOLS = 20;

// One store, tracker and dashboard for both benchmarks: building the session takes seconds.
struct Session {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillane-bench-hunt-dashboard-" + std::to_string(::getpid()));
    std::unique_ptr<Database> db;
    std::unique_ptr<SharedConfig> config;
    EventBus bus;
    AppSignals app_signals;
    std::unique_ptr<MarkupTables> markups;
    std::unique_ptr<MarkupResolver> resolver;
    HuntTime now = hunt_now();
    std::unique_ptr<HuntTracker> tracker;
    std::unique_ptr<HuntDashboardView> view;

    Session() {
        std::filesystem::create_directories(folder);
        db = std::make_unique<Database>((folder / "store.db").string());
        AppConfig values;
        values.hunt_dashboard_scope = "session";
        config = std::make_unique<SharedConfig>(values, (folder / "config.json").string());
        wire_signals(bus, app_signals);
        markups = std::make_unique<MarkupTables>(*db);
        resolver = std::make_unique<MarkupResolver>(*markups, nullptr);
        for (int t = 0; t < TOOLS; ++t)
            markups->set_gear_override("Tool " + std::to_string(t), GearOverride{.decay_pec_per_use = 1.0 + t});
        HuntTrackerOptions options;
        options.clock = [this] { return now; };
        options.scheduler = std::make_shared<NoTimer>();
        options.loadouts_file = folder / "loadouts.json";
        tracker = std::make_unique<HuntTracker>(*config, bus, *db, nullptr, options);
        bus.publish(EVENT_CATCHUP_COMPLETE);
        tracker->wait_until_warm(std::chrono::minutes(2));
        for (int k = 0; k < ENCOUNTERS; ++k) {
            bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{"Tool " + std::to_string(k % TOOLS)});
            for (int shot = 0; shot < 4; ++shot)
                bus.publish(EVENT_COMBAT, CombatEvent{{}, MessageType::DAMAGE_DEALT, 25.0 + shot});
            const double loot = 0.05 * (1 + k % 9);
            bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 1, loot}}, loot});
            now += std::chrono::milliseconds(3500);
            tracker->check_timeouts();
        }
        view = std::make_unique<HuntDashboardView>(HuntDashboardServices{
            .app_signals = app_signals,
            .db = db.get(),
            .event_bus = bus,
            .config = *config,
            .config_path = config->path(),
            .markup_resolver = resolver.get(),
            .hunt_tracker = [this] { return tracker.get(); },
            .utc_now = [this] { return now; },
        });
        refreshed(*view);
    }
    ~Session() {
        view.reset();
        tracker.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Torn down by the main while the application lives: the view is a widget, and the store must
// close before the program's statics go.
Session& session() {
    bench_app();
    return bench::shared_fixture<Session>();
}

void BM_DashboardTickAt3000Encounters(benchmark::State& state) {
    Session& s = session();
    for (auto _ : state) s.view->tick();
    state.counters["encounters"] = static_cast<double>(s.view->scope_encounters().size());
}
BENCHMARK(BM_DashboardTickAt3000Encounters)->Unit(benchmark::kMillisecond);

void BM_DashboardRefreshAt3000Encounters(benchmark::State& state) {
    Session& s = session();
    for (auto _ : state) refreshed(*s.view);
    state.counters["encounters"] = static_cast<double>(s.view->scope_encounters().size());
    state.counters["tool_rows"] = static_cast<double>(s.view->tool_rows().size());
}
BENCHMARK(BM_DashboardRefreshAt3000Encounters)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
