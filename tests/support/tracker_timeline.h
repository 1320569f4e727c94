/*
 * Lets tracker code run on simulated time: clock() and factory() hand it a time source and timers
 * that both depend on this object's now_. Timers belong to whoever asked the factory for them; the
 * timeline keeps plain pointers, added and removed by the timers themselves. Callbacks run
 * synchronously inside advance().
 */
#pragma once
// A hand-driven clock with the tracker's timers on it: advance() moves the time and fires every
// timer that comes due on the way, in the order of their deadlines, at their deadlines.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/tracker_timer.h"

namespace quillane::testing {

class TrackerTimeline {
public:
    using time_point = std::chrono::system_clock::time_point;

    explicit TrackerTimeline(time_point start) : now_(start) {}
    TrackerTimeline(const TrackerTimeline&) = delete;
    TrackerTimeline& operator=(const TrackerTimeline&) = delete;
    ~TrackerTimeline() {
        // Timers may outlive the timeline; clearing their pointer keeps their destructors from
        // touching a list that is gone. They must not be started after that.
        for (Timer* timer : timers_) timer->timeline_ = nullptr;
    }

    time_point now() const { return now_; }
    std::int64_t now_ms() const { return epoch_ms(now_); }
    TrackerClock clock() {
        // Captures this, so the timeline must outlive every use of the returned clock; the same
        // holds for the factory.
        return [this] { return now_; };
    }
    TrackerTimerFactory factory() {
        return [this](std::chrono::milliseconds interval, TimerKind kind, std::function<void()> fire) {
            return std::unique_ptr<TrackerTimer>(new Timer(this, interval, kind, std::move(fire)));
        };
    }

    // A repeating 100 ms timer started at 0 and advanced by 250 fires at 100 and 200; the clock
    // ends at 250 with the next deadline at 300.
    void advance(std::chrono::milliseconds by) {
        const time_point target = now_ + by;
        for (;;) {
            Timer* due = nullptr;
            // The list is searched afresh after each call, since a callback may start, stop,
            // create or destroy timers. On equal deadlines the timer created first wins.
            for (Timer* timer : timers_) {
                if (timer->active_ && timer->deadline_ <= target &&
                    (due == nullptr || timer->deadline_ < due->deadline_))
                    due = timer;
            }
            if (due == nullptr) break;
            // Set before the call, so the callback sees its own deadline as the time, and a timer
            // it starts can still fire in this same advance.
            now_ = due->deadline_;
            // Rescheduled before the call, so a stop() or start() made by the callback has the
            // last word. A repeating interval must be above zero, or the loop would not end.
            if (due->kind_ == TimerKind::Repeating) due->deadline_ += due->interval_;
            else due->active_ = false;
            std::function<void()> fire = due->fire_;  // the timer may go inside its own call
            fire();
        }
        now_ = target;
    }
    // Running timers of this interval.
    int active(std::chrono::milliseconds interval) const {
        return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [&](const Timer* timer) {
            return timer->active_ && timer->interval_ == interval;
        }));
    }

private:
    class Timer : public TrackerTimer {
    public:
        Timer(TrackerTimeline* timeline, std::chrono::milliseconds interval, TimerKind kind, std::function<void()> fire)
            : timeline_(timeline), interval_(interval), kind_(kind), fire_(std::move(fire)) {
            timeline_->timers_.push_back(this);
        }
        ~Timer() override {
            if (timeline_ != nullptr) std::erase(timeline_->timers_, this);
        }
        // Starting a running timer moves its deadline to a full interval from now.
        void start() override {
            active_ = true;
            deadline_ = timeline_->now_ + interval_;
        }
        void stop() override { active_ = false; }
        bool active() const override { return active_; }

        TrackerTimeline* timeline_;
        std::chrono::milliseconds interval_;
        TimerKind kind_;
        std::function<void()> fire_;
        bool active_ = false;
        time_point deadline_{};
    };

    time_point now_;
    std::vector<Timer*> timers_;
};

}  // namespace quillane::testing
