#pragma once
// The texts and rules of the dashboard's news and events feed: relative dates, an event's live
// state and status, and the memory of the posts and events already seen. Plain functions over the
// service's records (QtCore only), with the current time passed in. The article HTML and the
// addresses an article may open are the article browser's (ui/dashboard/article_html.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QUrl>

#include "core/json.h"

namespace quillane {

using FeedClock = std::chrono::system_clock;

// At most this many posts, and as many events, are announced by one load.
inline constexpr std::size_t MAX_ANNOUNCED_PER_LOAD = 3;

// Unix seconds of an ISO-8601 time of the service ("Z" or an offset; without one, UTC as well).
std::optional<std::int64_t> feed_time(const Json& record, std::string_view key);

// "12m ago", "5h ago", "3d ago", else "Mar 01, 2025"; "" for an absent time.
std::string time_ago(std::optional<std::int64_t> when, FeedClock::time_point now);

// UTC calendar texts with English month names: "%b %d, %Y", "%B %d, %Y", "%b %d, %H:%M UTC",
// "%H:%M UTC" and "%b %d".
std::string short_date(std::int64_t when);
std::string long_date(std::int64_t when);
std::string start_announcement(std::int64_t when);
std::string utc_clock(std::int64_t when);
std::string month_day(std::int64_t when);

// Whether a scheduled event is live: started, and before its end, or within a day of its start
// when it has no readable end.
bool event_is_active(const Json& event, FeedClock::time_point now);

struct EventStatus {
    std::string label;  // "", "Live", "in 5m", "in 3h", "in 2d", "Mar 04", "Ended"
    std::string colour;
};
EventStatus event_status(const Json& event, FeedClock::time_point now);

// The detail of an event's announcement: "Event is now live!" or its start, with the location
// after " • ".
std::string event_announcement(const Json& event, FeedClock::time_point now);

// The badge of a news source: "Featured", "EU News" (source "steam") or "Quillane".
struct SourceBadge {
    const char* label;
    const char* background;
    const char* colour;
};
SourceBadge source_badge(std::string_view source);

// The feed's memory of what it has seen: the keys of the last successful load. The first load
// only records; each later one announces the keys it holds that the one before did not, in list
// order and at most MAX_ANNOUNCED_PER_LOAD. A failed load changes nothing, so it never makes the
// next load announce the whole list again.
class FeedMemory {
public:
    struct Change {
        std::vector<std::size_t> announce;  // positions in the loaded list
        bool any_new = false;               // keys the previous load did not hold
        bool any_gone = false;              // keys of the previous load that are missing now
    };
    Change load(const std::vector<std::optional<std::string>>& keys);
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
    std::set<std::string> known_;
};

}  // namespace quillane
