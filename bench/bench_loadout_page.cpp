// The loadout editor's GUI-thread work: handing the fourteen suggestion lists to the form's fields
// once the catalogue has loaded.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QStringList>

#include "ui/widgets/fuzzy_line_edit.h"

namespace {

QApplication& application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_loadout_page";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QStringList names(int list, int count) {
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out.push_back(QString("Item %1 of list %2 (L)").arg(i).arg(list));
    return out;
}

// The names are made off the GUI thread; only set_items runs on it.
void BM_HandOverSuggestionLists(benchmark::State& state) {
    application();
    std::vector<QStringList> lists;
    for (int list = 0; list < 14; ++list) lists.push_back(names(list, static_cast<int>(state.range(0))));
    std::vector<std::unique_ptr<quillane::FuzzyLineEdit>> fields;
    for (int list = 0; list < 14; ++list) fields.push_back(std::make_unique<quillane::FuzzyLineEdit>());
    for (auto _ : state)
        for (int list = 0; list < 14; ++list)
            fields[static_cast<std::size_t>(list)]->set_items(lists[static_cast<std::size_t>(list)]);
}
BENCHMARK(BM_HandOverSuggestionLists)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
