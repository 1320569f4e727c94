/*
 * Wraps a QTimer in the TrackerTimer interface, so the tracker can start, stop and drop timers
 * without naming Qt. The factory hands out each timer in a unique_ptr, and destroying it also ends
 * its callbacks.
 */
#include "ui/tracker/qt_tracker_timer.h"

#include <exception>

#include <QTimer>

#include "core/logging.h"

namespace quillane {
namespace {

class QtTrackerTimer : public TrackerTimer {
public:
    QtTrackerTimer(std::chrono::milliseconds interval, TimerKind kind, std::function<void()> fire) {
        timer_.setInterval(static_cast<int>(interval.count()));
        timer_.setSingleShot(kind == TimerKind::SingleShot);
        // Long intervals (the snooze) keep to the second; the tick needs no more either.
        timer_.setTimerType(interval.count() >= 1000 ? Qt::CoarseTimer : Qt::PreciseTimer);
        // timer_ is the context object as well, so the connection, and the function moved into it,
        // goes away together with the timer.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [fire = std::move(fire)] {
            try {
                fire();
            } catch (const std::exception& error) {
                static const Logger& logger = get_logger("Tracker");
                logger.error("Tracker timer failed: {}", error.what());
            }
        });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    // Has no Qt parent, so the unique_ptr from the factory stays its sole owner.
    QTimer timer_;
};

}  // namespace

TrackerTimerFactory qt_tracker_timers() {
    return [](std::chrono::milliseconds interval, TimerKind kind, std::function<void()> fire) {
        return std::unique_ptr<TrackerTimer>(new QtTrackerTimer(interval, kind, std::move(fire)));
    };
}

}  // namespace quillane
