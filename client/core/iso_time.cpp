/*
 * Writes points in time as ISO 8601 text and reads such text back as seconds or milliseconds since
 * 1970. Writing goes through split, which breaks a time into calendar parts and microseconds, and
 * then format. Reading goes through iso_time_parse, which checks the whole text; the public
 * functions differ in what they make of a time without offset and in whether they round down to
 * seconds. Text that does not fit gives none.
 */
#include "core/iso_time.h"

#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "core/civil_time.h"

namespace quillane {
namespace {

// Calendar parts of a whole second and the microseconds after it, which split keeps from 0 to
// 999999 for times before 1970 too.
struct Split {
    std::tm tm{};
    int micros = 0;
};

Split split(WallClock::time_point when, bool local) {
    auto micros_total = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    auto seconds = micros_total / 1'000'000;
    auto micros = micros_total % 1'000'000;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest. A quarter
    // second before the epoch is 0 s and -250000, and becomes -1 s and 750000, that is
    // 23:59:59.75.
    if (micros < 0) {
        micros += 1'000'000;
        seconds -= 1;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    Split out;
    out.tm = local ? local_parts(t) : utc_parts(t);
    out.micros = static_cast<int>(micros);
    return out;
}

std::string format(const Split& s, bool with_fraction) {
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", s.tm.tm_year + 1900, s.tm.tm_mon + 1,
                                   s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
    // A whole second is written without a fraction, so the text's length varies.
    if (with_fraction && s.micros != 0) text += fmt::format(".{:06}", s.micros);
    return text;
}

// Accepts exactly count decimal digits, no sign or blank, and leaves out untouched on failure. Too
// short a text is refused before any character is read.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

bool valid_date(int year, int month, int day) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes DAYS.
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    // By the Gregorian rule 2000 is a leap year and 1900 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int limit = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= limit;
}

}  // namespace

std::string format_utc_stamp(WallClock::time_point when) { return format(split(when, false), true) + "+00:00"; }

std::string format_utc_stamp_no_offset(WallClock::time_point when) { return format(split(when, false), true); }

std::string format_utc_stamp_z(WallClock::time_point when) {
    const Split s = split(when, false);
    // format would drop a fraction of zero, so it is added here instead: this form always shows
    // six digits, as in "12:00:00.000000Z".
    return format(s, false) + fmt::format(".{:06}Z", s.micros);
}

// The text carries no offset, so it gives the same time back only when read as local time in the
// same zone.
std::string format_local_stamp(WallClock::time_point when) { return format(split(when, true), true); }

std::string format_chat_time(WallClock::time_point when) { return format(split(when, true), false); }

namespace {

// What a time without offset means.
enum class Zoneless { Local, Utc, Refused };

// Milliseconds since the epoch (the fraction truncated to whole milliseconds).
std::optional<std::int64_t> iso_time_parse(std::string_view text, Zoneless zoneless) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    // The length test has to come before text[4] and text[7] are read, as the first digits call
    // vouches for four characters only.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day))
        return std::nullopt;
    if (!valid_date(year, month, day)) return std::nullopt;
    // A date alone is accepted and means midnight.
    std::size_t pos = 10;
    bool has_offset = false;
    int offset_seconds = 0;
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
        ++pos;
        if (!digits(text, pos, 2, hour) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
            !digits(text, pos + 3, 2, minute))
            return std::nullopt;
        pos += 5;
        // Seconds are optional, and a fraction can only follow them: "12:30" passes, "12:30.5"
        // does not.
        if (pos < text.size() && text[pos] == ':') {
            if (!digits(text, pos + 1, 2, second)) return std::nullopt;
            pos += 3;
            if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
                std::size_t start = ++pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    // Digits after the third are read but dropped, so .1239 gives 123; the loop
                    // below fills a short fraction up, so .5 gives 500.
                    if (pos - start < 3) millis = millis * 10 + (text[pos] - '0');
                    ++pos;
                }
                if (pos == start) return std::nullopt;  // the fraction only moves within the second
                for (std::size_t digit = pos - start; digit < 3; ++digit) millis *= 10;
            }
        }
        // A leap second, written as 60, is refused.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        if (pos < text.size()) {
            if (text[pos] == 'Z' && pos + 1 == text.size()) {
                has_offset = true;
            } else if (text[pos] == '+' || text[pos] == '-') {
                int oh = 0, om = 0;
                if (!digits(text, pos + 1, 2, oh)) return std::nullopt;
                std::size_t after = pos + 3;
                // Both "+02:00" and "+0200" are read, but the minutes are required, so "+02" is
                // refused.
                if (after < text.size() && text[after] == ':') ++after;
                if (!digits(text, after, 2, om) || after + 2 != text.size() || oh > 23 || om > 59) return std::nullopt;
                // The sign covers hours and minutes together: "-03:30" is -12600 seconds.
                offset_seconds = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
                has_offset = true;
            } else {
                return std::nullopt;
            }
        }
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    if (!has_offset && zoneless == Zoneless::Refused) return std::nullopt;
    if (has_offset || zoneless == Zoneless::Utc) {
        // The offset is subtracted to reach UTC: 12:00+02:00 is 10:00 UTC.
        return (utc_seconds(tm) - offset_seconds) * 1000 + millis;
    }
    // A negative value lets mktime find out itself whether daylight saving time applies.
    tm.tm_isdst = -1;
    std::time_t local = mktime(&tm);
    // mktime returns -1 on failure, but also for the last second before 1970 in UTC. That second
    // falls in 1969 or 1970 on a local clock, so only in those years is -1 taken as a time.
    if (local == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
    return static_cast<std::int64_t>(local) * 1000 + millis;
}

// Whole seconds of a millisecond count, rounded down (a time before 1970 too).
std::int64_t floor_seconds(std::int64_t millis) { return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000); }

}  // namespace

namespace {

std::optional<std::int64_t> iso_time_seconds(std::string_view text, Zoneless zoneless) {
    const auto millis = iso_time_parse(text, zoneless);
    if (!millis) return std::nullopt;
    // Plain division would round towards zero: -750 ms must become second -1, not 0.
    return floor_seconds(*millis);
}

}  // namespace

std::optional<std::int64_t> parse_iso_unix_seconds(std::string_view text) {
    return iso_time_seconds(text, Zoneless::Local);
}

std::optional<std::int64_t> parse_iso_utc_seconds(std::string_view text) {
    return iso_time_seconds(text, Zoneless::Utc);
}

std::optional<std::int64_t> parse_iso_zoned_seconds(std::string_view text) {
    return iso_time_seconds(text, Zoneless::Refused);
}

std::optional<std::int64_t> parse_iso_unix_millis(std::string_view text) {
    return iso_time_parse(text, Zoneless::Local);
}

std::optional<std::int64_t> parse_iso_utc_millis(std::string_view text) { return iso_time_parse(text, Zoneless::Utc); }

}  // namespace quillane
