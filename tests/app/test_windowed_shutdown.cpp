// The windowed shutdown and its SIGINT path end the process, so each case runs in a child process
// (a death test) and is judged by its exit code and what it wrote to standard error.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "app/shutdown.h"
#include "core/config.h"
#include "core/main_thread.h"
#include "core/store/database.h"
#include "support/blocked_config_writes.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// One write per step, so steps noted on two threads never interleave within a word.
void note(const char* step) {
    std::fprintf(stderr, "%s ", step);
    std::fflush(stderr);
}

class NotingWorker : public Worker {
public:
    explicit NotingWorker(bool hangs) : hangs_(hangs) {}
    std::string worker_name() const override { return "NotingWorker"; }
    void stop() override {
        note(hangs_ ? "hanging-stop" : "stop");
        if (hangs_) std::promise<void>().get_future().wait();
    }

private:
    bool hangs_;
};

class WindowedShutdownTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A death test's child runs the test again with a folder of its own: a file both must see is
    // named in the parent's folder and handed down through the environment.
    static constexpr const char* SHARED_FOLDER = "QUILLANE_TEST_SHARED_FOLDER";
    std::string shared_file(const std::string& name) {
        if (const char* parent = std::getenv(SHARED_FOLDER)) return (std::filesystem::path(parent) / name).string();
        setenv(SHARED_FOLDER, dir.path().c_str(), 1);
        return dir.file(name);
    }

    testing::TempDir dir;
};

TEST_F(WindowedShutdownTest, RunsItsStepsInOrderAndEndsWithTheLoopCode) {
    auto run = [&] {
        Database db(dir.file("store.db"));
        WorkerRegistry workers;
        workers.append(std::make_shared<NotingWorker>(false));
        workers.append(std::make_shared<NotingWorker>(true));
        WindowedShutdown steps{[] { note("freeze"); }, [] { note("instance"); }, [] { note("window"); },
                               [] { note("overlays"); }, [] { note("web"); }, [] { note("data"); }, &workers, &db,
                               // The hanging worker holds the shutdown for this long; it is ample
                               // for the other worker's stop even on a heavily loaded machine.
                               2s};
        std::atexit([] { note("atexit-ran"); });
        shutdown_windowed(3, steps);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(3),
                "^freeze instance web data window overlays (hanging-stop stop|stop hanging-stop) $");
    // A closed store has folded its write-ahead log back into the file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("store.db-wal")));
}

// A change made just before the quit is written by the shutdown itself, not left to the pause.
TEST_F(WindowedShutdownTest, TheLastChangesReachTheFileBeforeTheProcessEnds) {
    const std::string path = shared_file("config.json");
    auto run = [&] {
        auto* config = new SharedConfig(AppConfig{}, path);
        WindowedShutdown steps;
        steps.main_window_cleanup = [config] {
            config->set(&AppConfig::main_window_screen_center, std::optional<Json>(Json::array({640, 360})));
        };
        steps.config = config;
        shutdown_windowed(0, steps);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(load_config(path).main_window_screen_center, std::optional<Json>(Json::array({640, 360})));
    unsetenv(SHARED_FOLDER);
}

// A configuration folder whose writes hang cannot hold the exit past the kill timer: the write is
// given up half a second before it, the store still closes and the exit code is the loop's.
TEST_F(WindowedShutdownTest, AStuckConfigurationWriteIsGivenUpBeforeTheKillTimer) {
    const std::string path = shared_file("config.json");
    const std::string store = shared_file("store.db");
    testing::BlockedConfigWrites stalled(path);
    if (!stalled.ok()) GTEST_SKIP() << stalled.why();
    auto run = [&] {
        Database db(store);
        auto* config = new SharedConfig(AppConfig{}, path);
        config->set(&AppConfig::character_name, std::string("held"));
        WindowedShutdown steps;
        steps.db = &db;
        steps.config = config;
        shutdown_windowed(0, steps);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "The last configuration changes could not be saved");
    EXPECT_TRUE(std::filesystem::exists(store));
    EXPECT_FALSE(std::filesystem::exists(store + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path));
    stalled.release(0ms);
    unsetenv(SHARED_FOLDER);
}

// A desktop log-out or a plain kill sends SIGTERM: the same clean stop as Ctrl+C.
TEST_F(WindowedShutdownTest, FirstSigintOrSigtermCleansUpOnItsOwnThreadAndEndsWithZero) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        auto run = [&] {
            auto* db = new Database(dir.file("store.db"));
            auto* workers = new WorkerRegistry;
            workers->append(std::make_shared<NotingWorker>(false));
            std::promise<void> quit_asked;
            install_windowed_sigint(*workers, *db, [&] { quit_asked.set_value(); });
            register_sigint_cleanup([] { note("freeze"); }, [] { note("window"); }, [] { note("overlays"); },
                                    [] { note("web"); }, [] { note("data"); });
            std::raise(signal);
            quit_asked.get_future().wait();
            note("quit");
            std::promise<void>().get_future().wait();  // the clean-up thread ends the process
        };
        // The main thread notes the quit while the clean-up thread runs, so "quit" may fall anywhere.
        // The clients close first, so neither the window's clean-up (waiting for the pages'
        // fetches, on the GUI thread) nor a worker's stop waits out a request's retries.
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                    "^(quit )?web (quit )?data (quit )?freeze (quit )?window (quit )?overlays (quit )?stop");
        EXPECT_FALSE(std::filesystem::exists(dir.file("store.db-wal")));
    }
}

// The hooks stop Qt timers and clean up widgets, which only the GUI thread may touch: the
// clean-up thread hands them to it, here a thread that runs a queue the way an event loop does.
TEST_F(WindowedShutdownTest, SigintRunsTheRegisteredHooksOnTheGuiThread) {
    struct Queue {
        std::mutex mutex;  // guards jobs
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
    };
    auto run = [&] {
        auto* db = new Database(dir.file("store.db"));
        auto* workers = new WorkerRegistry;
        workers->append(std::make_shared<NotingWorker>(false));
        auto* queue = new Queue;
        set_main_thread_dispatcher([queue](std::function<void()> job) {
            std::lock_guard lock(queue->mutex);
            queue->jobs.push_back(std::move(job));
            queue->ready.notify_all();
        });
        auto where = [](std::string step) {
            return [step] { note((step + (is_main_thread() ? "@gui" : "@other")).c_str()); };
        };
        install_windowed_sigint(*workers, *db, [] {});
        register_sigint_cleanup(where("freeze"), where("window"), where("overlays"));
        std::raise(SIGINT);
        for (;;) {  // the GUI thread's loop; the clean-up thread ends the process
            std::unique_lock lock(queue->mutex);
            queue->ready.wait(lock, [&] { return !queue->jobs.empty(); });
            auto job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            lock.unlock();
            job();
        }
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^freeze@gui window@gui overlays@gui stop $");
}

TEST_F(WindowedShutdownTest, SecondSigintEndsAtOnceWithOne) {
    auto run = [&] {
        auto* db = new Database(dir.file("store.db"));
        auto* workers = new WorkerRegistry;
        auto* entered = new std::promise<void>;
        install_windowed_sigint(*workers, *db, [] {});
        // The first clean-up hangs in the freeze detector's stop, so only the second signal ends it.
        register_sigint_cleanup(
            [entered] {
                entered->set_value();
                std::promise<void>().get_future().wait();
            },
            {}, {});
        std::raise(SIGINT);
        entered->get_future().wait();
        note("second");
        std::raise(SIGINT);
        std::promise<void>().get_future().wait();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "second");
}

}  // namespace
}  // namespace quillane
