/*
 * Picks radar crops worth keeping on the frame thread and writes them to disk on a second thread.
 * offer() judges a crop by the time since the last kept one and by its pixels, using state that no
 * lock guards, so its calls must come from a single thread. A kept crop goes into queue_ under
 * mutex_, and write_loop() takes samples out in order and writes a PNG and then a JSON record for
 * each. One condition variable serves both directions: it wakes the writer for work or shutdown,
 * and flush() when a sample is done.
 */
#include "ocr/radar/radar_sample_collector.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "core/assets_dir.h"
#include "core/civil_time.h"
#include "core/durable_file.h"
#include "core/error_text.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/rounding.h"
#include "core/threads.h"
#include "image_io/png_codec.h"

namespace quillane {
namespace {

const Logger& sample_log() {
    static const Logger& log = get_logger("Radar");
    return log;
}

std::tm sample_local_parts(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    return local_parts(seconds);
}

// The part of the second, in units of the duration (milliseconds, microseconds).
template <class Unit>
long long sample_sub_second(std::chrono::system_clock::time_point when) {
    const auto since = std::chrono::duration_cast<Unit>(when.time_since_epoch()).count();
    const long long per_second = Unit::period::den;
    // The second modulo keeps times before the epoch in range: -1 ms gives -1, then 999, then 999.
    return ((since % per_second) + per_second) % per_second;
}

// "2026-12-16T11:30:05.042117", local time.
std::string sample_iso_time(std::chrono::system_clock::time_point when) {
    const std::tm parts = sample_local_parts(when);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return fmt::format("{}.{:06d}", buffer, sample_sub_second<std::chrono::microseconds>(when));
}

double sample_rounded(double value, int decimals) {
    const double factor = std::pow(10.0, decimals);
    return static_cast<double>(round_half_even(value * factor)) / factor;
}

// Written beside its final name and moved there, so a reader never sees half a file.
void write_sample_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path partial = path;
    partial += ".part";
    // The partial file lies in the same folder, so the rename stays within one file system.
    write_file_durably(partial, bytes);
    std::filesystem::rename(partial, path);
}

}  // namespace

std::filesystem::path radar_sample_dir() {
    return std::filesystem::path(assets_dir()).parent_path() / "ocr_dev_samples" / "radar" / "auto_collected";
}

std::string radar_sample_stem(std::chrono::system_clock::time_point when) {
    const std::tm parts = sample_local_parts(when);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &parts);
    return fmt::format("radar_{}_{:03d}", buffer, sample_sub_second<std::chrono::milliseconds>(when));
}

// folder_ is worked out from options_, not from the moved parameter, so options_ must stay
// declared before folder_.
RadarSampleCollector::RadarSampleCollector(RadarSampleOptions options)
    : options_(std::move(options)), folder_(options_.folder.empty() ? radar_sample_dir() : options_.folder) {}

RadarSampleCollector::~RadarSampleCollector() {
    {
        // Set under the lock, or the writer could test its condition, miss the notification and
        // sleep on while join() waits.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

double RadarSampleCollector::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool RadarSampleCollector::offer(const cv::Mat& frame, const RadarCircle& circle, const RadarReading& reading) {
    const double t = now();
    // Measured from the last kept crop. With one kept at 100.0, a call at 104.9 is refused and one
    // at 105.0 goes on.
    if (last_time_ && t - *last_time_ < DEV_SAMPLE_COLLECT_INTERVAL_S) return false;
    // The radar and its margin, ending above the two text rows.
    const int x0 = std::max(0, circle.cx - circle.r - 10);
    const int x1 = std::min(frame.cols, circle.cx + circle.r + 10);
    const int y0 = std::max(0, circle.cy - circle.r - 10);
    const int y1 = std::min(frame.rows, circle.cy + static_cast<int>(round_half_even(0.35 * circle.r)));
    if (x1 <= x0 || y1 <= y0) return false;
    // A copy, because the writer reads it after the caller may have reused the frame.
    const cv::Mat crop = frame(cv::Range(y0, y1), cv::Range(x0, x1)).clone();
    cv::Mat grey;
    if (crop.channels() == 3) {
        cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    } else {
        grey = crop;
    }
    // A crop of another size counts as different, since absdiff needs equal sizes.
    if (!last_grey_.empty() && last_grey_.size() == grey.size()) {
        cv::Mat difference;
        cv::absdiff(grey, last_grey_, difference);
        // Squares are taken as doubles because 8-bit ones would saturate at 255. The limit applies
        // to the mean square: a uniform change of 3 levels gives 9 and is refused, 4 gives 16 and
        // is kept.
        difference.convertTo(difference, CV_64F);
        if (cv::mean(difference.mul(difference))[0] < DEV_SAMPLE_MIN_PIXEL_DIFF) return false;
    }
    // Refused crops leave both fields alone, so slow changes add up against the last kept crop.
    last_time_ = t;
    last_grey_ = grey;

    const auto when = options_.wall_clock ? options_.wall_clock() : std::chrono::system_clock::now();
    Sample sample{radar_sample_stem(when), sample_iso_time(when), crop, circle, reading, frame.cols, frame.rows};
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(sample));
        if (!writer_.joinable()) writer_ = start_thread("radar-samples", [this] { write_loop(); });
    }
    changed_.notify_all();
    return true;
}

void RadarSampleCollector::flush() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last sample has left it while it is still being written.
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void RadarSampleCollector::write_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Testing the queue rather than stopping_ lets the remaining samples be written before the
        // thread ends.
        if (queue_.empty()) return;  // stopping, and everything handed on is written
        Sample sample = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Unlocked while encoding and writing, so offer() does not wait for the disk.
        lock.unlock();
        write(sample);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void RadarSampleCollector::write(const Sample& sample) const {
    // An exception leaving this function would end the process from the writer thread, so a failed
    // sample is logged and dropped.
    try {
        std::filesystem::create_directories(folder_);
        std::vector<unsigned char> png;
        if (!encode_png(sample.crop, png)) throw std::runtime_error("the crop cannot be encoded as PNG");
        write_sample_file(folder_ / (sample.stem + ".png"), std::string(png.begin(), png.end()));
        const Json record{{"timestamp", sample.timestamp},
                          {"circle", {{"cx", sample.circle.cx}, {"cy", sample.circle.cy}, {"r", sample.circle.r}}},
                          {"ocr_result",
                           {{"lon", sample.reading.lon},
                            {"lat", sample.reading.lat},
                            {"confidence", sample_rounded(sample.reading.confidence, 4)}}},
                          {"frame_size", Json::array({sample.frame_w, sample.frame_h})},
                          {"scale", sample_rounded(sample.circle.r / static_cast<double>(BASE_RADAR_RADIUS_PX), 3)}};
        write_sample_file(folder_ / (sample.stem + ".json"), record.dump(2, ' ', false) + "\n");
    } catch (...) {
        sample_log().debug("Dev sample save failed: {}", current_error_text());
    }
}

}  // namespace quillane
