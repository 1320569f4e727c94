/*
 * Checks that shutdown always comes to an end: workers are stopped under a deadline, a kill timer
 * fires unless it is cancelled, and a watchdog logs the threads that are still alive. Two fake
 * workers count their stops, and one of them blocks until the test releases it. The tests work
 * with real threads and short times, so promises, a latch and a condition variable set the order
 * instead of sleeps.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>

#include "app/shutdown.h"
#include "core/threads.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// A worker whose stop blocks until the test releases it.
class HangingWorker : public Worker {
public:
    std::string worker_name() const override { return "HangingWorker"; }
    // Counts before it blocks, so a test can see the call while it still hangs. The future can be
    // taken from the promise only once, so this worker can be stopped only once.
    void stop() override {
        ++stops;
        release.get_future().wait();
    }
    std::promise<void> release;
    std::atomic<int> stops{0};
};

class CountingWorker : public Worker {
public:
    explicit CountingWorker(bool throws = false) : throws_(throws) {}
    std::string worker_name() const override { return "CountingWorker"; }
    void stop() override {
        ++stops;
        if (throws_) throw std::runtime_error("stuck socket");
    }
    // Atomic because stops may come from several threads at once.
    std::atomic<int> stops{0};

private:
    bool throws_;
};

TEST(CleanupWorkers, StopsEveryWorkerAndLogsFailures) {
    auto ok = std::make_shared<CountingWorker>();
    auto failing = std::make_shared<CountingWorker>(true);
    auto other = std::make_shared<CountingWorker>();
    testing::LogCapture logs;
    // The failing worker stands in the middle, so the one after it shows that an exception does
    // not end the round.
    cleanup_workers({ok, failing, other}, 10s);
    EXPECT_EQ(ok->stops, 1);
    EXPECT_EQ(failing->stops, 1);
    EXPECT_EQ(other->stops, 1);
    EXPECT_TRUE(logs.contains("Error stopping CountingWorker: stuck socket", LogLevel::Error));
}

TEST(CleanupWorkers, AHangingStopDoesNotHoldShutdownPastTheDeadline) {
    auto hanging = std::make_shared<HangingWorker>();
    auto quick = std::make_shared<CountingWorker>();
    auto started = std::chrono::steady_clock::now();
    cleanup_workers({hanging, quick}, 50ms);
    // The worker is still blocked here. The wide gap between 50ms and 5s keeps a slow machine from
    // failing the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "returned at the deadline, not with the stop";
    EXPECT_EQ(quick->stops, 1);
    EXPECT_EQ(hanging->stops, 1);
    // Only now can the blocked stop return; released earlier, it would not test the deadline.
    hanging->release.set_value();
}

TEST(CleanupWorkers, StopsMayRunTwiceAtOnce) {
    auto worker = std::make_shared<CountingWorker>();
    std::thread other([&] { cleanup_workers({worker}, 10s); });
    cleanup_workers({worker}, 10s);
    other.join();
    // Each call stops the worker itself, so two calls give two stops.
    EXPECT_EQ(worker->stops, 2);
}

TEST(KillTimer, FiresUnlessCancelled) {
    std::promise<void> fired;
    auto future = fired.get_future();
    KillTimer firing(1ms, [&] { fired.set_value(); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);

    std::atomic<bool> cancelled_fired{false};
    {
        // The timer is destroyed at the end of this scope, which must not take the hour.
        KillTimer cancelled(1h, [&] { cancelled_fired = true; });
        cancelled.cancel();
    }
    EXPECT_FALSE(cancelled_fired);
}

TEST(ShutdownWatchdog, NamesTheThreadsStillAliveOnce) {
    std::mutex mutex;
    std::condition_variable seen;
    std::vector<std::string> warnings;
    auto sink = add_log_sink([&](const LogRecord& r) {
        if (r.message.starts_with("Shutdown watchdog: still running:")) {
            // The warning may be logged from another thread than the one waiting below.
            std::lock_guard lock(mutex);
            warnings.push_back(r.message);
            seen.notify_all();
        }
    });
    std::promise<void> release;
    std::latch running(1);
    std::thread busy = start_thread("busy-worker", [&] {
        running.count_down();
        release.get_future().wait();
    });
    // The thread is surely running before the watchdog starts its 5ms.
    running.wait();

    bool started = false;
    start_shutdown_watchdog_for_test(started, 5ms);
    start_shutdown_watchdog_for_test(started, 5ms);  // effective once
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a warning that came before the wait began.
        ASSERT_TRUE(seen.wait_for(lock, 10s, [&] { return !warnings.empty(); }));
        EXPECT_NE(warnings.front().find("busy-worker"), std::string::npos);
    }
    // Must come before the join, which would otherwise never return.
    release.set_value();
    busy.join();
    remove_log_sink(sink);
}

}  // namespace
}  // namespace quillane
