// The skills grids recompute every profession level and every skill's badges whenever a value
// changes (a scan applies hundreds at once), and "Mark Complete" compares a whole scan with the
// store on the GUI thread: all of it must stay well below a frame for the game's full lists.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "api/data_client.h"
#include "core/config.h"
#include "core/store/database.h"
#include "skills/skill_calculations.h"
#include "skills/skill_data_manager.h"
#include "skills/skill_store.h"

namespace quillane {
namespace {

constexpr int SKILLS = 170;      // about the game's skill count
constexpr int PROFESSIONS = 80;  // about its profession count
// Counts entries, not distinct skills: the picks below are drawn with replacement, so one
// profession can list the same skill twice.
constexpr int SKILLS_PER_PROFESSION = 20;

// Synthetic input shared by the benchmarks. Its three members refer to each other by name alone,
// so "Skill 0" to "Skill 169" must be spelled alike in the metadata, the values and the
// professions' skill lists.
struct SkillSet {
    SkillSet() {
        // The fixed seed repeats the same draws on each run, which keeps timings comparable. Both
        // loops draw from this one generator, so an added or reordered draw changes the data after
        // it.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> points(0, 20000);
        std::uniform_real_distribution<double> weight(0, 1);
        const char* professions_named[] = {"Evader", "Dodger", "Jammer", "Animal Looter", "Robot Looter"};
        for (int i = 0; i < SKILLS; ++i) {
            SkillMeta meta;
            meta.name = "Skill " + std::to_string(i);
            meta.category = i % 12 == 0 ? "Attributes" : "Combat";
            // 57 of the 170 skills get an increase, from 200 for skill 0 to 872 for skill 168; the
            // others keep the default of SkillMeta.
            if (i % 3 == 0) meta.hp_increase = 200 + i * 4;
            for (const char* profession : professions_named) meta.professions.push_back({profession, weight(random)});
            metadata.push_back(std::move(meta));
            // The name is read back from the list because meta has just been moved from.
            values[metadata.back().name] = points(random);
        }
        // Both bounds are inclusive, hence SKILLS - 1: a pick of 170 would name a skill that has
        // no metadata.
        std::uniform_int_distribution<int> pick(0, SKILLS - 1);
        for (int p = 0; p < PROFESSIONS; ++p) {
            ProfessionMeta profession{"Profession " + std::to_string(p), "Combat", {}};
            for (int k = 0; k < SKILLS_PER_PROFESSION; ++k)
                profession.skills.push_back({"Skill " + std::to_string(pick(random)), weight(random) * 10});
            professions.push_back(std::move(profession));
        }
    }
    std::vector<SkillMeta> metadata;
    std::vector<ProfessionMeta> professions;
    SkillValues values;
};

const SkillSet& skill_set() {
    // Built on the first call and then reused. The benchmarks fetch it ahead of their timed loops,
    // so its construction is not measured.
    static const SkillSet set;
    return set;
}

void BM_AllProfessionLevels(benchmark::State& state) {
    const SkillSet& set = skill_set();
    for (auto _ : state)
        benchmark::DoNotOptimize(calculate_all_profession_levels(set.values, set.professions, set.metadata));
}
BENCHMARK(BM_AllProfessionLevels)->Unit(benchmark::kMicrosecond);

void BM_BadgesOfEverySkill(benchmark::State& state) {
    const SkillSet& set = skill_set();
    for (auto _ : state) {
        std::size_t badges = 0;
        // Each call receives the whole metadata list, so one iteration makes 170 calls over 170
        // skills; the summed sizes keep the results in use.
        for (const SkillMeta& meta : set.metadata) badges += get_skill_badges(meta.name, set.metadata).size();
        benchmark::DoNotOptimize(badges);
    }
}
BENCHMARK(BM_BadgesOfEverySkill)->Unit(benchmark::kMicrosecond);

void BM_Hp(benchmark::State& state) {
    const SkillSet& set = skill_set();
    for (auto _ : state) benchmark::DoNotOptimize(calculate_hp(set.values, set.metadata));
}
BENCHMARK(BM_Hp)->Unit(benchmark::kMicrosecond);

// The Mark Complete comparison of a full scan against a store holding every skill.
void BM_CompareFullScan(benchmark::State& state) {
    const SkillSet& set = skill_set();
    // The process id keeps simultaneous runs out of each other's store.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillane-bench-skills-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        // The inner block destroys the manager, the client and the database before their folder is
        // removed.
        Database db((folder / "store.db").string());
        Json stored = Json::object();
        for (const auto& [name, points] : set.values) stored[name] = points;
        SkillStore(db).upsert_local_skill_values(stored, "sync_pull", false);
        SharedConfig config;
        DataClient::Options options;
        options.cache_dir = folder / "cache";
        DataClient data_client(config, options);
        SkillDataManager manager(data_client, nullptr, &db);
        std::vector<SkillReading> readings;
        for (const auto& [name, points] : set.values) {
            SkillReading reading;
            reading.skill_name = name;
            // One point under the stored value, so each reading differs from what the store was
            // given.
            reading.current_points = points - 1;
            readings.push_back(std::move(reading));
        }
        for (auto _ : state) benchmark::DoNotOptimize(manager.sync_scan_results(readings));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CompareFullScan)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillane
