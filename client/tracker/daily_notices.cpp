#include "tracker/daily_notices.h"

namespace quillane {

DailyNotices::DailyNotices(TrackerTimerFactory timers) : timers_(std::move(timers)) {}

DailyNotices::~DailyNotices() = default;

void DailyNotices::clear_marks(const std::string& key) {
    pre_.erase(key);
    ready_.erase(key);
}

void DailyNotices::snooze(const std::string& key) {
    pre_.insert(key);
    ready_.insert(key);
    auto& timer = snoozes_[key];
    if (!timer) timer = timers_(SNOOZE_TIME, TimerKind::SingleShot, [this, key] { clear_marks(key); });
    timer->start();
}

void DailyNotices::forget(const std::string& key) {
    clear_marks(key);
    snoozes_.erase(key);
}

void DailyNotices::stop() {
    for (auto& [key, timer] : snoozes_) timer->stop();
}

}  // namespace quillane
