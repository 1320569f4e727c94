#include <benchmark/benchmark.h>

#include "core/event_bus.h"

namespace {

// Publishing to a handful of subscribers: one lock, one pointer copy, the calls.
void BM_PublishToFourSubscribers(benchmark::State& state) {
    quillane::EventBus bus;
    int sink = 0;
    for (int i = 0; i < 4; ++i) bus.subscribe("combat", [&](const quillane::Payload&) { ++sink; });
    auto payload = quillane::Payload::of(42);
    for (auto _ : state) bus.publish("combat", payload);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PublishToFourSubscribers);

}  // namespace
