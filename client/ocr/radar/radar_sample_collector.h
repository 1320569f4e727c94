#pragma once
// Development builds keep crops of the radar as the reader saw them, for tuning the reader: at
// most one every 5 s and none that barely differs from the last one kept. The frame thread only
// decides and copies the crop; the PNG and its JSON record are written on the collector's own
// thread "radar-samples", which the collector joins when it goes (after writing what it was given).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "ocr/radar/radar_text_regions.h"

namespace quillane {

inline constexpr double DEV_SAMPLE_COLLECT_INTERVAL_S = 5.0;
inline constexpr double DEV_SAMPLE_MIN_PIXEL_DIFF = 15.0;

struct RadarSampleOptions {
    // Where the files go; empty: radar_sample_dir().
    std::filesystem::path folder;
    // Monotonic seconds of the interval; empty: the steady clock.
    std::function<double()> clock;
    // The local time that names and stamps a sample; empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> wall_clock;
};

// ocr_dev_samples/radar/auto_collected in the program's folder, the one that holds the assets.
std::filesystem::path radar_sample_dir();

// "radar_20261216_113005_042": the local time to the second, then its milliseconds.
std::string radar_sample_stem(std::chrono::system_clock::time_point when);

class RadarSampleCollector {
public:
    explicit RadarSampleCollector(RadarSampleOptions options = {});
    ~RadarSampleCollector();
    RadarSampleCollector(const RadarSampleCollector&) = delete;
    RadarSampleCollector& operator=(const RadarSampleCollector&) = delete;

    // On the frame thread, after a published reading: crops the radar above its text rows and
    // hands it to the writer when it is due and differs enough from the last kept crop. True
    // when it was handed on.
    bool offer(const cv::Mat& frame, const RadarCircle& circle, const RadarReading& reading);

    // Waits until everything handed on is written (or failed).
    void flush();

private:
    struct Sample {
        std::string stem;
        std::string timestamp;
        cv::Mat crop;
        RadarCircle circle;
        RadarReading reading;
        int frame_w = 0;
        int frame_h = 0;
    };

    double now() const;
    void write_loop();
    void write(const Sample& sample) const;

    RadarSampleOptions options_;
    std::filesystem::path folder_;

    // Frame thread only.
    std::optional<double> last_time_;
    cv::Mat last_grey_;

    std::mutex mutex_;  // guards queue_, busy_ and stopping_
    std::condition_variable changed_;
    std::deque<Sample> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread writer_;  // started with the first sample
};

}  // namespace quillane
