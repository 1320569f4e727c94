// The uploader in the real program: a global buffered while the service fails survives a kill
// of the process and goes out after the restart, once. The program runs windowed (offscreen),
// signed in, with its own home, configuration and store and a fake service on 127.0.0.1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "app/client_process.h"
#include "app/program_paths.h"
#include "app/store_rows.h"
#include "core/json.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::ClientProcess;
using testing::FakeService;

constexpr const char* GLOBALS_PATH = "/api/ingestion/globals";

// Polls a condition that no event announces (rows another process writes).
bool restart_eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        poll(nullptr, 0, 20);
    }
    return true;
}

class IngestionRestartTest : public ::testing::Test {
protected:
    IngestionRestartTest() {
        service.reply("GET", "/api/oauth/userinfo", 200,
                      R"({"id": 7, "username": "tester", "eu_name": "Test Er", "scopes": []})");
        const Json config = {
            {"quillane_base_url", service.base_url()},
            {"api_base_url", service.base_url()},
            {"database_path", store()},
            {"chat_log_path", chat_log()},
            {"check_for_updates", false},
            {"hotkeys_enabled", false},
            {"ingestion_enabled", true},
            {"market_clipboard_enabled", false},
            {"market_price_enabled", false},
            {"ocr_auto_scan_enabled", false},
            {"tos_accepted_version", "1.1"},
        };
        std::ofstream(dir.file("config.json")) << config.dump(2);
        std::ofstream(chat_log()).flush();
        std::filesystem::create_directories(dir.path() / "tmp");
    }

    // Stored tokens that have not expired: the start is signed in. Without a credential store the
    // program takes them into memory and removes the file, so each start needs it again.
    void sign_in() const {
        std::filesystem::create_directories(dir.path() / ".quillane");
        std::ofstream(dir.path() / ".quillane" / "tokens.json")
            << R"({"access_token": "a-token", "refresh_token": "r-token", "expires_at": "2099-01-01T00:00:00",)"
               R"( "scope": "profile:read"})";
    }

    std::string store() const { return dir.file("quillane.db"); }
    std::string chat_log() const { return dir.file("chat.log"); }

    std::unique_ptr<ClientProcess> start() const {
        sign_in();
        const std::map<std::string, std::string> env{
            {"HOME", dir.path().string()},
            {"TMPDIR", (dir.path() / "tmp").string()},
            {"XDG_RUNTIME_DIR", (dir.path() / "tmp").string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")},
            {"QT_QPA_PLATFORM", "offscreen"},
        };
        return std::make_unique<ClientProcess>(testing::quillane_program(),
                                               std::vector<std::string>{"--config", dir.file("config.json")}, env);
    }

    void append_global() const {
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        std::ofstream(chat_log(), std::ios::app)
            << stamp << " [Globals] [] Anna Tanaka killed a creature (Atrox Old Alpha) with a value of 120 PED!\n";
    }

    long long rows(const char* sql) const { return testing::count_rows(store(), sql); }

    testing::TempDir dir;
    FakeService service;
};

TEST_F(IngestionRestartTest, AGlobalBufferedBeforeAKillGoesOutAfterTheRestartOnce) {
    service.reply("POST", GLOBALS_PATH, 503);
    {
        auto client = start();
        ASSERT_TRUE(client->started());
        ASSERT_TRUE(client->wait_for_output("Catchup complete, real-time flush enabled", 30s)) << client->output();
        append_global();
        // The live flush fails; the global stays buffered, and mirrored.
        ASSERT_TRUE(restart_eventually([&] { return service.count("POST", GLOBALS_PATH) == 1; })) << client->output();
        ASSERT_TRUE(restart_eventually([&] {
            return rows("SELECT COUNT(*) FROM pending_ingestion WHERE type = 'global'") == 1;
        })) << client->output();
        client->signal(SIGKILL);
        EXPECT_EQ(client->wait_for_exit(), -SIGKILL);
    }
    EXPECT_EQ(rows("SELECT COUNT(*) FROM globals"), 1);  // signed in, the chat engine stored it too

    service.reply("POST", GLOBALS_PATH, 200, R"({"accepted": 1})");
    auto client = start();
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(client->wait_for_output("Recovered 1 pending globals from previous session", 30s)) << client->output();
    ASSERT_TRUE(restart_eventually([&] { return service.count("POST", GLOBALS_PATH) == 2; })) << client->output();
    ASSERT_TRUE(restart_eventually([&] {
        return rows("SELECT COUNT(*) FROM globals") == 0 && rows("SELECT COUNT(*) FROM pending_ingestion") == 0;
    })) << client->output();
    const auto requests = service.requests();
    Json sent;
    for (const auto& r : requests)
        if (r.path == GLOBALS_PATH) sent = Json::parse(r.body);  // the service unpacks the gzip body
    ASSERT_EQ(sent["globals"].size(), 1u);
    EXPECT_EQ(sent["globals"][0]["player"], "Anna Tanaka");
    EXPECT_EQ(sent["globals"][0]["occurrence"], 1);
    // The drain after the catch-up finds the row already gone: nothing is sent twice.
    ASSERT_TRUE(client->wait_for_output("DB drain complete", 30s)) << client->output();
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 2u);
    client->signal(SIGINT);
    EXPECT_TRUE(client->wait_for_exit().has_value()) << client->output();
}

}  // namespace
}  // namespace quillane
