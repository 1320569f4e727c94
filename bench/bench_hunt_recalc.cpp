// Recalculating the cost of a session of 50,000 shots (goal: under 200 ms): each shot is priced
// through the tool inference engine with the gear-override table behind it, filtered by the tool
// cost filter and summed per encounter. And the cost of one combat line in a long session (goal:
// within 20 % of the start after a million lines, and the memory of that session under 150 MiB):
// the tracker publishes the session's summary after every line, from running totals that follow
// late loot, refunded shrapnel, globals and new tool attributions without counting again, and
// holds the combat actions of the fights still open only. And a short scripted hunt with the data service unreachable
// (goal: as fast as any other hunt; no chat line waits for the network).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "api/data_client.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "hunt/combat_action_log.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tracker.h"
#include "hunt/service_adapters.h"
#include "hunt/tool_filter.h"
#include "hunt/tool_inference_engine.h"

namespace {

using namespace quillane;

constexpr int SHOTS = 50000;
constexpr int ENCOUNTERS = 2500;

// A store-like provider: builds the whole override table on every read, as a query would.
GearOverrideMap read_override_table() {
    GearOverrideMap rows;
    for (int i = 0; i < 200; ++i)
        rows["tool " + std::to_string(i)] = Json{{"decay_pec_per_use", 1.0 + i}, {"note", "bench"}};
    rows["opalo"] = Json{{"decay_pec_per_use", 2.0}};
    return rows;
}

void BM_RecalculateSession(benchmark::State& state) {
    ToolInferenceEngine engine;
    engine.load_signature("Opalo", 10, 20, 20, 4.5, 1.0, 1.5, 3.0);
    engine.load_signature("Sollomate", 30, 60, 60, 12.0, 1.0, 4.0, 8.0);
    engine.set_override_provider(read_override_table);
    SharedConfig config;
    ToolFilter filter(config);

    CombatActionLog log;
    const auto start = hunt_now();
    for (int i = 0; i < SHOTS; ++i) {
        CombatAction a;
        a.id = std::to_string(i);
        a.encounter_id = std::to_string(i % ENCOUNTERS);
        a.timestamp = start + std::chrono::milliseconds(i * 300);
        a.event_type = i % 20 == 0 ? "critical_hit" : "damage_dealt";
        a.amount = 15.0;
        a.tool_name = i % 3 == 0 ? "Sollomate" : "Opalo";
        log.append(std::move(a));
    }
    const auto actions = log.get_all();

    for (auto _ : state) {
        engine.invalidate_overrides();  // one snapshot per recalculation
        std::map<std::string, double> cost_by_encounter;
        for (const auto& action : actions) {
            if (!action.is_damage() || !filter.should_include_cost(action.tool_name)) continue;
            cost_by_encounter[*action.encounter_id] += engine.get_cost_per_shot(*action.tool_name);
        }
        benchmark::DoNotOptimize(cost_by_encounter);
    }
    state.SetItemsProcessed(state.iterations() * SHOTS);
}
BENCHMARK(BM_RecalculateSession)->Unit(benchmark::kMillisecond);

void BM_InferToolPerHit(benchmark::State& state) {
    ToolInferenceEngine engine;
    for (int i = 0; i < 8; ++i)
        engine.load_signature("Weapon " + std::to_string(i), 5.0 * i, 5.0 * i + 10, 5.0 * i + 10, 1.0);
    double damage = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.infer_tool(damage));
        damage = damage > 40 ? 1.0 : damage + 0.7;
    }
}
BENCHMARK(BM_InferToolPerHit);

class NoTimer : public TimeoutScheduler {
public:
    void arm(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
    void shutdown() override {}
};

// The hunt's time: one second per line, so kills are ten seconds apart as in a real hunt. (On the
// wall clock the whole session would pass in a few seconds, and every loot group after the first
// would fall in the duplicate window, leaving one encounter open for the whole session.)
class LineClock {
public:
    HuntClock clock() {
        return [this] { return HuntTime(std::chrono::microseconds(micros_.load())); };
    }
    void advance() { micros_ += 1'000'000; }

private:
    std::atomic<std::int64_t> micros_{hunt_now().time_since_epoch().count()};  // read by the warm-ups
};

// The process's resident memory now, in MiB.
double rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// Line i of a hunt of kills of one mob kind, thirteen lines a kill: nine shots (the first names
// the target), a hit taken, the loot with shrapnel, the enhancer break that the shrapnel refunds
// (found in the loot after the fact), a hit taken that closes the looted kill, and a late loot
// line for the kill just closed. Every 25th kill makes a global of that loot; every 50th the tool
// on screen changes, and the shots of the fight are attributed again.
void hunt_line(EventBus& bus, LineClock& clock, std::int64_t i) {
    clock.advance();
    const auto kill = i / 13;
    switch (i % 13) {
        case 9: bus.publish(EVENT_COMBAT, CombatEvent{{}, MessageType::DAMAGE_RECEIVED, 12.0}); return;
        case 10:
            bus.publish(EVENT_LOOT_GROUP,
                        LootGroup{{}, {LootItem{{}, "Shrapnel", 5000, 0.5}, LootItem{{}, "Animal Hide", 3, 0.3}}, 0.8});
            return;
        case 11:
            bus.publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{{}, "Weapon Damage Enhancer 1", "Opalo", 7, 0.5});
            return;
        case 12:
            bus.publish(EVENT_COMBAT, CombatEvent{{}, MessageType::DAMAGE_RECEIVED, 5.0});
            bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Oil Residue", 200, 2.0}}, 2.0});
            if (kill % 25 == 24) {
                GlobalEvent global;
                global.player_name = "Bench Runner";
                global.target_name = "Atrox Young";
                global.value = 2.0;  // the closed kill's 2.8 PED, as the game rounds it
                bus.publish(EVENT_GLOBAL, global);
            }
            if (kill % 50 == 49)
                bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{kill % 100 == 49 ? "Sollomate" : "Opalo"});
            return;
        default: break;
    }
    bus.publish(EVENT_COMBAT,
                CombatEvent{{}, i % 13 == 5 ? MessageType::CRITICAL_HIT : MessageType::DAMAGE_DEALT, 15.0});
    if (i % 13 == 0) bus.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Atrox Young", 1.0, "ocr"});
}

// Time per combat line after range(0) lines of the same session; 5,000 lines are timed, so the
// runs cover lines 1,000 to 6,000 and 995,000 to 1,000,000 of a session of a million lines.
// range(1) 1 keeps the store in a file in a temporary folder, as users have it, written as the
// chat-log watcher's pass writes it (the tracker runs inside that pass: commits do not wait for
// the disk); 0 in memory. rss_mib is the process's memory at the end (with the store in memory,
// its rows too).
void BM_CombatLineInLongSession(benchmark::State& state) {
    const bool in_file = state.range(1) != 0;
    const auto folder = std::filesystem::temp_directory_path() / ("quillane-bench-session-" + std::to_string(getpid()));
    if (in_file) std::filesystem::create_directories(folder);
    struct RemoveFolder {
        std::filesystem::path path;
        bool armed;
        ~RemoveFolder() {
            if (armed) std::filesystem::remove_all(path);
        }
    } remove_folder{folder, in_file};
    Database db(in_file ? (folder / "store.db").string() : std::string(":memory:"));
    if (in_file) db.execute("PRAGMA synchronous=NORMAL");
    SharedConfig config;
    EventBus bus;
    LineClock clock;
    HuntTrackerOptions options;
    options.clock = clock.clock();
    options.scheduler = std::make_shared<NoTimer>();
    options.loadouts_file = "";
    HuntTracker tracker(config, bus, db, nullptr, options);
    bus.publish(EVENT_CATCHUP_COMPLETE);
    tracker.wait_until_warm(std::chrono::minutes(1));
    hunt_line(bus, clock, 0);
    bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{"Opalo"});
    tracker.tool_inference().load_signature("Opalo", 10, 20, 20, 4.5, 1.0, 1.5, 3.0);
    tracker.tool_inference().load_signature("Sollomate", 10, 20, 20, 12.0, 1.0, 4.0, 8.0);
    std::int64_t line = 1;
    for (; line < state.range(0); ++line) hunt_line(bus, clock, line);
    for (auto _ : state) hunt_line(bus, clock, line++);
    state.counters["encounters"] = static_cast<double>(tracker.session()->encounters.size());
    state.counters["rss_mib"] = rss_mib();
    tracker.stop();
}
BENCHMARK(BM_CombatLineInLongSession)
    ->ArgNames({"after", "file"})
    ->Args({1000, 0})
    ->Args({995000, 0})
    ->Args({1000, 1})
    ->Args({995000, 1})
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

// A port on 127.0.0.1 where nothing listens: taken from the system, then given back.
int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The time to handle a hunt of ten looted kills (130 lines) when the data service refuses every
// connection, through the real data client and its retries, from the end of the catch-up on.
void BM_ScriptedHuntWithServiceUnreachable(benchmark::State& state) {
    const auto cache = std::filesystem::temp_directory_path() / ("quillane-bench-" + std::to_string(getpid()));
    SharedConfig config;
    config.set(&AppConfig::api_base_url, "http://127.0.0.1:" + std::to_string(closed_port()));
    DataClient::Options client_options;
    client_options.cache_dir = cache;
    DataClient client(config, client_options);
    DataClientSource source(client);
    Database db(":memory:");
    EventBus bus;
    LineClock clock;
    HuntTrackerOptions options;
    options.clock = clock.clock();
    options.scheduler = std::make_shared<NoTimer>();
    options.loadouts_file = "";
    {
        HuntTracker tracker(config, bus, db, &source, options);
        for (auto _ : state) {
            bus.publish(EVENT_CATCHUP_COMPLETE);
            bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{"Opalo"});
            for (std::int64_t line = 0; line < 130; ++line) hunt_line(bus, clock, line);
        }
        state.counters["encounters"] = static_cast<double>(tracker.session()->encounters.size());
        tracker.stop();
        client.close();  // the warm-ups still retrying give up at once
    }
    std::filesystem::remove_all(cache);
}
BENCHMARK(BM_ScriptedHuntWithServiceUnreachable)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
