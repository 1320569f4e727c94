// The soak benchmark's latency probe: its figures from given latenesses, and its report file,
// written while it runs and marked final when it stops, off the loop it measures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/latency_probe.h"
#include "qt_test_app.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

TEST(LatencyProbe, FiguresOfGivenLateness) {
    struct Case {
        const char* name;
        std::vector<std::chrono::microseconds> lateness;
        double p99_ms, longest_ms;
        std::uint64_t stalls;
    };
    std::vector<std::chrono::microseconds> mostly_prompt(990, 1000us);
    mostly_prompt.insert(mostly_prompt.end(), 10, 150ms);
    std::vector<std::chrono::microseconds> one_long(999, 0us);
    one_long.push_back(7s);
    const Case cases[] = {
        {"none", {}, 0.0, 0.0, 0},
        // The percentile is the top of its 0.1 ms step; a tick early by the timer's slack counts as on time.
        {"prompt, early and one at the threshold", {-300us, 0us, 2000us, 100ms}, 100.1, 100.0, 0},
        {"one tick in a hundred stalls", mostly_prompt, 1.1, 150.0, 10},
        // Past the table's two seconds the longest is still exact.
        {"a stall longer than the table", one_long, 0.1, 7000.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatencyStats stats;
        for (auto lateness : c.lateness) stats.record(lateness, 0ms);
        const Json figures = stats.to_json();
        EXPECT_EQ(figures["ticks"], c.lateness.size());
        EXPECT_NEAR(figures["p99_ms"].get<double>(), c.p99_ms, 1e-9);
        EXPECT_NEAR(figures["longest_ms"].get<double>(), c.longest_ms, 1e-9);
        EXPECT_EQ(figures["stalls"], c.stalls);
        EXPECT_EQ(figures["stall_list"].size(), std::min<std::uint64_t>(c.stalls, LatencyStats::LISTED_STALLS));
    }
}

Json read_report(const std::filesystem::path& path) {
    std::ifstream in(path);
    return Json::parse(in, nullptr, false);
}

TEST(LatencyProbe, WritesWhileRunningAndFinalFiguresAtStop) {
    testing::qt_test_app();
    testing::TempDir dir;
    const std::filesystem::path report = dir.path() / "latency.json";
    LatencyProbe probe(report);
    probe.start();
    // The first report comes after a few seconds of ticks; the wait is on the file, not a time.
    QElapsedTimer waited;
    waited.start();
    while (!std::filesystem::exists(report) && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(std::filesystem::exists(report));
    const Json running = read_report(report);
    EXPECT_EQ(running["final"], false);
    EXPECT_GT(running["ticks"].get<std::uint64_t>(), 0u);

    probe.stop();
    const Json last = read_report(report);
    EXPECT_EQ(last["final"], true);
    EXPECT_GE(last["ticks"].get<std::uint64_t>(), running["ticks"].get<std::uint64_t>());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "latency.json.part"));
}

TEST(LatencyProbe, ALoopWhoseReportCannotBeWrittenStillAnswers) {
    testing::qt_test_app();
    testing::TempDir dir;
    const std::filesystem::path report = dir.path() / "latency.json";
    // A pipe with no reader where the report is written first: writing it waits until one comes,
    // as a write waits on a disk that does not answer.
    const std::filesystem::path part = dir.path() / "latency.json.part";
    ASSERT_EQ(mkfifo(part.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable seen;
    bool window_over = false;
    // The reader comes once the loop has been watched past the first report, or after a while
    // when the loop no longer answers, so the test ends either way.
    std::thread reader([&] {
        {
            std::unique_lock lock(mutex);
            seen.wait_for(lock, 30s, [&] { return window_over; });
        }
        std::ifstream in(part);
        std::string drained((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    });

    LatencyProbe probe(report);
    probe.start();
    int turns_after_first_report = 0;
    QTimer turn;
    turn.setInterval(10);
    QElapsedTimer since_start;
    since_start.start();
    const auto first_report_due = LatencyProbe::WRITE_EVERY + 500ms;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (std::chrono::milliseconds(since_start.elapsed()) > first_report_due) ++turns_after_first_report;
    });
    turn.start();
    while (turns_after_first_report < 50 && since_start.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    {
        const std::lock_guard lock(mutex);
        window_over = true;
    }
    seen.notify_one();
    reader.join();
    EXPECT_GE(turns_after_first_report, 50);

    probe.stop();
    const Json last = read_report(report);
    EXPECT_EQ(last["final"], true);
}

}  // namespace
}  // namespace quillane
