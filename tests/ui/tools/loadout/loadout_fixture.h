/*
 * Sets up what a loadout page needs before each test and hands out pages that are ready to use.
 * The constructor points the config at the fake service and registers the replies, and only then
 * creates the client. services() lends pointers to the fixture's members, so a page must be gone
 * before the fixture is. loaded_page() runs the event loop until the catalogue is in.
 */
#pragma once
// A loadout editor over the real data client, whose lists come from a fake data API on 127.0.0.1
// serving the small catalogue in data/catalogue.json, with its cache in a temp folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/data_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"
#include "ui/tools/loadout/loadout_page.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane::test {

inline Json catalogue_fixture() {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    return Json::parse(testing::read_file(std::filesystem::path(dir) / "catalogue.json"));
}

class LoadoutFixture : public ::testing::Test {
protected:
    LoadoutFixture() {
        MainThreadInvoker::install();
        config.set(&AppConfig::api_base_url, data_api.base_url());
        // The catalogue's top-level keys are the request paths themselves.
        for (const auto& [path, list] : catalogue.items()) data_api.reply("GET", path, 200, list.dump());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        // Waits asked for by the transport return at once, so they cost the tests no time.
        options.transport.wait = [](std::chrono::milliseconds) {};
        data_client = std::make_unique<DataClient>(config, options);
    }

    ToolServices services() {
        return ToolServices{.config = config,
                            .config_path = dir.file("config.json"),
                            .data_client = data_client.get(),
                            .event_bus = &bus};
    }

    // A shown page whose catalogue has arrived.
    std::unique_ptr<LoadoutPage> loaded_page(LoadoutHooks hooks = {}) {
        if (hooks.cache_file.empty()) hooks.cache_file = dir.path() / "cache" / "loadouts.json";
        auto page = std::make_unique<LoadoutPage>(services(), std::move(hooks));
        page->resize(1000, 700);
        page->show();
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        EXPECT_TRUE(testing::run_events_until([&] { return page->catalogue_loaded(); }));
        return page;
    }

    static void type(FuzzyLineEdit* field, const QString& text) { field->setText(text); }
    static bool shown(const QWidget* widget) { return !widget->isHidden(); }

    testing::TempDir dir;
    // Declared after dir, whose path it needs while being constructed.
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    Json catalogue = catalogue_fixture();
    testing::FakeService data_api;
    std::unique_ptr<DataClient> data_client;
};

}  // namespace quillane::test
