// The feed widgets at their caps, on the GUI thread (offscreen): a skill gain on a table that
// already shows 30 rows and holds 200 skills (re-sorts at most 30 rows and reads no file), and a
// row added to a full event log (drops the oldest). Goal: each below 100 µs, so a chat burst of a
// few hundred lines costs the GUI thread well under a frame per line.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <string>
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
    const Payload gain = Payload::of(SkillGainEvent{.skill_name = "Rifle", .amount = 0.1234});
    for (int i = 0; i < 40; ++i) widget.add_event("skill_gain", gain);
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        widget.add_event("skill_gain", gain);
        // What the new row posted (its widgets' polish requests, the column's layout request) is
        // delivered as the event loop's next turn would: left undelivered, Qt's queue of posted
        // events grows by each round's and every row deleted at the cap scans it.
        QCoreApplication::sendPostedEvents();
    }
    state.counters["rows"] = static_cast<double>(widget.column()->rows().size());
    widget.teardown();
}
BENCHMARK(BM_EventLogRowAtItsCap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillane
