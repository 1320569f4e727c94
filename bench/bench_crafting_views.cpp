// The crafting calculator's views on the GUI thread: the Planning view's picker filtering its
// blueprint names per keystroke, its blueprint list made ready (off the GUI thread) and installed,
// a settings change written into the target rows in place, and the Tree view taking a tree of 100
// nodes in place and rebuilt, the Steps view's 20 cards and the Shopping view's 50 rows rewritten
// in place, and one card of a costly blueprint built.
#include <benchmark/benchmark.h>

#include <memory>

#include <QAbstractItemModel>
#include <QCompleter>
#include <QCoreApplication>
#include <QString>

#include "core/json.h"
#include "ui/tools/crafting/planning_view.h"
#include "ui/tools/crafting/shopping_view.h"
#include "ui/tools/crafting/steps_view.h"
#include "ui/tools/crafting/tree_view.h"

namespace {

quillane::Json blueprint_list(int count) {
    quillane::Json list = quillane::Json::array();
    const char* kinds[] = {"Rifle", "Pistol", "Armor", "Ingot", "Component", "Texture"};
    for (int i = 0; i < count; ++i) {
        list.push_back({{"Id", 6000000 + i + 1},
                        {"Name", QString("%1 Mk %2 Blueprint").arg(kinds[i % 6]).arg(i).toStdString()},
                        {"Properties", {{"Skill", {{"IsSiB", i % 2 == 0}}}}},
                        {"Materials",
                         {{{"Amount", 3},
                           {"Item", {{"Name", "Iron Ingot"}, {"Properties", {{"Economy", {{"MaxTT", 0.01}}}}}}}}}}});
    }
    return list;
}

// One keystroke: the completer filters its model for the new text and its popup shows the
// matches (the filtering model fetches them as the popup asks; the whole count is taken too).
void BM_PickerFilterPerKeystroke(benchmark::State& state) {
    quillane::PlanningView view;
    view.apply_blueprints(blueprint_list(static_cast<int>(state.range(0))));
    QCompleter* completer = view.completer();
    const QString typed[] = {"r", "ri", "rif", "rifl", "rifle", "rifle 1"};
    std::size_t key = 0;
    for (auto _ : state) {
        completer->setCompletionPrefix(typed[key++ % 6]);
        completer->complete();
        QAbstractItemModel* matches = completer->completionModel();
        while (matches->canFetchMore({})) matches->fetchMore({});
        benchmark::DoNotOptimize(matches->rowCount());
    }
}
BENCHMARK(BM_PickerFilterPerKeystroke)->Arg(6000)->Unit(benchmark::kMillisecond);

// The loaded blueprint list: made ready on the loader's thread, then installed on the GUI thread
// (the install is the GUI thread's whole share).
void BM_BlueprintListPrepare(benchmark::State& state) {
    const quillane::Json list = blueprint_list(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quillane::PlanningView::prepare_blueprints(list));
}
BENCHMARK(BM_BlueprintListPrepare)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_BlueprintListInstall(benchmark::State& state) {
    const quillane::Json list = blueprint_list(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A view takes its list once: each round is a fresh view, made and dropped untimed.
        state.PauseTiming();
        auto view = std::make_unique<quillane::PlanningView>();
        view->set_targets(quillane::Json::array({{{"blueprintId", 6000001}, {"quantity", 1}}}));
        quillane::PlanningView::PreparedBlueprints prepared = quillane::PlanningView::prepare_blueprints(list);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        view->install_blueprints(std::move(prepared));
        QCoreApplication::processEvents();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BlueprintListInstall)->Arg(6000)->Iterations(20)->Unit(benchmark::kMillisecond);

// A settings change (the other plan's non-fail chances and conditions) reaching 20 rows.
void BM_SettingsChangeUpdatesRowsInPlace(benchmark::State& state) {
    quillane::PlanningView view;
    view.apply_blueprints(blueprint_list(100));
    quillane::Json targets = quillane::Json::array();
    for (int i = 1; i <= 20; ++i) targets.push_back({{"blueprintId", i}, {"quantity", i}});
    view.set_targets(targets);
    view.resize(900, 700);
    view.show();
    quillane::Json settings[2];
    for (int s = 0; s < 2; ++s) {
        settings[s] = {{"nonFailChances", quillane::Json::object()}, {"conditionPercents", quillane::Json::object()}};
        for (int i = 1; i <= 20; ++i) {
            settings[s]["nonFailChances"][std::to_string(i)] = 60 + s * 10 + i % 5;
            settings[s]["conditionPercents"][std::to_string(i)] = s * 40 + i;
        }
    }
    int flip = 0;
    for (auto _ : state) view.set_config(settings[flip++ % 2]);
}
BENCHMARK(BM_SettingsChangeUpdatesRowsInPlace)->Unit(benchmark::kMillisecond);

// Ten targets, each with three materials of which each has two: 100 nodes, all owned.
quillane::Json tree_of_100(int attempts) {
    auto node = [&](int id, int level, quillane::Json children) {
        quillane::Json made = {{"blueprint", {{"Id", id}, {"Name", "Blueprint " + std::to_string(id)}}},
                               {"quantityWanted", id % 7 + 1},
                               {"estimatedAttempts", attempts + id},
                               {"owned", true},
                               {"isSiB", id % 2 == 0},
                               {"isLimited", id % 5 == 0},
                               {"materialChildren", std::move(children)}};
        if (level > 0) made["parentMaterialName"] = "Material " + std::to_string(id);
        return made;
    };
    quillane::Json roots = quillane::Json::array();
    int id = 1;
    for (int t = 0; t < 10; ++t) {
        quillane::Json materials = quillane::Json::array();
        const int root_id = id++;
        for (int m = 0; m < 3; ++m) {
            const int material_id = id++;
            quillane::Json leaves = quillane::Json::array();
            for (int l = 0; l < 2; ++l) leaves.push_back(node(id++, 2, quillane::Json::array()));
            materials.push_back(node(material_id, 1, leaves));
        }
        roots.push_back(node(root_id, 0, materials));
    }
    return roots;
}

void BM_TreeInPlace100Nodes(benchmark::State& state) {
    quillane::TreeView view;
    view.resize(1200, 800);
    view.show();
    const quillane::Json trees[2] = {tree_of_100(100), tree_of_100(250)};
    view.set_roots(trees[0]);
    int flip = 1;
    for (auto _ : state) {
        view.set_roots(trees[flip++ % 2]);
        QCoreApplication::processEvents();  // the relayout and paint the change causes
    }
    state.counters["rebuilds"] = view.rebuilds();
}
BENCHMARK(BM_TreeInPlace100Nodes)->Unit(benchmark::kMillisecond);

void BM_TreeRebuild100Nodes(benchmark::State& state) {
    quillane::TreeView view;
    view.resize(1200, 800);
    view.show();
    const quillane::Json tree = tree_of_100(100);
    quillane::Json empty = quillane::Json::array();
    for (auto _ : state) {
        view.set_roots(tree);
        QCoreApplication::processEvents();  // polish, layout and paint of the new rows
        state.PauseTiming();
        view.set_roots(empty);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeRebuild100Nodes)->Unit(benchmark::kMillisecond);

quillane::Json step_of(int id, int attempts, int materials) {
    quillane::Json list = quillane::Json::array();
    for (int m = 0; m < materials; ++m)
        list.push_back({{"item",
                         {{"Name", "Material " + std::to_string(id * 10 + m)},
                          {"Properties", {{"Economy", {{"MaxTT", 0.5 + m}}}}}}},
                        {"amountPerAttempt", 3 + m},
                        {"totalAmount", (3 + m) * attempts},
                        {"adjustedAmount", (3 + m) * attempts - attempts / 10}});
    return {{"blueprint", {{"Id", id}, {"Name", "Blueprint " + std::to_string(id)}, {"Product", {{"Name", "P"}}}}},
            {"owned", true},
            {"quantityWanted", 10 + attempts % 7},
            {"estimatedAttempts", attempts},
            {"successRate", 0.42},
            {"nearSuccessRate", 0.3},
            {"failRate", 0.28},
            {"avgOutput", 1.4},
            {"conditionPercent", attempts % 100},
            {"conditionMultiplier", 1.5},
            {"materials", list},
            {"residuePerClick", 0.2},
            {"totalResidue", 0.2 * attempts},
            {"adjustedResidue", 0.18 * attempts}};
}

quillane::Json steps_of_20(int attempts) {
    quillane::Json steps = quillane::Json::array();
    for (int id = 1; id <= 20; ++id) steps.push_back(step_of(id, attempts + id, 5));
    return steps;
}

quillane::Json presets_of_20(int shift) {
    quillane::Json presets = quillane::Json::object();
    for (int id = 1; id <= 20; ++id) presets[std::to_string(id)] = {{"attempts", (id + shift) % 100}, {"output", id}};
    return presets;
}

void BM_StepsInPlace20Cards(benchmark::State& state) {
    quillane::StepsView view;
    view.resize(1200, 900);
    view.show();
    const quillane::Json steps[2] = {steps_of_20(100), steps_of_20(160)};
    const quillane::Json presets[2] = {presets_of_20(0), presets_of_20(3)};
    view.set_steps(steps[0], {}, 50, quillane::Json::object(), presets[0]);
    QCoreApplication::processEvents();
    int flip = 1;
    for (auto _ : state) {
        view.set_steps(steps[flip % 2], {}, 50, quillane::Json::object(), presets[flip % 2]);
        ++flip;
        QCoreApplication::processEvents();
    }
    state.counters["cards_built"] = view.cards_built();
}
BENCHMARK(BM_StepsInPlace20Cards)->Unit(benchmark::kMillisecond);

// A card of a blueprint with many costly materials, built from a result whose presets the tree
// thread worked out: the build itself searches nothing.
void BM_StepCardBuildCostlyBlueprint(benchmark::State& state) {
    quillane::StepsView view;
    view.resize(1200, 900);
    view.show();
    const quillane::Json steps = quillane::Json::array({step_of(7, 5000, 30)});
    const quillane::Json presets = {{"7", {{"attempts", 35}, {"output", 60}}}};
    for (auto _ : state) {
        view.set_steps(steps, {}, 50, quillane::Json::object(), presets);
        QCoreApplication::processEvents();
        state.PauseTiming();
        view.set_steps(quillane::Json::array(), {}, 50, quillane::Json::object());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StepCardBuildCostlyBlueprint)->Unit(benchmark::kMillisecond);

quillane::Json shopping_of_50(int amount) {
    quillane::Json materials = quillane::Json::array();
    for (int i = 0; i < 50; ++i)
        materials.push_back({{"item", {{"Name", "Material " + std::to_string(i)}}},
                             {"totalAmount", amount + i},
                             {"adjustedAmount", amount + i - 3},
                             {"ttValue", (amount + i) * 0.01},
                             {"adjustedTTValue", (amount + i - 3) * 0.01}});
    return {{"materials", materials}, {"adjustedTotalResidue", 0}};
}

void BM_ShoppingInPlace50Rows(benchmark::State& state) {
    quillane::ShoppingView view;
    view.resize(1200, 900);
    view.show();
    const quillane::Json lists[2] = {shopping_of_50(1000), shopping_of_50(1500)};
    view.set_shopping(lists[0], 50, 80);
    QCoreApplication::processEvents();
    int flip = 1;
    for (auto _ : state) {
        view.set_shopping(lists[flip++ % 2], 50, 80);
        QCoreApplication::processEvents();
    }
    state.counters["rebuilds"] = view.rebuilds();
}
BENCHMARK(BM_ShoppingInPlace50Rows)->Unit(benchmark::kMillisecond);

}  // namespace
