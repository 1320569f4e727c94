#pragma once
// The tracker's game events and their reminders, without widgets: which events are under way,
// to come or past, the rows of the events tab with their date texts and its label, the
// reminders' list in the configuration (toggled per event) and the pass that fires them.
//
// Dates are ISO-8601 texts as the service sends them, a trailing "Z" meaning UTC; a date without
// a zone offset is read as UTC too, and one that can't be read counts as absent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/json.h"

namespace quillane {

enum class EventCategory { Active, Upcoming, Past };

struct EventClass {
    EventCategory category = EventCategory::Upcoming;
    std::int64_t key_ms = 0;  // the point in time the event sorts by
};
// Against now: started and not ended (or, without an end, started less than a day ago) is
// active, by its end (or start); ended, or started a day ago or more without an end, is past; a
// start to come, or none, is upcoming, by its start (or now).
EventClass classify_event(const Json& event, std::int64_t now_ms);

struct EventRow {
    const Json* event = nullptr;
    EventCategory status = EventCategory::Upcoming;
    std::string title;     // "Hunt Week  [Official]"
    std::string date;      // "Mar 10, 2024  12:00  (in 5h)"
    std::string location;  // "—" when empty
};
struct EventTable {
    std::vector<EventRow> rows;  // active, then upcoming (earliest first), then past (latest first)
    std::string label;           // "2 active, 3 upcoming, 1 past events", or "No events."
};
// The rows point into the given lists, which must outlive them.
EventTable event_table(const std::vector<Json>& upcoming, const std::vector<Json>& past, std::int64_t now_ms);

// The configuration's reminders (tracker_event_reminders).
bool is_reminded(const Json& reminders, const Json& event_id);
// Removes the event's reminders, or adds a new one with the event's title, start and end.
void toggle_event_reminder(Json& reminders, const Json& event);

// What a pass over the reminders did: the notices to publish, and whether a flag changed (the
// configuration then needs saving).
struct ReminderPass {
    std::vector<TrackerNotice> notices;
    bool changed = false;
};
// Fires each reminder whose time has come (its start less its minutes), once: its notice says
// how long is left, or how long ago the event started. A reminder for an event that is over (its
// end has passed, or a day has passed since a start without an end) is marked without a notice.
// end_of gives the end of an event the reminder does not know the end of (the fetched lists').
ReminderPass check_event_reminders(Json& reminders, std::int64_t now_ms,
                                   const std::function<std::string(const Json& event_id)>& end_of = {});

}  // namespace quillane
