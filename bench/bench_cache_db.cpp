// The response cache with the largest list the data API serves: every item of the game.
// Goals: storing 50,000 items under 1 s; reading and parsing them back under 300 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "api/cache_db.h"

namespace {

using quillane::CacheDB;
using quillane::Json;

// Builds the list in memory, with values that follow from the index: item 51 is a "Material" (51 %
// 3 == 0) with a Weight of 0.1 (51 % 50 = 1). Weights therefore run from 0 to 4.9 and repeat every
// 50 items.
Json items_list(std::size_t count) {
    Json items = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(
            {{"Id", i},
             {"Name", "Item number " + std::to_string(i)},
             {"DisplayName", nullptr},
             {"Type", i % 3 == 0 ? "Material" : "Weapon"},
             {"Properties", {{"Weight", 0.1 * static_cast<double>(i % 50)}, {"Economy", {{"MaxTT", 1.25}}}}},
             {"Links", {{"$Url", "/items/" + std::to_string(i)}}}});
    }
    return items;
}

// The random number in the name keeps a run from opening a database that another run left behind
// or still uses.
std::filesystem::path bench_file() {
    return std::filesystem::temp_directory_path() /
           ("quillane-bench-cache-" + std::to_string(std::random_device{}()) + ".db");
}

// SQLite may keep "-wal" and "-shm" files beside the database, so all three names are tried. The
// error_code overload reports a failed removal without throwing.
void remove_db(const std::filesystem::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix, ec);
}

void BM_CachePut50kItems(benchmark::State& state) {
    const Json items = items_list(50'000);
    const auto file = bench_file();
    {
        // The cache lives in its own block so that it is destroyed before remove_db() deletes its
        // files.
        CacheDB cache(file);
        // The key stays the same, so passes after the first store over an entry that already
        // exists.
        for (auto _ : state) cache.put("/items", items);
    }
    remove_db(file);
}
BENCHMARK(BM_CachePut50kItems)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CacheGet50kItems(benchmark::State& state) {
    const auto file = bench_file();
    {
        CacheDB cache(file);
        // Stored once, ahead of the loop, so that only get() is timed.
        cache.put("/items", items_list(50'000));
        for (auto _ : state) {
            auto value = cache.get("/items", 1800);
            benchmark::DoNotOptimize(value);
        }
    }
    remove_db(file);
}
BENCHMARK(BM_CacheGet50kItems)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
