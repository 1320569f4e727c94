/*
 * Turns the loosely typed JSON of the import history into text and numbers for its rows and chart.
 * Date strings go through one strict parser, which either yields calendar fields that passed its
 * range checks or nothing, and the two date formatters then only print those fields. Where input
 * is missing or malformed, the callers get a fallback such as the raw text, a question mark or
 * zero instead of an error. The functions share no state, so they can be called in any order.
 */
#include "ui/inventory/inventory_history_texts.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "core/exchange_records.h"
#include "core/text_format.h"

namespace quillane {

namespace {

// Reads count digits at text[at]; none unless all are digits.
std::optional<int> history_digits(std::string_view text, std::size_t at, std::size_t count) {
    // The length test comes first, so callers may ask for positions beyond a short text and simply
    // get none.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Checks month and day against the calendar; the table allows 29 for February and the last line
// takes it back outside leap years. 2024 and 2000 accept February 29, 1900 does not.
bool history_valid_day(int year, int month, int day) {
    static constexpr std::array<int, 12> days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month range is tested before the table is indexed, so month 0 or 13 never reaches the
    // array.
    if (month < 1 || month > 12 || day < 1 || day > days[static_cast<std::size_t>(month - 1)]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// An offset "+HH:MM", "-HH:MM", "+HHMM" or "+HH" (after "Z" became "+00:00").
bool history_valid_offset(std::string_view text) {
    if (text.empty()) return true;
    if (text.front() != '+' && text.front() != '-') return false;
    text.remove_prefix(1);
    const auto hours = history_digits(text, 0, 2);
    if (!hours || *hours > 23) return false;
    text.remove_prefix(2);
    if (text.empty()) return true;
    if (text.front() == ':') text.remove_prefix(1);
    const auto minutes = history_digits(text, 0, 2);
    if (!minutes || *minutes > 59) return false;
    text.remove_prefix(2);
    if (text.empty()) return true;
    // Seconds, and their fraction, may follow.
    if (text.front() == ':') text.remove_prefix(1);
    const auto seconds = history_digits(text, 0, 2);
    return seconds && *seconds <= 59 && (text.size() == 2 || text[2] == '.');
}

}  // namespace

std::string format_chart_value(double value) {
    if (value >= 1'000'000) return format_fixed(value / 1'000'000, 1) + "M";
    if (value >= 1'000) return format_fixed(value / 1'000, 1) + "k";
    // A small negative such as -0.3 rounds to "-0", which would look odd on an axis, so its sign
    // is dropped.
    const std::string text = format_fixed(value, 0);
    return text == "-0" ? "0" : text;
}

std::optional<std::string> since_iso(std::optional<std::chrono::hours> period, WallClock::time_point now) {
    if (!period) return std::nullopt;
    return format_utc_stamp(now - *period);
}

std::optional<HistoryDate> parse_history_date(std::string_view text) {
    std::string normal;
    for (const char c : text) {
        // Rewriting Z as a numeric offset leaves history_valid_offset a single form to check.
        if (c == 'Z') normal += "+00:00";
        else normal += c;
    }
    const std::string_view s(normal);
    if (s.empty()) return std::nullopt;
    HistoryDate date;
    const auto year = history_digits(s, 0, 4);
    const auto month = history_digits(s, 5, 2);
    const auto day = history_digits(s, 8, 2);
    // The digit reads have already failed for a text under ten characters, so indexing the two
    // hyphens stays in bounds.
    if (!year || !month || !day || s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    if (!history_valid_day(*year, *month, *day)) return std::nullopt;
    date.year = *year;
    date.month = *month;
    date.day = *day;
    // A bare date is complete: hour and minute keep their zeros, and "2026-03-05" prints as
    // "2026-03-05 00:00".
    if (s.size() == 10) return date;
    if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
    const auto hour = history_digits(s, 11, 2);
    if (!hour || *hour > 23) return std::nullopt;
    date.hour = *hour;
    // Index 13 follows the hour. In "2026-03-05T14:07:09.5+02:00" the position moves to 16 after
    // the minute, 19 after the second and 21 after the fraction, leaving "+02:00".
    std::size_t at = 13;
    if (at < s.size() && s[at] == ':') {
        const auto minute = history_digits(s, at + 1, 2);
        if (!minute || *minute > 59) return std::nullopt;
        date.minute = *minute;
        at += 3;
        if (at < s.size() && s[at] == ':') {
            // Seconds are validated but not kept, since HistoryDate has no field for them.
            const auto second = history_digits(s, at + 1, 2);
            if (!second || *second > 59) return std::nullopt;
            at += 3;
            if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
                const std::size_t first = ++at;
                while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
                if (at == first) return std::nullopt;
            }
        }
    }
    // The rest must be empty or an offset. Each step of three followed a successful digit read, so
    // the position never passes the end and substr cannot throw.
    if (!history_valid_offset(s.substr(at))) return std::nullopt;
    return date;
}

std::string history_date_text(const HistoryDate& date) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", date.year, date.month, date.day, date.hour, date.minute);
}

// The month must be 1 to 12, as parse_history_date guarantees; a default HistoryDate has month 0
// and would index outside the table.
std::string chart_date_text(const HistoryDate& date) {
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return fmt::format("{} {:02}", months[static_cast<std::size_t>(date.month - 1)], date.day);
}

std::string entry_date_text(const Json& imported_at) {
    if (!imported_at.is_string() || imported_at.get_ref<const std::string&>().empty()) return "?";
    const std::string& text = imported_at.get_ref<const std::string&>();
    if (const auto date = parse_history_date(text)) return history_date_text(*date);
    return text;
}

double display_total(const Json& point) {
    auto number = [&point](const char* key) -> std::optional<double> {
        if (!point.is_object()) return std::nullopt;
        const auto found = point.find(key);
        if (found == point.end() || !found->is_number()) return std::nullopt;
        return found->get<double>();
    };
    // Only a missing or non-numeric estimate falls back to the total; a zero estimate counts. With
    // total 50 and unknown 5, estimate 0 gives 5 and a null estimate gives 55.
    const double base = number("estimated_value").value_or(number("total_value").value_or(0));
    return base + number("unknown_value").value_or(0);
}

}  // namespace quillane
