#pragma once
// How late the GUI thread's event loop answers, for the soak benchmark (scripts/soak): a 10 ms
// timer on the GUI thread notes how much later than asked each tick fires, and the figures (ticks,
// longest lateness, 99th percentile, stalls over 100 ms) go to a JSON file every two seconds and
// when the event loop ends, so a killed run still leaves them. The file is a ReportFile, written on
// a thread of the probe's own ("latency-report"). Off unless QUILLANE_LATENCY_PROBE names the file;
// when off nothing is created and nothing runs.
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/report_file.h"
#include "core/json.h"

namespace quillane {

inline constexpr const char* LATENCY_PROBE_VARIABLE = "QUILLANE_LATENCY_PROBE";

// The lateness figures, kept apart from the timer. Lateness is counted in 0.1 ms steps up to two
// seconds (a longer one lands in the last step; the longest is kept exactly), so a run of any
// length keeps the same small table.
class LatencyStats {
public:
    static constexpr std::chrono::milliseconds STALL{100};
    static constexpr std::chrono::microseconds STEP{100};
    static constexpr std::size_t STEPS = 20000;
    // The stalls listed one by one; past this many they are only counted.
    static constexpr std::size_t LISTED_STALLS = 200;

    LatencyStats() : steps_(STEPS, 0) {}
    void record(std::chrono::microseconds lateness, std::chrono::milliseconds since_start);

    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t stalls() const { return stalls_; }
    std::chrono::microseconds longest() const { return longest_; }
    // The lateness that this fraction of the ticks stays at or under (the top of its step).
    std::chrono::microseconds percentile(double fraction) const;
    Json to_json() const;

private:
    std::vector<std::uint64_t> steps_;
    std::uint64_t ticks_ = 0;
    std::uint64_t stalls_ = 0;
    std::chrono::microseconds longest_{0};
    // (seconds since the probe started, length in ms) of the first stalls.
    std::vector<std::pair<double, double>> stall_list_;
};

class LatencyProbe {
public:
    static constexpr std::chrono::milliseconds INTERVAL{10};
    static constexpr std::chrono::seconds WRITE_EVERY{2};

    // The probe the environment asks for, or none.
    static std::unique_ptr<LatencyProbe> from_environment();

    explicit LatencyProbe(std::filesystem::path report);
    ~LatencyProbe();
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;

    // GUI thread.
    void start();
    // GUI thread: stops the timer and returns once the last figures are written.
    void stop();
    // Seconds since start, the time of the stall list (the soak's other probes take it too).
    double running_s() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

private:
    void tick();
    // GUI thread: hands the figures as they are now to the writer.
    void write();

    std::filesystem::path report_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::int64_t last_tick_ns_ = 0;
    std::int64_t last_write_ns_ = 0;
    bool running_ = false;
    LatencyStats stats_;
    std::unique_ptr<ReportFile> file_;  // while running
};

}  // namespace quillane
