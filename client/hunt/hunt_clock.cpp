/*
 * Reads the system clock in microseconds and turns such times into ISO text and back. The write
 * and read sides share one fixed layout, with the date and time in the first 19 characters and an
 * optional fraction after them, so text from to_iso with a four-digit year reads back to the same
 * microsecond. Nothing here keeps state between calls. Failed parsing gives an absent value, while
 * a configured duration that is too long is clamped and logged.
 */
#include "hunt/hunt_clock.h"

#include <charconv>

#include <fmt/format.h>

#include "core/checked_number.h"
#include "core/logging.h"

namespace quillane {

HuntTime hunt_now() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

HuntClock system_hunt_clock() { return &hunt_now; }

// Written digit by digit: every combat line's row and tracking entry takes one, and a format
// string parsed each time cost more than the rest of the line's handling.
std::string to_iso(HuntTime time) {
    using namespace std::chrono;
    // Rounds down, not toward zero, so the time of day stays non-negative before 1970: one
    // microsecond before the epoch gives 1969-12-31 and 23:59:59.999999.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const auto micros = clock.subseconds().count();
    const int year = static_cast<int>(date.year());
    // The fixed buffer below has four places for the year and none for a sign, so other years take
    // the slower formatted path.
    if (year < 0 || year > 9999) {
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, static_cast<unsigned>(date.month()),
                           static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                           clock.seconds().count()) +
               (micros != 0 ? fmt::format(".{:06}", micros) : std::string());
    }
    // 19 characters for date and time, one for the point and six for the microseconds; there is no
    // terminating zero, so the length is passed when the string is made.
    char text[26];
    // Fills from the last digit backwards, which pads with zeros: put(5, 3, 2) writes "03". The
    // value must not be negative.
    auto put = [&text](std::size_t at, std::int64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, static_cast<unsigned>(date.month()), 2);
    text[7] = '-';
    put(8, static_cast<unsigned>(date.day()), 2);
    text[10] = 'T';
    put(11, clock.hours().count(), 2);
    text[13] = ':';
    put(14, clock.minutes().count(), 2);
    text[16] = ':';
    put(17, clock.seconds().count(), 2);
    if (micros == 0) return std::string(text, 19);
    text[19] = '.';
    put(20, micros, 6);
    return std::string(text, 26);
}

std::string to_iso(const std::optional<HuntTime>& time) { return time ? to_iso(*time) : std::string{}; }

namespace {

// Takes digits only, since from_chars alone would accept a minus sign. On false, out is left as it
// was.
bool read_number(std::string_view text, std::size_t pos, std::size_t len, int& out) {
    if (pos + len > text.size()) return false;
    for (std::size_t i = pos; i < pos + len; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return true;
}

}  // namespace

std::optional<HuntTime> parse_iso(std::string_view text) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The length is tested first, which makes the fixed indexes after it valid.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!read_number(text, 0, 4, y) || !read_number(text, 5, 2, mo) || !read_number(text, 8, 2, d) ||
        !read_number(text, 11, 2, h) || !read_number(text, 14, 2, mi) || !read_number(text, 17, 2, s))
        return std::nullopt;
    std::size_t pos = 19;
    std::int64_t micros = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the sixth are read over and dropped without rounding: ".1234567" gives
            // 123456.
            if (digits < 6) micros = micros * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction up to microseconds: ".5" is read as 5 and becomes 500000.
        for (std::size_t i = digits; i < 6; ++i) micros *= 10;
    }
    const auto rest = text.substr(pos);
    if (!rest.empty() && rest != "Z" && rest != "+00:00") return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The two-digit fields can still be out of range: ok() refuses dates such as February 30, and
    // a leap second written as 60 is refused too.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return HuntTime{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

double seconds_between(HuntTime earlier, HuntTime later) {
    return std::chrono::duration<double>(later - earlier).count();
}

HuntTime::duration configured_duration(std::string_view key, std::int64_t milliseconds) {
    if (const auto duration = checked_duration<HuntTime::duration, std::chrono::milliseconds>(milliseconds))
        return *duration;
    get_logger("HuntClock")
        .warning("{} = {} is beyond what the clock can tell; taken as the longest it can", key, milliseconds);
    // Symmetric, so that a caller may negate it.
    return milliseconds < 0 ? -HuntTime::duration::max() : HuntTime::duration::max();
}

std::optional<HuntTime> parse_iso_text(const std::optional<std::string>& text) {
    return text ? parse_iso(*text) : std::nullopt;
}

}  // namespace quillane
