#pragma once
// The notices of tracked entries: for each entry whether its "ready soon" notice and its ready
// notice of the current cooldown have been given (or are held back by a snooze), and the snoozes
// that let them go again after 30 minutes. Start and Reset clear both marks. GUI thread only.
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tracker/tracker_timer.h"

namespace quillane {

inline constexpr std::chrono::milliseconds SNOOZE_TIME{30 * 60 * 1000};

class DailyNotices {
public:
    explicit DailyNotices(TrackerTimerFactory timers);
    ~DailyNotices();
    DailyNotices(const DailyNotices&) = delete;
    DailyNotices& operator=(const DailyNotices&) = delete;

    // Keys are entry_key of the entry's id.
    void clear_marks(const std::string& key);
    // Holds both notices back for SNOOZE_TIME (a new snooze starts the time again).
    void snooze(const std::string& key);
    bool pre_marked(const std::string& key) const { return pre_.count(key) != 0; }
    bool ready_marked(const std::string& key) const { return ready_.count(key) != 0; }
    // An entry that left the list: its snooze goes too.
    void forget(const std::string& key);
    // At shutdown: the snoozes stop.
    void stop();

private:
    TrackerTimerFactory timers_;
    std::set<std::string> pre_;
    std::set<std::string> ready_;
    std::map<std::string, std::unique_ptr<TrackerTimer>> snoozes_;
};

}  // namespace quillane
