/*
 * Feeds frames to a derived detector's process_image on a thread of its own. With a distributor,
 * on_frame puts the newest frame into a single slot and read_loop takes it out; without one,
 * poll_loop captures the game window itself. start and stop can alternate, while release_frames
 * gives up subscription and thread for good before destruction. mutex_ guards the thread and the
 * subscription, hand_mutex_ the slot and the reader's flags, and window_mutex_ the window and its
 * origin. No thread is joined by stop or release_frames with one of these locks held.
 */
#include "ocr/detectors/screen_detector.h"

#include <algorithm>
#include <chrono>

#include "core/error_text.h"
#include "core/logging.h"
#include "core/threads.h"
#include "ocr/frames/screen_capturer.h"
#include "platform/game_window.h"
#include "platform/platform.h"

namespace quillane {

ScreenDetector::ScreenDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                               DataClient* data_client, const std::filesystem::path& assets_dir,
                               const DetectorConstants& constants)
    : config_(config),
      bus_(bus),
      data_client_(data_client),
      constants_(constants),
      log_(get_logger(constants.logger_name)),
      frame_distributor_(std::move(frame_distributor)) {
    // A template that did not load leaves a usable object, but start then does nothing.
    template_ = load_masked_template(assets_dir / constants_.template_file, log_);
}

// The derived part is already destroyed here, so a derived class must call release_frames in its
// own destructor.
ScreenDetector::~ScreenDetector() { release_frames(); }

// Must not run on the detector's own thread, which it joins. A second call finds subscription and
// thread already moved out and does no harm, so the base destructor can repeat it.
void ScreenDetector::release_frames() {
    running_.store(false);
    FrameSubscriptionPtr subscription;
    std::thread thread;
    {
        // Moved out so that unsubscribing and joining happen without mutex_; a process_image that
        // calls stop would otherwise wait for the lock while this call waits for the thread.
        std::lock_guard lock(mutex_);
        subscription = std::move(subscription_);
        thread = std::move(thread_);
    }
    {
        std::lock_guard lock(hand_mutex_);
        reader_stop_ = true;
        handed_.reset();
    }
    hand_changed_.notify_all();
    { std::lock_guard lock(wake_mutex_); }
    // Passing through wake_mutex_ after running_ was cleared closes a gap: a polling thread has
    // either seen the flag or is already waiting, so it cannot miss this call and sleep out its
    // interval.
    wake_.notify_all();
    // Waits for a callback in flight, so none runs on a detector that is going.
    if (subscription) frame_distributor_->unsubscribe(subscription);
    if (thread.joinable()) thread.join();
}

void ScreenDetector::start() {
    std::lock_guard lock(mutex_);
    if (running_.load() || !template_.loaded()) return;
    // Reset before running_ is set, so the first frame after a start has tick 0.
    tick_count_.store(0);
    arrivals_.store(0);
    running_.store(true);
    if (frame_distributor_) {
        bool reader_alive = false;
        {
            std::lock_guard hand(hand_mutex_);
            reader_stop_ = false;
            handed_.reset();
            reader_alive = reader_alive_;
        }
        // A reader that a stop from its own thread let go may still be on its way out.
        if (thread_.joinable() && !reader_alive) thread_.join();
        if (!thread_.joinable()) {
            {
                // Set before the thread exists; read_loop only clears it, on its way out.
                std::lock_guard hand(hand_mutex_);
                reader_alive_ = true;
            }
            thread_ = start_thread(std::string(constants_.name), [this] { read_loop(); });
        }
        // A stop merely disables the subscription, so a restart enables the same one again.
        if (subscription_) {
            subscription_->enabled.store(true);
        } else {
            subscription_ = frame_distributor_->subscribe(
                std::string(constants_.name),
                [this](const BgrFrame& frame, double timestamp) { on_frame(frame, timestamp); }, constants_.hz);
        }
        log_.info("Started (push mode)");
        return;
    }
    // A capturer from set_poll_source or an earlier start is kept.
    if (!poll_capturer_) {
        try {
            poll_capturer_ = std::make_shared<ScreenCapturer>(config_.get(&AppConfig::ocr_capture_backend));
        } catch (...) {
            log_.warning("No screen capture for '{}': {}", constants_.name, current_error_text());
            return;
        }
    }
    // The empty deleter is needed because the backend is not owned here.
    if (!poll_platform_) poll_platform_ = std::shared_ptr<PlatformBackend>(&backend(), [](PlatformBackend*) {});
    thread_ = start_thread(std::string(constants_.name), [this] { poll_loop(); });
    log_.info("Started (poll mode)");
}

// Can be called from process_image and repeatedly; the log line appears only for the call that
// ended a run. A frame still in the slot is dropped, and a read under way is waited for unless
// this is its own thread.
void ScreenDetector::stop() {
    std::thread thread;
    bool was_running = false;
    {
        std::lock_guard lock(mutex_);
        was_running = running_.exchange(false);
        if (subscription_) subscription_->enabled.store(false);
        // A thread cannot join itself. When stopped from within, it stays in thread_ for another
        // stop or release_frames to join.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread = std::move(thread_);
    }
    {
        std::lock_guard lock(hand_mutex_);
        reader_stop_ = true;
        handed_.reset();
    }
    hand_changed_.notify_all();
    { std::lock_guard lock(wake_mutex_); }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
    if (was_running) log_.info("Stopped");
}

// Waits until the slot is empty and no read is running. Never call it from process_image: reading_
// stays set until that returns. Polling uses neither flag, so there it returns at once.
void ScreenDetector::wait_until_idle() const {
    std::unique_lock lock(hand_mutex_);
    hand_changed_.wait(lock, [this] { return !handed_ && !reading_; });
}

FrameSubscriptionPtr ScreenDetector::subscription() const {
    std::lock_guard lock(mutex_);
    return subscription_;
}

void ScreenDetector::set_game_hwnd(std::optional<WindowId> window, std::optional<WindowGeometry> geometry) {
    std::lock_guard lock(window_mutex_);
    window_ = window;
    geometry_ = geometry;
    // Without a geometry the last known origin stays.
    if (geometry) origin_ = {geometry->x, geometry->y};
}

// Call it before start: the polling thread uses both pointers without taking mutex_.
void ScreenDetector::set_poll_source(std::shared_ptr<FrameCapturer> capturer,
                                     std::shared_ptr<PlatformBackend> platform) {
    std::lock_guard lock(mutex_);
    poll_capturer_ = std::move(capturer);
    poll_platform_ = std::move(platform);
}

std::pair<int, int> ScreenDetector::game_origin() const {
    std::lock_guard lock(window_mutex_);
    return origin_;
}

// With a threshold of 10 and a multiplier of 4, once 10 idle ticks are counted only ticks
// divisible by 4 are read. A multiplier of 1 skips nothing, and zero or less turns throttling off,
// which also protects the modulo.
bool ScreenDetector::throttled(std::uint64_t tick) {
    if (!constants_.idle_throttling) return false;
    const auto [threshold, multiplier] = config_.read([](const AppConfig& c) {
        return std::pair{c.ocr_idle_threshold, c.ocr_idle_multiplier};
    });
    if (idle_ticks_.load() < threshold || multiplier <= 0) return false;
    return tick % static_cast<std::uint64_t>(multiplier) != 0;
}

// Does no recognition itself, so a slow process_image does not hold up the caller. tick_count_
// rises once for each frame that is done with, whether throttled, replaced or read.
void ScreenDetector::on_frame(const BgrFrame& frame, double /*timestamp*/) {
    if (!running_.load()) return;
    if (!config_.get(constants_.enable_field)) return;
    const std::uint64_t tick = arrivals_.fetch_add(1);
    if (throttled(tick)) {
        tick_count_.fetch_add(1);
        return;
    }
    // Taken together with the frame, so positions found later still fit it if the window moves
    // before the read.
    const std::pair<int, int> origin = frame_distributor_ ? frame_distributor_->game_origin() : game_origin();
    {
        std::lock_guard lock(hand_mutex_);
        // Checked under the lock with which stop clears the slot, so no frame can slip in
        // afterwards.
        if (reader_stop_) return;
        // The frame still waiting has had its turn.
        if (handed_) tick_count_.fetch_add(1);
        // The newest frame replaces a waiting one instead of queueing. If three frames arrive
        // during one read, only the third is read next.
        handed_ = HandedFrame{frame, origin, tick};
    }
    hand_changed_.notify_all();
}

void ScreenDetector::read_loop() {
    for (;;) {
        HandedFrame handed;
        {
            std::unique_lock lock(hand_mutex_);
            hand_changed_.wait(lock, [this] { return reader_stop_ || handed_.has_value(); });
            if (reader_stop_) break;
            handed = std::move(*handed_);
            handed_.reset();
            // Set under the same lock that empties the slot; otherwise wait_until_idle could see
            // neither a waiting frame nor a read.
            reading_ = true;
        }
        // Runs without hand_mutex_, so on_frame can hand over the next frame meanwhile.
        read_one(handed);
        {
            std::lock_guard lock(hand_mutex_);
            reading_ = false;
        }
        hand_changed_.notify_all();
    }
    {
        std::lock_guard lock(hand_mutex_);
        reader_alive_ = false;
    }
    hand_changed_.notify_all();
}

void ScreenDetector::read_one(const HandedFrame& handed) {
    // A stop between the hand-over and now: the frame is not read.
    if (running_.load()) {
        {
            std::lock_guard lock(window_mutex_);
            origin_ = handed.origin;
        }
        frame_tick_ = handed.tick;
        // An exception costs this one frame, not the reader thread.
        try {
            if (handed.frame && !handed.frame->empty()) process_image(*handed.frame);
        } catch (...) {
            log_.error("Tick error: {}", current_error_text());
        }
    }
    tick_count_.fetch_add(1);
}

// Sleeps up to the given time but wakes at a stop. True means the detector is still running.
bool ScreenDetector::wait_while_running(double seconds) {
    std::unique_lock lock(wake_mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !running_.load(); });
    return running_.load();
}

void ScreenDetector::poll_loop() {
    // Read once per start, so a changed interval takes effect at the next start; the idle settings
    // below are read every round.
    const double base_interval = constants_.poll_interval_field != nullptr ? config_.get(constants_.poll_interval_field)
                                                                           : constants_.poll_interval_s;
    while (running_.load()) {
        if (config_.get(constants_.enable_field)) {
            try {
                poll_tick();
            } catch (...) {
                log_.error("Tick error: {}", current_error_text());
            }
        }
        tick_count_.fetch_add(1);
        double interval = base_interval;
        if (constants_.idle_throttling) {
            const auto [threshold, multiplier] = config_.read([](const AppConfig& c) {
                return std::pair{c.ocr_idle_threshold, c.ocr_idle_multiplier};
            });
            // Stretches the pause instead of skipping ticks: 0.25 s with a multiplier of 4 becomes
            // 1 s. The lower bound of 1 keeps a zero or negative multiplier from removing the
            // pause.
            if (idle_ticks_.load() >= threshold) interval *= static_cast<double>(std::max<std::int64_t>(1, multiplier));
        }
        if (!wait_while_running(interval)) break;
    }
}

// Works on copies of the window state, so the platform calls run without window_mutex_. An
// exception from here ends in poll_loop, which logs it and goes on.
void ScreenDetector::poll_tick() {
    std::optional<WindowId> window;
    std::optional<WindowGeometry> geometry;
    {
        std::lock_guard lock(window_mutex_);
        window = window_;
        geometry = geometry_;
    }
    PlatformBackend& platform = *poll_platform_;
    // A known window is kept while it is visible; otherwise it is searched by title again.
    if (!window || !platform.is_window_visible(*window)) {
        window = platform.find_window_by_title_prefix(GAME_TITLE_PREFIX);
        if (!window) {
            set_game_hwnd(std::nullopt);
            return;
        }
        geometry = platform.get_window_geometry(*window);
        set_game_hwnd(window, geometry);
    }
    try {
        if (platform.supports_focus_detection() && platform.get_foreground_window_id() != *window) {
            // While another window is in front nothing is captured, and the next look comes a
            // second later plus the usual interval.
            wait_while_running(1.0);
            return;
        }
    } catch (...) {
        // A foreground query that fails does not hold the tick back.
    }
    const BgrFrame frame = poll_capturer_->capture_window(*window, geometry);
    // poll_loop raises the count after each tick, so the first one here is 0, as in push mode.
    frame_tick_ = tick_count_.load();
    if (frame && !frame->empty()) process_image(*frame);
}

}  // namespace quillane
