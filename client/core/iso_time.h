#pragma once
// The time texts the store writes and reads: ISO-8601 with "T" between date and time, six
// fractional digits (left out when the fraction is zero).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

using WallClock = std::chrono::system_clock;

// "2024-03-01T12:00:00.250000+00:00"
std::string format_utc_stamp(WallClock::time_point when);
// "2024-03-01T12:00:00.250000"
std::string format_utc_stamp_no_offset(WallClock::time_point when);
// "2024-03-01T12:00:00.000000Z": always six fractional digits (the market scans' form).
std::string format_utc_stamp_z(WallClock::time_point when);
// The machine's local time of when, without offset.
std::string format_local_stamp(WallClock::time_point when);
// The chat-time form of the machine's local time: whole seconds, no fraction, no offset.
std::string format_chat_time(WallClock::time_point when);

// Unix seconds (truncated) of an ISO-8601 date or date and time ("T" or a space between them,
// optional seconds and fraction, optional "Z" or +HH:MM offset). A text without offset counts as
// the machine's local time. Absent when the text does not parse.
std::optional<std::int64_t> parse_iso_unix_seconds(std::string_view text);
// The same for the service's own times, which are all UTC: a text without offset counts as UTC.
std::optional<std::int64_t> parse_iso_utc_seconds(std::string_view text);
// The same for a time that must say its zone ("Z" or an offset); absent for a time without one.
std::optional<std::int64_t> parse_iso_zoned_seconds(std::string_view text);
// The same two readings in milliseconds since 1970, the fraction cut to whole milliseconds.
std::optional<std::int64_t> parse_iso_unix_millis(std::string_view text);
std::optional<std::int64_t> parse_iso_utc_millis(std::string_view text);

}  // namespace quillane
