#pragma once
// A crafting page over the real data client, whose blueprint list comes from a fake data API on
// 127.0.0.1 serving data/blueprints.json, with its plan files in a temp folder and its questions
// answered by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"
#include "ui/tools/crafting/construction_page.h"
#include "ui/tools/crafting/planning_view.h"

namespace quillane::test {

inline Json blueprints_fixture() {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    return Json::parse(testing::read_file(std::filesystem::path(dir) / "blueprints.json"));
}

class CraftingFixture : public ::testing::Test {
protected:
    CraftingFixture() {
        MainThreadInvoker::install();
        config.set(&AppConfig::api_base_url, data_api.base_url());
        data_api.reply("GET", "/blueprints", 200, blueprints.dump());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        options.transport.wait = [](std::chrono::milliseconds) {};
        data_client = std::make_unique<DataClient>(config, options);
    }

    ToolServices services() {
        return ToolServices{.config = config,
                            .config_path = dir.file("config.json"),
                            .quillane_client = web_client.get(),
                            .data_client = data_client.get(),
                            .event_bus = &bus};
    }

    // The page's services get the real web client against a second fake service; signed in as
    // given, the three markup sources and the plan list answering empty lists (a test scripts
    // other replies after this call).
    void use_web_service(bool signed_in) {
        auth.signed_in = signed_in;
        config.set(&AppConfig::quillane_base_url, web.base_url());
        for (const char* path : {"/api/users/inventory/markups", "/api/market/prices/snapshots/latest",
                                 "/api/market/exchange", "/api/tools/construction/plans"})
            web.reply("GET", path, 200, "[]");
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
    }

    std::filesystem::path local_file() const { return dir.path() / "cache" / "construction_plans_local.json"; }

    CraftingHooks hooks() {
        CraftingHooks made;
        made.local_file = local_file();
        made.prompts.confirm_delete = [this](QWidget*, const QString& name) {
            asked_delete.push_back(name);
            return answer_delete;
        };
        made.prompts.rename = [this](QWidget*, const QString&) { return rename_answer; };
        return made;
    }

    // A shown page whose blueprint list has arrived and whose first tree is built.
    std::unique_ptr<ConstructionPage> loaded_page(CraftingHooks made) {
        auto page = std::make_unique<ConstructionPage>(services(), std::move(made));
        page->resize(1200, 760);
        page->show();
        EXPECT_TRUE(testing::run_events_until([&] { return page->planning_view()->blueprints_loaded(); }));
        QCoreApplication::processEvents();  // the list's queued build request
        EXPECT_TRUE(testing::run_events_until([&] { return settled(*page); }));
        return page;
    }
    std::unique_ptr<ConstructionPage> loaded_page() { return loaded_page(hooks()); }

    // No build running, waiting or scheduled.
    static bool settled(const ConstructionPage& page) {
        return !page.tree_build_running() && !page.tree_build_pending() && !page.tree_build_scheduled();
    }
    static bool wait_settled(const ConstructionPage& page) {
        return testing::run_events_until([&] { return settled(page); });
    }

    testing::TempDir dir;
    SharedConfig config;
    EventBus bus;
    Json blueprints = blueprints_fixture();
    testing::FakeService data_api;
    std::unique_ptr<DataClient> data_client;
    testing::FakeService web;
    testing::FakeTokenProvider auth;
    std::unique_ptr<QuillaneClient> web_client;
    std::vector<QString> asked_delete;
    bool answer_delete = true;
    std::optional<QString> rename_answer;
};

}  // namespace quillane::test
