// Recalculating the cost of a session of 50,000 shots (goal: under 200 ms): each shot is priced
// through the tool inference engine with the gear-override table behind it, filtered by the tool
// cost filter and summed per encounter. And the cost of one combat line in a long session (goal:
// the same after 99,000 lines as at the start): the tracker publishes the session's summary after
// every line, from running totals.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/database.h"
#include "core/event_bus.h"
#include "hunt/combat_action_log.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tracker.h"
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

// Line i of a hunt of kills of one mob kind: a target reading, nine shots, a hit taken and a loot
// group; the first shot of the next kill closes the looted one.
void hunt_line(EventBus& bus, std::int64_t i) {
    const auto step = i % 10;
    if (step == 0) bus.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Atrox Young", 1.0, "ocr"});
    if (step == 9) {
        bus.publish(EVENT_COMBAT, CombatEvent{{}, MessageType::DAMAGE_RECEIVED, 12.0});
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 3, 0.3}}, 0.3});
        return;
    }
    bus.publish(EVENT_COMBAT, CombatEvent{{}, step == 5 ? MessageType::CRITICAL_HIT : MessageType::DAMAGE_DEALT, 15.0});
}

// Time per combat line after range(0) lines of the same session; 1,000 lines are timed, so the
// two runs cover lines 0 to 1,000 and 99,000 to 100,000 of a session of 100,000 combat lines.
void BM_CombatLineInLongSession(benchmark::State& state) {
    Database db(":memory:");
    SharedConfig config;
    EventBus bus;
    HuntTrackerOptions options;
    options.scheduler = std::make_shared<NoTimer>();
    options.loadouts_file = "";
    HuntTracker tracker(config, bus, db, nullptr, options);
    bus.publish(EVENT_CATCHUP_COMPLETE);
    tracker.wait_until_warm(std::chrono::minutes(1));
    hunt_line(bus, 0);
    bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{"Opalo"});
    tracker.tool_inference().load_signature("Opalo", 10, 20, 20, 4.5, 1.0, 1.5, 3.0);
    std::int64_t line = 1;
    for (; line < state.range(0); ++line) hunt_line(bus, line);
    for (auto _ : state) hunt_line(bus, line++);
    state.counters["encounters"] = static_cast<double>(tracker.session()->encounters.size());
    tracker.stop();
}
BENCHMARK(BM_CombatLineInLongSession)->Arg(0)->Arg(99000)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
