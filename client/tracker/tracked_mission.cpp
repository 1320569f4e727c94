/*
 * Converts tracked entries and event reminders to and from their JSON records. Writing leaves out
 * fields that do not apply or are empty, and reading fills each gap with a default, so the two
 * directions must be changed together. The readers refuse a record just when it is no object or,
 * for an entry, has no id. They do not check ranges: negative minutes or odd cooldowns pass
 * through and are held in bounds where they are used.
 */
#include "tracker/tracked_mission.h"

#include "core/json_field.h"

namespace quillane {
namespace {

// A stored flag may be a boolean or a number (0 is false).
bool record_flag(const Json& record, const char* key, bool fallback) {
    // The boolean is tried first; a number is looked at when that yields nothing, so a stored 1
    // reads as true.
    if (const auto value = json_field<bool>(record, key)) return *value;
    if (const auto number = json_field<double>(record, key)) return *number != 0;
    return fallback;
}

std::string record_text(const Json& record, const char* key, std::string fallback) {
    return json_field<std::string>(record, key).value_or(std::move(fallback));
}

// A number with a fraction is accepted and cut to a whole one instead of falling back to the
// default.
std::int64_t record_whole(const Json& record, const char* key, std::int64_t fallback) {
    return json_field<std::int64_t>(record, key, Fraction::Truncate).value_or(fallback);
}

}  // namespace

// A text id keeps its quotes in the key, so the key of c_1 is "c_1" with the quotes. Look-ups have
// to go through this function and not use the bare id.
std::string entry_key(const Json& id) { return id.dump(); }

void to_json(Json& out, const TrackedMission& entry) {
    out = Json::object();
    out["id"] = entry.id;
    // Written just for custom dailies; the reader takes a missing flag as false.
    if (entry.is_custom) out["is_custom"] = true;
    out["name"] = entry.name;
    out["planet"] = entry.planet;
    if (!entry.is_custom && !entry.planet_technical.empty()) out["planet_technical"] = entry.planet_technical;
    out["cooldown_duration"] = entry.cooldown_duration;
    out["cooldown_starts_on"] = entry.cooldown_starts_on;
    out["cooldown_ms"] = entry.cooldown_ms;
    out["order"] = entry.order;
    // A cooldown that is not running is written as null instead of being left out.
    out["cooldown_started_at"] = entry.cooldown_started_at ? Json(*entry.cooldown_started_at) : Json(nullptr);
    out["notify"] = entry.notify;
    out["notify_minutes_before"] = entry.notify_minutes_before;
    // The two kinds store different fields. A custom daily's start location is not written, and
    // reading its record does not rebuild it from the waypoint.
    if (entry.is_custom) {
        out["waypoint"] = entry.waypoint;
        out["enabled"] = entry.enabled;
    } else {
        out["start_location"] = entry.start_location;
    }
    out["has_expiry"] = entry.has_expiry;
}

std::optional<TrackedMission> read_tracked_mission(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    // The id is taken as plain JSON, so a number stays a number and a text stays a text, which
    // entry_key depends on.
    auto id = json_field<Json>(record, "id");
    if (!id) return std::nullopt;
    TrackedMission entry;
    entry.id = std::move(*id);
    entry.is_custom = record_flag(record, "is_custom", false);
    entry.name = record_text(record, "name", "?");
    entry.planet = record_text(record, "planet", "");
    entry.planet_technical = record_text(record, "planet_technical", "");
    entry.cooldown_duration = record_text(record, "cooldown_duration", "");
    entry.cooldown_starts_on = record_text(record, "cooldown_starts_on", STARTS_ON_COMPLETION);
    entry.cooldown_ms = record_whole(record, "cooldown_ms", MS_24H);
    entry.order = record_whole(record, "order", 0);
    // The start is kept as text without parsing; remaining_ms reports one that can't be read.
    entry.cooldown_started_at = json_field<std::string>(record, "cooldown_started_at");
    entry.notify = record_flag(record, "notify", true);
    entry.notify_minutes_before = record_whole(record, "notify_minutes_before", DEFAULT_NOTIFY_MINUTES);
    // Anything but an object leaves the location null, which waypoint_copy_string takes as having
    // none.
    if (const auto location = json_field<Json>(record, "start_location"); location && location->is_object()) {
        entry.start_location = *location;
    }
    entry.has_expiry = record_flag(record, "has_expiry", false);
    entry.waypoint = record_text(record, "waypoint", "");
    entry.enabled = record_flag(record, "enabled", true);
    return entry;
}

void to_json(Json& out, const EventReminder& reminder) {
    out = Json::object();
    out["event_id"] = reminder.event_id;
    out["title"] = reminder.title;
    out["start_date"] = reminder.start_date;
    // Left out when empty; the reader gives the empty text back, and check_event_reminders then
    // asks its end_of for the end.
    if (!reminder.end_date.empty()) out["end_date"] = reminder.end_date;
    out["remind_minutes_before"] = reminder.remind_minutes_before;
    out["notified"] = reminder.notified;
}

std::optional<EventReminder> read_event_reminder(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    EventReminder reminder;
    reminder.event_id = json_member(entry, "event_id");
    reminder.title = record_text(entry, "title", "?");
    reminder.start_date = record_text(entry, "start_date", "");
    reminder.end_date = record_text(entry, "end_date", "");
    // The sign is not checked here; check_event_reminders counts negative minutes as 0.
    reminder.remind_minutes_before = record_whole(entry, "remind_minutes_before", DEFAULT_REMIND_MINUTES);
    reminder.notified = record_flag(entry, "notified", false);
    return reminder;
}

}  // namespace quillane
