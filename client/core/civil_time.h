#pragma once
// Calendar parts of a moment and back, the same on every platform: the C library's thread-safe
// conversions differ between POSIX (localtime_r, gmtime_r, timegm, strptime) and Windows.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace quillane {

// The calendar parts of when in the machine's time zone (tm_isdst as the zone has it).
std::tm local_parts(std::time_t when);
// The calendar parts of when in UTC.
std::tm utc_parts(std::time_t when);
// Unix seconds of calendar parts read as UTC; fields outside their range carry over as timegm's do
// (a 61st minute is the next hour's first). tm_wday, tm_yday and tm_isdst are not read.
std::int64_t utc_seconds(const std::tm& parts);
// The calendar parts of "YYYY-MM-DD HH:MM:SS" (exactly that: four-digit year, two digits each
// other field, nothing before or after), or nullopt for another text or a date or time the
// calendar does not have (2026-02-31, 24:00:00). tm_isdst is -1, the other derived fields 0.
std::optional<std::tm> parse_stamp(std::string_view text);

}  // namespace quillane
