#pragma once
// How both gallery views group a scan for display: months (local time) newest first with their
// counts and labels, the one month shown, its days newest first with their headings, and the
// status line. Items are given by their modification times in list order (newest first), so the
// views group their own records without copying them.
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillane {

struct YearMonth {
    int year = 0;
    int month = 0;  // 1 to 12
    auto operator<=>(const YearMonth&) const = default;
};

struct MonthCount {
    YearMonth month;
    int count = 0;
};

// The local year and month of a modification time.
YearMonth local_month(double mtime);
// The local date as "2025-03-07".
std::string local_day_key(double mtime);

// The months that have items, newest first, with their item counts.
std::vector<MonthCount> count_months(const std::vector<double>& mtimes);

// The month to show: the chosen one while it still has items, else the newest; none without months.
std::optional<YearMonth> choose_month(const std::vector<MonthCount>& months, std::optional<YearMonth> chosen);

// "Mar 2025".
std::string month_label(YearMonth month);
// "March 2025".
std::string month_long_label(YearMonth month);
// The page's sidebar entry "Mar 2025  (12)" and its tooltip "Mar 2025 — 12 captures".
std::string month_entry_text(const MonthCount& month);
std::string month_entry_tooltip(const MonthCount& month);
// "12 items in March 2025", "1 item in March 2025"; "0 items" for a month with nothing to show.
std::string month_status_text(int count, YearMonth month);

struct DayGroup {
    std::string key;                 // "2025-03-07"
    std::string heading;             // "Friday, March 07"
    std::vector<std::size_t> items;  // indexes into the list, in list order
};

// The days of one month, newest first, each with its items in list order.
std::vector<DayGroup> group_days(const std::vector<double>& mtimes, YearMonth month);

}  // namespace quillane
