/*
 * Checks that the tracker's list survives a reopening, that changes are saved in one delayed
 * write, that an old list in the config moves into the database, and that a failed write does no
 * harm to the list in memory. Tests edit entries() directly and must then call schedule_save(),
 * which writes once the hand-moved timeline has passed 500 ms, or flush(), which writes at once.
 * Results are read through a separate TrackerTables on the same database or from the config file,
 * not from the store's own memory.
 */
#include "tracker/tracker_store.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/tracker_timeline.h"
#include "support/written_config.h"
#include "tracker/tracker_rules.h"
#include "tracker/tracker_tables.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class TrackerStoreTest : public testing::StoreTest {
protected:
    // The members are built first, so the path is already set. This puts a file on disk that
    // matches the defaults the config holds in memory.
    TrackerStoreTest() { save_config(AppConfig{}, config_path); }

    // Each call builds a store over the same database, config and timeline, so a second call acts
    // as a reopening.
    std::unique_ptr<TrackerStore> open_store() {
        return std::make_unique<TrackerStore>(db, config, timeline.factory());
    }

    static TrackedMission custom(const char* id, const char* name, const char* waypoint) {
        TrackedMission entry;
        entry.id = id;
        entry.is_custom = true;
        entry.name = name;
        entry.waypoint = waypoint;
        return entry;
    }

    // This stands before the config because the config's initializer reads it.
    std::string config_path = dir.file("config.json");
    SharedConfig config{AppConfig{}, config_path};
    testing::TrackerTimeline timeline{testing::FIXED_NOW};
    TrackerTables tables{db};
};

TEST_F(TrackerStoreTest, EveryStoredFieldSurvivesAReopening) {
    auto store = open_store();
    EXPECT_TRUE(store->entries().empty());
    TrackedMission mission;
    mission.id = 101;
    mission.name = "Daily Token Hunt";
    mission.planet = "Next Island";
    mission.planet_technical = "NextIsland";
    mission.cooldown_duration = "20:00:00";
    mission.cooldown_starts_on = "Accept";
    mission.cooldown_ms = 72'000'000;
    mission.order = 1;
    mission.cooldown_started_at = "2024-03-10T11:00:00.250000+00:00";
    mission.notify = false;
    mission.notify_minutes_before = 30;
    mission.start_location = {{"longitude", 1000}, {"latitude", 2000}, {"altitude", 100}, {"name", "Camp"}};
    mission.has_expiry = true;
    TrackedMission daily = custom("c_4", "Feed pet", "Arkadia, 1, 2, 3, Pen");
    daily.enabled = false;
    daily.order = 0;
    store->entries() = {daily, mission};
    store->schedule_save();
    store->flush();

    // The new store is built before the assignment releases the old one, so the flush above is
    // needed: a write made when the old store goes away would come too late to be loaded.
    store = open_store();
    ASSERT_EQ(store->entries().size(), 2u);
    TrackedMission expected = mission;
    expected.planet_technical.clear();                     // memory only
    EXPECT_EQ(Json(store->entries()[0]), Json(expected));  // missions first, then the custom dailies
    const TrackedMission& back = store->entries()[1];
    TrackedMission expected_daily = daily;
    expected_daily.planet = "Arkadia";  // from the waypoint
    EXPECT_EQ(Json(back), Json(expected_daily));
    EXPECT_EQ(back.start_location["name"], "Pen");
    // The technical planet name was not stored, so the copied text falls back to the planet's
    // ordinary name.
    EXPECT_EQ(waypoint_copy_string(store->entries()[0]), "/wp [Next Island, 1000, 2000, 100, Camp]");
}

TEST_F(TrackerStoreTest, ABurstOfChangesIsWrittenOnce500MsAfterTheLast) {
    auto store = open_store();
    TrackedMission mission;
    mission.id = 7;
    // The saves are scheduled at 0, 200 and 400 ms and each one restarts the wait, so the write is
    // due at 900 ms. The steps below stop at 899 and then reach it.
    for (int change = 0; change < 3; ++change) {
        mission.order = change;
        store->entries() = {mission};
        store->schedule_save();
        if (change < 2) timeline.advance(200ms);
    }
    timeline.advance(499ms);
    EXPECT_TRUE(tables.get_tracked_missions().empty());
    timeline.advance(1ms);
    ASSERT_EQ(tables.get_tracked_missions().size(), 1u);
    EXPECT_EQ(tables.get_tracked_missions()[0]["order"], 2);
    EXPECT_FALSE(store->save_pending());

    // Nothing pending: the shutdown writes nothing.
    db.execute("DELETE FROM tracker_missions");
    store->flush();
    EXPECT_TRUE(tables.get_tracked_missions().empty());
}

TEST_F(TrackerStoreTest, LegacyListJoinsTheStoredRowsWithoutReplacingThem) {
    // Id 1 exists in both places, and the stored row wins over the config's copy. The record
    // without an id is dropped, so four old records and one row make three entries.
    tables.save_tracked_missions({Json{{"id", 1}, {"name", "Stored"}, {"order", 0}}});
    config.set(
        &AppConfig::tracker_missions,
        Json::array({Json{{"id", 1}, {"name", "Legacy copy"}}, Json{{"id", 2}, {"name", "Legacy only"}, {"order", 1}},
                     Json{{"id", "c_3"}, {"is_custom", true}, {"name", "Legacy daily"}}, Json{{"name", "no id"}}}));
    // The capture has to start first, because the move happens while the store is being opened.
    testing::LogCapture logs;
    auto store = open_store();
    // The count is the length of the old list, before the duplicate and the record without an id
    // are left out.
    EXPECT_TRUE(logs.contains("Migrating 4 tracked missions from config to database"));
    ASSERT_EQ(store->entries().size(), 3u);
    EXPECT_EQ(store->entries()[0].name, "Stored");
    EXPECT_EQ(store->entries()[1].name, "Legacy only");
    EXPECT_EQ(store->entries()[2].id, "c_3");
    // The old list is emptied both in memory and in the file, so a later opening finds nothing
    // left to move.
    EXPECT_EQ(config.get(&AppConfig::tracker_missions), Json::array());
    EXPECT_EQ(testing::written_config(config).tracker_missions, Json::array());
}

TEST_F(TrackerStoreTest, AStoreThatRefusesAWriteKeepsTheListInMemory) {
    auto store = open_store();
    store->entries() = {custom("c_1", "Feed pet", "")};
    config.set(&AppConfig::tracker_event_reminders, Json::array({Json{{"event_id", 5}}}));
    // Without its table the write of the custom dailies fails when the timer fires. The failure is
    // logged and does not escape through advance().
    db.execute("DROP TABLE custom_dailies");
    testing::LogCapture logs;
    store->schedule_save();
    timeline.advance(500ms);
    EXPECT_TRUE(logs.contains("Could not save the custom dailies"));
    EXPECT_EQ(store->entries().size(), 1u);
    // The reminders still reach the file.
    EXPECT_EQ(testing::written_config(config).tracker_event_reminders.size(), 1u);
}

}  // namespace
}  // namespace quillane
