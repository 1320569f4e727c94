// The audio ring buffer: the stream callback's append into a full buffer (aim: at most 5 µs) and
// a snapshot of 18 s at 48 kHz stereo, about 850 blocks (aim: at most 10 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "capture/audio_buffer.h"
#include "support/fake_audio_backend.h"

namespace {

using quillane::AudioBuffer;
using quillane::AudioBufferOptions;
using quillane::BLOCK_SIZE;

constexpr double BLOCK_SECONDS = static_cast<double>(BLOCK_SIZE) / 48000.0;

struct Running {
    Running() {
        AudioBufferOptions options;
        options.loopback = true;  // the stereo 48 kHz monitor source
        options.clock = [this] { return now.load(std::memory_order_relaxed); };
        buffer = std::make_unique<AudioBuffer>(backend, options);
        buffer->start();
    }
    // Fills the whole 65 s as the callback would.
    void fill() {
        for (std::size_t i = 0; i < buffer->capacity(); ++i) append();
    }
    void append() {
        now.store(now.load(std::memory_order_relaxed) + BLOCK_SECONDS, std::memory_order_relaxed);
        buffer->on_samples(block.data(), BLOCK_SIZE);
    }
    std::shared_ptr<quillane::testing::FakeAudioBackend> backend =
        std::make_shared<quillane::testing::FakeAudioBackend>();
    std::atomic<double> now{1000.0};
    std::vector<float> block = std::vector<float>(2 * BLOCK_SIZE, 0.25f);
    std::unique_ptr<AudioBuffer> buffer;
};

void BM_CallbackAppend(benchmark::State& state) {
    Running r;
    r.fill();
    for (auto _ : state) r.append();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallbackAppend);

void BM_Snapshot18s(benchmark::State& state) {
    Running r;
    r.fill();
    const double end = r.now.load();
    const double start = end - 18.0;
    std::size_t frames = 0;
    for (auto _ : state) {
        auto snapshot = r.buffer->snapshot(start, end);
        frames = snapshot ? snapshot->frames() : 0;
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["blocks"] = static_cast<double>(frames / BLOCK_SIZE);
}
BENCHMARK(BM_Snapshot18s)->Unit(benchmark::kMillisecond);

}  // namespace
