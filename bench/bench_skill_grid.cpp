// The skills page's row model for the whole catalogue (165 skills, 80 professions), as its worker
// computes it for a 1000 px grid; goal about 1 ms.
#include <benchmark/benchmark.h>

#include "skills/skill_grid_model.h"
#include "support/skill_catalogue.h"

namespace {

// Times the two row-model computations, skills and professions, without any widgets. Both
// benchmarks build the same input before their loop and only read it inside, so parsing the
// catalogue JSON stays out of the result.
quillane::SkillsComputeInput catalogue_input() {
    quillane::SkillsComputeInput input;
    input.metadata = quillane::skill_metadata_from_api(quillane::test::catalogue_skills_json());
    input.professions = quillane::professions_from_api(quillane::test::catalogue_professions_json());
    // Points rise by 10 per skill: skill 0 has 0, skill 1 has 10, skill 164 has 1640.
    for (int i = 0; i < quillane::test::CATALOGUE_SKILLS; ++i)
        input.values[quillane::test::catalogue_skill(i)] = 10.0 * i;
    input.thresholds = quillane::rank_thresholds_from_json(quillane::test::catalogue_ranks_json());
    input.available_width = 1000;
    return input;
}

void BM_SkillsRowModel(benchmark::State& state) {
    const quillane::SkillsComputeInput input = catalogue_input();
    for (auto _ : state) benchmark::DoNotOptimize(quillane::compute_skills_display(input));
}
// Reported in microseconds, so the goal of about 1 ms reads as 1000.
BENCHMARK(BM_SkillsRowModel)->Unit(benchmark::kMicrosecond);

void BM_ProfessionsRowModel(benchmark::State& state) {
    const quillane::SkillsComputeInput input = catalogue_input();
    for (auto _ : state) benchmark::DoNotOptimize(quillane::compute_professions_display(input));
}
BENCHMARK(BM_ProfessionsRowModel)->Unit(benchmark::kMicrosecond);

}  // namespace
