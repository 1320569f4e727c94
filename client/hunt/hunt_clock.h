#pragma once
// The hunt engine's one clock: naive UTC wall-clock time read when an event is handled. Chat
// line times are game local time and never mix with these. Components take a HuntClock so tests
// can drive time by hand.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

using HuntTime = std::chrono::sys_time<std::chrono::microseconds>;
using HuntClock = std::function<HuntTime()>;

// The system's UTC wall clock.
HuntTime hunt_now();
HuntClock system_hunt_clock();

// ISO-8601 text without zone: "2026-01-02T03:04:05", with ".ffffff" when the time has a fraction.
std::string to_iso(HuntTime time);
std::string to_iso(const std::optional<HuntTime>& time);  // "" when absent

// Reads the text written by to_iso; also takes a space for "T", fractions of 1 to 6 digits and a
// trailing "Z" or "+00:00". Absent for anything else.
std::optional<HuntTime> parse_iso(std::string_view text);
// The same for a text that may be absent (a stored field read with json_field): absent then too.
std::optional<HuntTime> parse_iso_text(const std::optional<std::string>& text);

// Seconds between two times as a real number (later minus earlier).
double seconds_between(HuntTime earlier, HuntTime later);

// A configured number of milliseconds (the key names it in the log) as a duration of the hunt
// clock. One the clock cannot hold is longer than any time it can tell, so it never runs out:
// the longest duration (of its sign), with a warning.
HuntTime::duration configured_duration(std::string_view key, std::int64_t milliseconds);

}  // namespace quillane
