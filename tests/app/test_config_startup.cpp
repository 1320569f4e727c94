// Configurations the program cannot run on, met the way a user meets them: the real program as a
// child process with its own home folder, started in batch mode on a configuration file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "client_process.h"
#include "core/json.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::ClientProcess;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class ConfigStartup : public ::testing::Test {
public:
    std::string config_path() const { return dir.file("config.json"); }

    // A configuration that batch mode finishes on at once: an empty chat log, a store in the folder.
    std::string good_config() const {
        return Json{{"chat_log_path", dir.file("chat.log")}, {"database_path", dir.file("quillane.db")}}.dump();
    }

    // Runs "--parse --config <config.json>" to its end.
    struct Ending {
        std::optional<int> code;
        std::string output;
    };
    Ending run() const {
        write_file(dir.file("chat.log"), "");
        const std::map<std::string, std::string> env{
            {"HOME", dir.path().string()},
            {"TMPDIR", dir.path().string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        };
        ClientProcess program(testing::quillane_program(), {"--parse", "--config", config_path()}, env);
        EXPECT_TRUE(program.started());
        auto code = program.wait_for_exit(std::chrono::seconds(60));
        return {code, program.output()};
    }

    std::vector<fs::path> kept(const std::string& prefix) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename().string().rfind(prefix + "-", 0) == 0) out.push_back(entry.path());
        }
        return out;
    }

    TempDir dir;
};

// Each ends with one clear line naming what is wrong, exit code 1 and no crash report.
TEST_F(ConfigStartup, UnusableConfigurationsExitWithOne) {
    struct Case {
        std::string name;
        std::function<void(ConfigStartup&)> prepare;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"folder in place of the file",
         [](ConfigStartup& t) {
             fs::create_directory(t.config_path());
             write_file(t.config_path() + ".bak", t.good_config());
         },
         "is not a file (it is a folder)"},
        {"empty store path", [](ConfigStartup& t) { write_file(t.config_path(), R"({"database_path": ""})"); },
         "database_path: expected the path of the store file"},
        {"number out of range", [](ConfigStartup& t) { write_file(t.config_path(), R"({"poll_interval_ms": 1e300})"); },
         "poll_interval_ms: expected a whole number from"},
        {"number no JSON reader holds",
         [](ConfigStartup& t) { write_file(t.config_path(), R"({"overlay_opacity": 1e999})"); },
         "overlay_opacity: expected a number, got 1e999 (out of range)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        c.prepare(*this);
        const std::string backup_before = fs::exists(config_path() + ".bak") ? read_file(config_path() + ".bak") : "";
        const Ending ending = run();
        EXPECT_EQ(ending.code, 1) << ending.output;
        EXPECT_NE(ending.output.find("Config load failed: "), std::string::npos) << ending.output;
        EXPECT_NE(ending.output.find(c.says), std::string::npos) << ending.output;
        EXPECT_EQ(ending.output.find("Crash Report"), std::string::npos) << ending.output;
        EXPECT_FALSE(fs::exists(dir.file("quillane.db"))) << "no store was opened";
        if (!backup_before.empty()) {
            EXPECT_EQ(read_file(config_path() + ".bak"), backup_before);
        }
    }
}

// A hand edit with a typo: the program runs on the backup and the edited text is kept beside it.
TEST_F(ConfigStartup, FileWithATypoIsKeptAsideAndTheBackupUsed) {
    const std::string typo = R"({"chat_log_path": "x", "database_path": ")" + dir.file("edited.db") + R"(",})";
    write_file(config_path(), typo);
    write_file(config_path() + ".bak", good_config());
    const Ending ending = run();
    EXPECT_EQ(ending.code, 0) << ending.output;
    const auto aside = kept("config.json.broken");
    ASSERT_EQ(aside.size(), 1u) << ending.output;
    EXPECT_EQ(read_file(aside[0]), typo);
    EXPECT_NE(ending.output.find("it was moved to " + aside[0].string()), std::string::npos) << ending.output;
    EXPECT_TRUE(fs::exists(dir.file("quillane.db"))) << "the backup's store was used";
    EXPECT_FALSE(fs::exists(dir.file("edited.db")));
}

// A chat log path that names a folder, or nothing, reads nothing: batch mode says so and ends
// with exit 1.
TEST_F(ConfigStartup, ChatLogPathNamingAFolderOrNothingEndsBatchModeWithOne) {
    const std::string folder = dir.file("Entropia Universe");
    fs::create_directory(folder);
    const std::string missing = dir.file("no such chat.log");
    struct Case {
        std::string path;
        std::string said;
        std::string warned;
    };
    for (const Case& c :
         {Case{folder, "The chat log path " + folder + " is a folder", "chat_log_path is a folder: " + folder},
          Case{missing, "The chat log " + missing + " does not exist", "chat_log_path does not exist: " + missing}}) {
        write_file(config_path(), Json{{"chat_log_path", c.path}, {"database_path", dir.file("quillane.db")}}.dump());
        const Ending ending = run();
        EXPECT_EQ(ending.code, 1) << ending.output;
        EXPECT_NE(ending.output.find(c.said), std::string::npos) << ending.output;
        EXPECT_NE(ending.output.find(c.warned), std::string::npos) << ending.output;
        EXPECT_EQ(ending.output.find("Batch parse complete"), std::string::npos) << ending.output;
        EXPECT_EQ(ending.output.find("Crash Report"), std::string::npos) << ending.output;
    }
}

// Without a display the window cannot open: one line says so and the program ends with exit 1,
// where Qt's own end was abort() (exit 134) with a SIGABRT stack in the fault log.
TEST_F(ConfigStartup, NoDisplayEndsTheWindowedStartWithOneLineAndOne) {
    write_file(config_path(), good_config());
    write_file(dir.file("chat.log"), "");
    for (const char* display : {"", ":97"}) {
        SCOPED_TRACE(display);
        std::map<std::string, std::string> env{
            {"HOME", dir.path().string()},
            {"TMPDIR", dir.path().string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        };
        if (*display) env["DISPLAY"] = display;
        ClientProcess program(testing::quillane_program(), {"--allow-multiple", "--config", config_path()}, env);
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(60)), 1) << program.output();
        const std::string output = program.output();
        const std::size_t said = output.find("Cannot open a window: ");
        EXPECT_NE(said, std::string::npos) << output;
        EXPECT_EQ(output.find("Cannot open a window: ", said + 1), std::string::npos) << output;
        EXPECT_EQ(output.find("platform plugin"), std::string::npos) << output;
        EXPECT_EQ(output.find("Crash Report"), std::string::npos) << output;
        const auto fault_log = dir.path() / ".quillane" / "client.fault.log";
        EXPECT_TRUE(!fs::exists(fault_log) || fs::file_size(fault_log) == 0) << read_file(fault_log);
    }
}

}  // namespace
}  // namespace quillane
