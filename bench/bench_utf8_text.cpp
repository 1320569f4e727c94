// The one UTF-8 check over 1 MiB blocks of chat lines, as the chat reader checks each block it
// reads: all ASCII (most logs), names and texts beyond ASCII on every line, and the repair of a
// block with broken bytes on every line. The check goes eight ASCII bytes at a time. Aims for a
// block: under 0.5 ms all ASCII, under 2 ms mixed, under 5 ms repaired (a catch-up of a 100 MiB log
// spends well under a second of it in this check).
#include <benchmark/benchmark.h>

#include <string>

#include "core/utf8_text.h"

namespace quillane {
namespace {

std::string block_of(const std::string& line) {
    std::string block;
    while (block.size() < (std::size_t{1} << 20)) block += line;
    return block;
}

void BM_Utf8CheckAsciiBlock(benchmark::State& state) {
    const std::string block = block_of("2025-03-01 18:04:11 [System] [] You inflicted 55.3 points of damage.\n");
    for (auto _ : state) benchmark::DoNotOptimize(valid_utf8_prefix(block));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_Utf8CheckAsciiBlock);

void BM_Utf8CheckMixedBlock(benchmark::State& state) {
    const std::string block = block_of(
        "2025-03-01 18:04:11 [Globals] [] J\xC3\xB6rg \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80 killed a creature (Atrox "
        "\xE2\x82\xAC) with a value of 55 PED!\n");
    for (auto _ : state) benchmark::DoNotOptimize(valid_utf8_prefix(block));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_Utf8CheckMixedBlock);

void BM_Utf8RepairBrokenBlock(benchmark::State& state) {
    const std::string block = block_of("2025-03-01 18:04:11 [Local] [A] bad \xFF byte \xE2\x82 cut\n");
    std::string out;
    for (auto _ : state) {
        decode_utf8_lossy(block, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_Utf8RepairBrokenBlock);

}  // namespace
}  // namespace quillane
