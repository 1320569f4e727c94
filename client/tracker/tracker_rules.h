#pragma once
// The tracker's time and waypoint rules, without state: cooldown durations as interval text, in
// milliseconds and as short labels; countdown texts; the remaining time of an entry; waypoints
// parsed, normalised and turned into the game's copy command; and new entries built from a
// mission record or from the custom daily dialog.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "tracker/tracked_mission.h"

namespace quillane {

// The remaining time of an entry that was never started (or was reset).
inline constexpr std::int64_t NEVER_STARTED = -1;

// A cooldown duration (text, an object of days, hours, minutes and seconds, or an empty value) as
// interval text: "" for an empty value, "1 day" for an object of zeros.
std::string normalize_interval(const Json& duration);
// The duration in milliseconds: weeks, days, hours, minutes and seconds written as words and a
// clock part "h:mm:ss", each counted at its first occurrence. 0 for an empty value; MS_24H when
// nothing is recognised.
std::int64_t interval_to_ms(const Json& duration);
// "2w", "1d 4h", "20h 0m", "30m"; "?" for an empty value; the interval text when nothing is known.
std::string format_cooldown_label(const Json& duration);
// "Ready" at 0 or less, else "1d 1h 1m", "1h 0m 0s", "1m 1s" or "0s".
std::string format_countdown(std::int64_t ms);

// The Start time of an entry in milliseconds since 1970; absent when it was never started or its
// text can't be read (a time without an offset is local time).
std::optional<std::int64_t> cooldown_start_ms(const TrackedMission& entry);
// The remaining cooldown at now_ms: NEVER_STARTED without a Start, 0 when ready, else the time
// left; absent when the Start can't be read.
std::optional<std::int64_t> remaining_ms(const TrackedMission& entry, std::int64_t now_ms);

struct ParsedWaypoint {
    Json start_location;  // null when the text is no waypoint
    std::string planet;   // "" when the text is no waypoint
};
// "/wp [Planet, lon, lat, alt, name]" with "/wp" and the brackets optional. Coordinates are
// digits and points only: a negative one, or one that is no number, is no waypoint.
ParsedWaypoint parse_waypoint(std::string_view text);
// What the user typed, as the waypoint field keeps it: without "/wp", brackets and outer blanks.
std::string normalize_waypoint_input(std::string_view text);
// The "/wp [...]" command that the entry's copy button puts on the clipboard; absent when the
// entry has neither a start location nor a waypoint.
std::optional<std::string> waypoint_copy_string(const TrackedMission& entry);

// The entry of a recurring mission record of the game data, at the given place.
TrackedMission mission_entry(const Json& record, std::int64_t order);
// What the custom daily dialog gives back.
struct CustomDailyResult {
    std::string name;
    std::string cooldown_duration;
    std::string cooldown_starts_on = STARTS_ON_COMPLETION;
    std::int64_t cooldown_ms = MS_24H;
    std::string waypoint;
    std::string planet;
};
// The id of a new custom daily: "c_" and one more than the largest number among the list's.
std::string next_custom_id(const std::vector<TrackedMission>& list);
// A new custom daily from the dialog, appended at the end of the list.
TrackedMission custom_entry(const CustomDailyResult& result, const std::vector<TrackedMission>& list);
// An edit of a custom daily: the dialog's fields, the start location and planet from the new
// waypoint; its running cooldown, place, notices and switch stay.
void apply_custom_edit(TrackedMission& entry, const CustomDailyResult& result);

// The custom daily dialog's cooldown units, in the order the dialog lists them.
struct CooldownUnit {
    const char* caption;
    std::int64_t ms;
};
inline constexpr CooldownUnit COOLDOWN_UNITS[] = {{"Minutes", 60'000}, {"Hours", 3'600'000}, {"Days", 86'400'000}};
inline constexpr int UNIT_MINUTES = 0;
inline constexpr int UNIT_HOURS = 1;
inline constexpr int UNIT_DAYS = 2;
inline constexpr int COOLDOWN_AMOUNT_MIN = 1;
inline constexpr int COOLDOWN_AMOUNT_MAX = 999;
struct CooldownAmount {
    int amount = 24;
    int unit = UNIT_HOURS;
};
// How the dialog shows a cooldown: whole days, else whole hours, else minutes (at least 1); the
// amount held within 1 to 999.
CooldownAmount cooldown_amount(std::int64_t cooldown_ms);
// "1 hour", "90 minutes", "2 days".
std::string cooldown_duration_text(int amount, int unit);

}  // namespace quillane
