#pragma once
// The one frame loop of the game-screen detectors (player status, target lock, market price).
// A detector is this skeleton and a constants record (DetectorConstants: its template, names,
// rates, configuration keys, brightness limits, region policy), plus its own reading step:
// - an alpha-masked template (ocr/masked_template.h) loaded once from the assets folder that
//   start-up hands in; without it the detector never starts;
// - frames pushed by the FrameDistributor at the detector's rate, or, without a distributor, a
//   poll thread named like the subscription that finds the game window and captures it;
// - per frame: the enable key, idle throttling, the game origin, then process_image, whose
//   failures are logged "Tick error: %s" and never stop the loop.
// A pushed frame is read on the detector's own thread, named like the subscription: a full-frame
// search or a recognition can take longer than a tick of the shared capture loop, which also feeds
// the other detectors and the clip buffer, so the capture thread only hands the frame over. A frame
// that arrives while the previous one is still being read replaces the one waiting; it counts as a
// tick all the same.
// Frames are shared and read-only: a detector reads them through views and copies only the small
// regions it keeps.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/config.h"
#include "core/worker.h"
#include "ocr/common/masked_template.h"
#include "ocr/frames/frame_distributor.h"

namespace quillane {

class DataClient;
class EventBus;
class FrameCapturer;
class Logger;
class PlatformBackend;

struct DetectorConstants {
    std::string_view template_file;  // in the assets folder
    std::string_view name;           // subscription and poll thread
    double hz = 1.0;                 // push mode
    double poll_interval_s = 0.0;    // poll mode; 0: poll_interval_field, read when the loop starts
    double AppConfig::*poll_interval_field = nullptr;
    bool AppConfig::*enable_field = nullptr;
    double AppConfig::*threshold_field = nullptr;
    MatchLimits limits;
    RoiPolicy roi_policy = RoiPolicy::Strict;
    bool idle_throttling = false;  // ocr_idle_threshold and ocr_idle_multiplier apply
    std::string_view logger_name;
};

class ScreenDetector : public Worker {
public:
    ~ScreenDetector() override;

    // Does nothing while running or when the template did not load. Push mode subscribes on the
    // first start and resumes the same subscription later; poll mode starts the poll thread.
    void start() override;
    // Pauses the subscription (it stays with the distributor until the detector is gone) and
    // joins the poll thread. Safe twice and from two threads at once.
    void stop() override;
    bool running() const { return running_.load(); }
    bool loaded() const { return template_.loaded(); }

    const DetectorConstants& constants() const { return constants_; }
    const MaskedTemplate& masked_template() const { return template_; }
    // The distributor's subscription (null before the first start or without a distributor).
    FrameSubscriptionPtr subscription() const;
    // Frames handed over since start whose turn is over: read, throttled or replaced.
    std::uint64_t tick_count() const { return tick_count_.load(); }
    // Blocks until every pushed frame handed over so far has been read (tests and benchmarks).
    void wait_until_idle() const;

    // Poll mode: the game window and its client area; a geometry makes its corner the origin.
    void set_game_hwnd(std::optional<WindowId> window, std::optional<WindowGeometry> geometry = std::nullopt);
    // Poll mode: the capturer and desktop to use instead of a ScreenCapturer and backend(). Before start.
    void set_poll_source(std::shared_ptr<FrameCapturer> capturer, std::shared_ptr<PlatformBackend> platform);

protected:
    ScreenDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                   DataClient* data_client, const std::filesystem::path& assets_dir,
                   const DetectorConstants& constants);

    // The detector's reading of one frame (BGR, read-only), on the detector's thread.
    virtual void process_image(const cv::Mat& /*frame*/) {}
    // The frame callback on the capture thread: enable key, throttling, then the hand-over.
    void on_frame(const BgrFrame& frame, double timestamp);
    // The tick count of the frame being read: its place among the frames handed over since start.
    std::uint64_t frame_tick() const { return frame_tick_; }
    // Ends frame delivery for good: unsubscribes (waiting for a callback in flight) and joins the
    // poll thread. The most derived destructor calls it before its members go.
    void release_frames();

    // Screen position of the frame's top-left corner for the frame being processed.
    std::pair<int, int> game_origin() const;
    const Logger& log() const { return log_; }
    double match_threshold() const { return config_.get(constants_.threshold_field); }
    // Idle ticks of the detector's reading; throttling starts at ocr_idle_threshold.
    void set_idle_ticks(int ticks) { idle_ticks_.store(ticks); }
    int idle_ticks() const { return idle_ticks_.load(); }
    bool validate(const cv::Mat& frame, int x, int y) const {
        return validate_match(frame, x, y, template_, constants_.limits);
    }
    cv::Mat get_roi_region(const cv::Mat& frame, int tx, int ty, const Json& roi) const {
        return roi_region(frame, tx, ty, roi, constants_.roi_policy);
    }

    SharedConfig& config_;
    EventBus& bus_;
    DataClient* data_client_;

private:
    struct HandedFrame {
        BgrFrame frame;
        std::pair<int, int> origin;
        std::uint64_t tick = 0;
    };
    void read_loop();
    void read_one(const HandedFrame& handed);
    void poll_loop();
    void poll_tick();
    bool wait_while_running(double seconds);
    bool throttled(std::uint64_t tick);

    const DetectorConstants constants_;
    const Logger& log_;
    MaskedTemplate template_;
    std::shared_ptr<FrameDistributor> frame_distributor_;

    mutable std::mutex mutex_;  // guards subscription_, poll_*, thread_; serialises start and stop
    FrameSubscriptionPtr subscription_;
    std::shared_ptr<FrameCapturer> poll_capturer_;
    std::shared_ptr<PlatformBackend> poll_platform_;
    std::thread thread_;  // the poll thread, or in push mode the reading thread
    std::condition_variable_any wake_;
    std::mutex wake_mutex_;

    mutable std::mutex hand_mutex_;  // guards handed_, reading_, reader_stop_ and reader_alive_
    mutable std::condition_variable hand_changed_;
    std::optional<HandedFrame> handed_;
    bool reading_ = false;
    bool reader_stop_ = false;
    bool reader_alive_ = false;
    std::uint64_t frame_tick_ = 0;  // the reading thread's own

    mutable std::mutex window_mutex_;  // guards window_, geometry_, origin_
    std::optional<WindowId> window_;
    std::optional<WindowGeometry> geometry_;
    std::pair<int, int> origin_{0, 0};

    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> arrivals_{0};  // frames handed over since start, read or not
    std::atomic<std::uint64_t> tick_count_{0};
    std::atomic<int> idle_ticks_{0};
};

}  // namespace quillane
