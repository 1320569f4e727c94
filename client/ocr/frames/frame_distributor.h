#pragma once
// The one capture loop of the program. The thread "frame-distributor" finds the game window,
// captures it through one capturer at a base rate and hands every frame to its subscribers, each
// at its own rate; the latest frame stays available to readers with loops of their own.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/worker.h"
#include "ocr/frames/bgr_frame.h"
#include "ocr/frames/frame_capturer.h"
#include "platform/platform_backend.h"

namespace cv {
class CLAHE;
}

namespace quillane {

// The base rate without subscribers and boosts.
inline constexpr double DEFAULT_BASE_HZ = 4.0;
// The tick length while there is nothing to capture.
inline constexpr double IDLE_INTERVAL_S = 1.0;
// The lowest rate a subscription may ask for.
inline constexpr double MIN_SUBSCRIPTION_HZ = 0.1;

// Called on the capture thread with the frame and its capture time in monotonic seconds.
using FrameCallback = std::function<void(const BgrFrame& frame, double timestamp)>;

// A subscriber's handle, shared between the distributor and the subscriber.
struct FrameSubscription {
    FrameSubscription(std::string subscriber, FrameCallback on_frame, double rate_hz)
        : callback(std::move(on_frame)), hz(rate_hz), name(std::move(subscriber)) {}

    const FrameCallback callback;
    const double hz;                  // at least MIN_SUBSCRIPTION_HZ
    std::atomic<int> divisor{1};      // every divisor-th distributed frame; set by the distributor
    const std::string name;           // shown in the log
    std::atomic<bool> enabled{true};  // the subscriber pauses and resumes delivery; never the distributor

private:
    friend class FrameDistributor;
    std::mutex call_mutex_;  // held while the callback runs, so unsubscribe can wait for it
};

using FrameSubscriptionPtr = std::shared_ptr<FrameSubscription>;

struct FrameDistributorOptions {
    // The capturer; null: a ScreenCapturer with the distributor's preference.
    std::shared_ptr<FrameCapturer> capturer;
    // The desktop; null: the process's backend().
    std::shared_ptr<PlatformBackend> platform;
    // Monotonic seconds; empty: the steady clock.
    std::function<double()> clock;
};

class FrameDistributor : public Worker, public std::enable_shared_from_this<FrameDistributor> {
public:
    // preference empty or absent: QUILLANE_CAPTURE_BACKEND, then "auto". Throws when no capturer
    // can be made (a desktop without a screen grabber). Start it only when held by a shared_ptr.
    explicit FrameDistributor(std::optional<std::string> capture_backend = std::nullopt,
                              FrameDistributorOptions options = {});
    ~FrameDistributor() override;

    std::string worker_name() const override { return "FrameDistributor"; }
    // Starts the thread; does nothing while running.
    void start() override;
    // Ends the loop and every boost, waits up to 2 s for the thread and stops the capturer's WGC
    // session. Safe twice, from two threads at once and from inside a subscriber.
    void stop() override;
    bool running() const { return running_.load(); }

    FrameSubscriptionPtr subscribe(std::string name, FrameCallback callback, double hz = 1.0);
    // Removes it; once this returns its callback is not running and never runs again (unless
    // called from the callback itself). Unknown subscriptions are ignored.
    void unsubscribe(const FrameSubscriptionPtr& subscription);

    void boost(const std::string& caller_id, double min_hz, std::optional<std::string> backend = std::nullopt);
    void unboost(const std::string& caller_id);
    bool boosted() const;

    void set_capture_backend(std::optional<std::string> name);
    void set_hdr_mode(bool enabled);
    bool hdr_mode() const { return hdr_mode_.load(); }

    // The latest frame whatever its age; null before the first and after a backend change.
    BgrFrame get_latest_frame() const;
    // The latest frame when younger than max_age_ms; window and geometry are not looked at.
    BgrFrame get_frame(WindowId window = 0, double max_age_ms = 40.0,
                       std::optional<WindowGeometry> geometry = std::nullopt) const;
    // The grey-scale form of get_frame's answer, made once per frame.
    BgrFrame get_frame_gray(WindowId window = 0, double max_age_ms = 40.0,
                            std::optional<WindowGeometry> geometry = std::nullopt) const;
    void invalidate();

    std::optional<WindowId> game_hwnd() const;
    std::optional<WindowGeometry> game_geometry() const;
    // Screen position of the frame's top-left corner; (0, 0) while no geometry is known.
    std::pair<int, int> game_origin() const;
    std::optional<std::string> active_window_backend() const { return capturer_->active_window_backend(); }
    // For on-demand captures outside the loop.
    FrameCapturer& capturer() const { return *capturer_; }

    double base_hz() const;
    std::vector<FrameSubscriptionPtr> subscriptions() const;
    // Subscriptions with enabled set.
    std::size_t enabled_subscriber_count() const;
    std::uint64_t tick_count() const { return tick_count_.load(); }

    // One turn of the loop; returns how long to sleep before the next. The thread calls it over
    // and over; tests call it directly, with their own clock.
    double run_one_tick();

private:
    struct Snapshot;

    void recompute_timing_locked();
    double tick_body(double start);
    void distribute(const BgrFrame& frame, double timestamp, std::uint64_t tick,
                    const std::vector<std::pair<FrameSubscriptionPtr, int>>& targets);
    void loop(std::uint64_t generation);
    void set_tracked(std::optional<WindowId> window, std::optional<WindowGeometry> geometry);
    void drop_frame_locked();

    std::shared_ptr<FrameCapturer> capturer_;
    std::shared_ptr<PlatformBackend> platform_;
    std::function<double()> clock_;
    cv::Ptr<cv::CLAHE> clahe_;  // only the loop uses it

    mutable std::mutex mutex_;  // the distributor lock: subscriptions, rates, boosts, backends below
    std::vector<FrameSubscriptionPtr> subscriptions_;
    double base_hz_ = DEFAULT_BASE_HZ;
    double base_interval_ = 1.0 / DEFAULT_BASE_HZ;
    std::vector<std::pair<std::string, double>> boosts_;               // in first-entry order
    std::vector<std::pair<std::string, std::string>> boost_backends_;  // in first-entry order
    std::optional<std::string> pre_boost_backend_;
    bool pre_boost_remembered_ = false;

    mutable std::mutex frame_mutex_;  // the frame lock: latest_, gray_, latest_time_
    BgrFrame latest_;
    mutable BgrFrame gray_;
    double latest_time_ = 0.0;

    mutable std::mutex tracked_mutex_;  // guards tracked_ and geometry_ (a leaf lock)
    std::optional<WindowId> tracked_;
    std::optional<WindowGeometry> geometry_;

    std::atomic<bool> hdr_mode_{false};
    std::atomic<std::uint64_t> tick_count_{0};
    std::uint64_t error_count_ = 0;  // only the loop thread
    double last_error_log_ = -1e9;   // only the loop thread

    std::mutex run_mutex_;  // guards thread_, generation_ and loop_done_; serialises start and stop
    std::condition_variable wake_;
    std::atomic<bool> running_{false};
    std::uint64_t generation_ = 0;
    bool loop_done_ = true;
    std::thread thread_;
};

}  // namespace quillane
