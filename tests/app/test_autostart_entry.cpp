// The autostart entry a start registers, read as the desktop reads it at log-in, and the start it
// then makes: the configuration and the store of the start that registered it, not those of the
// log-in session's own working folder (the home folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "app/store_rows.h"
#include "client_process.h"
#include "core/json.h"
#include "platform/autostart.h"
#include "support/desktop_entry.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::ClientProcess;
using testing::TempDir;

// Sets environment variables and the working folder for one scope, and puts them back after it.
class ProcessState {
public:
    ~ProcessState() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        if (!folder_.empty()) std::filesystem::current_path(folder_);
    }
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void enter(const std::filesystem::path& folder) {
        if (folder_.empty()) folder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::filesystem::path folder_;
};

TEST(AutostartEntry, ALogInStartOpensTheConfigurationAndStoreOfTheStartThatRegisteredIt) {
    TempDir dir;
    const std::filesystem::path home = dir.path() / "home";
    const std::filesystem::path work = dir.path() / "work";
    const std::filesystem::path chat_log = dir.path() / "game" / "chat.log";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work / "profiles");
    std::filesystem::create_directories(chat_log.parent_path());
    testing::write_file(chat_log, "2026-12-15 10:00:00 [System] [] You received Animal Hide x (2) Value: 0.04 PED\n");
    // Every key but the chat log keeps its default: the store is ./data/quillane_client.db.
    testing::write_file(work / "profiles" / "login.json", Json{{"chat_log_path", chat_log.string()}}.dump());

    // The start by hand, in its working folder with its own configuration file, turns on the
    // start with the system.
    std::map<std::string, std::string> fields;
    {
        ProcessState state;
        state.set("HOME", home.string());
        state.set("XDG_CONFIG_HOME", (home / ".config").string());
        state.enter(work);
        autostart::set_enabled(true, true, "profiles/login.json");
        fields = testing::desktop_entry_fields(testing::read_file(autostart::desktop_file_path()));
    }
    EXPECT_EQ(fields["Type"], "Application");
    EXPECT_EQ(fields["Path"], work.string());
    std::vector<std::string> command = testing::split_exec_arguments(fields["Exec"]);
    ASSERT_EQ(command.size(), 4u) << fields["Exec"];
    EXPECT_TRUE(std::filesystem::path(command[0]).is_absolute()) << command[0];
    EXPECT_EQ(command[1], "--config");
    EXPECT_EQ(command[2], (work / "profiles" / "login.json").string());
    EXPECT_EQ(command[3], "--minimized");

    // The desktop runs the command in Path=. The program stands in for the test that registered
    // the entry, and --parse for the window: it opens the same configuration and store, and ends.
    command[0] = testing::quillane_program();
    command.emplace_back("--parse");
    const std::vector<std::string> args(command.begin() + 1, command.end());
    ClientProcess login(
        command[0], args,
        {{"HOME", home.string()}, {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}},
        fields["Path"]);
    ASSERT_TRUE(login.started());
    ASSERT_EQ(login.wait_for_exit(std::chrono::seconds(60)), 0) << login.output();
    EXPECT_NE(login.output().find("Batch parsing: " + chat_log.string()), std::string::npos) << login.output();
    EXPECT_EQ(testing::count_rows((work / "data" / "quillane_client.db").string(), "SELECT COUNT(*) FROM loot_events"),
              1)
        << login.output();
    EXPECT_FALSE(std::filesystem::exists(home / "data")) << "the log-in session's own folder got a store";
}

}  // namespace
}  // namespace quillane
