/*
 * Turns the gaps between timer ticks into a histogram of lateness and reports it as JSON text.
 * Each tick measures the time since the one before and records it, and now and then writes a
 * report. write uses file_ without a check, so it may run only between start, which creates the
 * file, and the end of stop.
 */
#include "app/latency_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/logging.h"

namespace quillane {
namespace {

const Logger& latency_probe_log() { return get_logger("LatencyProbe"); }

double probe_ms(std::chrono::microseconds d) { return static_cast<double>(d.count()) / 1000.0; }

}  // namespace

void LatencyStats::record(std::chrono::microseconds lateness, std::chrono::milliseconds since_start) {
    // A tick that follows a late one can come early, which makes its lateness negative. Without
    // the clamp a negative step would wrap to a huge number and be counted in the last step.
    lateness = std::max(lateness, std::chrono::microseconds{0});
    ++ticks_;
    // The division rounds down: 250 us is step 2, which holds 200 us up to just under 300 us.
    const auto step = static_cast<std::size_t>(lateness / STEP);
    ++steps_[std::min(step, STEPS - 1)];
    longest_ = std::max(longest_, lateness);
    if (lateness > STALL) {
        ++stalls_;
        if (stall_list_.size() < LISTED_STALLS)
            stall_list_.emplace_back(static_cast<double>(since_start.count()) / 1000.0, probe_ms(lateness));
    }
}

std::chrono::microseconds LatencyStats::percentile(double fraction) const {
    if (ticks_ == 0) return std::chrono::microseconds{0};
    // For 1000 ticks and 0.99 this wants 990 ticks. The small subtraction keeps a product that
    // rounding left a hair above 990 from becoming 991.
    const auto wanted = static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(ticks_) - 1e-9));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < STEPS; ++i) {
        seen += steps_[i];
        // At least one tick is wanted, so a fraction of 0 skips empty steps. Step 2 answers 300
        // us, which can exceed longest_; the last step has no top, so longest_ stands in.
        if (seen >= std::max<std::uint64_t>(wanted, 1))
            return i + 1 == STEPS ? longest_ : STEP * static_cast<std::int64_t>(i + 1);
    }
    return longest_;
}

Json LatencyStats::to_json() const {
    Json stalls = Json::array();
    for (const auto& [at, length] : stall_list_) stalls.push_back({{"at_s", at}, {"ms", length}});
    return Json{
        {"interval_ms", LatencyProbe::INTERVAL.count()},
        {"ticks", ticks_},
        {"longest_ms", probe_ms(longest_)},
        {"p50_ms", probe_ms(percentile(0.50))},
        {"p99_ms", probe_ms(percentile(0.99))},
        {"p999_ms", probe_ms(percentile(0.999))},
        {"stall_threshold_ms", STALL.count()},
        {"stalls", stalls_},
        {"stall_list", stalls},
    };
}

std::unique_ptr<LatencyProbe> LatencyProbe::from_environment() {
    const char* path = std::getenv(LATENCY_PROBE_VARIABLE);
    if (path == nullptr || *path == '\0') return nullptr;
    return std::make_unique<LatencyProbe>(path);
}

LatencyProbe::LatencyProbe(std::filesystem::path report) : report_(std::move(report)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(INTERVAL);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

LatencyProbe::~LatencyProbe() { stop(); }

void LatencyProbe::start() {
    if (running_) return;
    running_ = true;
    clock_.start();
    last_tick_ns_ = last_write_ns_ = 0;
    latency_probe_log().info("Latency probe on: figures go to {}", report_.string());
    file_ = std::make_unique<ReportFile>(report_, "latency-report");
    timer_.start();
}

void LatencyProbe::stop() {
    if (!running_) return;
    // Cleared before write, which reports "final" as true only when the probe no longer runs.
    running_ = false;
    timer_.stop();
    write();
    // The writer writes what it was handed last, then ends.
    file_.reset();
}

void LatencyProbe::tick() {
    const std::int64_t now = clock_.nsecsElapsed();
    const auto gap = std::chrono::nanoseconds(now - last_tick_ns_);
    last_tick_ns_ = now;
    // A gap of 13 ms is 3 ms late. The first gap counts from start, where last_tick_ns_ is 0.
    stats_.record(std::chrono::duration_cast<std::chrono::microseconds>(gap - INTERVAL),
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now)));
    if (std::chrono::nanoseconds(now - last_write_ns_) >= WRITE_EVERY) {
        last_write_ns_ = now;
        write();
    }
}

void LatencyProbe::write() {
    Json report = stats_.to_json();
    report["running_s"] = running_s();
    report["final"] = !running_;
    file_->hand_over(report.dump(2));
}

}  // namespace quillane
