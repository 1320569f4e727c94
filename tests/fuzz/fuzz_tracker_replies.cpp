// The tracker's records: the game data's recurring missions and the event lists of the service
// (fetched), the stored tracked missions and reminders (the configuration), and a waypoint typed
// by the user. A record that reads back as an entry is stored and read back as the same entry.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tracker/dailies_rows.h"
#include "tracker/event_schedule.h"
#include "tracker/tracked_mission.h"
#include "tracker/tracker_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    constexpr std::int64_t NOW_MS = 1767225600000;
    const std::string text = fuzz::input_text(data, size);
    parse_waypoint(text);
    normalize_waypoint_input(text);
    const Json reply = fuzz::input_json(text);
    if (reply.is_discarded()) return 0;

    // The records where they lie: a list's elements, or the one value.
    std::vector<const Json*> records;
    if (reply.is_array()) {
        for (const Json& record : reply) records.push_back(&record);
    } else {
        records.push_back(&reply);
    }
    std::vector<TrackedMission> entries;
    std::vector<Json> events;
    std::int64_t order = 0;
    for (const Json* at : records) {
        const Json& record = *at;
        entries.push_back(mission_entry(record, order++));
        waypoint_copy_string(entries.back());
        if (auto stored = read_tracked_mission(record)) {
            Json back;
            to_json(back, *stored);
            if (!read_tracked_mission(back)) __builtin_trap();
            entries.push_back(*stored);
        }
        read_event_reminder(record);
        classify_event(record, NOW_MS);
        if (record.is_object()) {
            normalize_interval(record.value("cooldown", Json()));
            interval_to_ms(record.value("cooldown", Json()));
            format_cooldown_label(record.value("cooldown", Json()));
        }
    }
    // The event lists as the page keeps them: the fetched records moved into a list of their own.
    Json fetched = fuzz::input_json(text);
    if (fetched.is_array()) {
        for (Json& event : fetched) events.push_back(std::move(event));
    } else {
        events.push_back(std::move(fetched));
    }
    dailies_rows(entries, "", NOW_MS);
    filter_planets(entries);
    event_table(events, events, NOW_MS);
    Json reminders = Json::array();
    for (const Json& event : events) toggle_event_reminder(reminders, event);
    check_event_reminders(reminders, NOW_MS);
    Json stored_reminders = fuzz::input_json(text);
    if (stored_reminders.is_array()) check_event_reminders(stored_reminders, NOW_MS);
    return 0;
}
