/*
 * Checks how tracked missions and custom dailies are stored in and read back from their tables.
 * Saving a list replaces the stored one as a whole, or leaves it untouched if a record is refused,
 * while the upsert and delete calls change a single row. Reading returns Json records in list
 * order, with defaults for the fields that were not given. Some tests change rows through SQL to
 * produce stored values that the save calls would not write.
 */
#include <gtest/gtest.h>

#include "support/store_fixture.h"
#include "tracker/tracker_tables.h"

namespace quillane {
namespace {

class TrackerTablesTest : public testing::StoreTest {
protected:
    TrackerTables tables{db};
};

TEST_F(TrackerTablesTest, MissionsRoundTripInOrderWithDefaults) {
    // The rows are saved out of order to show the sorting, and id 30 carries little beyond its id,
    // so its other fields read back as defaults. Its cooldown of 86,400,000 ms is one day.
    tables.save_tracked_missions({
        Json{{"id", 20}, {"name", "B"}, {"order", 1}, {"start_location", Json::object()}},
        Json{{"id", 10},
             {"name", "A"},
             {"order", 0},
             {"notify", false},
             {"has_expiry", true},
             {"start_location", Json{{"planet", "Calypso"}, {"x", 1}}},
             {"cooldown_started_at", "2024-03-10T08:00:00Z"}},
        Json{{"id", 30}, {"order", 1}},
    });
    auto missions = tables.get_tracked_missions();
    ASSERT_EQ(missions.size(), 3u);
    EXPECT_EQ(missions[0]["id"], 10);
    EXPECT_EQ(missions[0]["notify"], false);
    EXPECT_EQ(missions[0]["has_expiry"], true);
    EXPECT_EQ(missions[0]["start_location"]["planet"], "Calypso");
    EXPECT_EQ(missions[0]["cooldown_started_at"], "2024-03-10T08:00:00Z");
    EXPECT_EQ(missions[1]["id"], 20);                      // equal orders: the one inserted first
    EXPECT_TRUE(missions[1]["start_location"].is_null());  // an empty map reads back absent
    EXPECT_EQ(missions[2]["name"], "?");
    EXPECT_EQ(missions[2]["cooldown_starts_on"], "Completion");
    EXPECT_EQ(missions[2]["cooldown_ms"], 86'400'000);
    EXPECT_EQ(missions[2]["notify_minutes_before"], 5);
    EXPECT_TRUE(missions[2]["planet"].is_null());
    EXPECT_FALSE(missions[0].contains("is_custom"));
    // The stamp can be compared with a constant because the fixture's clock stands still.
    EXPECT_EQ(db.execute("SELECT DISTINCT created_at FROM tracker_missions")[0]["created_at"],
              "2024-03-10T12:00:00+00:00");

    // Text that is not Json reads back as null; one damaged field does not make the list
    // unreadable.
    db.execute("UPDATE tracker_missions SET start_location = 'not json' WHERE mission_id = 10");
    EXPECT_TRUE(tables.get_tracked_missions()[0]["start_location"].is_null());

    // A save replaces the stored list, so an empty one clears the table.
    tables.save_tracked_missions({});
    EXPECT_TRUE(tables.get_tracked_missions().empty());
}

TEST_F(TrackerTablesTest, FailedSaveLeavesTheStoredListAsItWas) {
    tables.save_tracked_missions({Json{{"id", 1}, {"name", "Keep"}}});
    // In both calls the first record is good and the second is refused, once for a repeated id and
    // once for a missing one. Neither the new record nor the loss of the old row may remain, so
    // the save has to take effect whole or not at all.
    EXPECT_THROW(tables.save_tracked_missions({Json{{"id", 2}}, Json{{"id", 2}}}), IntegrityError);
    EXPECT_THROW(tables.save_tracked_missions({Json{{"id", 3}}, Json{{"name", "no id"}}}), std::invalid_argument);
    auto missions = tables.get_tracked_missions();
    ASSERT_EQ(missions.size(), 1u);
    EXPECT_EQ(missions[0]["name"], "Keep");

    tables.save_custom_dailies({Json{{"id", "c_1"}, {"name", "Keep"}}});
    // A custom id must be "c_" followed by a number, and the number is what is stored. "c_4" and 4
    // therefore name the same row and collide.
    EXPECT_THROW(tables.save_custom_dailies({Json{{"id", "c_x"}}}), std::invalid_argument);
    EXPECT_THROW(tables.save_custom_dailies({Json{{"id", "c_4"}}, Json{{"id", 4}}}), IntegrityError);
    EXPECT_EQ(tables.get_custom_dailies().size(), 1u);
}

TEST_F(TrackerTablesTest, UpsertAndDeleteOneMission) {
    tables.upsert_tracked_mission(Json{{"id", 5}, {"name", "First"}});
    // The id is already stored, so this replaces the row's values and does not add a second row.
    tables.upsert_tracked_mission(Json{{"id", 5}, {"name", "Second"}, {"order", 3}});
    auto missions = tables.get_tracked_missions();
    ASSERT_EQ(missions.size(), 1u);
    EXPECT_EQ(missions[0]["name"], "Second");
    EXPECT_EQ(missions[0]["order"], 3);
    tables.delete_tracked_mission(5);
    EXPECT_TRUE(tables.get_tracked_missions().empty());
}

TEST_F(TrackerTablesTest, CustomDailiesKeepTheirIds) {
    // The plain number 3 is accepted as an id and reads back as "c_3". That record gives no order
    // and is listed before the one with order 1.
    tables.save_custom_dailies({
        Json{{"id", "c_7"}, {"name", "Feed pet"}, {"order", 1}, {"waypoint", "/wp [Calypso, 1, 2, 3, Camp]"}},
        Json{{"id", 3}, {"name", "Mine"}, {"enabled", false}, {"planet", "Arkadia"}},
    });
    auto dailies = tables.get_custom_dailies();
    ASSERT_EQ(dailies.size(), 2u);
    EXPECT_EQ(dailies[0]["id"], "c_3");
    EXPECT_EQ(dailies[0]["enabled"], false);
    EXPECT_EQ(dailies[0]["planet"], "Arkadia");
    EXPECT_EQ(dailies[0]["waypoint"], "");
    EXPECT_EQ(dailies[0]["is_custom"], true);
    EXPECT_EQ(dailies[0]["has_expiry"], false);
    EXPECT_EQ(dailies[0]["cooldown_duration"], "1 day");
    EXPECT_EQ(dailies[1]["id"], "c_7");
    EXPECT_EQ(dailies[1]["planet"], "");

    // Null columns read back as empty text, the same as fields that were never given, so a reader
    // does not meet null here.
    db.execute("UPDATE custom_dailies SET planet = NULL, waypoint = NULL");
    EXPECT_EQ(tables.get_custom_dailies()[1]["waypoint"], "");
    EXPECT_EQ(tables.get_custom_dailies()[1]["planet"], "");

    // The delete takes the bare number, so 7 removes the daily listed as "c_7".
    tables.delete_custom_daily(7);
    EXPECT_EQ(tables.get_custom_dailies().size(), 1u);
    tables.save_custom_dailies({});
    EXPECT_TRUE(tables.get_custom_dailies().empty());
}

}  // namespace
}  // namespace quillane
