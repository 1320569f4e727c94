// The skills charts read rollups, so refreshing them after a chat-log catch-up and reading a long
// series must stay cheap on a store that has collected a year of gains.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "bench_fixture.h"
#include "chat_parser/chat_tables.h"
#include "core/store/database.h"
#include "skills/skill_store.h"

namespace quillane {
namespace {

constexpr std::int64_t YEAR_START = 1704067200;  // 2024-01-01T00:00:00Z
constexpr std::int64_t YEAR = 365 * 86'400;
constexpr int SKILLS = 60;

class GainStore {
public:
    GainStore() {
        folder_ = std::filesystem::temp_directory_path() / ("quillane-bench-store-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        db_ = std::make_unique<Database>((folder_ / "store.db").string());
        add_gains(1'000'000, YEAR_START, YEAR);
        SkillStore(*db_).refresh_skill_rollups();
    }
    ~GainStore() {
        db_.reset();
        std::filesystem::remove_all(folder_);
    }

    Database& db() { return *db_; }

    // count gains spread over [start, start + span), as a catch-up stores them.
    void add_gains(int count, std::int64_t start, std::int64_t span) {
        std::uniform_int_distribution<std::int64_t> when(0, span - 1);
        std::uniform_int_distribution<int> skill(1, SKILLS);
        ChatTables chat(*db_);
        db_->transaction([&] {
            for (int i = 0; i < count; ++i) chat.insert_skill_gain(start + when(random_), skill(random_), 0.01);
        });
        next_ = std::max(next_, start + span);
    }

    std::int64_t next() const { return next_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<Database> db_;
    std::mt19937_64 random_{42};
    std::int64_t next_ = 0;
};

GainStore& store() { return bench::shared_fixture<GainStore>(); }

void BM_RefreshRollupsAfter10kGains(benchmark::State& state) {
    auto& s = store();
    for (auto _ : state) {
        state.PauseTiming();
        // A day of new gains after the year already rolled up.
        s.add_gains(10'000, s.next(), 86'400);
        state.ResumeTiming();
        SkillStore(s.db()).refresh_skill_rollups();
    }
}
BENCHMARK(BM_RefreshRollupsAfter10kGains)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OneYearDailySeries(benchmark::State& state) {
    auto& s = store();
    std::size_t points = 0;
    for (auto _ : state) {
        auto series = SkillStore(s.db()).get_skill_gains_timeseries(std::nullopt, YEAR_START, YEAR_START + YEAR);
        points = series.size();
        benchmark::DoNotOptimize(series);
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_OneYearDailySeries)->Unit(benchmark::kMillisecond);

void BM_OneYearDailySeriesOfFiveSkills(benchmark::State& state) {
    auto& s = store();
    std::vector<std::int64_t> skills{1, 2, 3, 4, 5};
    for (auto _ : state) {
        auto series = SkillStore(s.db()).get_skill_gains_timeseries(skills, YEAR_START, YEAR_START + YEAR);
        benchmark::DoNotOptimize(series);
    }
}
BENCHMARK(BM_OneYearDailySeriesOfFiveSkills)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
