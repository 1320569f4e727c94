/*
 * Checks the rules behind tracker entries: reading and labelling cooldown lengths, computing the
 * time left, parsing and writing waypoints, building entries from mission records or the custom
 * daily dialog, and turning entries into Json and back. Most tests are tables of inputs with the
 * expected results, and several depend on one function feeding another, such as a parsed waypoint
 * supplying an entry's planet. Mission records come from a Json fixture on disk; the remaining
 * input is written in the tests.
 */
#include "tracker/tracker_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/iso_time.h"

namespace quillane {
namespace {

// Without the environment variable the file is looked for in the working directory. A missing file
// surfaces as a parse error, since the stream is then empty.
Json fixture_missions() {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    std::ifstream file(std::filesystem::path(dir ? dir : ".") / "missions.json");
    return Json::parse(file);
}

// The fixture is read once, on the first call, and kept for the rest of the run, so the returned
// reference stays valid. An unknown id throws, which fails the test with the id in its message.
const Json& mission(std::int64_t id) {
    static const Json missions = fixture_missions();
    for (const Json& m : missions) {
        if (m.value("Id", 0) == id) return m;
    }
    throw std::runtime_error("no fixture mission " + std::to_string(id));
}

TEST(TrackerIntervals, TextAndObjectsToMillisecondsAndLabels) {
    struct Case {
        Json duration;
        std::string text;
        std::int64_t ms;
        std::string label;
    };
    // Empty text, null, an empty object and 0 mean no duration: 0 ms and the label "?". Text that
    // cannot be read, or that adds up to zero, falls back to 24 hours while the label still
    // follows the text. "1 day 02:30:00" is 86,400,000 + 9,000,000 ms, but its label drops the
    // clock part. Objects lose their zero fields, and one with nothing left becomes "1 day". The
    // huge number is held at 10^17 both as a count and in milliseconds, which still fits in 64
    // bits.
    const Case cases[] = {
        {"", "", 0, "?"},
        {nullptr, "", 0, "?"},
        {Json::object(), "", 0, "?"},
        {0, "", 0, "?"},
        {"1 day 02:30:00", "1 day 02:30:00", 95'400'000, "1d"},
        {"1 day 02:00:00", "1 day 02:00:00", 93'600'000, "1d"},
        {"20:00:00", "20:00:00", 72'000'000, "20h 0m"},
        {"00:30:00", "00:30:00", 1'800'000, "30m"},
        {"2 weeks", "2 weeks", 1'209'600'000, "2w"},
        {"1 day 30 seconds", "1 day 30 seconds", 86'430'000, "1d 30s"},
        {"3 Hours 15 minutes", "3 Hours 15 minutes", 11'700'000, "3h 15m"},
        {"90 minutes", "90 minutes", 5'400'000, "90m"},
        {"soon", "soon", MS_24H, "soon"},
        {"0 days", "0 days", MS_24H, "0d"},
        {Json{{"days", 3}}, "3 days", 259'200'000, "3d"},
        {Json{{"days", 7}}, "7 days", 604'800'000, "7d"},
        {Json{{"days", 1}, {"hours", 2}, {"minutes", 0}, {"seconds", 5}}, "1 days 2 hours 5 seconds", 93'605'000,
         "1d 2h 5s"},
        {Json{{"seconds", 30}}, "30 seconds", 30'000, "30s"},
        {Json{{"days", 0}, {"hours", 0}}, "1 day", MS_24H, "1d"},
        {"99999999999999999999 days", "99999999999999999999 days", 100'000'000'000'000'000, "100000000000000000d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration.dump());
        EXPECT_EQ(normalize_interval(c.duration), c.text);
        EXPECT_EQ(interval_to_ms(c.duration), c.ms);
        EXPECT_EQ(format_cooldown_label(c.duration), c.label);
    }
}

TEST(TrackerIntervals, Countdowns) {
    // Zero and negative times read "Ready", yet 999 ms is cut to "0s". From one day up the seconds
    // are dropped: 90,061,000 ms is 1d 1h 1m 1s and shows as "1d 1h 1m".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Ready"},
        {-5, "Ready"},
        {999, "0s"},
        {61'000, "1m 1s"},
        {3'600'000, "1h 0m 0s"},
        {90'061'000, "1d 1h 1m"},
        {86'399'999, "23h 59m 59s"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_countdown(ms), text) << ms;
}

TEST(TrackerIntervals, RemainingTime) {
    const std::int64_t now = *parse_iso_utc_millis("2024-03-10T12:00:00Z");
    TrackedMission entry;
    entry.cooldown_ms = 3'600'000;
    // An entry without a start gives its own marker, which keeps it apart from 0 for a finished
    // cooldown and from an empty result for a start that cannot be read.
    EXPECT_EQ(remaining_ms(entry, now), NEVER_STARTED);
    // 11:30:00.250 plus one hour leaves 1,800,250 ms at noon. 12:30 at +01:00 is 11:30 UTC and
    // leaves 1,800,000. A cooldown that ended at 11:00 gives 0, not a negative number.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2024-03-10T11:30:00.250000+00:00", 1'800'250},
        {"2024-03-10T12:30:00+01:00", 1'800'000},
        {"2024-03-10T10:00:00+00:00", 0},
        {"not a time", std::nullopt},
    };
    for (const auto& [start, remaining] : cases) {
        entry.cooldown_started_at = start;
        EXPECT_EQ(remaining_ms(entry, now), remaining) << start;
    }
}

TEST(TrackerWaypoints, Parsing) {
    struct Case {
        const char* text;
        Json location;  // null: not parsed
        const char* planet;
    };
    // The prefix and brackets are optional, case does not matter and spaces around fields are
    // trimmed. An altitude of 0 becomes 100, while 3 stays 3. Fields after the altitude are joined
    // into the name, so "Outpost, north" gives "Outpost north". Too few fields, a minus sign, two
    // dots or a lone dot reject the whole text, and the planet then stays empty too.
    const Case cases[] = {
        {"/wp [Calypso, 61000, 74000, 0, Outpost, north]",
         {{"longitude", 61000}, {"latitude", 74000}, {"altitude", 100}, {"name", "Outpost north"}},
         "Calypso"},
        {"  /WP[ Next Island ,1.5,2,300 , Camp ]  ",
         {{"longitude", 1.5}, {"latitude", 2}, {"altitude", 300}, {"name", "Camp"}},
         "Next Island"},
        {"Arkadia, 1, 2, 3, X", {{"longitude", 1}, {"latitude", 2}, {"altitude", 3}, {"name", "X"}}, "Arkadia"},
        {"Calypso, 1, 2, Camp", nullptr, ""},
        {"Calypso, -1, 2, 3, Camp", nullptr, ""},
        {"Calypso, 1..2, 2, 3, Camp", nullptr, ""},
        {"Calypso, ., 2, 3, Camp", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedWaypoint parsed = parse_waypoint(c.text);
        EXPECT_EQ(parsed.start_location, c.location);
        EXPECT_EQ(parsed.planet, c.planet);
    }
}

TEST(TrackerWaypoints, InputAndCopyText) {
    EXPECT_EQ(normalize_waypoint_input(" /WP [Calypso, 1, 2, 3, Camp] "), "Calypso, 1, 2, 3, Camp");
    EXPECT_EQ(normalize_waypoint_input("[[Calypso, 1, 2, 3, Camp]]"), "Calypso, 1, 2, 3, Camp");

    TrackedMission entry;
    entry.name = "Feed pet";
    EXPECT_EQ(waypoint_copy_string(entry), std::nullopt);
    entry.waypoint = "Calypso, -1, 2, 3, Camp";  // not parsed: the text as typed
    EXPECT_EQ(waypoint_copy_string(entry), "/wp [Calypso, -1, 2, 3, Camp]");
    // Text that already carries the prefix and brackets does not get them twice.
    entry.waypoint = "/wp [Somewhere]";
    EXPECT_EQ(waypoint_copy_string(entry), "/wp [Somewhere]");

    entry.planet = "Next Island";
    // A start location takes precedence over the waypoint text, which is still set from the step
    // above. The altitude of 0 is written as 100, and the empty name is replaced by the entry's
    // own.
    entry.start_location = {{"longitude", 1000}, {"latitude", 2000}, {"altitude", 0}, {"name", ""}};
    EXPECT_EQ(waypoint_copy_string(entry), "/wp [Next Island, 1000, 2000, 100, Feed pet]");
    entry.planet_technical = "NextIsland";
    EXPECT_EQ(waypoint_copy_string(entry), "/wp [NextIsland, 1000, 2000, 100, Feed pet]");
    // A coordinate that is not a number gives no text at all; there is no return to the typed
    // waypoint.
    entry.start_location["latitude"] = "north";
    EXPECT_EQ(waypoint_copy_string(entry), std::nullopt);
}

TEST(TrackerEntries, FromMissionRecords) {
    // The second argument becomes the entry's order. A new entry has no start yet, has its notices
    // on and uses a 5-minute window.
    const TrackedMission token = mission_entry(mission(101), 4);
    EXPECT_EQ(token.id, 101);
    EXPECT_FALSE(token.is_custom);
    EXPECT_EQ(token.name, "Daily Token Hunt");
    EXPECT_EQ(token.planet, "Calypso");
    EXPECT_EQ(token.cooldown_duration, "1 day");
    EXPECT_EQ(token.cooldown_ms, MS_24H);
    EXPECT_EQ(token.order, 4);
    EXPECT_EQ(token.start_location,
              Json({{"longitude", 61000}, {"latitude", 74000}, {"altitude", 120}, {"name", "Camp Icarus"}}));
    EXPECT_TRUE(token.has_expiry);
    EXPECT_FALSE(token.cooldown_started_at);
    EXPECT_TRUE(token.notify);
    EXPECT_EQ(token.notify_minutes_before, 5);

    const TrackedMission weekly = mission_entry(mission(102), 0);
    EXPECT_EQ(weekly.cooldown_duration, "7 days");
    EXPECT_EQ(weekly.cooldown_ms, 7 * MS_24H);
    EXPECT_EQ(weekly.cooldown_starts_on, "Accept");
    EXPECT_EQ(weekly.planet_technical, "NextIsland");
    EXPECT_EQ(weekly.start_location, Json({{"longitude", 1000}, {"latitude", 2000}, {"altitude", 100}, {"name", ""}}));
    EXPECT_TRUE(weekly.has_expiry);
    // The location has no name, so the mission's name ends the waypoint, and the technical planet
    // name is used for the copied text.
    EXPECT_EQ(waypoint_copy_string(weekly), "/wp [NextIsland, 1000, 2000, 100, Island Weekly]");

    // Without a cooldown a mission times one day, as its label says.
    const TrackedMission supply = mission_entry(mission(103), 0);
    EXPECT_EQ(supply.cooldown_duration, "1 day");
    EXPECT_EQ(supply.cooldown_ms, MS_24H);
    EXPECT_EQ(format_cooldown_label(supply.cooldown_duration), "1d");
    EXPECT_EQ(supply.cooldown_starts_on, "Completion");
    EXPECT_TRUE(supply.start_location.is_null());
    EXPECT_FALSE(supply.has_expiry);

    // Placeholders stand in for the name and planet, so neither is left empty.
    const TrackedMission nameless = mission_entry(mission(107), 0);
    EXPECT_EQ(nameless.name, "?");
    EXPECT_EQ(nameless.planet, "Unknown");
}

TEST(TrackerEntries, CustomDailies) {
    auto custom = [](const char* id) {
        TrackedMission entry;
        entry.id = id;
        entry.is_custom = true;
        return entry;
    };
    std::vector<TrackedMission> list;
    EXPECT_EQ(next_custom_id(list), "c_1");
    list = {custom("c_2"), mission_entry(mission(101), 1), custom("c_7")};
    // The next number is one above the highest custom id, 7 + 1; the gaps below it are not filled,
    // and the mission's id 101 does not count.
    EXPECT_EQ(next_custom_id(list), "c_8");

    const CustomDailyResult result{.name = "Feed pet",
                                   .cooldown_duration = "90 minutes",
                                   .cooldown_starts_on = "Accept",
                                   .cooldown_ms = 5'400'000,
                                   .waypoint = "Arkadia, 1, 2, 3, Pen",
                                   .planet = ""};
    // The list is passed in because the new entry takes its id and order from it: three entries
    // are present, so the order is 3. The planet was left empty and comes from the waypoint.
    list.push_back(custom_entry(result, list));
    // This refers into the vector, so it must not be used after the pop_back below.
    const TrackedMission& added = list.back();
    EXPECT_EQ(added.id, "c_8");
    EXPECT_TRUE(added.is_custom);
    EXPECT_TRUE(added.enabled);
    EXPECT_EQ(added.order, 3);
    EXPECT_EQ(added.planet, "Arkadia");
    EXPECT_EQ(added.start_location["name"], "Pen");
    EXPECT_EQ(format_cooldown_label(added.cooldown_duration), "90m");
    list.pop_back();
    // Ids are worked out from the entries present, so removing c_8 makes the number free again.
    EXPECT_EQ(next_custom_id(list), "c_8");

    TrackedMission running = custom("c_3");
    running.cooldown_started_at = "2024-03-10T11:00:00+00:00";
    running.order = 6;
    running.enabled = false;
    // An edit replaces what the dialog sets and keeps the running start, the order and the enabled
    // flag. "nowhere" is not a waypoint, so there is no location and the given planet stands.
    apply_custom_edit(running, {.name = "Renamed", .cooldown_ms = 60'000, .waypoint = "nowhere", .planet = "Cyrene"});
    EXPECT_EQ(running.name, "Renamed");
    EXPECT_EQ(running.planet, "Cyrene");
    EXPECT_TRUE(running.start_location.is_null());
    EXPECT_EQ(running.cooldown_started_at, "2024-03-10T11:00:00+00:00");
    EXPECT_EQ(running.order, 6);
    EXPECT_FALSE(running.enabled);
}

TEST(TrackerEntries, DialogCooldownAmounts) {
    // The largest unit that divides the time exactly is chosen: 5,400,000 ms is no whole number of
    // hours and stays 90 minutes, while 7,200,000 is 2 hours. Zero is offered as 1 day, 30 seconds
    // is raised to 1 minute, and 2,000 days are held at 999.
    const std::tuple<std::int64_t, int, int> shown[] = {
        {5'400'000, 90, UNIT_MINUTES}, {7'200'000, 2, UNIT_HOURS},       {172'800'000, 2, UNIT_DAYS}, {0, 1, UNIT_DAYS},
        {30'000, 1, UNIT_MINUTES},     {2'000 * MS_24H, 999, UNIT_DAYS},
    };
    for (const auto& [ms, amount, unit] : shown) {
        const CooldownAmount got = cooldown_amount(ms);
        EXPECT_EQ(got.amount, amount) << ms;
        EXPECT_EQ(got.unit, unit) << ms;
    }
    EXPECT_EQ(cooldown_duration_text(1, UNIT_HOURS), "1 hour");
    EXPECT_EQ(cooldown_duration_text(90, UNIT_MINUTES), "90 minutes");
    // The unit picked in the dialog is kept: 36 hours is not rewritten as a day and a half,
    // neither in the text nor in the label.
    EXPECT_EQ(cooldown_duration_text(36, UNIT_HOURS), "36 hours");
    EXPECT_EQ(format_cooldown_label(cooldown_duration_text(36, UNIT_HOURS)), "36h");
}

TEST(TrackerRecords, JsonFormsRoundTrip) {
    TrackedMission entry = mission_entry(mission(102), 2);
    entry.cooldown_started_at = "2024-03-10T11:00:00+00:00";
    const Json record = entry;
    EXPECT_FALSE(record.contains("is_custom"));
    EXPECT_FALSE(record.contains("waypoint"));
    EXPECT_EQ(record["planet_technical"], "NextIsland");
    // The record is read and written again, so a field lost in either direction would break the
    // equality.
    EXPECT_EQ(Json(*read_tracked_mission(record)), record);

    EXPECT_FALSE(read_tracked_mission(Json{{"name", "no id"}}));
    // Loosely typed values are accepted: 0 reads as false, 5.0 as the integer 5, and a null name
    // as "?". Only the missing id above makes a record unreadable here.
    const auto legacy = read_tracked_mission(Json{{"id", 9}, {"notify", 0}, {"cooldown_ms", 5.0}, {"name", nullptr}});
    ASSERT_TRUE(legacy);
    EXPECT_FALSE(legacy->notify);
    EXPECT_EQ(legacy->cooldown_ms, 5);
    EXPECT_EQ(legacy->name, "?");

    const auto reminder = read_event_reminder(Json{{"event_id", 4}, {"start_date", "2024-03-10T12:00:00Z"}});
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->title, "?");
    EXPECT_EQ(reminder->remind_minutes_before, 15);
    EXPECT_FALSE(reminder->notified);
}

}  // namespace
}  // namespace quillane
