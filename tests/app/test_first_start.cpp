// A new user's first start: a fresh home and working folder, the game not installed yet (no chat
// log folder), the services unreachable (a closed port on 127.0.0.1) and no session bus. The real
// program runs as a child process; each run is watched for a while to see it stay up, then ended
// the way a user ends it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/program_paths.h"
#include "app/store_rows.h"
#include "client_process.h"
#include "core/json.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"
#include "x_screen.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::ClientProcess;
using testing::Screen;
using testing::TempDir;
using testing::XvfbSession;

// How long a start is watched: the crash this guards against came a few seconds in.
constexpr auto OBSERVATION = 10s;
// The game's log appears this long after the start (the user starts the game later).
constexpr auto LOG_APPEARS_AFTER = 3s;
constexpr const char* LOOT_LINE = "2026-12-15 10:00:00 [System] [] You received Animal Hide x (2) Value: 0.04 PED\n";

// A port on 127.0.0.1 that nothing listens on.
int closed_port() { return testing::free_loopback_port(); }

std::string first_start_file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls a condition that no event announces (a file another process writes).
bool first_start_eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A new user's machine: home, working folder and session folder, and nothing else.
struct NewUser {
    TempDir dir;
    std::filesystem::path home = dir.path() / "home";
    std::filesystem::path work = dir.path() / "work";
    std::filesystem::path runtime = dir.path() / "run";

    NewUser() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // Only the service addresses (unreachable) and, for the windowed start, the accepted
        // terms: every other key keeps its default, the chat log path included.
        const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port());
        Json config = {
            {"api_base_url", unreachable}, {"quillane_base_url", unreachable}, {"tos_accepted_version", "1.1"}};
        std::ofstream(work / "config.json") << config.dump(2);
    }

    // The default chat log path under the fresh home.
    std::filesystem::path chat_log() const { return home / "Documents" / "Entropia Universe" / "chat.log"; }
    std::filesystem::path store() const { return work / "data" / "quillane_client.db"; }
    std::filesystem::path fault_log() const { return home / ".quillane" / "client.fault.log"; }

    // No DBUS_SESSION_BUS_ADDRESS: no session bus, so no keyring either.
    std::map<std::string, std::string> env(const std::string& display) const {
        std::map<std::string, std::string> values{
            {"HOME", home.string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        };
        if (display.empty()) return values;
        values["DISPLAY"] = display;
        values["QT_QPA_PLATFORM"] = "xcb";
        return values;
    }

    std::unique_ptr<ClientProcess> start(std::vector<std::string> args, const std::string& display = {}) const {
        args.insert(args.end(), {"--config", "config.json"});
        return std::make_unique<ClientProcess>(testing::quillane_program(), args, env(display), work.string());
    }

    // The game writes its first log a while after the start.
    void write_chat_log_later(ClientProcess& client) const {
        // A real wait: the log must appear after the program has started without it.
        std::this_thread::sleep_for(LOG_APPEARS_AFTER);
        ASSERT_FALSE(client.wait_for_exit(0ms).has_value()) << client.output();
        std::filesystem::create_directories(chat_log().parent_path());
        std::ofstream(chat_log()) << "";
        // The game then writes as it plays: a line after the watcher has caught up.
        ASSERT_TRUE(client.wait_for_output("Catch-up complete", 60s)) << client.output();
        std::ofstream(chat_log(), std::ios::app) << LOOT_LINE;
    }

    void expect_no_fault() const {
        const std::string faults = first_start_file_text(fault_log());
        EXPECT_EQ(faults.find("Fatal signal"), std::string::npos) << faults;
    }

    void expect_loot_stored(ClientProcess& client) const {
        EXPECT_TRUE(first_start_eventually([&] {
            return testing::count_rows(store(), "SELECT COUNT(*) FROM loot_events") >= 1;
        })) << "the chat log's line never reached the store\n"
            << client.output();
    }
};

struct FirstStartCase {
    const char* name;
    bool log_appears_later;
};

const std::vector<FirstStartCase> CASES{
    {"no chat log", false},
    {"chat log appears after the start", true},
};

TEST(FirstStart, HeadlessStaysUpAndEndsCleanlyOnSigterm) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        NewUser user;
        auto client = user.start({"--headless"});
        ASSERT_TRUE(client->started());
        ASSERT_TRUE(client->wait_for_output("Running headless... Press Ctrl+C to stop.", 60s)) << client->output();
        if (c.log_appears_later) user.write_chat_log_later(*client);
        // Still running at the end of the observation window.
        EXPECT_FALSE(client->wait_for_exit(OBSERVATION).has_value()) << client->output();
        if (c.log_appears_later) user.expect_loot_stored(*client);

        client->signal(SIGTERM);
        EXPECT_EQ(client->wait_for_exit(60s), 0) << client->output();
        EXPECT_NE(client->output().find("Goodbye"), std::string::npos) << client->output();
        user.expect_no_fault();
    }
}

TEST(FirstStart, WindowedOfflineStaysUpAndEndsCleanlyOnSigint) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        NewUser user;
        auto client = user.start({}, x.name());
        ASSERT_TRUE(client->started());
        auto splash = screen.find("Quillane");
        ASSERT_TRUE(splash) << client->output();
        // The buttons slide up and fade in: once the login button shows in full at its place, the
        // reveal is over and "Use offline  →" lies below it.
        ASSERT_TRUE(screen.wait_for_pixel(*splash, 70, 290, 0x60b0ff)) << client->output();
        screen.click(*splash, 200, 353);
        ASSERT_TRUE(client->wait_for_output("Auth: offline", 60s)) << client->output();
        if (c.log_appears_later) user.write_chat_log_later(*client);
        EXPECT_FALSE(client->wait_for_exit(OBSERVATION).has_value()) << client->output();
        // The main window is still shown (the login splash has gone).
        EXPECT_TRUE(screen.find("Quillane")) << client->output();
        if (c.log_appears_later) user.expect_loot_stored(*client);

        client->signal(SIGINT);
        EXPECT_EQ(client->wait_for_exit(60s), 0) << client->output();
        // Qt objects were stopped on their own thread.
        EXPECT_EQ(client->output().find("from another thread"), std::string::npos) << client->output();
        user.expect_no_fault();
    }
}

}  // namespace
}  // namespace quillane
