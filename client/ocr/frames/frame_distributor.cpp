/*
 * Finds the game window, captures it at one base rate on a single thread and hands each frame to
 * the subscribers whose turn it is. Subscriptions and boosts set the base rate and the divisors
 * under mutex_. A tick copies what it needs from them, captures, stores the frame under
 * frame_mutex_ for get_frame and get_frame_gray, then runs the callbacks with neither lock held.
 * The tracked window has a lock of its own, and run_mutex_ covers starting and ending the loop.
 * start needs the object held by a shared_ptr, and the loop runs until stop.
 */
#include "ocr/frames/frame_distributor.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/error_text.h"
#include "core/logging.h"
#include "core/threads.h"
#include "ocr/frames/screen_capturer.h"
#include "platform/game_window.h"
#include "platform/platform.h"

namespace quillane {
namespace {

const Logger& distributor_log() { return get_logger("FrameDistributor"); }

// Tick errors outside the subscribers are logged at most this often.
constexpr double ERROR_LOG_INTERVAL_S = 10.0;
// How long stop waits for the thread.
constexpr auto STOP_WAIT = std::chrono::seconds(2);

// The subscription whose callback the calling thread is inside, so that a callback may
// unsubscribe itself without waiting for itself.
thread_local const FrameSubscription* t_in_callback = nullptr;

double distributor_seconds() {
    // The steady clock never goes back, so a change of the system time does not alter the age of a
    // cached frame.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string backend_text(const std::optional<std::string>& backend) { return backend.value_or("none"); }

std::string geometry_text(const std::optional<WindowGeometry>& g) {
    if (!g) return "none";
    return fmt::format("({}, {}, {}, {})", g->x, g->y, g->width, g->height);
}

// Entries stay in the order they were added, which unboost relies on to find the newest backend
// request. The returned pointer holds only until the vector next changes.
template <class Value>
Value* entry_of(std::vector<std::pair<std::string, Value>>& entries, const std::string& id) {
    for (auto& [key, value] : entries)
        if (key == id) return &value;
    return nullptr;
}

template <class Value>
void erase_entry(std::vector<std::pair<std::string, Value>>& entries, const std::string& id) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == id; });
}

}  // namespace

// What one tick reads under the distributor lock.
struct FrameDistributor::Snapshot {
    // Shared pointers, so a subscription removed during the tick still exists until the tick is
    // done with it.
    std::vector<std::pair<FrameSubscriptionPtr, int>> targets;  // enabled ones with their divisors
    double base_hz = DEFAULT_BASE_HZ;
    double base_interval = 1.0 / DEFAULT_BASE_HZ;
    bool boosted = false;
};

FrameDistributor::FrameDistributor(std::optional<std::string> capture_backend, FrameDistributorOptions options)
    : capturer_(std::move(options.capturer)), platform_(std::move(options.platform)), clock_(std::move(options.clock)) {
    if (!capturer_) capturer_ = std::make_shared<ScreenCapturer>(capture_backend.value_or(""));
    // The process's backend lives as long as the process: nothing to own.
    if (!platform_) platform_ = std::shared_ptr<PlatformBackend>(&backend(), [](PlatformBackend*) {});
    if (!clock_) clock_ = distributor_seconds;
    // Used only in HDR mode: contrast is equalised over an 8 by 8 grid of tiles, with a clip limit
    // of 2.0 that restrains noise in flat areas.
    clahe_ = cv::createCLAHE(2.0, cv::Size(8, 8));
    std::lock_guard lock(mutex_);
    // With no subscriptions yet this sets the default rate. It already calls the capturer, so
    // capturer_ must be filled in before.
    recompute_timing_locked();
}

// A running loop owns a reference to this object, so letting go of the last outside reference does
// not end it; the owner has to call stop.
FrameDistributor::~FrameDistributor() { stop(); }

// --- Subscriptions and boosts ---------------------------------------------------------------------

void FrameDistributor::recompute_timing_locked() {
    // The caller holds mutex_ and calls this after each change to subscriptions_ or boosts_. The
    // base rate is the highest rate that a subscriber or a booster asks for, and slower
    // subscribers are served on every divisor-th tick.
    double subscriber_max = 0.0;
    for (const auto& s : subscriptions_) subscriber_max = std::max(subscriber_max, s->hz);
    // Keeps the base rate defined when nobody is subscribed, since the interval is its reciprocal.
    if (subscriptions_.empty()) subscriber_max = DEFAULT_BASE_HZ;
    double boost_max = 0.0;
    for (const auto& [id, hz] : boosts_) boost_max = std::max(boost_max, hz);
    base_hz_ = std::max(subscriber_max, boost_max);
    base_interval_ = 1.0 / base_hz_;
    // At a base of 10 Hz a 4 Hz subscriber has a ratio of 2.5, which rounds to a divisor of 2 and
    // so 5 Hz in practice. A boost to 30 Hz makes it 7.5, hence 8 and 3.75 Hz.
    for (const auto& s : subscriptions_)
        s->divisor.store(std::max(1, static_cast<int>(std::nearbyint(base_hz_ / s->hz))));  // halves to even
    capturer_->set_wgc_throttle(base_interval_, !boosts_.empty());
}

FrameSubscriptionPtr FrameDistributor::subscribe(std::string name, FrameCallback callback, double hz) {
    // The rate is raised to the minimum before it is stored because recompute_timing_locked
    // divides by it.
    auto subscription =
        std::make_shared<FrameSubscription>(std::move(name), std::move(callback), std::max(hz, MIN_SUBSCRIPTION_HZ));
    std::lock_guard lock(mutex_);
    subscriptions_.push_back(subscription);
    recompute_timing_locked();
    distributor_log().info("Subscribed '{}' ({:.1f} Hz, divisor={}, base={:.1f} Hz)", subscription->name,
                           subscription->hz, subscription->divisor.load(), base_hz_);
    return subscription;
}

// For a subscription still on the list, the callback is neither running nor going to run once this
// returns, unless the call comes from inside that callback. Since it may wait for the callback,
// the caller must not hold a lock that the callback needs.
void FrameDistributor::unsubscribe(const FrameSubscriptionPtr& subscription) {
    if (!subscription) return;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(subscriptions_.begin(), subscriptions_.end(), subscription);
        if (it == subscriptions_.end()) return;
        subscriptions_.erase(it);
        recompute_timing_locked();
        distributor_log().info("Unsubscribed '{}'", subscription->name);
    }
    if (t_in_callback == subscription.get()) return;
    // A tick that took its snapshot before the removal may be inside the callback now: wait for it.
    std::lock_guard wait(subscription->call_mutex_);
}

// A repeated call by the same caller replaces its rate, and its backend if one is given, but keeps
// its place in the order. Without a backend an earlier request by that caller stays in force.
void FrameDistributor::boost(const std::string& caller_id, double min_hz, std::optional<std::string> backend) {
    std::lock_guard lock(mutex_);
    const bool first = boosts_.empty();
    if (double* rate = entry_of(boosts_, caller_id)) {
        *rate = min_hz;
    } else {
        boosts_.emplace_back(caller_id, min_hz);
    }
    if (backend) {
        if (std::string* entry = entry_of(boost_backends_, caller_id)) {
            *entry = *backend;
        } else {
            boost_backends_.emplace_back(caller_id, *backend);
        }
    }
    recompute_timing_locked();
    if (first) {
        // Read before the switch below, so that unboost knows what to go back to. A desktop
        // without window backends gives nothing, and then nothing is remembered.
        pre_boost_backend_ = capturer_->active_window_backend();
        pre_boost_remembered_ = pre_boost_backend_.has_value();
    }
    // The capturer applies a preference even when it is unchanged, so a backend that is already
    // active is not set again.
    if (backend && capturer_->active_window_backend() != *backend) {
        capturer_->set_capture_backend(*backend);
        distributor_log().info("Boost: switched backend to {}", backend_text(capturer_->active_window_backend()));
    }
    distributor_log().info("Boost activated by '{}' ({:.0f} Hz, base={:.1f} Hz, boosters={})", caller_id, min_hz,
                           base_hz_, boosts_.size());
}

void FrameDistributor::unboost(const std::string& caller_id) {
    std::lock_guard lock(mutex_);
    erase_entry(boosts_, caller_id);
    erase_entry(boost_backends_, caller_id);
    recompute_timing_locked();
    // The remembered flag also makes a call with an unknown caller harmless when there are no
    // boosts: it stays false and no backend is touched.
    if (boosts_.empty() && pre_boost_remembered_) {
        if (capturer_->active_window_backend() != pre_boost_backend_) {
            capturer_->set_capture_backend(pre_boost_backend_.value_or(""));
            distributor_log().info("Boost: reverted backend to {}", backend_text(pre_boost_backend_));
        }
        pre_boost_backend_.reset();
        pre_boost_remembered_ = false;
    } else if (!boost_backends_.empty()) {
        // The request added last wins. If A asked for "wgc" and then B for "bitblt", B leaving
        // brings back "wgc".
        const std::string& newest = boost_backends_.back().second;
        if (capturer_->active_window_backend() != newest) {
            capturer_->set_capture_backend(newest);
            distributor_log().info("Boost: switched backend to {} (after '{}' left)", newest, caller_id);
        }
    }
    distributor_log().info("Boost deactivated by '{}' (base={:.1f} Hz, boosters={})", caller_id, base_hz_,
                           boosts_.size());
}

bool FrameDistributor::boosted() const {
    std::lock_guard lock(mutex_);
    return !boosts_.empty();
}

double FrameDistributor::base_hz() const {
    std::lock_guard lock(mutex_);
    return base_hz_;
}

std::vector<FrameSubscriptionPtr> FrameDistributor::subscriptions() const {
    std::lock_guard lock(mutex_);
    return subscriptions_;
}

std::size_t FrameDistributor::enabled_subscriber_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(subscriptions_.begin(), subscriptions_.end(), [](const auto& s) { return s->enabled.load(); }));
}

// --- Backend, HDR and frames ----------------------------------------------------------------------

void FrameDistributor::set_capture_backend(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    if (!boosts_.empty()) {
        // Applied when the last booster leaves.
        pre_boost_backend_ = name && !name->empty() ? *name : std::string("auto");
        pre_boost_remembered_ = true;
        return;
    }
    // Taken while mutex_ is held; code that needs both locks must keep this order. Readers wait
    // until the switch is made and the cached frame is gone.
    std::lock_guard frame_lock(frame_mutex_);
    capturer_->set_capture_backend(name.value_or(""));
    drop_frame_locked();
}

void FrameDistributor::set_hdr_mode(bool enabled) {
    hdr_mode_.store(enabled);
    distributor_log().info("HDR compatibility mode {}", enabled ? "enabled" : "disabled");
}

void FrameDistributor::drop_frame_locked() {
    // The grey copy is derived from latest_ and has to go with it, or get_frame_gray would pair a
    // new frame with an old copy.
    latest_.reset();
    gray_.reset();
    latest_time_ = 0.0;
}

void FrameDistributor::invalidate() {
    std::lock_guard lock(frame_mutex_);
    drop_frame_locked();
}

BgrFrame FrameDistributor::get_latest_frame() const {
    std::lock_guard lock(frame_mutex_);
    return latest_;
}

BgrFrame FrameDistributor::get_frame(WindowId, double max_age_ms, std::optional<WindowGeometry>) const {
    std::lock_guard lock(frame_mutex_);
    // The window and geometry arguments are not looked at; only the age counts. The limit is
    // exclusive: with 100 ms a frame aged 99 is returned and one aged 100 is not, and a limit of 0
    // never gives a frame.
    if (!latest_ || (clock_() - latest_time_) * 1000.0 >= max_age_ms) return nullptr;
    return latest_;
}

BgrFrame FrameDistributor::get_frame_gray(WindowId, double max_age_ms, std::optional<WindowGeometry>) const {
    std::lock_guard lock(frame_mutex_);
    if (!latest_ || (clock_() - latest_time_) * 1000.0 >= max_age_ms) return nullptr;
    // Converted on the first request and shared by later ones until the next frame clears it. The
    // conversion runs under frame_mutex_, so two callers do not both do the work.
    if (!gray_) {
        cv::Mat gray;
        cv::cvtColor(*latest_, gray, cv::COLOR_BGR2GRAY);
        gray_ = share_frame(std::move(gray));
    }
    return gray_;
}

std::optional<WindowId> FrameDistributor::game_hwnd() const {
    std::lock_guard lock(tracked_mutex_);
    return tracked_;
}

std::optional<WindowGeometry> FrameDistributor::game_geometry() const {
    std::lock_guard lock(tracked_mutex_);
    return geometry_;
}

std::pair<int, int> FrameDistributor::game_origin() const {
    std::lock_guard lock(tracked_mutex_);
    if (!geometry_) return {0, 0};
    return {geometry_->x, geometry_->y};
}

void FrameDistributor::set_tracked(std::optional<WindowId> window, std::optional<WindowGeometry> geometry) {
    std::lock_guard lock(tracked_mutex_);
    tracked_ = window;
    geometry_ = geometry;
}

// --- The loop -------------------------------------------------------------------------------------

double FrameDistributor::run_one_tick() {
    // Returns the seconds to wait before the next tick. Time spent in the tick is taken off, so a
    // tick that overruns its interval gives 0 and the next follows at once.
    const double start = clock_();
    try {
        return tick_body(start);
    } catch (...) {
        // Window lookup, geometry, capture or correction failed: the loop goes on next tick.
        ++error_count_;
        // Failures between two reports are only counted, and the next report gives that number
        // along with the latest error.
        if (start - last_error_log_ >= ERROR_LOG_INTERVAL_S) {
            distributor_log().error("Capture tick failed ({} since the last report): {}", error_count_,
                                    current_error_text());
            last_error_log_ = start;
            error_count_ = 0;
        }
        return std::max(0.0, IDLE_INTERVAL_S - (clock_() - start));
    }
}

double FrameDistributor::tick_body(double start) {
    auto rest = [&](double interval) { return std::max(0.0, interval - (clock_() - start)); };

    std::optional<WindowId> window = game_hwnd();
    // A tracked window that is no longer visible is forgotten before the search, so the getters
    // stop reporting it even if no other is found.
    if (!window || !platform_->is_window_visible(*window)) {
        set_tracked(std::nullopt, std::nullopt);
        window = platform_->find_window_by_title_prefix(GAME_TITLE_PREFIX);
        if (!window) return rest(IDLE_INTERVAL_S);
        const auto geometry = platform_->get_window_geometry(*window);
        set_tracked(window, geometry);
        distributor_log().info("Game window found: hwnd={} geometry={}", *window, geometry_text(geometry));
    }

    Snapshot snap;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock so that capture and callbacks run without it; a callback can then
        // call subscribe, boost or unboost without blocking on its own thread.
        for (const auto& s : subscriptions_)
            if (s->enabled.load()) snap.targets.emplace_back(s, s->divisor.load());
        snap.base_hz = base_hz_;
        snap.base_interval = base_interval_;
        snap.boosted = !boosts_.empty();
    }

    // A boost skips both checks: frames are captured even with another window in front and with no
    // enabled subscriber, for callers that read through get_frame.
    if (!snap.boosted) {
        // A desktop that cannot say which window is in front (no answer, or an error) does not
        // hold the capture back.
        try {
            if (platform_->supports_focus_detection()) {
                const WindowId foreground = platform_->get_foreground_window_id();
                if (foreground != 0 && foreground != *window) return rest(IDLE_INTERVAL_S);
            }
        } catch (...) {
        }
        if (snap.targets.empty()) return rest(IDLE_INTERVAL_S);
    }

    const std::uint64_t tick = tick_count_.load();
    // Geometry is read again about once a second: at 10 Hz on every tenth tick number, and below 2
    // Hz on each tick.
    const auto geometry_every = static_cast<std::uint64_t>(std::max(1, static_cast<int>(snap.base_hz)));
    if (tick % geometry_every == 0) set_tracked(window, platform_->get_window_geometry(*window));

    BgrFrame frame = capturer_->capture_window(*window, game_geometry());
    // The tick number does not advance without a frame, so subscribers do not lose their turn to a
    // failed capture.
    if (!frame) return rest(snap.base_interval);
    if (hdr_mode_.load()) {
        cv::Mat lab;
        cv::cvtColor(*frame, lab, cv::COLOR_BGR2Lab);
        std::vector<cv::Mat> channels;
        cv::split(lab, channels);
        // Only the lightness channel is equalised, which leaves the two colour channels as they
        // were.
        clahe_->apply(channels[0], channels[0]);
        cv::merge(channels, lab);
        cv::Mat corrected;
        cv::cvtColor(lab, corrected, cv::COLOR_Lab2BGR);
        // The corrected picture is a new matrix because the captured one is shared and must not
        // change.
        frame = share_frame(std::move(corrected));
    }
    const double timestamp = clock_();
    {
        std::lock_guard lock(frame_mutex_);
        latest_ = frame;
        // Cleared together with the frame change, under the same lock, so the grey copy always
        // belongs to latest_.
        gray_.reset();
        latest_time_ = timestamp;
    }
    distribute(frame, timestamp, tick, snap.targets);
    tick_count_.store(tick + 1);
    return rest(snap.base_interval);
}

void FrameDistributor::distribute(const BgrFrame& frame, double timestamp, std::uint64_t tick,
                                  const std::vector<std::pair<FrameSubscriptionPtr, int>>& targets) {
    for (const auto& [subscription, divisor] : targets) {
        // enabled is read again because an earlier callback in this tick may have switched it off.
        // A divisor of 3 serves ticks 0, 3, 6 and so on; it is at least 1, so the remainder is
        // defined.
        if (!subscription->enabled.load() || tick % static_cast<std::uint64_t>(divisor) != 0) continue;
        // Held across the callback, which is what unsubscribe waits on. mutex_ is taken inside it
        // here, while unsubscribe releases mutex_ before waiting, so the two cannot block each
        // other.
        std::lock_guard call(subscription->call_mutex_);
        {
            std::lock_guard lock(mutex_);
            if (std::find(subscriptions_.begin(), subscriptions_.end(), subscription) == subscriptions_.end())
                continue;  // unsubscribed since the snapshot
        }
        const FrameSubscription* outer = t_in_callback;
        t_in_callback = subscription.get();
        // An exception ends only this subscriber's call; the others still get the frame, and the
        // tick counts as done.
        try {
            subscription->callback(frame, timestamp);
        } catch (...) {
            distributor_log().error("Subscriber '{}' raised an exception\nTraceback: {}", subscription->name,
                                    current_error_text());
        }
        t_in_callback = outer;
    }
}

void FrameDistributor::start() {
    std::lock_guard lock(run_mutex_);
    if (running_.load()) return;
    std::shared_ptr<FrameDistributor> self;
    try {
        self = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        throw std::logic_error("FrameDistributor::start needs the distributor held by a shared_ptr");
    }
    running_.store(true);
    loop_done_ = false;
    // Each start gets its own number. An older loop still finishing a slow tick sees that the
    // number has moved on and ends, instead of running beside the new one.
    const std::uint64_t generation = ++generation_;
    if (thread_.joinable())
        join_in_background(std::move(thread_));  // an earlier loop that stop let go; it shares ownership
    // The thread shares ownership, so a stop that stops waiting for a slow subscriber leaves it
    // nothing that could vanish under it.
    thread_ = start_thread("frame-distributor", [self, generation] { self->loop(generation); });
    // base_hz takes mutex_ while run_mutex_ is held, so run_mutex_ must not be requested by code
    // that already holds mutex_.
    distributor_log().info("Started ({:.1f} Hz base rate)", base_hz());
}

void FrameDistributor::loop(std::uint64_t generation) {
    auto current = [&] { return running_.load() && generation_ == generation; };
    while (true) {
        {
            std::lock_guard lock(run_mutex_);
            if (!current()) break;
        }
        const double sleep_s = run_one_tick();
        std::unique_lock lock(run_mutex_);
        // Stop or a newer start ends the wait early. A boost does not, so its rate applies from
        // the next tick on.
        wake_.wait_for(lock, std::chrono::duration<double>(sleep_s), [&] { return !current(); });
    }
    std::lock_guard lock(run_mutex_);
    // Only the latest loop may report itself done; otherwise an older one would make stop believe
    // that the current loop had ended.
    if (generation_ == generation) {
        loop_done_ = true;
        wake_.notify_all();
    }
}

void FrameDistributor::stop() {
    std::thread thread;
    bool was_running = false;
    {
        std::unique_lock lock(run_mutex_);
        was_running = running_.exchange(false);
        wake_.notify_all();
        thread = std::move(thread_);
        // Called from a callback, stop is on the loop's own thread and would wait for itself, so
        // it skips the wait and the join. Elsewhere the wait releases run_mutex_, which the loop
        // needs in order to finish.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            wake_.wait_for(lock, STOP_WAIT, [&] { return loop_done_; });
        if (thread.joinable() && !loop_done_)
            join_in_background(std::move(thread));  // still inside a tick: it finishes alone
    }
    // Reached with a joinable thread only after the loop has reported itself done, so the join is
    // short. It is done without run_mutex_.
    if (thread.joinable()) thread.join();
    {
        std::lock_guard lock(mutex_);
        // Boosts end with the run, while subscriptions stay and are served again after another
        // start.
        boosts_.clear();
        boost_backends_.clear();
        pre_boost_backend_.reset();
        pre_boost_remembered_ = false;
        recompute_timing_locked();
    }
    // Comes after the wait for the loop, so in the usual case no tick is still capturing when the
    // session ends.
    capturer_->stop();
    if (was_running) distributor_log().info("Stopped");
}

}  // namespace quillane
