// The overlay key handler (OverlayHotkeys::handle), which the platform's hook thread calls for
// every key of the desktop while the game is in front. Goals: a key that triggers nothing under
// 1 µs and without allocating; a trigger key-down (ctrl+f over the game) under 50 µs. The backend
// answers with constants, so its own cost is left out. "allocs" counts heap allocations per key.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "core/config.h"
#include "overlay/overlay_hotkeys.h"
#include "platform/fallback_backend.h"

namespace {

std::atomic<long long> hotkey_bench_allocations{0};

}  // namespace

// Every allocation of the program is counted; the benchmarks read the count around their loops.
void* operator new(std::size_t size) {
    hotkey_bench_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quillane {
namespace {

// The game in front, ctrl held: every answer a constant.
class ConstantGameBackend : public FallbackBackend {
public:
    std::string get_foreground_window_title() override { return "Entropia Universe Client (64 bit)"; }
    WindowId get_foreground_window_id() override { return 1000; }
    HeldModifiers get_held_modifiers() override { return {.ctrl = true}; }
};

struct HotkeyBench {
    HotkeyBench() : hotkeys(backend, [this](const char*) { ++emitted; }) { hotkeys.rebuild(AppConfig{}); }
    ConstantGameBackend backend;
    long long emitted = 0;
    OverlayHotkeys hotkeys;
};

void run_keys(benchmark::State& state, const KeyHookEvent& event) {
    HotkeyBench bench;
    const long long before = hotkey_bench_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(bench.hotkeys.handle(event));
    const long long allocations = hotkey_bench_allocations.load() - before;
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["emitted"] =
        benchmark::Counter(static_cast<double>(bench.emitted), benchmark::Counter::kAvgIterations);
}

// A letter typed into the game: not bound to anything.
void BM_PlainKeyDown(benchmark::State& state) { run_keys(state, KeyHookEvent{"a", "down", 30}); }
BENCHMARK(BM_PlainKeyDown);

// Its release, with nothing swallowed before.
void BM_PlainKeyUp(benchmark::State& state) { run_keys(state, KeyHookEvent{"a", "up", 30}); }
BENCHMARK(BM_PlainKeyUp);

// ctrl+f over the game: the search hotkey fires and the key is swallowed.
void BM_TriggerKeyDown(benchmark::State& state) { run_keys(state, KeyHookEvent{"f", "down", 33}); }
BENCHMARK(BM_TriggerKeyDown);

}  // namespace
}  // namespace quillane
