#include "chat_parser/chat_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/civil_time.h"

namespace quillane {
namespace {

using namespace std::chrono;

int two(std::string_view s, std::size_t at) {
    if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// mktime is slow and takes the time-zone lock, and a chat log holds thousands of gains per hour:
// the offset of one whole local hour is the same for every second in it. One per thread, so a
// reader converting gain after gain takes no lock.
struct HourOffsetCache {
    std::int64_t hour = INT64_MIN;
    std::int64_t offset = 0;  // Unix seconds minus local seconds
};

HourOffsetCache& offset_cache() {
    thread_local HourOffsetCache cache;
    return cache;
}

std::int64_t offset_of_local_hour(std::int64_t local_hour_start) {
    const auto days = floor<std::chrono::days>(local_seconds(seconds(local_hour_start)));
    const year_month_day ymd{days};
    const hh_mm_ss hms{local_seconds(seconds(local_hour_start)) - days};
    std::tm tm{};
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = static_cast<int>(hms.hours().count());
    tm.tm_isdst = -1;
    const std::time_t unix = std::mktime(&tm);
    return static_cast<std::int64_t>(unix) - local_hour_start;
}

}  // namespace

std::optional<ChatTime> make_chat_time(int year, int month, int day, int hour, int minute, int second) {
    const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                             std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    return local_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
}

std::string format_chat_time(ChatTime time) {
    const auto days = floor<std::chrono::days>(time);
    const year_month_day ymd{days};
    const hh_mm_ss hms{time - days};
    const int year = static_cast<int>(ymd.year());
    if (year >= 0 && year <= 9999) {
        // Every stored chat row carries one of these: digits written out instead of a format run.
        std::string out = "0000-00-00T00:00:00";
        auto put = [&](std::size_t at, unsigned value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        };
        put(0, static_cast<unsigned>(year), 4);
        put(5, static_cast<unsigned>(ymd.month()), 2);
        put(8, static_cast<unsigned>(ymd.day()), 2);
        put(11, static_cast<unsigned>(hms.hours().count()), 2);
        put(14, static_cast<unsigned>(hms.minutes().count()), 2);
        put(17, static_cast<unsigned>(hms.seconds().count()), 2);
        return out;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", year, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buf;
}

std::optional<ChatTime> parse_chat_time(std::string_view s) {
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    const int hi = two(s, 0), lo = two(s, 2);
    if (hi < 0 || lo < 0) return std::nullopt;
    return make_chat_time(hi * 100 + lo, two(s, 5), two(s, 8), two(s, 11), two(s, 14), two(s, 17));
}

std::int64_t chat_time_to_unix(ChatTime time) {
    const std::int64_t local = time.time_since_epoch().count();
    const std::int64_t hour = local - ((local % 3600) + 3600) % 3600;
    auto& cache = offset_cache();
    if (cache.hour != hour) {
        cache.offset = offset_of_local_hour(hour);
        cache.hour = hour;
    }
    return local + cache.offset;
}

ChatTime local_now() {
    // Trade lines ask for the time once each; the zone conversion is needed once a second.
    thread_local std::time_t cached_at = -1;
    thread_local ChatTime cached{};
    const std::time_t now = std::time(nullptr);
    if (now != cached_at) {
        const std::tm tm = local_parts(now);
        cached = *make_chat_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                 std::min(tm.tm_sec, 59));
        cached_at = now;
    }
    return cached;
}

}  // namespace quillane
