/*
 * Sorts captures by local calendar month and day from their modification times, and words the
 * labels for them. count_months lists the months newest first, choose_month picks one from that
 * list, and group_days splits that month's captures into days, also newest first. Months and days
 * both come from local_tm, so a capture is counted and grouped under the same month.
 */
#include "gallery/gallery_grouping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "core/civil_time.h"

namespace quillane {

namespace {

constexpr std::array<const char*, 12> MONTH_NAMES{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> WEEKDAY_NAMES{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

std::tm local_tm(double mtime) {
    // The floor matters before 1970: -0.5 belongs to second -1, but the cast alone would make it
    // 0.
    const auto seconds = static_cast<std::time_t>(std::floor(mtime));
    return local_parts(seconds);
}

// The clamp keeps the index inside the array: 0 reads as January and 13 as December.
std::string month_name(int month) { return MONTH_NAMES[static_cast<std::size_t>(std::clamp(month, 1, 12) - 1)]; }

}  // namespace

YearMonth local_month(double mtime) {
    const std::tm t = local_tm(mtime);
    return {t.tm_year + 1900, t.tm_mon + 1};
}

std::string local_day_key(double mtime) {
    const std::tm t = local_tm(mtime);
    return fmt::format("{:04d}-{:02d}-{:02d}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::vector<MonthCount> count_months(const std::vector<double>& mtimes) {
    // The descending order is what lets choose_month take the front entry as the newest month.
    std::map<YearMonth, int, std::greater<>> counts;
    for (double mtime : mtimes) ++counts[local_month(mtime)];
    std::vector<MonthCount> out;
    out.reserve(counts.size());
    for (const auto& [month, count] : counts) out.push_back({month, count});
    return out;
}

std::optional<YearMonth> choose_month(const std::vector<MonthCount>& months, std::optional<YearMonth> chosen) {
    if (months.empty()) return std::nullopt;
    if (chosen) {
        // An earlier choice holds only while its month still has captures; otherwise the first
        // entry replaces it.
        for (const auto& m : months)
            if (m.month == *chosen && m.count > 0) return chosen;
    }
    return months.front().month;
}

std::string month_label(YearMonth month) {
    // The names are plain ASCII, so three bytes are three letters: "Sep 2024".
    return fmt::format("{} {:04d}", month_name(month.month).substr(0, 3), month.year);
}

std::string month_long_label(YearMonth month) { return fmt::format("{} {:04d}", month_name(month.month), month.year); }

std::string month_entry_text(const MonthCount& month) {
    return fmt::format("{}  ({})", month_label(month.month), month.count);
}

std::string month_entry_tooltip(const MonthCount& month) {
    return fmt::format("{} \u2014 {} {}", month_label(month.month), month.count,
                       month.count == 1 ? "capture" : "captures");
}

std::string month_status_text(int count, YearMonth month) {
    if (count == 0) return "0 items";
    return fmt::format("{} {} in {}", count, count == 1 ? "item" : "items", month_long_label(month));
}

std::vector<DayGroup> group_days(const std::vector<double>& mtimes, YearMonth month) {
    std::map<std::string, DayGroup, std::greater<>> days;
    for (std::size_t i = 0; i < mtimes.size(); ++i) {
        const std::tm t = local_tm(mtimes[i]);
        if (YearMonth{t.tm_year + 1900, t.tm_mon + 1} != month) continue;
        // Zero padding makes text order match date order; unpadded, day 9 would sort above day 10.
        const std::string key = fmt::format("{:04d}-{:02d}-{:02d}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        auto [it, fresh] = days.try_emplace(key);
        // The heading is built once, by the day's first capture, for example "Thursday, May 09"
        // for 2024-05-09.
        if (fresh) {
            it->second.key = key;
            it->second.heading = fmt::format("{}, {} {:02d}", WEEKDAY_NAMES[static_cast<std::size_t>(t.tm_wday)],
                                             month_name(t.tm_mon + 1), t.tm_mday);
        }
        // Stores the index into mtimes, not a position within the month, so the caller can find
        // the capture in its own list. Within a day the caller's order is kept.
        it->second.items.push_back(i);
    }
    std::vector<DayGroup> out;
    out.reserve(days.size());
    for (auto& [key, day] : days) out.push_back(std::move(day));
    return out;
}

}  // namespace quillane
