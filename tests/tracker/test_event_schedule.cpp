/*
 * Checks how tracker events are sorted into active, upcoming and past, how they become table rows,
 * and how reminders for them are toggled and fired. Times are set against one fixed noon, NOW:
 * at() writes a stamp relative to it, and NOW_MS is handed to the tested functions as the current
 * time, so no result depends on the wall clock. Reminder lists are plain Json arrays that the
 * tested functions change in place, so later steps of a test build on what earlier steps left
 * behind.
 */
#include "tracker/event_schedule.h"

#include <gtest/gtest.h>

#include "core/iso_time.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

const auto NOW = std::chrono::system_clock::from_time_t(1710072000);  // 2024-03-10T12:00:00Z
const std::int64_t NOW_MS = std::chrono::duration_cast<std::chrono::milliseconds>(NOW.time_since_epoch()).count();

// The first 19 characters hold the date and time down to whole seconds, so a fraction of a second
// in the offset is lost. at(-2h) gives 2024-03-10T10:00:00Z.
std::string at(std::chrono::milliseconds from_now) { return format_utc_stamp_z(NOW + from_now).substr(0, 19) + "Z"; }

// An empty start or end leaves its key out instead of storing an empty string, so event(6, "") has
// no dates at all.
Json event(int id, const std::string& start, const std::string& end = "", const char* title = "Meet") {
    Json made{{"id", id}, {"title", title}};
    if (!start.empty()) made["start_date"] = start;
    if (!end.empty()) made["end_date"] = end;
    return made;
}

TEST(TrackerEvents, Classification) {
    struct Case {
        Json event;
        EventCategory category;
        std::int64_t key;
    };
    // The key is the start for an upcoming event and the end for one that has begun, or again the
    // start when no end is given. Without an end, an event is still active 2 hours after its start
    // but past after 25. A missing or unreadable start gives Upcoming with the current time as its
    // key.
    const Case cases[] = {
        {event(1, at(-2h)), EventCategory::Active, NOW_MS - 7'200'000},
        {event(2, at(-25h)), EventCategory::Past, NOW_MS - 90'000'000},
        {event(3, at(-2h), at(1h)), EventCategory::Active, NOW_MS + 3'600'000},
        {event(4, at(-2h), at(-1h)), EventCategory::Past, NOW_MS - 3'600'000},
        {event(5, at(3h)), EventCategory::Upcoming, NOW_MS + 10'800'000},
        {event(6, ""), EventCategory::Upcoming, NOW_MS},
        {event(7, "soon"), EventCategory::Upcoming, NOW_MS},
        {event(8, "2024-03-10T10:00:00", "2024-03-10T11:59:00"), EventCategory::Past, NOW_MS - 60'000},  // UTC
    };
    for (const auto& c : cases) {
        const EventClass got = classify_event(c.event, NOW_MS);
        EXPECT_EQ(got.category, c.category) << c.event.dump();
        EXPECT_EQ(got.key_ms, c.key) << c.event.dump();
    }
}

TEST(TrackerEvents, RowsDatesAndLabel) {
    Json official = event(1, "2024-03-10T10:00:00Z", "", "Hunt Week");
    official["type"] = "official";
    official["location"] = "Calypso";
    // The input is out of order, so the expected rows show the sorting: active by start, upcoming
    // from the earliest, past from the latest. Stale began 25 hours ago, yet it does not move to
    // the past rows; it stays upcoming with its wait held at 0m.
    const std::vector<Json> upcoming = {
        event(2, at(3 * 24h + 5h + 30min), "", "Far"),
        event(3, at(59min), "", "Close"),
        official,
        event(4, at(5h + 30min), "", "Later"),
        event(5, at(-25h), "", "Stale"),
        event(6, "", "", "Undated"),
        event(7, "not a date", "", "Garbled"),
        event(8, "2024-03-10T13:00:00+02:00", "", "Zoned"),  // 11:00 UTC: under way
    };
    const std::vector<Json> past = {event(9, at(-25h), "", "Stale"), event(10, at(-3h), at(-2h), "Recent")};
    const EventTable table = event_table(upcoming, past, NOW_MS);

    std::vector<std::tuple<std::string, EventCategory, std::string>> rows;
    for (const auto& row : table.rows) rows.emplace_back(row.title, row.status, row.date);
    using C = EventCategory;
    // Dates keep the clock time as written, so Zoned shows 13:00 although that is 11:00 UTC. Waits
    // are cut, not rounded: 5h 30m reads "in 5h". Undated and Garbled share the current time as
    // key and keep their input order.
    const std::vector<std::tuple<std::string, EventCategory, std::string>> expected = {
        {"Hunt Week  [Official]", C::Active, "Mar 10, 2024  10:00  (now)"},
        {"Zoned", C::Active, "Mar 10, 2024  13:00  (now)"},
        {"Stale", C::Upcoming, "Mar 09, 2024  11:00  (in 0m)"},
        {"Undated", C::Upcoming, ""},
        {"Garbled", C::Upcoming, "not a date"},
        {"Close", C::Upcoming, "Mar 10, 2024  12:59  (in 59m)"},
        {"Later", C::Upcoming, "Mar 10, 2024  17:30  (in 5h)"},
        {"Far", C::Upcoming, "Mar 13, 2024  17:30  (in 3d 5h)"},
        {"Recent", C::Past, "Mar 10, 2024  09:00"},
        {"Stale", C::Past, "Mar 09, 2024  11:00"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(table.rows[0].location, "Calypso");
    EXPECT_EQ(table.rows[1].location, "—");
    EXPECT_EQ(table.label, "2 active, 6 upcoming, 2 past events");

    // Zero counts are left out of the label, and a single event takes the singular.
    EXPECT_EQ(event_table({event(1, at(-1h))}, {}, NOW_MS).label, "1 active event");
    EXPECT_EQ(event_table({}, {}, NOW_MS).label, "No events.");
    EXPECT_TRUE(event_table({}, {}, NOW_MS).rows.empty());
}

TEST(TrackerEvents, RemindersToggle) {
    Json reminders = Json::array();
    // The id is not in the list yet, so the toggle adds a reminder with the event's title and
    // dates and a lead time of 15 minutes.
    toggle_event_reminder(reminders, event(4, at(2h), at(3h), "Hunt Week"));
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0], Json({{"event_id", 4},
                                  {"title", "Hunt Week"},
                                  {"start_date", at(2h)},
                                  {"end_date", at(3h)},
                                  {"remind_minutes_before", 15},
                                  {"notified", false}}));
    EXPECT_TRUE(is_reminded(reminders, 4));
    toggle_event_reminder(reminders, Json{{"id", 5}});
    EXPECT_EQ(reminders[1]["title"], "?");
    EXPECT_EQ(reminders[1]["start_date"], "");
    // The id alone decides the match: this event has another title and no dates, yet it removes
    // the reminder for id 4 and leaves the one for id 5.
    toggle_event_reminder(reminders, event(4, ""));
    EXPECT_FALSE(is_reminded(reminders, 4));
    EXPECT_EQ(reminders.size(), 1u);
}

TEST(TrackerEvents, RemindersFireOnceAndTellTheRealTime) {
    // A missing lead time counts as 15 minutes, so "On time" is due at exactly 15 and "Later" at
    // 16 is not. The wait is rounded up, which turns 61 seconds into 2 minutes, while a start 20
    // seconds ago still reads as "Starting now".
    Json reminders = Json::array({
        Json{{"event_id", 1}, {"title", "On time"}, {"start_date", at(15min)}},
        Json{{"event_id", 2}, {"title", "Soon"}, {"start_date", at(61s)}, {"remind_minutes_before", 15}},
        Json{{"event_id", 3}, {"title", "Started"}, {"start_date", at(-40min)}},
        Json{{"event_id", 4}, {"title", "Ended"}, {"start_date", at(-3h)}, {"end_date", at(-1h)}},
        Json{{"event_id", 5}, {"title", "Long ago"}, {"start_date", at(-30h)}},
        Json{{"event_id", 6}, {"title", "Later"}, {"start_date", at(16min)}},
        Json{{"event_id", 7}, {"title", "Garbled"}, {"start_date", "tomorrow"}},
        Json{{"event_id", 8}, {"title", "Zoneless"}, {"start_date", "2024-03-10T12:10:00"}},
        Json{{"event_id", 9}, {"title", "Known end"}, {"start_date", at(-2h)}},
        Json{{"event_id", 10}, {"title", "Done"}, {"start_date", at(1min)}, {"notified", true}},
        Json{{"event_id", 11}, {"title", "Just now"}, {"start_date", at(-20s)}},
    });
    // The callback is asked for an end date by event id; an empty string means that none is known.
    const ReminderPass pass = check_event_reminders(reminders, NOW_MS, [](const Json& id) {
        return id == 9 ? at(-30min) : std::string();  // the fetched event has ended
    });
    EXPECT_TRUE(pass.changed);
    std::vector<std::pair<std::string, std::string>> notices;
    for (const auto& notice : pass.notices) notices.emplace_back(*notice.title, *notice.body);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Event: On time", "Starting in 15 minutes"}, {"Event: Soon", "Starting in 2 minutes"},
        {"Event: Started", "Started 40 minutes ago"}, {"Event: Zoneless", "Starting in 10 minutes"},
        {"Event: Just now", "Starting now"},
    };
    EXPECT_EQ(notices, expected);
    EXPECT_EQ(pass.notices[0].metadata, Json({{"event_id", 1}}));
    // Ids 4, 5 and 9 raised no notice but are marked as well, so they are finished with. Ids run
    // from 1, hence the index id - 1.
    for (int id : {1, 2, 3, 4, 5, 8, 9, 11}) EXPECT_TRUE(reminders[id - 1]["notified"].get<bool>()) << id;
    for (int id : {6, 7}) EXPECT_FALSE(reminders[id - 1].value("notified", false)) << id;

    // One minute later "Later" has come within its 15 minutes. The others stay silent because the
    // first pass left its marks in the same array.
    const ReminderPass again = check_event_reminders(reminders, NOW_MS + 60'000);
    ASSERT_EQ(again.notices.size(), 1u);
    EXPECT_EQ(*again.notices[0].title, "Event: Later");
    EXPECT_EQ(*again.notices[0].body, "Starting in 15 minutes");
    EXPECT_TRUE(check_event_reminders(reminders, NOW_MS + 120'000).notices.empty());
}

}  // namespace
}  // namespace quillane
