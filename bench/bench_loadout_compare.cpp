// The loadout comparison and the gear picker: building 500 set combinations on the GUI thread,
// evaluating 500 on the comparison's worker, and filtering a 3,000-row picker per keystroke.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>

#include "loadout/loadout_calculator.h"
#include "loadout/loadout_comparison.h"
#include "loadout_catalog.h"
#include "ui/tools/loadout/gear_picker_dialog.h"
#include "ui/tools/loadout/loadout_compare_widget.h"

namespace {

using namespace quillane::bench;

// The kitted loadout with ten sets in each of its four sections (10,000 combinations).
Json loadout_with_sets(int per_list) {
    // A copy of its own, so the sets can be added while its "Gear" section supplies their
    // contents.
    Json loadout = kitted_loadout(per_list);
    loadout["Id"] = "bench";
    for (const char* section : {"Weapon", "Armor", "Healing", "Accessories"}) {
        Json sets = Json::array();
        for (int i = 0; i < 10; ++i) {
            // Accessories sets carry only the clothing, wrapped in an object; the other three take
            // their whole gear section. One side of each comparison is a std::string because == on
            // two char pointers would compare addresses, not text.
            Json gear = std::string(section) == "Accessories"
                            ? Json{{"Clothing", loadout["Gear"]["Clothing"]}}
                            : loadout["Gear"][section == std::string("Weapon")  ? "Weapon"
                                              : section == std::string("Armor") ? "Armor"
                                                                                : "Healing"];
            // The ten sets of a section share the same gear and differ in name and markup, which
            // runs from 100 to 109.
            sets.push_back({{"name", std::string(section) + " " + std::to_string(i)},
                            {"gear", gear},
                            {"markup", {{"Weapon", 100 + i}, {"ArmorSet", 100 + i}}}});
        }
        loadout["Sets"][section] = std::move(sets);
    }
    return loadout;
}

void BM_Build500Combinations(benchmark::State& state) {
    const Json loadout = loadout_with_sets(1000);
    for (auto _ : state) {
        // Made anew in each iteration because next() moves it forward; its construction is
        // therefore part of the time.
        quillane::loadout::SetCombinations combinations(loadout, {"Weapon", "Armor", "Healing", "Accessories"});
        std::size_t made = 0;
        while (made < quillane::loadout::MAX_PERMUTATIONS && combinations.next()) ++made;
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_Build500Combinations)->Unit(benchmark::kMillisecond);

// A whole comparison of 500 combinations: the work list on the GUI thread, the evaluations on the
// worker, the table drawn when the result arrives.
void BM_Evaluate500OnTheWorker(benchmark::State& state) {
    // Shared and const, so the widget can hold the catalogue without copying it and nobody changes
    // it through this pointer.
    auto catalog = std::make_shared<const EntityCatalog>(make_catalog(1000));
    const Json loadout = loadout_with_sets(1000);
    quillane::LoadoutCompareWidget widget;
    widget.set_entity_data(catalog);
    widget.update_set_options(loadout);
    // With all four sections ticked there are 10 * 10 * 10 * 10 combinations to choose from, far
    // more than the 500 to be compared.
    for (const char* section : {"Weapon", "Armor", "Healing", "Accessories"})
        widget.section_box(section)->setChecked(true);
    const Json library = Json::array({loadout});
    for (auto _ : state) {
        // Read before the comparison starts, so that the loop below sees the count change even if
        // the result is shown early. Reading it afterwards could leave the loop waiting for a
        // change that had already happened.
        const int shown = widget.jobs_shown();
        widget.update_comparison(library, loadout, Json::object());
        // The GUI thread has to keep handling events for the worker's result to reach the table.
        // WaitForMoreEvents lets it sleep between events instead of spinning.
        while (widget.jobs_shown() == shown)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    widget.cleanup();
}
BENCHMARK(BM_Evaluate500OnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PickerFilter3000Rows(benchmark::State& state) {
    std::vector<quillane::PickerColumn> columns = {{"Name", "Name", std::nullopt}, {"DPS", "DPS", 70}};
    Json rows = Json::array();
    const char* kinds[] = {"Rifle", "Pistol", "Carbine", "Blade", "Shotgun"};
    for (int i = 0; i < 3000; ++i) {
        // Each kind gets 600 rows, and every third row from the first ends in "(L)": row 0 is
        // "Rifle Mk 0 (L)", row 1 is "Pistol Mk 1".
        const std::string name = std::string(kinds[i % 5]) + " Mk " + std::to_string(i) + (i % 3 ? "" : " (L)");
        rows.push_back({{"Name", name}, {"DPS", std::to_string(i % 50)}, {"_name", name}});
    }
    quillane::GearPickerDialog dialog("Select Weapon", columns, rows);
    dialog.show();
    // Five steps narrow the search and the sixth goes back from "rifle mk 1" to "r", which widens
    // it again. Neighbouring texts always differ, so each setText is a real change; QLineEdit
    // sends no textChanged for an equal text.
    const char* typed[] = {"r", "ri", "rif", "rifl", "rifle", "rifle mk 1"};
    std::size_t key = 0;
    for (auto _ : state) {
        dialog.search_box()->setText(typed[key++ % 6]);
        // Runs the events the new text has queued, such as repaints of the shown dialog, inside
        // the timed step.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PickerFilter3000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
