// The Dashboard's chart lines from a year of daily gains: skill lines for the five charted top
// skills, and profession lines for twenty professions of the made-up catalogue (every skill with
// a gain each day). Goal: both under 16 ms, so a period switch redraws within a frame.
#include <benchmark/benchmark.h>

#include "skills/skill_metadata.h"
#include "support/skill_catalogue.h"
#include "ui/skills/skill_dashboard_model.h"

namespace quillane {
namespace {

constexpr std::int64_t BENCH_NOW = 1'800'000'000;

struct DashboardBenchData {
    std::vector<SkillMeta> metadata = skill_metadata_from_api(test::catalogue_skills_json());
    std::vector<ProfessionMeta> professions = professions_from_api(test::catalogue_professions_json());
    SkillPoints values;
    std::map<std::int64_t, std::string> id_to_name;
    std::map<std::int64_t, double> baselines;
    std::vector<SkillGainRow> daily;  // every skill, every day of a year

    DashboardBenchData() {
        for (int i = 0; i < test::CATALOGUE_SKILLS; ++i) {
            values[test::catalogue_skill(i)] = 1000.0 + i;
            id_to_name[i + 1] = test::catalogue_skill(i);
            baselines[i + 1] = 1000.0 + i;
        }
        for (int day = 365; day > 0; --day)
            for (int i = 0; i < test::CATALOGUE_SKILLS; ++i)
                daily.push_back({BENCH_NOW - day * 86400LL, i + 1, 0.5 + (i % 7) * 0.1});
        professions.resize(20);
    }
};

const DashboardBenchData& bench_data() {
    static const DashboardBenchData data;
    return data;
}

void BM_SkillLinesTopFiveYear(benchmark::State& state) {
    const DashboardBenchData& data = bench_data();
    std::vector<SkillGainRow> top;
    for (const SkillGainRow& row : data.daily)
        if (row.skill_id <= 5) top.push_back(row);
    for (auto _ : state) benchmark::DoNotOptimize(skill_lines(top, data.baselines, BENCH_NOW, data.id_to_name));
}
BENCHMARK(BM_SkillLinesTopFiveYear)->Unit(benchmark::kMillisecond);

void BM_ProfessionLinesTwentyYear(benchmark::State& state) {
    const DashboardBenchData& data = bench_data();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            profession_lines(data.daily, data.professions, data.values, data.metadata, BENCH_NOW, data.id_to_name));
}
BENCHMARK(BM_ProfessionLinesTwentyYear)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
