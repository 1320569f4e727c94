#pragma once
// The notices of tracked entries. For each entry two marks say whether its "ready soon" notice and
// its ready notice of the current cooldown have been given (or are held back by a snooze); each
// tick queues the notices that come due, and the queue goes out 5 s after the last notice joined
// it, grouped: one notice for every entry that became ready, then one for those ready soon. Start
// and Reset clear both marks; a snooze sets both and clears them again after 30 minutes. The
// marks and the queue live in memory only. GUI thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "tracker/tracked_mission.h"
#include "tracker/tracker_timer.h"

namespace quillane {

class EventBus;

inline constexpr std::chrono::milliseconds SNOOZE_TIME{30 * 60 * 1000};
inline constexpr std::chrono::milliseconds NOTICE_GROUP_TIME{5000};

class DailyNotices {
public:
    // entries gives the working list as it is when the queue goes out, so a notice carries the
    // entry's name of that moment. Notices are published on the bus.
    DailyNotices(EventBus& bus, TrackerTimerFactory timers,
                 std::function<const std::vector<TrackedMission>&()> entries);
    ~DailyNotices();
    DailyNotices(const DailyNotices&) = delete;
    DailyNotices& operator=(const DailyNotices&) = delete;

    // One tick's look at every entry: queues the notices that came due. Whether any was queued.
    bool check(const std::vector<TrackedMission>& entries, std::int64_t now_ms);
    // Publishes the queue, grouped, and empties it (the group timer's work).
    void flush();

    // Keys are entry_key of the entry's id.
    void clear_marks(const std::string& key);
    // Holds both notices back for SNOOZE_TIME (a new snooze starts the time again).
    void snooze(const std::string& key);
    bool pre_marked(const std::string& key) const { return pre_.count(key) != 0; }
    bool ready_marked(const std::string& key) const { return ready_.count(key) != 0; }
    // An entry that left the list: its snooze goes too.
    void forget(const std::string& key);
    std::size_t queued() const { return queue_.size(); }
    // At shutdown: the timers stop and the waiting notices are dropped.
    void stop();

private:
    struct Waiting {
        Json id;
        std::string name;    // as queued; the entry's current one when it is still listed
        std::string planet;  // likewise
        std::int64_t remaining_ms = 0;
        bool pre = false;
    };
    void queue(const TrackedMission& entry, std::int64_t remaining_ms, bool pre);

    EventBus& bus_;
    TrackerTimerFactory timers_;
    std::function<const std::vector<TrackedMission>&()> entries_;
    std::set<std::string> pre_;
    std::set<std::string> ready_;
    std::vector<Waiting> queue_;
    std::map<std::string, std::unique_ptr<TrackerTimer>> snoozes_;
    std::unique_ptr<TrackerTimer> group_timer_;
};

}  // namespace quillane
