// The shared record writes itself: changes reach the file with no save, off the changing thread,
// in few writes, and a failed or stuck write neither loses a change nor holds a caller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/thread_registry.h"
#include "support/blocked_config_writes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::BlockedConfigWrites;
using testing::LogCapture;
using testing::TempDir;
namespace fs = std::filesystem;

bool writer_running() {
    for (const auto& thread : registered_threads())
        if (thread.name == "config-writer") return true;
    return false;
}

// What the write listener was told, in order.
struct WriteLog {
    explicit WriteLog(SharedConfig& record) : config(record) {
        id = config.add_write_listener([this](bool written) {
            std::lock_guard lock(mutex);
            outcomes.push_back(written);
        });
    }
    ~WriteLog() { config.remove_write_listener(id); }
    std::vector<bool> taken() {
        std::lock_guard lock(mutex);
        return outcomes;
    }
    SharedConfig& config;
    std::uint64_t id = 0;
    std::mutex mutex;  // guards outcomes
    std::vector<bool> outcomes;
};

class SharedConfigWrites : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("config.json");
};

TEST_F(SharedConfigWrites, AChangeReachesTheFileWithNoSaveAndNothingElseWrites) {
    {
        // Neither reading nor a change that changes nothing makes a file.
        SharedConfig config(AppConfig{}, path);
        (void)config.snapshot();
        config.update([](AppConfig& c) { c.character_name = AppConfig{}.character_name; });
        EXPECT_TRUE(config.flush());
    }
    EXPECT_FALSE(fs::exists(path));

    SharedConfig config(AppConfig{}, path);
    config.set(&AppConfig::character_name, std::string("Pilot"));
    config.update([](AppConfig& c) { c.hunt_dashboard_scope = "session"; });
    EXPECT_TRUE(config.flush());
    const AppConfig saved = load_config(path);
    EXPECT_EQ(saved.character_name, "Pilot");
    EXPECT_EQ(saved.hunt_dashboard_scope, "session");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // Kept in memory only: no file and no thread.
    SharedConfig memory;
    memory.set(&AppConfig::character_name, std::string("Nobody"));
    EXPECT_TRUE(memory.flush());
    EXPECT_TRUE(memory.path().empty());
}

TEST_F(SharedConfigWrites, TheDestructorWritesWhatIsLeft) {
    {
        SharedConfig config(AppConfig{}, path);
        config.set(&AppConfig::character_name, std::string("Last"));
    }
    EXPECT_EQ(load_config(path).character_name, "Last");
    EXPECT_FALSE(writer_running());
}

TEST_F(SharedConfigWrites, ChangesFromManyThreadsAreAllWritten) {
    SharedConfig config(AppConfig{}, path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&config] {
            for (int i = 0; i < 250; ++i) config.update([](AppConfig& c) { ++c.clip_fps; });
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(config.flush());
    EXPECT_EQ(load_config(path).clip_fps, AppConfig{}.clip_fps + 2000);
}

// The folder's writes hang: the changing thread goes on, every change made meanwhile is written
// by one later write, and the stuck write's failure is reported and tried again.
TEST_F(SharedConfigWrites, AStuckWriteHoldsNoCallerAndLosesNoChange) {
    SharedConfig config(AppConfig{}, path);
    WriteLog writes(config);
    BlockedConfigWrites blocked(path);
    if (!blocked.ok()) GTEST_SKIP() << blocked.why();

    config.set(&AppConfig::character_name, std::string("first"));
    // Written at once, so the writer is now held in the write for as long as the FIFO is unread.
    EXPECT_FALSE(config.flush(100ms));
    for (int i = 0; i < 100; ++i) config.set(&AppConfig::clip_fps, std::int64_t{i});
    config.set(&AppConfig::character_name, std::string("last"));
    EXPECT_FALSE(fs::exists(path));

    LogCapture logs;
    const std::string stuck_text = blocked.release();
    EXPECT_NE(stuck_text.find("\"first\""), std::string::npos);
    ASSERT_TRUE(config.flush());
    EXPECT_TRUE(logs.contains("Failed to save config", LogLevel::Error));
    const AppConfig saved = load_config(path);
    EXPECT_EQ(saved.character_name, "last");
    EXPECT_EQ(saved.clip_fps, 99);
    // The stuck write failed; the 101 changes made during it went out in one write.
    EXPECT_EQ(writes.taken(), (std::vector<bool>{false, true}));
}

TEST_F(SharedConfigWrites, AFailedWriteIsTriedAgainAtTheNextChangeAndAtClose) {
    // The temporary file's place is taken by a folder, so every write fails until it goes.
    const fs::path obstacle = path + ".tmp";
    fs::create_directories(obstacle / "occupied");
    for (const bool by_change : {true, false}) {
        SCOPED_TRACE(by_change ? "next change" : "close");
        fs::remove(path);
        fs::create_directories(obstacle / "occupied");
        SharedConfig config(AppConfig{}, path);
        WriteLog writes(config);
        LogCapture logs;
        config.set(&AppConfig::character_name, std::string("kept"));
        EXPECT_FALSE(config.flush());
        EXPECT_TRUE(logs.contains("Failed to save config", LogLevel::Error));
        EXPECT_EQ(config.get(&AppConfig::character_name), "kept");  // the record keeps it all the same
        fs::remove_all(obstacle);
        if (by_change) {
            config.set(&AppConfig::clip_fps, std::int64_t{24});
            EXPECT_TRUE(config.flush());
        } else {
            EXPECT_TRUE(config.close(std::chrono::steady_clock::now() + 10s));
        }
        EXPECT_EQ(load_config(path).character_name, "kept");
        EXPECT_EQ(writes.taken(), (std::vector<bool>{false, true}));
    }
}

TEST_F(SharedConfigWrites, CloseWritesAtOnceAndEndsTheWriter) {
    SharedConfig config(AppConfig{}, path);
    config.set(&AppConfig::character_name, std::string("before"));
    // No pause first: the exit path cannot wait for one.
    EXPECT_TRUE(config.close(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(load_config(path).character_name, "before");
    EXPECT_FALSE(writer_running());
    // A second close (the SIGINT clean-up and the normal shutdown both close) answers at once.
    EXPECT_TRUE(config.close(std::chrono::steady_clock::now()));
    // Later changes stay in memory.
    config.set(&AppConfig::character_name, std::string("after"));
    EXPECT_EQ(config.get(&AppConfig::character_name), "after");
    EXPECT_FALSE(config.flush(10ms));
    EXPECT_EQ(load_config(path).character_name, "before");
}

TEST_F(SharedConfigWrites, CloseGivesUpOnAStuckWriteAtItsDeadline) {
    SharedConfig config(AppConfig{}, path);
    BlockedConfigWrites blocked(path);
    if (!blocked.ok()) GTEST_SKIP() << blocked.why();
    config.set(&AppConfig::character_name, std::string("stuck"));
    LogCapture logs;
    EXPECT_FALSE(config.close(std::chrono::steady_clock::now() + 200ms));
    EXPECT_TRUE(logs.contains("still being written", LogLevel::Error));
    blocked.release();
}

}  // namespace
}  // namespace quillane
