/*
 * Drives SkillStore against the database that the StoreTest base supplies and checks both returned
 * values and rows read back by SQL. Gains go in through ChatTables, refresh_skill_rollups folds
 * them into hourly and daily sums, and the series, top list and total queries read them back.
 * Because both objects share one database handle, a gain written by one is visible to the other at
 * once, but the sums change after a refresh. The later tests cover local skill values, with their
 * dirty flags and history, and then goals, whose stamps come from a fixed clock.
 */
#include <gtest/gtest.h>

#include "chat_parser/chat_tables.h"
#include "core/store/database.h"
#include "skills/skill_store.h"
#include "support/store_fixture.h"

namespace quillane {
namespace {

// The base class is built before these members, so the inherited db exists when both take it.
class SkillsStore : public testing::StoreTest {
protected:
    SkillStore skills{db};
    ChatTables chat{db};
};

// An exact multiple of 86,400 (19,783 days), so it is at once a day's key and the key of that
// day's first hour.
constexpr std::int64_t DAY0 = 1709251200;  // 2024-03-01T00:00:00Z
constexpr std::int64_t HOUR = 3600;

// Hours past 23 run on into later days: at(25, 0) is DAY0 + 90,000, 01:00 on 2 March.
std::int64_t at(int hour, int minute) { return DAY0 + hour * HOUR + minute * 60; }

// A missing bucket gives a null Json, so a comparison with an expected object fails cleanly
// instead of indexing an empty result.
Json hourly_row(Database& db, std::int64_t hour_ts, std::int64_t skill_id) {
    auto rows =
        db.execute("SELECT total_amount, event_count FROM skill_gains_hourly WHERE hour_ts = ? AND skill_id = ?",
                   {hour_ts, skill_id});
    return rows.empty() ? Json() : rows[0];
}

Json daily_row(Database& db, std::int64_t day_ts, std::int64_t skill_id) {
    auto rows = db.execute("SELECT total_amount, event_count FROM skill_gains_daily WHERE day_ts = ? AND skill_id = ?",
                           {day_ts, skill_id});
    return rows.empty() ? Json() : rows[0];
}

TEST_F(SkillsStore, RollupsCountEveryGainOnceAcrossRefreshes) {
    // Both gains fall in the 10:00 bucket but reach it in different refreshes, so the second
    // refresh has to add to an existing row: 0.25 + 0.5 = 0.75. These amounts are exact in binary,
    // which is why plain equality works.
    chat.insert_skill_gain(at(10, 5), 1, 0.25);
    skills.refresh_skill_rollups();
    chat.insert_skill_gain(at(10, 40), 1, 0.5);
    skills.refresh_skill_rollups();
    EXPECT_EQ(hourly_row(db, at(10, 0), 1), (Json{{"total_amount", 0.75}, {"event_count", 2}}));
    EXPECT_EQ(daily_row(db, DAY0, 1), (Json{{"total_amount", 0.75}, {"event_count", 2}}));

    skills.refresh_skill_rollups();  // nothing new: nothing changes
    EXPECT_EQ(hourly_row(db, at(10, 0), 1)["event_count"], 2);
    EXPECT_EQ(daily_row(db, DAY0, 1)["event_count"], 2);

    // The first refresh writes the day's sum with 1.0 in it; the second must add the 11:20 gain to
    // that same row, giving 3.0 from two events, while the gain at hour 25 opens a row for the
    // next day.
    chat.insert_skill_gain(at(9, 10), 2, 1.0);
    skills.refresh_skill_rollups();
    chat.insert_skill_gain(at(11, 20), 2, 2.0);
    chat.insert_skill_gain(at(24 + 1, 0), 2, 4.0);  // the next day
    skills.refresh_skill_rollups();
    EXPECT_EQ(daily_row(db, DAY0, 2), (Json{{"total_amount", 3.0}, {"event_count", 2}}));
    EXPECT_EQ(daily_row(db, DAY0 + 86400, 2), (Json{{"total_amount", 4.0}, {"event_count", 1}}));
    // The marks show how far each rollup has read: the fifth gain inserted has id 5, and the
    // newest hour bucket starts at hour 25.
    auto state = db.execute("SELECT last_hourly_id, last_daily_hour_ts FROM skill_gains_rollup_state")[0];
    EXPECT_EQ(state["last_hourly_id"], 5);
    EXPECT_EQ(state["last_daily_hour_ts"], at(25, 0));
}

// A rollup mark that no whole number of its kind can be (a damaged row) says nothing of what the
// sums hold: they are rebuilt from every gain, never added to again.
TEST_F(SkillsStore, UnreadableRollupMarksRebuildTheSums) {
    // The damaged values cover both ends of the range, text, and a fraction. Json holds them so
    // that one table can carry numbers and strings.
    const struct {
        const char* column;
        Json value;
    } cases[] = {{"last_hourly_id", 1e300},
                 {"last_hourly_id", -1e300},
                 {"last_daily_hour_ts", 1e300},
                 {"last_hourly_id", "seven"},
                 {"last_daily_hour_ts", 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value.dump());
        // The cases share one database, so gains, sums and marks left by the previous case must go
        // first or they would count in this one.
        db.execute("DELETE FROM skill_gains");
        db.execute("DELETE FROM skill_gains_hourly");
        db.execute("DELETE FROM skill_gains_daily");
        db.execute("DELETE FROM skill_gains_rollup_state");
        chat.insert_skill_gain(at(10, 5), 1, 0.25);
        chat.insert_skill_gain(at(10, 40), 1, 0.5);
        skills.refresh_skill_rollups();
        // A placeholder can bind a value but not a column name, so the name is joined into the
        // statement from the fixed table above.
        db.execute(std::string("UPDATE skill_gains_rollup_state SET ") + c.column + " = ?", {c.value});
        // Adding both gains again to the kept sums would give 1.5 and a count of 4, so 0.75 and 2
        // prove a rebuild.
        skills.refresh_skill_rollups();
        EXPECT_EQ(hourly_row(db, at(10, 0), 1), (Json{{"total_amount", 0.75}, {"event_count", 2}}));
        EXPECT_EQ(daily_row(db, DAY0, 1), (Json{{"total_amount", 0.75}, {"event_count", 2}}));
    }
}

// One gain at 10:05 is stored under three times: its own, its hour's and its day's. The time that
// comes back therefore tells which table was read.
TEST_F(SkillsStore, SeriesReadsRawHourlyOrDailyRowsBySpan) {
    chat.insert_skill_gain(at(10, 5), 1, 0.25);
    skills.refresh_skill_rollups();
    struct Case {
        std::int64_t from, to;
        std::int64_t expected_ts;
    };
    // One second separates the first two cases: a span of 86,399 reads raw gains and 86,400 reads
    // hours. In the third, the gain at 10:05 lies before the start at 10:30, yet the 10:00 row is
    // returned because the start falls within that hour.
    const Case cases[] = {
        {at(0, 0), at(0, 0) + 86'399, at(10, 5)},          // below a day: the raw gain
        {at(0, 0), at(0, 0) + 86'400, at(10, 0)},          // a day: the hour's sum
        {at(10, 30), at(10, 30) + 2 * 86'400, at(10, 0)},  // from inside an hour: that hour counts
        {at(0, 0), at(0, 0) + 604'800, DAY0},              // a week: the day's sum
    };
    for (const auto& c : cases) {
        auto series = skills.get_skill_gains_timeseries(std::nullopt, c.from, c.to);
        ASSERT_EQ(series.size(), 1u) << c.to - c.from;
        EXPECT_EQ(series[0].ts, c.expected_ts) << c.to - c.from;
        EXPECT_EQ(series[0].amount, 0.25);
    }
}

TEST_F(SkillsStore, SeriesFilterTakesLongSkillListsAndTopListRanksTotals) {
    chat.insert_skill_gain(at(1, 0), 1, 1.0);
    chat.insert_skill_gain(at(2, 0), 2, 5.0);
    chat.insert_skill_gain(at(3, 0), 3, 2.0);
    chat.insert_skill_gain(at(4, 0), 1, 2.5);
    // The list has 2,002 ids, of which just 1 and 3 have gains.
    std::vector<std::int64_t> many;
    for (std::int64_t id = 1000; id < 3000; ++id) many.push_back(id);  // past any one statement's limit
    many.push_back(1);
    many.push_back(3);
    auto series = skills.get_skill_gains_timeseries(many, at(0, 0), at(12, 0));
    // Skill 2's gain is filtered out, which leaves 1:00, 3:00 and 4:00 in time order.
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0].ts, at(1, 0));
    EXPECT_EQ(series[1].skill_id, 3);
    EXPECT_EQ(series[2].amount, 2.5);
    // An empty list means no filter, not a filter that matches nothing, so the four gains come
    // back.
    EXPECT_EQ(skills.get_skill_gains_timeseries(std::vector<std::int64_t>{}, at(0, 0), at(12, 0)).size(), 4u);

    // The totals are 5.0 for skill 2, 1.0 + 2.5 = 3.5 for skill 1 and 2.0 for skill 3, which the
    // limit of 2 cuts off.
    auto top = skills.get_top_gaining_skills(at(0, 0), at(12, 0), 2);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].skill_id, 2);
    EXPECT_EQ(top[1].skill_id, 1);
    EXPECT_EQ(top[1].total_amount, 3.5);

    // The gain at exactly 2:00 belongs to "since" and not to "before", so the two calls split the
    // gains with no overlap: skill 1 has 2.5 on one side and 1.0 on the other.
    EXPECT_EQ(skills.get_skill_gains_since(at(2, 0)), (std::map<std::int64_t, double>{{1, 2.5}, {2, 5.0}, {3, 2.0}}));
    EXPECT_EQ(skills.get_skill_gains_before(at(2, 0)), (std::map<std::int64_t, double>{{1, 1.0}}));
    EXPECT_EQ(skills.get_skill_gains_raw(at(3, 0)).size(), 2u);
}

TEST_F(SkillsStore, LocalValuesMergeWithHistoryAndDirtyFlags) {
    // Numeric text is read as a number and "n/a" is skipped without failing the rest, so two
    // values count. The true argument marks them dirty.
    EXPECT_EQ(skills.upsert_local_skill_values(Json{{"Aim", 100.0}, {"Rifle", "250.5"}, {"Bad", "n/a"}}, "scan", true,
                                               "2024-03-01T10:00:00+00:00"),
              2);
    EXPECT_EQ(skills.get_dirty_local_skill_values(), (std::map<std::string, double>{{"Aim", 100.0}, {"Rifle", 250.5}}));

    // A change beyond 1e-9 is a change; 1e-10 is not, but still refreshes the stamp and the flag.
    EXPECT_EQ(skills.upsert_local_skill_values(Json{{"Anatomy", 5.0}, {"Aim", 101.0}, {"Rifle", 250.5 + 1e-10}},
                                               "local", false, "2024-03-02T10:00:00+00:00"),
              2);
    EXPECT_TRUE(skills.get_dirty_local_skill_values().empty());
    // Rifle still holds exactly 250.5: a difference within the tolerance leaves the stored value
    // alone.
    EXPECT_EQ(skills.get_local_skill_values(),
              (std::map<std::string, double>{{"Aim", 101.0}, {"Anatomy", 5.0}, {"Rifle", 250.5}}));
    auto rifle = db.execute("SELECT updated_at FROM local_skill_values WHERE skill_name = 'Rifle'")[0];
    EXPECT_EQ(rifle["updated_at"], "2024-03-02T10:00:00+00:00");

    // New values' history rows come before changed values' rows.
    auto history = db.execute("SELECT skill_name, old_value FROM local_skill_history ORDER BY id");
    // Two rows come from the first upsert and two from the second; Rifle's tiny difference adds
    // none. Aim sorts before Anatomy by name, so finding Anatomy first shows that new values are
    // written ahead of changed ones.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[2]["skill_name"], "Anatomy");
    EXPECT_TRUE(history[2]["old_value"].is_null());
    EXPECT_EQ(history[3]["skill_name"], "Aim");
    EXPECT_EQ(history[3]["old_value"], 100.0);

    // Both times follow the newest stamp, even though that upsert was labelled "local" and not
    // "scan".
    EXPECT_EQ(skills.get_last_scan_timestamp(), 1709373600);  // 2024-03-02T10:00:00Z
    EXPECT_EQ(skills.get_last_sync_timestamp(), 1709373600);
    EXPECT_EQ(skills.upsert_local_skill_values(Json::object()), 0);

    // The values equal the stored ones, yet the flag is still set, so a value can become dirty
    // without changing.
    skills.upsert_local_skill_values(Json{{"Aim", 101.0}, {"Rifle", 250.5}}, "local", true);
    // With a list, just the named values are cleaned; with no argument, the remaining ones are
    // too.
    skills.mark_local_skill_values_clean(std::vector<std::string>{"Aim"});
    EXPECT_EQ(skills.get_dirty_local_skill_values(), (std::map<std::string, double>{{"Rifle", 250.5}}));
    skills.mark_local_skill_values_clean();
    EXPECT_TRUE(skills.get_dirty_local_skill_values().empty());
}

TEST_F(SkillsStore, NoLocalValuesMeansNoLastScan) { EXPECT_EQ(skills.get_last_scan_timestamp(), std::nullopt); }

TEST_F(SkillsStore, HistoryFiltersByNamesAndTimesNewestFirst) {
    // These two rows share a stamp, so their ids decide the order: Rifle is written after Aim and
    // is listed before it.
    skills.upsert_local_skill_values(Json{{"Aim", 1.0}, {"Rifle", 1.0}}, "local", false, "2024-03-01T10:00:00+00:00");
    skills.upsert_local_skill_values(Json{{"Aim", 2.0}}, "local", false, "2024-03-02T10:00:00+02:00");
    skills.upsert_local_skill_values(Json{{"Aim", 3.0}}, "local", false, "2024-03-02T09:00:00+00:00");

    auto all = skills.get_local_skill_history();
    ASSERT_EQ(all.size(), 4u);
    // 09:00Z is later than 10:00+02:00 (08:00Z); equal times fall back to the id, newest first.
    EXPECT_EQ(all[0]["new_value"], 3.0);
    EXPECT_EQ(all[1]["new_value"], 2.0);
    EXPECT_EQ(all[2]["skill_name"], "Rifle");

    // A long list of names that match nothing must neither fail nor hide the one that does.
    std::vector<std::string> names(1200, "Nope");
    names.push_back("Rifle");
    EXPECT_EQ(skills.get_local_skill_history(names).size(), 1u);
    // A bound without an offset is read as UTC. 08:30 lies between the rows at 08:00Z and 09:00Z,
    // so one row is left.
    EXPECT_EQ(skills.get_local_skill_history(std::nullopt, "2024-03-02T08:30:00", std::nullopt).size(), 1u);
    // The upper bound is inclusive: the row stamped 10:00+02:00 is exactly 08:00Z and counts along
    // with the two of 1 March.
    EXPECT_EQ(skills.get_local_skill_history(std::nullopt, std::nullopt, "2024-03-02T08:00:00").size(), 3u);
    // A start after the end gives an empty result, not an error.
    EXPECT_TRUE(skills.get_local_skill_history(std::nullopt, "2024-03-03", "2024-03-01").empty());
}

TEST_F(SkillsStore, GoalsAddUpdateCompleteAndDelete) {
    auto first = skills.add_goal("skill_points", "Aim", 5000.0, 1200.0);
    auto second = skills.add_goal("profession_level", "Laser Sniper", 40.0);
    // Goals are listed by sort_order, so 2 moves the first goal behind the second, which kept its
    // default.
    skills.update_goal(first, Json{{"sort_order", 2}});
    auto goals = skills.get_active_goals();
    ASSERT_EQ(goals.size(), 2u);
    EXPECT_EQ(goals[0]["id"], second);
    EXPECT_TRUE(goals[0]["start_value"].is_null());
    EXPECT_EQ(goals[1]["start_value"], 1200.0);
    EXPECT_EQ(goals[1]["created_at"], format_utc_stamp(testing::FIXED_NOW));

    skills.update_goal(first, Json{{"target_name", "Rifle"}, {"nonsense", 1}});  // nothing it may change
    EXPECT_EQ(skills.get_active_goals()[1]["target_name"], "Aim");
    // Fields are judged one by one: the target value is stored although the goal_type beside it is
    // ignored.
    skills.update_goal(first, Json{{"target_value", 6000.0}, {"goal_type", "x"}});
    EXPECT_EQ(skills.get_active_goals()[1]["target_value"], 6000.0);
    EXPECT_EQ(skills.get_active_goals()[1]["goal_type"], "skill_points");

    // Completing keeps the row but clears is_active, so the goal leaves the active list and can
    // still be read by SQL.
    skills.complete_goal(second);
    goals = skills.get_active_goals();
    ASSERT_EQ(goals.size(), 1u);
    auto done = db.execute("SELECT is_active, completed_at FROM skill_goals WHERE id = ?", {second})[0];
    EXPECT_EQ(done["is_active"], 0);
    EXPECT_EQ(done["completed_at"], "2024-03-10T12:00:00+00:00");
    skills.delete_goal(first);
    EXPECT_TRUE(skills.get_active_goals().empty());
}

}  // namespace
}  // namespace quillane
