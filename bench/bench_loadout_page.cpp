// The loadout editor's work per edit and per record: handing the fourteen suggestion lists to the
// form's fields once the catalogue has loaded, turning the form into a record, evaluating it and
// preparing its figures, and filling the form from a record.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStringList>
#include <thread>

#include "api/data_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "loadout/loadout_calculator.h"
#include "loadout/loadout_record.h"
#include "loadouts/loadout_records.h"
#include "support/fake_service.h"
#include "ui/shell/main_thread_invoker.h"
#include "ui/tools/loadout/loadout_display.h"
#include "ui/tools/loadout/loadout_page.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace {

// The application is the shared benchmark main's.
QApplication& application() { return *qApp; }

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

// A shown editor whose catalogue came from a local fake data API with `count` items in each list.
struct LoadedEditor {
    explicit LoadedEditor(int count)
        : dir(std::filesystem::temp_directory_path() / ("bench_loadout_" + std::to_string(::getpid()))) {
        application();
        quillane::MainThreadInvoker::install();
        config.set(&quillane::AppConfig::api_base_url, service.base_url());
        const std::pair<const char*, const char*> endpoints[] = {{"/weapons", "Weapon"},
                                                                 {"/weaponamplifiers", "Amp"},
                                                                 {"/weaponvisionattachments", "Scope"},
                                                                 {"/absorbers", "Absorber"},
                                                                 {"/mindforceimplants", "Implant"},
                                                                 {"/armorsets", "Set"},
                                                                 {"/armors", "Armor"},
                                                                 {"/armorplatings", "Plate"},
                                                                 {"/medicaltools", "Tool"},
                                                                 {"/medicalchips", "Chip"},
                                                                 {"/clothings", "Cloth"},
                                                                 {"/pets", "Pet"},
                                                                 {"/stimulants", "Stim"},
                                                                 {"/effects", "Effect"}};
        for (const auto& [path, stem] : endpoints) {
            quillane::Json list = quillane::Json::array();
            for (int i = 0; i < count; ++i) {
                quillane::Json item = {{"Id", i}, {"Name", std::string(stem) + " " + std::to_string(i) + " (L)"}};
                item["Properties"] = {{"Class", "Ranged"},
                                      {"Type", i % 2 == 0 ? "Scope" : "Sight"},
                                      {"Slot", "Head"},
                                      {"UsesPerMinute", 40},
                                      {"Damage", {{"Burn", 20}, {"Cut", 4}}},
                                      {"Economy", {{"Decay", 1.5}, {"AmmoBurn", 300}, {"MaxTT", 60}}}};
                item["Slot"] = "Head";
                list.push_back(std::move(item));
            }
            service.reply("GET", path, 200, list.dump());
        }
        quillane::DataClient::Options options;
        options.cache_dir = dir / "cache";
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<quillane::DataClient>(config, options);
        page = std::make_unique<quillane::LoadoutPage>(quillane::ToolServices{
            .config = config, .config_path = dir / "config.json", .data_client = client.get(), .event_bus = &bus});
        page->resize(1100, 800);
        page->show();
        while (!page->catalogue_loaded())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        const std::string last = " " + std::to_string(count - 1) + " (L)";
        page->field("weapon")->set_value(QString::fromStdString("Weapon" + last));
        page->field("amp")->set_value(QString::fromStdString("Amp" + last));
        page->field("heal")->set_value(QString::fromStdString("Tool" + last));
        page->field("armor_set")->set_value(QString::fromStdString("Set" + last));
    }
    ~LoadedEditor() {
        page.reset();
        client.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    quillane::SharedConfig config;
    quillane::EventBus bus;
    quillane::testing::FakeService service;
    std::unique_ptr<quillane::DataClient> client;
    std::unique_ptr<quillane::LoadoutPage> page;
};

// One edit's work off the timer: the form as a record, its evaluation and the figures' texts.
void BM_EditToFigures(benchmark::State& state) {
    LoadedEditor editor(static_cast<int>(state.range(0)));
    const quillane::loadout::LoadoutCalculator calculator;
    const std::shared_ptr<const quillane::loadout::EntityCatalog> catalog = editor.page->catalog();
    for (auto _ : state) {
        const quillane::Json record = editor.page->build_loadout_from_ui();
        const quillane::loadout::LoadoutStats stats = calculator.evaluate(record, *catalog);
        benchmark::DoNotOptimize(quillane::prepare_display_data(stats));
    }
}
BENCHMARK(BM_EditToFigures)->Arg(5000)->Unit(benchmark::kMillisecond);

// Filling the form from a stored record (the evaluation it starts runs on its own thread).
void BM_ApplyRecord(benchmark::State& state) {
    LoadedEditor editor(static_cast<int>(state.range(0)));
    const quillane::Json record = editor.page->build_loadout_from_ui();
    for (auto _ : state) editor.page->apply_loadout_to_ui(record);
}
BENCHMARK(BM_ApplyRecord)->Arg(5000)->Unit(benchmark::kMillisecond);

// The autosave's rewrite of the whole library file on the GUI thread: a list of full records, each
// with two sets in every gear section and a non-ASCII name, through a temporary file and a rename.
void BM_RewriteLoadoutCache(benchmark::State& state) {
    quillane::Json list = quillane::Json::array();
    for (int i = 0; i < state.range(0); ++i) {
        quillane::Json record = quillane::loadout::create_empty_loadout();
        record["Id"] = "loadout-" + std::to_string(i);
        record["Name"] = "Jagd \u00e9quipement " + std::to_string(i);
        for (const char* section : {"Weapon", "Armor", "Healing"}) {
            for (int n = 0; n < 2; ++n)
                record["Sets"][section].push_back({{"name", "Set " + std::to_string(n + 1)},
                                                   {"isDefault", n == 0},
                                                   {"gear", record["Gear"][section]},
                                                   {"markup", record["Markup"]}});
        }
        list.push_back(std::move(record));
    }
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bench_loadouts_" + std::to_string(getpid()) + ".json");
    for (auto _ : state) quillane::write_loadout_cache(file, list);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
}
BENCHMARK(BM_RewriteLoadoutCache)->Arg(200)->Unit(benchmark::kMillisecond);

// Opening the Loadout Manager with a library of 200 loadouts (and 300 items in each catalogue
// list): the page is made and shown, then fills as its catalogue and records arrive. The counter is
// the longest single stretch the GUI thread spent without returning to its event loop, from the
// construction to a filled selector.
void BM_OpenWith200Loadouts(benchmark::State& state) {
    application();
    quillane::MainThreadInvoker::install();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_loadout_open_" + std::to_string(::getpid()));
    quillane::Json list = quillane::Json::array();
    for (int i = 0; i < state.range(0); ++i) {
        quillane::Json record = quillane::loadout::create_empty_loadout();
        record["Id"] = "loadout-" + std::to_string(i);
        record["Name"] = "Hunt " + std::to_string(i);
        record["Gear"]["Weapon"]["Name"] = "Weapon " + std::to_string(i % 300) + " (L)";
        for (const char* section : {"Weapon", "Armor", "Healing"})
            for (int n = 0; n < 2; ++n)
                record["Sets"][section].push_back({{"name", "Set " + std::to_string(n + 1)},
                                                   {"isDefault", n == 0},
                                                   {"gear", record["Gear"][section]},
                                                   {"markup", record["Markup"]}});
        list.push_back(std::move(record));
    }
    quillane::write_loadout_cache(dir / "loadouts.json", list);
    double longest = 0.0;
    for (auto _ : state) {
        LoadedEditor served(0);  // the fake data API and its client; its own page is dropped
        served.page.reset();
        quillane::LoadoutHooks hooks;
        hooks.cache_file = dir / "loadouts.json";
        QElapsedTimer step;
        step.start();
        auto page =
            std::make_unique<quillane::LoadoutPage>(quillane::ToolServices{.config = served.config,
                                                                           .config_path = served.dir / "config.json",
                                                                           .data_client = served.client.get(),
                                                                           .event_bus = &served.bus},
                                                    std::move(hooks));
        page->resize(1100, 800);
        page->show();
        longest = std::max(longest, static_cast<double>(step.nsecsElapsed()) / 1e6);
        while (!page->catalogue_loaded() || page->loadout_selector()->count() < state.range(0)) {
            step.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, static_cast<double>(step.nsecsElapsed()) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        page.reset();
    }
    state.counters["longest_stall_ms"] = longest;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_OpenWith200Loadouts)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
