// The first skill-data upload carries the whole gain history: on a store of about 500,000 gains
// (some 20 MB of JSON) reading them, building the snapshot and writing its text on the upload
// thread should stay under a second, and the gzip of the request body is measured beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "api/gzip.h"
#include "bench_fixture.h"
#include "chat_parser/chat_tables.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "skills/skill_data_payloads.h"
#include "skills/skill_store.h"

namespace quillane {
namespace {

constexpr int GAINS = 500'000;
constexpr int SKILLS = 165;
constexpr std::int64_t START = 1704067200;  // 2024-01-01T00:00:00Z

class HistoryStore {
public:
    HistoryStore() {
        folder_ = std::filesystem::temp_directory_path() / ("quillane-bench-skill-data-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        {
            std::ofstream reference(folder_ / "skill_reference.json");
            reference << '[';
            for (int i = 0; i < SKILLS; ++i)
                reference << (i ? "," : "") << "{\"id\":" << i + 1 << ",\"name\":\"Skill " << i << "\"}";
            reference << ']';
        }
        set_skill_reference_path((folder_ / "skill_reference.json").string());
        db_ = std::make_unique<Database>((folder_ / "store.db").string());
        std::mt19937 random(7);
        std::uniform_int_distribution<int> skill(1, SKILLS);
        std::uniform_real_distribution<double> amount(0.01, 2.0);
        ChatTables tables(*db_);
        db_->transaction([&] {
            for (int i = 0; i < GAINS; ++i) tables.insert_skill_gain(START + i * 60, skill(random), amount(random));
        });
        for (int i = 0; i < SKILLS; ++i) {
            SkillReading r;
            r.skill_name = "Skill " + std::to_string(i);
            r.current_points = 1000.0 + i * 13.37;
            scan_.skills.push_back(r);
        }
        scan_.total_expected = scan_.total_found = SKILLS;
    }
    ~HistoryStore() {
        db_.reset();
        set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH);
        std::filesystem::remove_all(folder_);
    }

    Database& db() { return *db_; }
    const SkillScanResult& scan() const { return scan_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<Database> db_;
    SkillScanResult scan_;
};

HistoryStore& history() { return bench::shared_fixture<HistoryStore>(); }

// The store's part alone.
void BM_GainRead(benchmark::State& state) {
    HistoryStore& h = history();
    for (auto _ : state) benchmark::DoNotOptimize(SkillStore(h.db()).get_skill_gains_raw(0));
}
BENCHMARK(BM_GainRead)->Unit(benchmark::kMillisecond);

// What the snapshot thread does before the request: read every gain and build the body.
void BM_SnapshotBuild(benchmark::State& state) {
    HistoryStore& h = history();
    for (auto _ : state) {
        const auto gains = SkillStore(h.db()).get_skill_gains_raw(0);
        Json snapshot = build_skill_data_snapshot(h.scan(), gains);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_SnapshotBuild)->Unit(benchmark::kMillisecond);

// The same, with the JSON text the client compresses.
void BM_SnapshotBuildAndWrite(benchmark::State& state) {
    HistoryStore& h = history();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto gains = SkillStore(h.db()).get_skill_gains_raw(0);
        const std::string text = build_skill_data_snapshot(h.scan(), gains).dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["json_mb"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SnapshotBuildAndWrite)->Unit(benchmark::kMillisecond);

// The request body's compression, measured apart.
void BM_SnapshotGzip(benchmark::State& state) {
    HistoryStore& h = history();
    const std::string text = build_skill_data_snapshot(h.scan(), SkillStore(h.db()).get_skill_gains_raw(0)).dump();
    std::size_t packed = 0;
    for (auto _ : state) {
        const std::string body = gzip_compress(text);
        packed = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["gzip_mb"] = static_cast<double>(packed) / 1e6;
}
BENCHMARK(BM_SnapshotGzip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
