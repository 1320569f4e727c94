#pragma once
// The texts and figures of the import history that need no widget: the start of a period as the
// service reads it, the dates of its entries as they are written, the chart's axis values and the
// total each point stands for.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/iso_time.h"
#include "core/json.h"

namespace quillane {

// "1.5k", "2.0M"; below 1,000 the whole number nearest, halves to the even one ("2" for 2.5).
std::string format_chart_value(double value);

// The start of a period that ends now, as "2026-03-05T14:07:09.123456+00:00" (without the
// fraction when it is zero); none for no limit.
std::optional<std::string> since_iso(std::optional<std::chrono::hours> period, WallClock::time_point now);

// A date and time as its text writes it, in the offset the text carries (never turned into local
// time). "Z" counts as "+00:00"; a text without offset keeps its clock reading.
struct HistoryDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};
std::optional<HistoryDate> parse_history_date(std::string_view text);
// "2026-03-05 14:07".
std::string history_date_text(const HistoryDate& date);
// "Mar 05".
std::string chart_date_text(const HistoryDate& date);
// An entry's date as its row shows it: the date, else the raw text, else "?" when there is none.
std::string entry_date_text(const Json& imported_at);

// The value a point or an entry stands for: its estimate, else its total (0 for none), plus its
// unknown part (0 for none).
double display_total(const Json& point);

}  // namespace quillane
