/*
 * Runs a callback from a repeating QTimer; starting again drops the earlier callback first, so
 * ticks never double up.
 */
#include "ui/shell/qt_heartbeat_timer.h"

namespace quillane {

void QtHeartbeatTimer::start(std::chrono::milliseconds interval, std::function<void()> tick) {
    QObject::disconnect(&timer_, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
    timer_.start(interval);
}

void QtHeartbeatTimer::stop() { timer_.stop(); }

}  // namespace quillane
