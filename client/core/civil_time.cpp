/*
 * Converts moments to calendar parts through the C library, and calendar parts back to seconds by
 * its own arithmetic. parse_stamp checks the text's shape first and its calendar values second,
 * then fills a tm that utc_seconds can read as UTC. No function here reports a failed C library
 * conversion.
 */
#include "core/civil_time.h"

#include <chrono>

namespace quillane {

std::tm local_parts(std::time_t when) {
    std::tm parts{};
#ifdef _WIN32
    // The Windows function takes its arguments in the reverse order of localtime_r.
    localtime_s(&parts, &when);
#else
    localtime_r(&when, &parts);
#endif
    return parts;
}

std::tm utc_parts(std::time_t when) {
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &when);
#else
    gmtime_r(&when, &parts);
#endif
    return parts;
}

std::int64_t utc_seconds(const std::tm& parts) {
    using namespace std::chrono;
    // Months outside 0..11 carry into the year first; days, hours, minutes and seconds then add
    // up from the first of that month, so every field may carry as timegm lets it.
    std::int64_t month = parts.tm_mon;
    // Division truncates toward zero, so negative months need the correction below: tm_year 126
    // with tm_mon -1 gives 2026 and -1, then December 2025.
    std::int64_t year = static_cast<std::int64_t>(parts.tm_year) + 1900 + month / 12;
    month %= 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    const sys_days first{std::chrono::year(static_cast<int>(year)) / static_cast<unsigned>(month + 1) / 1};
    // tm_mday counts from 1, so 0 means the last day of the previous month.
    const std::int64_t days = first.time_since_epoch().count() + parts.tm_mday - 1;
    // Widening before multiplying keeps large hour or minute fields from overflowing int.
    return days * 86'400 + static_cast<std::int64_t>(parts.tm_hour) * 3'600 +
           static_cast<std::int64_t>(parts.tm_min) * 60 + parts.tm_sec;
}

std::optional<std::tm> parse_stamp(std::string_view text) {
    // 'd' stands for a digit; other characters must match themselves.
    static constexpr std::string_view SHAPE = "dddd-dd-dd dd:dd:dd";
    if (text.size() != SHAPE.size()) return std::nullopt;
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (SHAPE[i] == 'd' ? !digit : text[i] != SHAPE[i]) return std::nullopt;
    }
    // Needs no checks of its own, since the loop above has proved these positions hold digits.
    const auto number = [&](std::size_t pos, std::size_t count) {
        int value = 0;
        for (std::size_t i = pos; i < pos + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // An impossible date such as 2026-02-31 can be built here; ok() then rejects it.
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // A leap second (:60) is a time some clocks write; strptime took it too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // -1 lets mktime work out daylight saving itself.
    parts.tm_isdst = -1;
    return parts;
}

}  // namespace quillane
