/*
 * Decides on each tick which entries deserve a notice, collects them and publishes them in groups.
 * check compares each entry's remaining time with its marks and queues what is new; queue starts
 * the group timer, whose callback flush brings names up to date and sends at most one ready notice
 * and one early notice. Snoozes use the same marks: setting them makes check believe that the
 * notices were already given.
 */
#include "tracker/daily_notices.h"

#include <unordered_map>

#include "core/event_bus.h"
#include "core/events.h"
#include "tracker/tracker_rules.h"

namespace quillane {

DailyNotices::DailyNotices(EventBus& bus, TrackerTimerFactory timers,
                           std::function<const std::vector<TrackedMission>&()> entries)
    : bus_(bus), timers_(std::move(timers)), entries_(std::move(entries)) {
    // One single-shot timer serves all groups; queue starts it again for each notice.
    group_timer_ = timers_(NOTICE_GROUP_TIME, TimerKind::SingleShot, [this] { flush(); });
}

DailyNotices::~DailyNotices() = default;

bool DailyNotices::check(const std::vector<TrackedMission>& entries, std::int64_t now_ms) {
    bool queued_any = false;
    for (const TrackedMission& entry : entries) {
        if (is_disabled(entry) || !entry.notify || !entry.cooldown_started_at) continue;
        const auto remaining = remaining_ms(entry, now_ms);
        if (!remaining) continue;  // a start that can't be read raises nothing
        // A negative setting counts as 0, which leaves no room for an early notice.
        const std::int64_t window = std::max<std::int64_t>(0, entry.notify_minutes_before) * 60'000;
        const std::string key = entry_key(entry);
        // insert reports true just for a new key, so each notice is queued once per cooldown. With
        // 5 minutes the window is 300,000 ms: 240,000 ms left queues the early notice, and later 0
        // queues the ready one.
        if (*remaining > 0 && *remaining <= window && pre_.insert(key).second) {
            queue(entry, *remaining, true);
            queued_any = true;
        } else if (*remaining == 0 && ready_.insert(key).second) {
            queue(entry, 0, false);
            queued_any = true;
        } else if (*remaining > window) {
            // More time left than the window means a cooldown that still has both notices ahead of
            // it.
            pre_.erase(key);
            ready_.erase(key);
        }
    }
    return queued_any;
}

void DailyNotices::queue(const TrackedMission& entry, std::int64_t remaining_ms, bool pre) {
    // Name and planet are copied so the notice can go out even if the entry has left the list by
    // then.
    queue_.push_back({entry.id, entry.name, entry.planet, remaining_ms, pre});
    group_timer_->start();
}

void DailyNotices::flush() {
    std::vector<Waiting> waiting = std::move(queue_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    queue_.clear();
    if (waiting.empty()) return;
    // A renamed entry's notice carries its new name.
    std::unordered_map<std::string, const TrackedMission*> current;
    // The map points into the list that entries_ returns, so it must not outlive this call.
    for (const TrackedMission& entry : entries_()) current.emplace(entry_key(entry), &entry);
    for (Waiting& notice : waiting) {
        if (const auto found = current.find(entry_key(notice.id)); found != current.end()) {
            notice.name = found->second->name;
            notice.planet = found->second->planet;
        }
    }
    // Ready notices go out before the early ones.
    for (const bool pre : {false, true}) {
        std::vector<const Waiting*> group;
        for (const Waiting& notice : waiting) {
            if (notice.pre == pre) group.push_back(&notice);
        }
        if (group.empty()) continue;
        TrackerNotice out;
        Json ids = Json::array();
        for (const Waiting* notice : group) ids.push_back(notice->id);
        out.metadata = Json{{"mission_ids", std::move(ids)}};
        if (group.size() == 1) {
            const Waiting& only = *group.front();
            out.title = only.name + (pre ? " ready soon" : " is ready!");
            out.body = pre ? "Cooldown ends in " + format_countdown(only.remaining_ms) : only.planet;
        } else {
            out.title = std::to_string(group.size()) + (pre ? " dailies coming up" : " dailies ready!");
            std::string body;
            for (const Waiting* notice : group) {
                if (!body.empty()) body += ", ";
                body += notice->name;
                if (pre) body += " (" + format_countdown(notice->remaining_ms) + ")";
            }
            out.body = std::move(body);
        }
        bus_.publish(EVENT_TRACKER_DAILY_READY, std::move(out));
    }
}

void DailyNotices::clear_marks(const std::string& key) {
    pre_.erase(key);
    ready_.erase(key);
}

void DailyNotices::snooze(const std::string& key) {
    pre_.insert(key);
    ready_.insert(key);
    auto& timer = snoozes_[key];
    // The callback captures the key by value because the parameter may be gone when the timer
    // fires. It clears the marks but leaves the timer in the map, so the timer is not destroyed
    // inside its own callback.
    if (!timer) timer = timers_(SNOOZE_TIME, TimerKind::SingleShot, [this, key] { clear_marks(key); });
    timer->start();
}

void DailyNotices::forget(const std::string& key) {
    clear_marks(key);
    snoozes_.erase(key);
}

void DailyNotices::stop() {
    // The marks stay as they are; just pending work is dropped.
    group_timer_->stop();
    queue_.clear();
    for (auto& [key, timer] : snoozes_) timer->stop();
}

}  // namespace quillane
