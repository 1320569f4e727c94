#pragma once
// The tracker's records: one tracked entry (a recurring game mission or a custom daily) and one
// event reminder. Their JSON forms are the store's records and the configuration's list entries;
// reading one takes what a store row, an older file or the user's edits left (absent, null or
// mistyped fields take their defaults).
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

inline constexpr std::int64_t MS_24H = 86'400'000;  // one day in milliseconds
inline constexpr std::int64_t DEFAULT_NOTIFY_MINUTES = 5;
inline constexpr std::int64_t DEFAULT_REMIND_MINUTES = 15;
inline constexpr const char* STARTS_ON_COMPLETION = "Completion";
inline constexpr const char* STARTS_ON_ACCEPT = "Accept";

struct TrackedMission {
    // A mission's Id in the game data (a whole number), or "c_<n>" for a custom daily.
    Json id;
    bool is_custom = false;
    std::string name = "?";
    std::string planet;
    // Missions only, in memory only: the planet's technical name for waypoint commands.
    std::string planet_technical;
    std::string cooldown_duration;
    std::string cooldown_starts_on = STARTS_ON_COMPLETION;
    std::int64_t cooldown_ms = MS_24H;
    // The place among ready and never-started entries.
    std::int64_t order = 0;
    // When Start was pressed (UTC, with its offset); absent: never started, or reset.
    std::optional<std::string> cooldown_started_at;
    bool notify = true;
    std::int64_t notify_minutes_before = DEFAULT_NOTIFY_MINUTES;
    // null, or {longitude, latitude, altitude, name}.
    Json start_location;
    // An accepted mission of this kind expires 24 hours after accept.
    bool has_expiry = false;
    // Custom dailies only: the waypoint as typed, without "/wp" and brackets.
    std::string waypoint;
    // Custom dailies only: a disabled one neither counts down nor notifies.
    bool enabled = true;
};

// The entry's identity for sets and look-ups: its id's JSON text (5 and "5" differ).
std::string entry_key(const Json& id);
inline std::string entry_key(const TrackedMission& entry) { return entry_key(entry.id); }

// Whether the entry is a custom daily that is switched off.
inline bool is_disabled(const TrackedMission& entry) { return entry.is_custom && !entry.enabled; }

// The store's record: a mission's fields, or a custom daily's (with is_custom, waypoint and
// enabled, without start_location, which is derived from the waypoint). planet_technical is held
// in memory only and is written only when set.
void to_json(Json& out, const TrackedMission& entry);
// The entry of a record; absent when it is not an object or has no id.
std::optional<TrackedMission> read_tracked_mission(const Json& record);

struct EventReminder {
    Json event_id;  // as the service gives the event's id
    std::string title = "?";
    std::string start_date;  // as the service sent it; empty when it sent none
    // The event's end as sent when the reminder was made; empty when it has none.
    std::string end_date;
    std::int64_t remind_minutes_before = DEFAULT_REMIND_MINUTES;
    bool notified = false;
};

void to_json(Json& out, const EventReminder& reminder);
// The reminder of a configuration entry; absent when the entry is not an object.
std::optional<EventReminder> read_event_reminder(const Json& entry);

}  // namespace quillane
