// The microphone previews' audio callback: appending one 1,024-frame stereo block to the ring that
// the writer drains into FFmpeg (aim: a few µs, against the 21 ms a block lasts).
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/sample_ring.h"

namespace {

// One block in and out again: the callback's copy plus the writer's take, on one thread.
void BM_RingPushAndTake(benchmark::State& state) {
    quillane::SampleRing ring(48000 * 2);
    const std::vector<float> block(1024 * 2, 0.25F);
    std::vector<float> out(block.size());
    for (auto _ : state) {
        ring.push(block.data(), block.size());
        benchmark::DoNotOptimize(ring.pop(out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingPushAndTake);

// A full ring: the callback drops the block without waiting.
void BM_RingPushFull(benchmark::State& state) {
    quillane::SampleRing ring(1024 * 2);
    const std::vector<float> block(1024 * 2, 0.25F);
    ring.push(block.data(), block.size());
    for (auto _ : state) ring.push(block.data(), block.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingPushFull);

}  // namespace
