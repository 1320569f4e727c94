// The uploader's hot paths: one batch of 500 globals serialised and gzipped as it is sent (goal:
// under 2 ms for about 100 KB of JSON), and a failed batch put back at the front of a full buffer
// (goal: a cost that does not grow with the buffer).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/gzip.h"
#include "chat_parser/chat_time.h"
#include "core/json_write.h"
#include "ingestion/ingestion_buffer.h"
#include "ingestion/ingestion_items.h"

namespace {

using quillane::Json;

Json batch_of_globals(std::size_t n) {
    Json batch = Json::array();
    const auto start = *quillane::make_chat_time(2026, 3, 1, 18, 0, 0);
    for (std::size_t i = 0; i < n; ++i) {
        quillane::GlobalEvent g;
        g.timestamp = start + std::chrono::seconds(i * 7);
        g.global_type = quillane::GlobalType::KILL;
        g.player_name = "Player Name Number " + std::to_string(i % 97);
        g.target_name = "Atrox Old Alpha Stalker " + std::to_string(i % 13);
        g.value = 50.0 + static_cast<double>(i) * 0.37;
        g.value_unit = "PED";
        g.location = "Calypso, Port Atlantis outskirts " + std::to_string(i % 31);
        Json item = quillane::global_item(g);
        item["occurrence"] = 1;
        batch.push_back(std::move(item));
    }
    return batch;
}

void BM_SerialiseAndGzip500Globals(benchmark::State& state) {
    const Json envelope{{"globals", batch_of_globals(500)}};
    std::size_t json_bytes = 0;
    std::size_t packed_bytes = 0;
    for (auto _ : state) {
        const std::string text = quillane::json_text(envelope);
        const std::string packed = quillane::gzip_compress(text);
        json_bytes = text.size();
        packed_bytes = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["json_bytes"] = static_cast<double>(json_bytes);
    state.counters["gzip_bytes"] = static_cast<double>(packed_bytes);
}
BENCHMARK(BM_SerialiseAndGzip500Globals)->Unit(benchmark::kMillisecond);

// The two halves of the above apart.
void BM_Serialise500Globals(benchmark::State& state) {
    const Json envelope{{"globals", batch_of_globals(500)}};
    for (auto _ : state) benchmark::DoNotOptimize(quillane::json_text(envelope));
}
BENCHMARK(BM_Serialise500Globals)->Unit(benchmark::kMillisecond);

void BM_Gzip500Globals(benchmark::State& state) {
    const std::string text = quillane::json_text(Json{{"globals", batch_of_globals(500)}});
    for (auto _ : state) benchmark::DoNotOptimize(quillane::gzip_compress(text));
}
BENCHMARK(BM_Gzip500Globals)->Unit(benchmark::kMillisecond);

// 500 items put back in front of a full buffer of the given size (the newest 500 fall off its back).
// The buffer's own work does not grow with it (the small items show it); what still does, with
// 200-byte texts, is freeing the 500 dropped ones, which lie in memory no cache holds once the
// buffer is large.
void BM_RequeueAtTheFrontOfAFullBuffer(benchmark::State& state) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    quillane::IngestionBuffer<std::string> buffer(capacity);
    const std::string item(200, 'x');
    for (std::size_t i = 0; i < capacity; ++i) buffer.push_back(item);
    std::vector<std::string> batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.assign(500, item);
        state.ResumeTiming();
        benchmark::DoNotOptimize(buffer.requeue_front(batch));
    }
}
BENCHMARK(BM_RequeueAtTheFrontOfAFullBuffer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_RequeueSmallItemsAtTheFrontOfAFullBuffer(benchmark::State& state) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    quillane::IngestionBuffer<long> buffer(capacity);
    for (std::size_t i = 0; i < capacity; ++i) buffer.push_back(static_cast<long>(i));
    std::vector<long> batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.assign(500, 7);
        state.ResumeTiming();
        benchmark::DoNotOptimize(buffer.requeue_front(batch));
    }
}
BENCHMARK(BM_RequeueSmallItemsAtTheFrontOfAFullBuffer)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
