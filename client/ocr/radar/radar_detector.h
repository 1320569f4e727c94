#pragma once
// The development-build radar reader: finds the game's radar (a dark disc with a white border and
// four grey rings) in the frames by a Hough circle search, remembers the circle across restarts in
// radar_last_circle, and reads the Lon and Lat rows under it (ocr/radar_text_regions.h) into
// EVENT_RADAR_COORDINATES. Every step with a circle publishes EVENT_RADAR_DEBUG first; without a
// circle EVENT_RADAR_LOST comes every 5 s; after 120 failed reads in a row the circle is searched
// again. Frames come pushed by the FrameDistributor ("radar", 2 Hz) or are pulled every 0.25 s on
// the detector's own thread "RadarDetector", which finds the game window by its title itself.
// All reading state lives on the frame thread; the recalibration hotkey only sets a request that
// the next frame step takes at its start. Development builds keep samples of what was read
// (ocr/radar_sample_collector.h).
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/build_info.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "core/worker.h"
#include "ocr/frames/bgr_frame.h"
#include "ocr/radar/radar_digit_templates.h"
#include "ocr/radar/radar_sample_collector.h"
#include "ocr/radar/radar_text_regions.h"
#include "platform/platform_backend.h"

namespace quillane {

class FrameCapturer;
class FrameDistributor;
struct FrameSubscription;

inline constexpr int BASE_FONT_SIZE_PX = 11;
inline constexpr double RADAR_DETECT_INTERVAL_S = 0.25;
inline constexpr int CONSECUTIVE_FAIL_BEFORE_SCAN = 120;
inline constexpr int RECAL_DIST_THRESHOLD = 30;
inline constexpr int RECAL_RADIUS_THRESHOLD = 15;
inline constexpr double LOST_TIMEOUT_S = 5.0;
inline constexpr int RADAR_BENCHMARK_LOG_EVERY = 50;

struct RadarDetectorOptions {
    // Monotonic seconds of the lost timing; empty: the steady clock.
    std::function<double()> clock;
    // The digit pack; empty: radar_stpk_dir() / radar_digit_stpk.
    std::filesystem::path pack_path;
    // Failed reads in a row before a background rescan.
    int fails_before_scan = CONSECUTIVE_FAIL_BEFORE_SCAN;
    // Keep samples of the readings (development builds).
    bool collect_samples = is_dev_build();
    RadarSampleOptions samples;
};

class RadarDetector : public Worker {
public:
    // Push mode: frames from the distributor once started. Without a distributor: poll mode with
    // a ScreenCapturer (ocr_capture_backend) made at start and the process's platform backend.
    RadarDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> distributor,
                  RadarDetectorOptions options = {});
    // Poll mode: the capturer captures the game window that the desktop finds by its title.
    RadarDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameCapturer> capturer,
                  std::shared_ptr<PlatformBackend> platform, RadarDetectorOptions options = {});
    ~RadarDetector() override;
    RadarDetector(const RadarDetector&) = delete;
    RadarDetector& operator=(const RadarDetector&) = delete;

    std::string worker_name() const override { return "RadarDetector"; }
    void start() override;
    void stop() override;
    bool running() const { return running_.load(); }

    // Asks the next frame step to forget the circle, its persisted value and the calibration.
    void trigger_recalibrate();

    // One frame step (BGR), on the frame thread. The origin is the game window's screen corner.
    void process_frame(const cv::Mat& frame, std::pair<int, int> origin = {0, 0});

    // Frame-thread state, for the frame thread and tests.
    const std::optional<RadarCircle>& circle() const { return circle_; }
    int font_size() const { return font_size_; }
    const std::optional<RadarCalibration>& calibration() const { return reader_.calibration(); }
    const RadarDigitTemplates& templates() const { return templates_; }
    // Null unless samples are collected.
    RadarSampleCollector* sample_collector() { return samples_.get(); }
    // One poll-mode step: finds the game window when none is known or it is hidden, captures it
    // and runs the frame step. The poll thread calls it; tests call it directly.
    void poll_step();

    // The strongest circle of the first of 6 binarisations x 3 accumulator thresholds that finds one.
    static std::optional<RadarCircle> find_radar_circle(const cv::Mat& frame);
    // Measurements of a found circle that the search does not use: the white border's radius and
    // share of white pixels, and the number of bright inner rings.
    static std::pair<int, double> find_white_border(const cv::Mat& grey, int cx, int cy, int r_hint);
    static int count_interior_rings(const cv::Mat& grey, int cx, int cy, int r);

private:
    void init();
    void set_circle(const RadarCircle& circle, bool persist);
    void handle_no_circle();
    void background_rescan(const cv::Mat& frame);
    Json circle_fields() const;
    void publish_circle_update();
    void poll_loop();
    double now() const;

    SharedConfig& config_;
    EventBus& bus_;
    RadarDetectorOptions options_;
    std::shared_ptr<FrameDistributor> distributor_;
    std::shared_ptr<FrameCapturer> capturer_;    // poll mode; set before the poll thread starts
    std::shared_ptr<PlatformBackend> platform_;  // poll mode; likewise
    RadarDigitTemplates templates_;
    RadarCoordinateReader reader_;
    SubscriptionId hotkey_token_ = 0;
    std::atomic<bool> hotkey_subscribed_{false};

    std::atomic<bool> running_{false};
    std::atomic<bool> recalibrate_requested_{false};
    std::mutex lifecycle_mutex_;  // guards subscription_ and thread_; serialises start and stop
    std::shared_ptr<FrameSubscription> subscription_;
    std::thread thread_;
    std::mutex wake_mutex_;  // with wake_, ends the poll pause at stop
    std::condition_variable wake_;

    // Frame thread only.
    std::optional<RadarCircle> circle_;
    int font_size_ = BASE_FONT_SIZE_PX;
    int consecutive_fails_ = 0;
    std::optional<double> lost_since_;
    std::optional<double> first_calibration_ms_;
    double later_total_ms_ = 0;
    int later_count_ = 0;
    std::pair<int, int> origin_{0, 0};
    std::optional<WindowId> game_window_;  // poll mode
    std::optional<WindowGeometry> game_geometry_;
    std::unique_ptr<RadarSampleCollector> samples_;
};

}  // namespace quillane
