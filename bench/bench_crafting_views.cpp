// The crafting calculator's views on the GUI thread: the Planning view's picker filtering its
// blueprint names per keystroke, a settings change written into the target rows in place, and the
// Tree view taking a tree of 100 nodes in place and rebuilt.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QCompleter>
#include <QCoreApplication>
#include <QString>

#include "core/json.h"
#include "ui/tools/crafting/planning_view.h"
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

}  // namespace
