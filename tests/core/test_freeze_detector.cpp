#include <gtest/gtest.h>

#ifdef __linux__
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <fstream>
#include <latch>
#include <memory>
#include <thread>

#include "core/freeze_detector.h"
#include "core/stack_trace.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

struct FakeTimer : HeartbeatTimer {
    std::atomic<int>* starts;
    std::atomic<int>* stops;
    FakeTimer(std::atomic<int>* a, std::atomic<int>* b) : starts(a), stops(b) {}
    void start(std::chrono::milliseconds interval, std::function<void()>) override {
        EXPECT_EQ(interval, 200ms);
        ++*starts;
    }
    void stop() override { ++*stops; }
};

// The GUI thread beats every 200 ms except while blocked; the watch thread checks every 200 ms,
// 100 ms out of phase. Time is the fake clock's, in milliseconds.
class FreezeDetection : public ::testing::Test {
protected:
    std::atomic<std::int64_t> now_ms{0};
    std::atomic<int> starts{0}, stops{0};
    FreezeDetector detector{
        std::make_unique<FakeTimer>(&starts, &stops),
        [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms)); },
        [] { return std::string("  at run_event_loop (app.cpp:10)\n  at load_page (page.cpp:7)"); }};
    testing::LogCapture capture;

    // Runs from now to end_ms with the GUI thread blocked from block_from to block_to.
    void run(std::int64_t end_ms, std::int64_t block_from, std::int64_t block_to) {
        for (std::int64_t t = now_ms + 100; t <= end_ms; t += 100) {
            now_ms = t;
            bool blocked = t > block_from && t < block_to;
            if (t % 200 == 0 && !blocked) detector.beat();
            if (t == block_to) detector.beat();  // the handler returned; the next tick comes at once
            if (t % 200 == 100) detector.check();
        }
    }
};

TEST_F(FreezeDetection, ATwoSecondBlockLogsOneFreezeWithTheStackAndOneEnd) {
    detector.arm();
    run(5000, 1000, 3000);
    auto lines = capture.messages(LogLevel::Warning);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Main thread frozen for 0.5s\n  at run_event_loop (app.cpp:10)\n  at load_page (page.cpp:7)");
    EXPECT_EQ(lines[1], "Main thread freeze ended (total: 1.6s)");
    EXPECT_EQ(capture.records()[0].logger, "Quillane.FreezeDetector");
}

TEST_F(FreezeDetection, AShortBlockOrAnyBlockBeforeArmingLogsNothing) {
    detector.arm();
    run(2000, 1000, 1300);  // 0.3 s is no freeze
    run(4000, 2000, 2400);
    EXPECT_TRUE(capture.messages().empty());

    FreezeDetector unarmed{nullptr,
                           [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms)); }};
    now_ms = now_ms + 5000;
    unarmed.check();
    EXPECT_TRUE(capture.messages().empty()) << "start-up before arm is never reported";
}

TEST_F(FreezeDetection, TwoFreezesAreTwoReports) {
    detector.arm();
    run(3000, 500, 1500);
    run(6000, 4000, 5000);
    EXPECT_EQ(capture.count("Main thread frozen for"), 2u);
    EXPECT_EQ(capture.count("freeze ended"), 2u);
}

TEST_F(FreezeDetection, StopFromAWorkerEndsTheWatchThreadAndLeavesTheTimerToTheGuiThread) {
    detector.start();
    detector.start();  // a second start changes nothing
    EXPECT_EQ(starts, 1);
    std::thread worker([&] {
        detector.stop();
        detector.stop();
    });
    worker.join();
    EXPECT_EQ(stops, 0);
    detector.stop();  // on the GUI thread (the one that created it)
    EXPECT_EQ(stops, 1);
}

volatile int g_after_park = 0;

[[gnu::noinline]] void park_here(std::latch& parked, std::latch& release) {
    parked.count_down();
    release.wait();
    g_after_park = 1;  // keeps this frame on the stack (no tail call)
}

TEST(StackSampling, AnotherThreadsStackNamesItsFunctionsOutermostFirst) {
    install_stack_sampler();
    std::latch parked(1), release(1);
    NativeThreadId target_id;
    std::thread target([&] {
        target_id = NativeThreadId::current();
        park_here(parked, release);
    });
    parked.wait();
    auto frames = sample_thread_stack(target_id, 1000ms);
    release.count_down();
    target.join();
    ASSERT_TRUE(frames.has_value());
    std::string text = format_stack(*frames);
    auto parked_at = text.find("park_here");
    ASSERT_NE(parked_at, std::string::npos) << text;
    EXPECT_NE(text.find("test_freeze_detector.cpp:"), std::string::npos) << text;
    EXPECT_LT(text.find("start_thread"), parked_at) << "callers come before callees\n" << text;
    EXPECT_NE(text.back(), '\n');
}

TEST(StackSampling, TheDefaultSamplerShowsTheGuiThreadOrTheFallbackText) {
    // Created here, so this thread is the "GUI thread"; it is busy in the check itself.
    testing::LogCapture capture;
    std::atomic<std::int64_t> now_ms{0};
    FreezeDetector detector{nullptr,
                            [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms)); }};
    detector.arm();
    now_ms = 900;
    detector.check();
    auto lines = capture.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Main thread frozen for 0.9s\n  at ")) << lines[0];
}

#ifdef __linux__
// Linux names a frame's file and line from the debug information, which is what a report must not
// keep; resident memory is read from "/proc/self/statm".

// This process's resident memory in KiB ("/proc/self/statm" counts pages), or -1.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = -1;
    if (!(statm >> size >> resident)) return -1;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

[[gnu::noinline]] void frozen_here(std::latch& release) {
    release.wait();
    g_after_park = 2;  // keeps this frame on the stack (no tail call)
}

// Freezes a thread of this process as the GUI thread, waits for the report and ends the process:
// 0 when the report named the frozen function and resident memory grew by less than 4 MiB.
[[noreturn]] void report_a_freeze_and_exit() {
    testing::LogCapture capture;
    // What the report needs besides the symbols: the sampler, a thread, a logged line.
    install_stack_sampler();
    std::thread([] { capture_stack(); }).join();
    get_logger("FreezeReport").info("warm");
    const long before = resident_kib();

    std::latch started(1);
    std::latch release(1);
    std::unique_ptr<FreezeDetector> detector;
    // The GUI thread: it makes the detector and then hangs, so no heartbeat comes after arm.
    std::thread gui([&] {
        detector = std::make_unique<FreezeDetector>(nullptr);
        detector->start();
        detector->arm();
        started.count_down();
        frozen_here(release);
    });
    started.wait();
    const bool reported = capture.wait_for("Main thread frozen for");
    release.count_down();
    gui.join();
    detector->stop();
    const long grown = resident_kib() - before;
    const auto messages = capture.messages(LogLevel::Warning);
    const std::string report = messages.empty() ? std::string() : messages.front();
    std::fprintf(stderr, "resident memory grew by %ld KiB; the report:\n%s\n", grown, report.c_str());
    const bool named = report.find("frozen_here") != std::string::npos &&
                       report.find("test_freeze_detector.cpp:") != std::string::npos;
    std::_Exit(reported && named && before > 0 && grown < 4 * 1024 ? 0 : 1);
}

TEST(FreezeReport, NamesTheFrozenFunctionAndLeavesTheProcessHardlyLarger) {
    // A process of its own, in which nothing has been symbolised before: this program's line tables
    // take tens of MB once read, and a report must not keep them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(report_a_freeze_and_exit(), ::testing::ExitedWithCode(0), "");
}

#endif  // __linux__

}  // namespace
}  // namespace quillane
