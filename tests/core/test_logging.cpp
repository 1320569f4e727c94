#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/logging.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::TempDir;

// init_logging takes effect once per process, so each set-up runs in a child process (a death test
// that exits normally) with its home folder in a temporary folder and standard output in a file.
class LoggingSetup : public ::testing::Test {
protected:
    TempDir home;
    std::filesystem::path log_path = home.path() / ".quillane" / "client.log";
    std::filesystem::path stdout_path = home.path() / "stdout.txt";
    std::filesystem::path result_path = home.path() / "ring.txt";

    // In the child: home and standard output redirected, then logging set up.
    void set_up_in_child(bool verbose) {
        quillane::testing::set_env(quillane::testing::HOME_VARIABLE, home.path().string());
        if (!std::freopen(stdout_path.string().c_str(), "w", stdout)) std::_Exit(3);
        init_logging(verbose);
    }
    void save_ring_in_child() {
        std::FILE* out = std::fopen(result_path.string().c_str(), "w");
        for (const auto& line : get_recent_logs()) std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
        std::fflush(stdout);
    }
};

TEST_F(LoggingSetup, VerboseSendsDebugToConsoleAndRingButNeverToTheFile) {
    EXPECT_EXIT(
        {
            set_up_in_child(true);
            get_logger("App").debug("debug detail {}", 1);
            get_logger("App").info("started");
            get_named_logger("platform.x11").warning("no display");
            save_ring_in_child();
            std::_Exit(get_log_path() == std::optional<std::string>(log_path.string()) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_EQ(read_file(stdout_path),
              "[Quillane.App] debug detail 1\n[Quillane.App] started\n"
              "[platform.x11] no display\n");
    EXPECT_EQ(read_file(result_path), read_file(stdout_path)) << "the ring holds console lines";
    std::string file = read_file(log_path);
    EXPECT_EQ(file.find("debug detail"), std::string::npos);
    EXPECT_NE(file.find(" [Quillane.App] INFO started\n"), std::string::npos) << file;
    EXPECT_NE(file.find(" [platform.x11] WARNING no display\n"), std::string::npos) << file;
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".quillane" / "client.fault.log"));
}

TEST_F(LoggingSetup, WithoutVerboseDebugIsDroppedAndTheRingKeepsTheLastFifty) {
    EXPECT_EXIT(
        {
            set_up_in_child(false);
            get_logger("App").debug("hidden");
            for (int i = 0; i < 60; ++i) get_logger("Watcher").info("line {}", i);
            save_ring_in_child();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string ring = read_file(result_path);
    EXPECT_EQ(ring.find("hidden"), std::string::npos);
    EXPECT_EQ(ring.rfind("[Quillane.Watcher] line 10\n", 0), 0u) << ring;
    EXPECT_NE(ring.find("[Quillane.Watcher] line 59\n"), std::string::npos);
    EXPECT_EQ(ring.find("line 9\n"), std::string::npos);
}

TEST_F(LoggingSetup, FileLinesCarryTheLocalTimeLoggerLevelAndEveryLineOfTheMessage) {
    EXPECT_EXIT(
        {
            set_up_in_child(false);
            get_logger("CacheDB").error("Query failed\nTraceback:\n  at run");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string file = read_file(log_path);
    ASSERT_GE(file.size(), 20u);
    // "YYYY-MM-DD HH:MM:SS " then the rest
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) EXPECT_TRUE(std::isdigit(file[i])) << file;
    EXPECT_EQ(file.substr(19), " [Quillane.CacheDB] ERROR Query failed\nTraceback:\n  at run\n");
}

TEST_F(LoggingSetup, AnUnwritableFolderLeavesNoLogFileAndTheProgramRunsOn) {
    testing::write_file(home.path() / ".quillane", "a file where the folder should be");
    EXPECT_EXIT(
        {
            set_up_in_child(false);
            get_logger("App").info("still logging");
            std::fflush(stdout);
            std::_Exit(get_log_path() ? 5 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(stdout_path), "[Quillane.App] still logging\n");
}

TEST(Logging, SecretsAndAddressesNeverReachALogLine) {
    testing::LogCapture capture;
    struct Case {
        const char* logged;
        const char* expected;
    };
    const Case cases[] = {
        {"GET /api/x Authorization: Bearer abc.def", "GET /api/x Authorization: ***"},
        {"reply {\"access_token\": \"a1\", \"refresh_token\": \"r2\"}",
         "reply {\"access_token\": \"***\", \"refresh_token\": \"***\"}"},
        {"callback /callback?code=XYZ&state=S123 done", "callback /callback?code=***&state=*** done"},
        {"user someone.else@example.org signed in", "user *** signed in"},
        {"jwt eyJhbGciOi.eyJzdWIiOjF9.c2lnbmF0dXJl seen", "jwt *** seen"},
        {"Loaded 12 rows in 3 ms", "Loaded 12 rows in 3 ms"},
    };
    for (const auto& c : cases) get_logger("Test").warning("{}", c.logged);
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(messages[i], cases[i].expected);
}

// A record is handed to the sinks outside the loggers' lock, so a thread may be inside a sink
// when the sink's owner removes it and goes (a test's capture, a stack frame it points into).
// Removal waits for that call: while the call runs the removal does not return, and once it has
// returned the sink is never called again. A sink may also remove itself.
TEST(Logging, RemovingASinkWaitsForItsCallOnAnotherThreadAndItIsNeverCalledAgain) {
    const Logger& log = get_logger("Test");
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, removed = false, removed_while_inside = false;
    int calls = 0;
    const std::uint64_t id = add_log_sink([&](const LogRecord& record) {
        if (record.message != "held") return;
        std::unique_lock lock(mutex);
        ++calls;
        inside = true;
        changed.notify_all();
        // The removal, asked for meanwhile, cannot end while this call runs: the wait is for
        // something that must not happen, and gives up after a moment.
        removed_while_inside = changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return removed; });
        inside = false;
    });
    std::thread logging([&] { log.warning("held"); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    std::thread removing([&] {
        remove_log_sink(id);
        const std::lock_guard lock(mutex);
        removed = true;
        changed.notify_all();
    });
    logging.join();
    removing.join();
    EXPECT_FALSE(removed_while_inside);
    log.warning("held");
    EXPECT_EQ(calls, 1);

    std::uint64_t own = 0;
    int own_calls = 0;
    own = add_log_sink([&](const LogRecord& record) {
        if (record.message != "once") return;
        ++own_calls;
        remove_log_sink(own);  // from inside its own call: returns at once
    });
    log.warning("once");
    log.warning("once");
    EXPECT_EQ(own_calls, 1);
}

}  // namespace
}  // namespace quillane
