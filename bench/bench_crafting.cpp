// The crafting engine: a plan's tree with its steps and shopping list, and the output-condition
// search of one costly node.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/construction_calc.h"

namespace {

using quillane::Json;

Json item(const std::string& name, double tt) {
    return {{"Name", name}, {"Properties", {{"Type", "Material"}, {"Economy", {{"MaxTT", tt}}}}}};
}

// 100 blueprints in a tree: each of the ten targets is made from three bought materials and one
// crafted part, whose blueprint is made the same way, nine levels down.
Json generated_blueprints() {
    Json list = Json::array();
    for (int chain = 0; chain < 10; ++chain) {
        for (int level = 0; level < 10; ++level) {
            const int id = chain * 10 + level + 1;
            Json materials = Json::array();
            for (int m = 0; m < 3; ++m)
                materials.push_back({{"Amount", 2 + m}, {"Item", item("Ore " + std::to_string(m + chain), 0.05)}});
            if (level < 9) materials.push_back({{"Amount", 2}, {"Item", item("Part " + std::to_string(id + 1), 0.2)}});
            list.push_back(
                {{"Id", id},
                 {"Name", "Blueprint " + std::to_string(id)},
                 {"Product", item(level == 0 ? "Product " + std::to_string(id) : "Part " + std::to_string(id), 0.2)},
                 {"Materials", materials}});
        }
    }
    return list;
}

void BM_PlanOfHundredNodes(benchmark::State& state) {
    const quillane::tools::BlueprintCache cache(generated_blueprints());
    Json targets = Json::array();
    for (int chain = 0; chain < 10; ++chain) targets.push_back({{"blueprintId", chain * 10 + 1}, {"quantity", 5}});
    for (auto _ : state) {
        const Json tree = quillane::tools::build_crafting_tree(targets, Json(), cache, Json());
        benchmark::DoNotOptimize(quillane::tools::generate_crafting_steps(tree));
        benchmark::DoNotOptimize(quillane::tools::generate_shopping_list(tree));
    }
}
BENCHMARK(BM_PlanOfHundredNodes)->Unit(benchmark::kMillisecond);

// 100 PED of materials for a product of 0.01 PED: the output search walks long integer ranges.
void BM_CostlyNodeOutputSearch(benchmark::State& state) {
    const Json blueprint = {{"Id", 1},
                            {"Name", "Costly Blueprint"},
                            {"Product", item("Cheap Product", 0.01)},
                            {"Materials", Json::array({{{"Amount", 1000}, {"Item", item("Ore", 0.1)}}})}};
    for (auto _ : state)
        benchmark::DoNotOptimize(quillane::tools::find_optimal_output_condition(blueprint, std::nullopt, 50));
}
BENCHMARK(BM_CostlyNodeOutputSearch)->Unit(benchmark::kMillisecond);

}  // namespace
