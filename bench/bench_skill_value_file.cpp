// The skill value files of the skills page: exporting and importing a full skill list of 165
// skills in each form, as one click of "Export Skills" or "Import Skills" does, and reading a
// file of a million rows.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "skills/skill_value_file.h"

namespace {

std::map<std::string, double> full_list() {
    std::map<std::string, double> values;
    for (int i = 0; i < 165; ++i) values["Skill, number " + std::to_string(i)] = 1000.0 + i * 13.37;
    return values;
}

void BM_ExportSkills(benchmark::State& state) {
    const auto values = full_list();
    const auto format = static_cast<quillane::SkillFileFormat>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(quillane::skill_export_text(values, format, "2024-03-01T12:00:00+00:00"));
}
BENCHMARK(BM_ExportSkills)->Arg(0)->Arg(1)->Arg(2);

void BM_ImportSkills(benchmark::State& state) {
    const auto format = static_cast<quillane::SkillFileFormat>(state.range(0));
    const char* names[] = {"skills.csv", "skills.tsv", "skills.json"};
    const std::string text = quillane::skill_export_text(full_list(), format, "2024-03-01T12:00:00+00:00");
    for (auto _ : state) benchmark::DoNotOptimize(quillane::parse_skill_file(names[state.range(0)], text));
}
BENCHMARK(BM_ImportSkills)->Arg(0)->Arg(1)->Arg(2);

// A file of a million rows, read as the Scanning tab's worker reads it (CSV, JSON).
void BM_ImportMillionRows(benchmark::State& state) {
    std::map<std::string, double> values;
    for (int i = 0; i < 1'000'000; ++i) values["Skill number " + std::to_string(i)] = i * 0.25;
    const auto format = static_cast<quillane::SkillFileFormat>(state.range(0));
    const char* name = format == quillane::SkillFileFormat::json ? "skills.json" : "skills.csv";
    const std::string text = quillane::skill_export_text(values, format, "2024-03-01T12:00:00+00:00");
    for (auto _ : state) benchmark::DoNotOptimize(quillane::parse_skill_file(name, text));
}
BENCHMARK(BM_ImportMillionRows)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
