// The feed widgets at their caps, on the GUI thread (offscreen): a skill gain on a table that
// already shows 30 rows and holds 200 skills (re-sorts at most 30 rows and reads no file), and a
// row added to a full event log (the oldest row shows it on top). Goal: each below 100 µs, so a
// chat burst of a few hundred lines costs the GUI thread well under a frame per line.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "chat_parser/chat_events.h"
#include "core/event_bus.h"
#include "overlay/grids/grid_widgets_feed.h"

namespace quillane {
namespace {

void BM_SkillGainOnAFullTable(benchmark::State& state) {
    EventBus bus;
    QWidget cell;
    SkillGainWidget widget(Json{{"goal_total", 100000}, {"sort_by", state.range(0) ? "name" : "gain"}});
    widget.setup(WidgetContext{bus});
    widget.create_widget(&cell);
    std::vector<std::string> skills;
    for (int i = 0; i < 200; ++i) skills.push_back("Skill " + std::to_string(i));
    for (const std::string& s : skills) widget.add_gain(s, 0.5, false);
    std::size_t next = 0;
    for (auto _ : state) {
        widget.add_gain(skills[next], 0.0137, false);
        next = (next + 7) % skills.size();
    }
    state.counters["rows"] = static_cast<double>(widget.shown_rows().size());
    widget.teardown();
}
BENCHMARK(BM_SkillGainOnAFullTable)->Arg(0)->Arg(1)->ArgName("by_name")->Unit(benchmark::kMicrosecond);

void BM_EventLogRowAtItsCap(benchmark::State& state) {
    EventBus bus;
    QWidget cell;
    EventLogWidget widget;
    widget.setup(WidgetContext{bus});
    widget.create_widget(&cell);
    // Rows of every kind in turn, seven of them, so each new row's texts differ from those of the
    // oldest row it replaces (the cap is no multiple of seven).
    GlobalEvent discovery{.player_name = "Jo Bloggs", .target_name = "Iron Stone", .value = 0};
    discovery.global_type = GlobalType::DISCOVERY;
    const std::pair<std::string, Payload> events[] = {
        {"skill_gain", Payload::of(SkillGainEvent{.skill_name = "Rifle", .amount = 0.1234})},
        {"global", Payload::of(GlobalEvent{.player_name = "Jo Bloggs", .target_name = "Atrox Young", .value = 52.3})},
        {"own_global", Payload::of(GlobalEvent{.player_name = "Me Myself", .target_name = "Daikiba", .value = 52.5})},
        {"enhancer_break", Payload::of(EnhancerBreakEvent{.enhancer_name = "Weapon Damage Enhancer 1"})},
        {"tier_increase", Payload::of(TierIncreaseEvent{.item_name = "Opalo", .tier = 7.21})},
        {"global", Payload::of(discovery)},
        {"skill_gain", Payload::of(SkillGainEvent{.skill_name = "Agility", .amount = 2.0, .is_attribute = true})},
    };
    std::size_t next = 0;
    const auto add_next = [&] {
        const auto& [name, payload] = events[next];
        widget.add_event(name, payload);
        next = (next + 1) % std::size(events);
    };
    for (int i = 0; i < 40; ++i) add_next();
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        add_next();
        // What the row posted (the column's and the row's layout requests) is delivered as the event
        // loop's next turn would: left undelivered, Qt's queue of posted events grows by each round's.
        QCoreApplication::sendPostedEvents();
    }
    state.counters["rows"] = static_cast<double>(widget.column()->rows().size());
    widget.teardown();
}
BENCHMARK(BM_EventLogRowAtItsCap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillane
