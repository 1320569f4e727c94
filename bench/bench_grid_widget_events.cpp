// Bus events published on a worker thread and delivered through GridWidget::_subscribe to widgets
// on the GUI thread. Goal: 10,000 events to a grid's widgets at above 50,000 events per second, with
// nothing left queued when the GUI thread has caught up ("backlog" counts deliveries still pending).
#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <QApplication>

#include "core/event_bus.h"
#include "overlay/grids/grid_widget.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

constexpr int EVENTS = 10000;

// Sums the payloads it receives, as a feed widget would read them.
class SumWidget : public GridWidget {
public:
    using GridWidget::GridWidget;
    void setup(const WidgetContext& context) override {
        GridWidget::setup(context);
        _subscribe("loot", [this](const Payload& p) {
            if (const int* v = p.get<int>()) sum += *v;
            ++received;
        });
    }
    long long sum = 0;
    long long received = 0;
};

void BM_WorkerEventsToGuiWidgets(benchmark::State& state) {
    MainThreadInvoker::install();
    const int widgets = static_cast<int>(state.range(0));
    EventBus bus;
    std::vector<std::unique_ptr<SumWidget>> grid;
    for (int i = 0; i < widgets; ++i) {
        grid.push_back(std::make_unique<SumWidget>());
        grid.back()->setup(WidgetContext{bus});
    }
    long long backlog = 0;
    for (auto _ : state) {
        for (auto& w : grid) w->received = 0;
        std::atomic<bool> published{false};
        std::thread worker([&] {
            for (int i = 0; i < EVENTS; ++i) bus.publish("loot", i);
            published.store(true);
        });
        // The GUI thread delivers while the worker publishes, as it would in the program.
        const long long expected = static_cast<long long>(EVENTS) * widgets;
        auto delivered = [&] {
            long long n = 0;
            for (auto& w : grid) n += w->received;
            return n;
        };
        while (!published.load() || delivered() < expected) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!published.load()) std::this_thread::yield();
        }
        worker.join();
        backlog = expected - delivered();
    }
    for (auto& w : grid) w->teardown();
    state.SetItemsProcessed(state.iterations() * EVENTS);
    state.counters["backlog"] = static_cast<double>(backlog);
    state.counters["widgets"] = widgets;
}
BENCHMARK(BM_WorkerEventsToGuiWidgets)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillane
