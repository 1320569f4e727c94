/*
 * Sorts game events into active, upcoming and past, builds the table rows from them and runs the
 * reminders. classify_event gives each event a category and a sort key, which event_table uses to
 * order its groups before it writes the texts. Reminders live in a JSON array that the caller
 * owns: toggle_event_reminder adds or removes entries, and check_event_reminders sets their
 * notified flag in place, so the caller has to store the array when the pass reports a change. The
 * current time is passed in throughout.
 */
#include "tracker/event_schedule.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/iso_time.h"
#include "core/json_field.h"
#include "tracker/tracked_mission.h"

namespace quillane {
namespace {

constexpr std::int64_t DAY_MS = 86'400'000;
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string text_of(const Json& object, const char* key) { return json_field<std::string>(object, key).value_or(""); }

std::optional<std::int64_t> date_ms(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return parse_iso_utc_millis(text);
}

// The date as written, in the zone the text carries: "Mar 10, 2024  12:00". The text has been read.
std::string written_date(const std::string& text) {
    // The fields are cut out by position, so the text must begin like "2024-03-10T12:00", which
    // gives "Mar 10, 2024  12:00". The month indexes MONTHS and has to be 1 to 12; event_table
    // calls this just for texts that date_ms could read.
    const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    std::string clock = "00:00";
    // A text shorter than 16 characters has no complete hh:mm at position 11 and shows midnight.
    if (text.size() >= 16) clock = text.substr(11, 5);
    return fmt::format("{} {:02}, {}  {}", MONTHS[month - 1], day, year, clock);
}

std::string plural(std::int64_t count, const char* word) {
    return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

}  // namespace

EventClass classify_event(const Json& event, std::int64_t now_ms) {
    const auto start = date_ms(text_of(event, "start_date"));
    const auto end = date_ms(text_of(event, "end_date"));
    // Without a readable start the key is now, which sorts such an event ahead of those with a
    // start still to come.
    if (!start) return {EventCategory::Upcoming, now_ms};
    if (*start > now_ms) return {EventCategory::Upcoming, *start};
    // An end equal to now still counts as active.
    if (end) return {*end >= now_ms ? EventCategory::Active : EventCategory::Past, *end};
    // Without an end the event is given one day: started 23 hours ago it is active, 24 hours ago
    // it is past.
    return {now_ms - *start < DAY_MS ? EventCategory::Active : EventCategory::Past, *start};
}

EventTable event_table(const std::vector<Json>& upcoming, const std::vector<Json>& past, std::int64_t now_ms) {
    EventTable table;
    if (upcoming.empty() && past.empty()) {
        table.label = "No events.";
        return table;
    }
    // Pairs an event with its key so that the date texts are not parsed again for every
    // comparison.
    struct Sorted {
        const Json* event;
        std::int64_t key;
    };
    std::vector<Sorted> active, later, gone;
    for (const Json& event : upcoming) {
        const EventClass c = classify_event(event, now_ms);
        (c.category == EventCategory::Active ? active : later).push_back({&event, c.key_ms});
    }
    // Events from the past list stay past whatever their dates say; classify_event supplies just
    // the sort key here.
    for (const Json& event : past) gone.push_back({&event, classify_event(event, now_ms).key_ms});
    auto earliest = [](const Sorted& a, const Sorted& b) { return a.key < b.key; };
    std::stable_sort(active.begin(), active.end(), earliest);
    std::stable_sort(later.begin(), later.end(), earliest);
    std::stable_sort(gone.begin(), gone.end(), [](const Sorted& a, const Sorted& b) { return a.key > b.key; });

    auto add = [&](const std::vector<Sorted>& group, EventCategory status) {
        for (const Sorted& item : group) {
            const Json& event = *item.event;
            EventRow row{.event = &event, .status = status};
            row.title = json_field<std::string>(event, "title").value_or("?");
            if (text_of(event, "type") == "official") row.title += "  [Official]";
            const std::string start_text = text_of(event, "start_date");
            const auto start = date_ms(start_text);
            if (!start) {
                // An unreadable date is shown as it was sent.
                row.date = start_text;
            } else {
                row.date = written_date(start_text);
                if (status == EventCategory::Active) {
                    row.date += "  (now)";
                } else if (status == EventCategory::Upcoming) {
                    // The two largest units that fit are shown: 104,400,000 ms is 29 hours and
                    // reads "(in 1d 5h)", while 300,000 ms reads "(in 5m)". A start that is not
                    // ahead is held at 0.
                    const std::int64_t until = *start - now_ms;
                    const std::int64_t hours = until > 0 ? until / 3'600'000 : 0;
                    if (hours >= 24) row.date += fmt::format("  (in {}d {}h)", hours / 24, hours % 24);
                    else if (hours >= 1) row.date += fmt::format("  (in {}h)", hours);
                    else row.date += fmt::format("  (in {}m)", until > 0 ? until / 60'000 : 0);
                }
            }
            const std::string location = text_of(event, "location");
            row.location = location.empty() ? "—" : location;
            table.rows.push_back(std::move(row));
        }
    };
    add(active, EventCategory::Active);
    add(later, EventCategory::Upcoming);
    add(gone, EventCategory::Past);

    std::string label;
    for (const auto& [count, word] :
         {std::pair{active.size(), " active"}, std::pair{later.size(), " upcoming"}, std::pair{gone.size(), " past"}}) {
        // Empty groups are left out: 2 active, 0 upcoming and 1 past give "2 active, 1 past
        // events".
        if (count == 0) continue;
        if (!label.empty()) label += ", ";
        label += std::to_string(count) + word;
    }
    // The noun follows the total number of rows, so a single active event reads "1 active event".
    table.label = label + (table.rows.size() == 1 ? " event" : " events");
    return table;
}

bool is_reminded(const Json& reminders, const Json& event_id) {
    if (!reminders.is_array()) return false;
    return std::any_of(reminders.begin(), reminders.end(),
                       [&](const Json& reminder) { return json_member(reminder, "event_id") == event_id; });
}

void toggle_event_reminder(Json& reminders, const Json& event) {
    // An absent or mistyped setting is replaced by an empty list, so the push_back below has an
    // array to work on.
    if (!reminders.is_array()) reminders = Json::array();
    const Json& id = json_member(event, "id");
    if (is_reminded(reminders, id)) {
        // Copying the entries to keep avoids erasing while iterating, and it removes every
        // reminder of this event if there are several.
        Json kept = Json::array();
        for (const Json& reminder : reminders) {
            if (json_member(reminder, "event_id") != id) kept.push_back(reminder);
        }
        reminders = std::move(kept);
        return;
    }
    EventReminder reminder;
    reminder.event_id = id;
    reminder.title = json_field<std::string>(event, "title").value_or("?");
    reminder.start_date = text_of(event, "start_date");
    reminder.end_date = text_of(event, "end_date");
    reminders.push_back(reminder);
}

ReminderPass check_event_reminders(Json& reminders, std::int64_t now_ms,
                                   const std::function<std::string(const Json& event_id)>& end_of) {
    ReminderPass pass;
    if (!reminders.is_array()) return pass;
    for (Json& entry : reminders) {
        const auto reminder = read_event_reminder(entry);
        if (!reminder || reminder->notified) continue;
        const auto start = date_ms(reminder->start_date);
        if (!start) continue;  // never fires; stays in the list
        // Negative minutes count as 0, so the reminder then fires at the start. With 15 minutes it
        // becomes due 900,000 ms earlier.
        const std::int64_t before = std::max<std::int64_t>(0, reminder->remind_minutes_before) * 60'000;
        if (now_ms < *start - before) continue;
        // The flag is set before the check for an ended event, so a reminder that comes too late
        // is settled as well and later passes skip it.
        entry["notified"] = true;
        pass.changed = true;
        std::string end_text = reminder->end_date;
        // The reminder's own end wins; end_of is asked just when that is empty, and it may itself
        // be an empty function.
        if (end_text.empty() && end_of) end_text = end_of(reminder->event_id);
        const auto end = date_ms(end_text);
        const bool over = end ? *end < now_ms : now_ms - *start >= DAY_MS;
        if (over) continue;
        TrackerNotice notice;
        notice.title = "Event: " + reminder->title;
        if (*start > now_ms) {
            // Rounds up, so time left never reads as 0 minutes: 61,000 ms gives (61,000 + 59,999)
            // / 60,000 = 2 minutes, and 1 ms gives 1.
            const std::int64_t minutes = (*start - now_ms + 59'999) / 60'000;
            notice.body = "Starting in " + plural(minutes, "minute");
        } else if (now_ms - *start < 60'000) {
            notice.body = "Starting now";
        } else {
            // Rounds down; the branch above has taken everything under a minute, so the count is
            // at least 1.
            notice.body = "Started " + plural((now_ms - *start) / 60'000, "minute") + " ago";
        }
        notice.metadata = Json{{"event_id", reminder->event_id}};
        pass.notices.push_back(std::move(notice));
    }
    return pass;
}

}  // namespace quillane
