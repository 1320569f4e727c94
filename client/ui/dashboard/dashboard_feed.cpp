/*
 * Turns the service's JSON records and Unix seconds into the short texts a feed row or
 * announcement shows, and compares successive loads to find what is new. Time strings are read by
 * feed_time; the formatting functions then work on whole UTC seconds. The live check in
 * event_is_active decides first in both event_status and event_announcement, so the two agree for
 * the same moment. FeedMemory holds the only changing state, and each load replaces it.
 */
#include "ui/dashboard/dashboard_feed.h"

#include <array>
#include <ctime>

#include <fmt/format.h>

#include "core/civil_time.h"
#include "core/iso_time.h"
#include "core/json_field.h"
#include "gui_base/theme.h"

namespace quillane {
namespace {

constexpr std::array<const char*, 12> MONTH_NAMES{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};

// tm_mon counts from 0, so 2 is "March"; the remainder keeps the index inside the table.
std::string full_month(const std::tm& parts) { return MONTH_NAMES[static_cast<std::size_t>(parts.tm_mon) % 12]; }
std::string short_month(const std::tm& parts) { return full_month(parts).substr(0, 3); }

std::int64_t feed_unix_now(FeedClock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

constexpr std::int64_t FEED_DAY_SECONDS = 86'400;

}  // namespace

// An empty string counts as an absent time, as does a field that cannot be read as a string.
std::optional<std::int64_t> feed_time(const Json& record, std::string_view key) {
    const auto text = json_field<std::string>(record, key);
    if (!text || text->empty()) return std::nullopt;
    return parse_iso_utc_seconds(*text);  // the service's times are UTC, with or without a "Z"
}

// Each division drops the remainder: 3,599 seconds give "59m ago", 3,600 give "1h ago", and 29
// days 23 hours still give "29d ago". From 30 full days on, the date is shown.
std::string time_ago(std::optional<std::int64_t> when, FeedClock::time_point now) {
    if (!when) return {};
    const std::int64_t minutes = (feed_unix_now(now) - *when) / 60;
    if (minutes < 60) return fmt::format("{}m ago", minutes);
    const std::int64_t hours = minutes / 60;
    if (hours < 24) return fmt::format("{}h ago", hours);
    const std::int64_t days = hours / 24;
    if (days < 30) return fmt::format("{}d ago", days);
    return short_date(*when);
}

// tm_year counts from 1900, so 125 is printed as 2025.
std::string short_date(std::int64_t when) {
    const std::tm parts = utc_parts(when);
    return fmt::format("{} {:02}, {}", short_month(parts), parts.tm_mday, parts.tm_year + 1900);
}

std::string long_date(std::int64_t when) {
    const std::tm parts = utc_parts(when);
    return fmt::format("{} {:02}, {}", full_month(parts), parts.tm_mday, parts.tm_year + 1900);
}

std::string start_announcement(std::int64_t when) {
    const std::tm parts = utc_parts(when);
    return fmt::format("{} {:02}, {:02}:{:02} UTC", short_month(parts), parts.tm_mday, parts.tm_hour, parts.tm_min);
}

std::string utc_clock(std::int64_t when) {
    const std::tm parts = utc_parts(when);
    return fmt::format("{:02}:{:02} UTC", parts.tm_hour, parts.tm_min);
}

std::string month_day(std::int64_t when) {
    const std::tm parts = utc_parts(when);
    return fmt::format("{} {:02}", short_month(parts), parts.tm_mday);
}

// The start second itself is live and the end second is not. An end that feed_time cannot read
// counts as none, and the one-day limit applies.
bool event_is_active(const Json& event, FeedClock::time_point now) {
    const auto start = feed_time(event, "start_date");
    const std::int64_t current = feed_unix_now(now);
    if (!start || *start > current) return false;
    if (const auto end = feed_time(event, "end_date")) return *end > current;
    return current < *start + FEED_DAY_SECONDS;
}

EventStatus event_status(const Json& event, FeedClock::time_point now) {
    const auto start = feed_time(event, "start_date");
    if (!start) return {"", theme::TEXT_MUTED};
    if (event_is_active(event, now)) return {"Live", theme::SUCCESS};
    const std::int64_t ahead = *start - feed_unix_now(now);
    if (ahead > 0) {
        // Times ahead are rounded down, but never to zero minutes: 40 seconds give "in 1m", 3,599
        // give "in 59m", 7,100 give "in 1h".
        if (ahead < 3600) return {fmt::format("in {}m", std::max<std::int64_t>(1, ahead / 60)), theme::TEXT_MUTED};
        if (ahead < FEED_DAY_SECONDS) return {fmt::format("in {}h", ahead / 3600), theme::TEXT_MUTED};
        if (ahead < 7 * FEED_DAY_SECONDS) return {fmt::format("in {}d", ahead / FEED_DAY_SECONDS), theme::TEXT_MUTED};
        return {month_day(*start), theme::TEXT_MUTED};
    }
    // Here the start has been reached but the event is not live, so its end or its first day has
    // passed.
    return {"Ended", theme::TEXT_MUTED};
}

std::string event_announcement(const Json& event, FeedClock::time_point now) {
    std::string detail;
    if (event_is_active(event, now)) {
        detail = "Event is now live!";
    } else if (const auto start = feed_time(event, "start_date")) {
        // Without a readable start the detail stays empty, and the location below then stands
        // alone without the bullet.
        detail = start_announcement(*start);
    }
    const std::string location = json_field<std::string>(event, "location").value_or("");
    if (!location.empty()) detail = detail.empty() ? location : detail + " \u2022 " + location;
    return detail;
}

SourceBadge source_badge(std::string_view source) {
    if (source == "featured") return {"Featured", "rgba(234, 179, 8, 0.15)", "#eab308"};
    if (source == "steam") return {"EU News", "#1b2838", "#66c0f4"};
    return {"Quillane", "#000", "#fff"};
}

// With a and b known, the keys c, b, c and an absent one give announce {0}, any_new (c) and
// any_gone (a).
FeedMemory::Change FeedMemory::load(const std::vector<std::optional<std::string>>& keys) {
    std::set<std::string> current;
    for (const auto& key : keys)
        if (key) current.insert(*key);
    Change change;
    if (loaded_) {
        std::set<std::string> announced;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i] || known_.contains(*keys[i])) continue;
            change.any_new = true;
            // The size test comes first, so nothing is inserted once the limit is reached; insert
            // refuses a key that is listed twice. any_new is already set for keys beyond the
            // limit.
            if (change.announce.size() < MAX_ANNOUNCED_PER_LOAD && announced.insert(*keys[i]).second)
                change.announce.push_back(i);
        }
        for (const auto& key : known_) {
            if (!current.contains(key)) {
                change.any_gone = true;
                break;
            }
        }
    }
    // The set is replaced, not merged, so a key that vanishes for one load counts as new when it
    // returns.
    known_ = std::move(current);
    loaded_ = true;
    return change;
}

}  // namespace quillane
