/*
 * Compares the time of the last heartbeat with the clock on a watch thread and logs when the gap
 * reaches the threshold. start launches the timer and the watcher, arm lifts the suppression, and
 * stop or the destructor ends the watch. The GUI thread hands its beats over in an atomic, while
 * the state of a freeze belongs to check.
 */
#include "core/freeze_detector.h"

#include "core/logging.h"
#include "core/stack_trace.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& freeze_detector_log() { return get_logger("FreezeDetector"); }

constexpr std::chrono::milliseconds SAMPLE_TIMEOUT{100};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

FreezeDetector::FreezeDetector(std::unique_ptr<HeartbeatTimer> timer, Clock clock, StackSampler sampler)
    : timer_(std::move(timer)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      sampler_(std::move(sampler)),
      gui_thread_(NativeThreadId::current()),
      gui_thread_id_(std::this_thread::get_id()) {
    beat();
}

FreezeDetector::~FreezeDetector() {
    stop();
    if (watcher_.joinable()) {
        // A thread cannot join itself, so on the watch thread the handle is passed on instead.
        if (watcher_.get_id() == std::this_thread::get_id()) {
            join_in_background(std::move(watcher_));
        } else {
            watcher_.join();
        }
    }
}

void FreezeDetector::start() {
    if (running_.exchange(true)) return;
    beat();
    if (timer_) timer_->start(HEARTBEAT_INTERVAL_MS, [this] { beat(); });
    if (!sampler_) install_stack_sampler();
    watcher_ = start_thread("FreezeDetector", [this] { watch(); });
}

void FreezeDetector::arm() {
    suppressed_.store(false);
    beat();
}

void FreezeDetector::stop() {
    {
        // Changing the flag under the mutex keeps the watcher from missing the wake between
        // testing running_ and falling asleep.
        std::lock_guard lock(wake_mutex_);
        running_.store(false);
    }
    wake_.notify_all();
    // The timer belongs to the GUI thread; from elsewhere it keeps ticking harmlessly.
    if (timer_ && std::this_thread::get_id() == gui_thread_id_) timer_->stop();
}

void FreezeDetector::beat() { last_beat_.store(clock_().time_since_epoch().count()); }

void FreezeDetector::check() {
    if (suppressed_.load()) return;
    auto now = clock_();
    auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_beat_.load()));
    auto elapsed = now - last;
    if (elapsed >= FREEZE_THRESHOLD) {
        // This freeze is logged already; the next report comes when beats return.
        if (in_freeze_) return;
        in_freeze_ = true;
        freeze_start_ = now;
        freeze_detector_log().warning("Main thread frozen for {:.1f}s\n{}", seconds(elapsed), gui_stack());
    } else if (in_freeze_) {
        freeze_detector_log().warning("Main thread freeze ended (total: {:.1f}s)", seconds(now - freeze_start_));
        in_freeze_ = false;
    }
}

void FreezeDetector::watch() {
    for (;;) {
        {
            std::unique_lock lock(wake_mutex_);
            // Ends after CHECK_INTERVAL, or at once when stop clears running_; the predicate sends
            // spurious wakes back to sleep.
            wake_.wait_for(lock, CHECK_INTERVAL, [this] { return !running_.load(); });
        }
        if (!running_.load()) return;
        check();
    }
}

std::string FreezeDetector::gui_stack() const {
    std::string text;
    if (sampler_) {
        text = sampler_();
    } else if (auto frames = sample_thread_stack(gui_thread_, SAMPLE_TIMEOUT)) {
        text = format_stack(*frames);
    }
    // Both ways of sampling may yield nothing, and the log then says so.
    return text.empty() ? "  (main thread frame not available)" : text;
}

}  // namespace quillane
