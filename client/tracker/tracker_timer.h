#pragma once
// The timers the tracker runs on: its page gives it Qt timers of the GUI thread, tests timers they
// fire by hand. A timer calls its function on its owner's thread, never after it is destroyed.
#include <chrono>
#include <functional>
#include <memory>

namespace quillane {

class TrackerTimer {
public:
    virtual ~TrackerTimer() = default;
    // Starts the interval, or starts it again from now when it runs.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

enum class TimerKind { SingleShot, Repeating };

// Makes a stopped timer of the interval that calls fire when it expires.
using TrackerTimerFactory = std::function<std::unique_ptr<TrackerTimer>(std::chrono::milliseconds interval,
                                                                        TimerKind kind, std::function<void()> fire)>;

// The tracker's wall clock (UTC); tests fix it.
using TrackerClock = std::function<std::chrono::system_clock::time_point()>;

// Milliseconds since 1970 of a clock reading.
inline std::int64_t epoch_ms(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

}  // namespace quillane
