#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "core/skill_id_map.h"
#include "core/store/combat_lines.h"
#include "core/store/database.h"
#include "support/environment.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;

std::filesystem::path data_dir() {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("data");
}

std::string fixture(const std::string& name) { return testing::read_file(data_dir() / name); }

// Runs the tests in a zone away from UTC, so that "local time" is not UTC by accident.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        quillane::testing::set_env("TZ", zone);
        tzset();
    }
    ~ZoneGuard() {
        if (old_) quillane::testing::set_env("TZ", old_->c_str());
        else quillane::testing::set_env("TZ", std::nullopt);
        tzset();
    }

private:
    std::optional<std::string> old_;
};

std::int64_t local_seconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override { set_skill_reference_path((data_dir() / "skill_reference.json").string()); }
    void TearDown() override { set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH); }

    TempDir dir;
    std::string path = dir.file("store.db");
};

TEST_F(SchemaTest, FreshFileMatchesTheGoldenDump) {
    Database db(path);
    std::string dump = testing::schema_dump(db);
    // QUILLANE_WRITE_GOLDEN=1 rewrites the golden file after a deliberate change of the format.
    if (std::getenv("QUILLANE_WRITE_GOLDEN")) testing::write_file(data_dir() / "fresh_schema.txt", dump);
    EXPECT_EQ(dump, fixture("fresh_schema.txt")) << dump;
    auto tables =
        db.execute("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    EXPECT_EQ(tables[0]["n"], 33);
}

// A file that holds anything already is brought up to date column by column; a new one is made
// with every column at once. Both must end in one layout.
TEST_F(SchemaTest, AnExistingFileReachesTheLayoutOfANewOne) {
    testing::build_file_from_script(path, "CREATE TABLE kept_aside (x INTEGER);");
    Database db(path);
    db.execute("DROP TABLE kept_aside");
    EXPECT_EQ(testing::schema_dump(db), fixture("fresh_schema.txt"));
}

// Read past the Database: a file's combat lines of the layout with a row a line, by encounter in
// the order written, and every row of its other tables as text.
struct RawStore {
    std::map<std::string, std::vector<CombatLine>> lines;
    std::map<std::string, std::string> tables;
};

RawStore read_raw(const std::string& path) {
    RawStore out;
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto each_row = [raw](const std::string& sql, auto&& on_row) {
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) return;
        while (sqlite3_step(rows) == SQLITE_ROW) on_row(rows);
        sqlite3_finalize(rows);
    };
    auto text = [](sqlite3_stmt* row, int c) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, c)),
                           static_cast<std::size_t>(sqlite3_column_bytes(row, c)));
    };
    each_row(
        "SELECT encounter_id, id, timestamp, event_type, amount, tool_name, tool_source, inferred_confidence "
        "FROM combat_event_details ORDER BY encounter_id, rowid",
        [&](sqlite3_stmt* row) {
            auto opt_text = [&](int c) {
                return sqlite3_column_type(row, c) == SQLITE_NULL ? std::nullopt
                                                                  : std::optional<std::string>(text(row, c));
            };
            auto opt_real = [&](int c) {
                return sqlite3_column_type(row, c) == SQLITE_NULL
                           ? std::nullopt
                           : std::optional<double>(sqlite3_column_double(row, c));
            };
            CombatLine& line = out.lines[text(row, 0)].emplace_back();
            line.id = text(row, 1);
            line.timestamp = text(row, 2);
            line.event_type = text(row, 3);
            line.amount = opt_real(4);
            line.tool_name = opt_text(5);
            line.tool_source = opt_text(6);
            line.confidence = opt_real(7);
        });
    std::vector<std::string> names;
    each_row(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('combat_event_details', "
        "'encounter_combat_lines')",
        [&](sqlite3_stmt* row) { names.push_back(text(row, 0)); });
    for (const std::string& name : names) {
        std::string& rows_text = out.tables[name];
        auto add_row = [&](sqlite3_stmt* row) {
            for (int c = 0; c < sqlite3_column_count(row); ++c)
                rows_text += (sqlite3_column_type(row, c) == SQLITE_NULL ? "null" : "'" + text(row, c) + "'") + "|";
            rows_text += "\n";
        };
        // The loot items by their numbers: the current layout keys them by encounter (it has no rowid).
        each_row("SELECT * FROM \"" + name + "\" ORDER BY " + (name == "encounter_loot_items" ? "id" : "rowid"),
                 add_row);
    }
    sqlite3_close(raw);
    return out;
}

// The tables as a store keeps them once its loot items are keyed by encounter: the store-wide
// counter of their numbers is gone.
std::map<std::string, std::string> without_loot_counter(std::map<std::string, std::string> tables) {
    std::string& counters = tables["sqlite_sequence"];
    const std::string line = "'encounter_loot_items'|";
    if (const auto at = counters.find(line); at != std::string::npos)
        counters.erase(at, counters.find('\n', at) + 1 - at);
    return tables;
}

// A store of the layout that kept a row for every combat line (a short live hunt as the program
// wrote it, with tools, sources and confidences, a line without its amount and a time with a
// fraction; and the time index it once had, and a line of an encounter that is gone): at its next
// opening every line moves into its encounter's packed lines with every value it had, in its
// encounter's order; every other row stays as it was, the layout becomes a new file's, and a
// second opening changes nothing.
TEST_F(SchemaTest, AStoreWithARowACombatLineKeepsEveryLinePackedByItsEncounter) {
    testing::build_file_from_script(
        path, fixture("store_with_combat_rows.sql") +
                  "CREATE INDEX idx_combat_event_details_timestamp ON combat_event_details (timestamp);"
                  "INSERT INTO combat_event_details (id, encounter_id, timestamp, event_type, amount) VALUES "
                  "('01a28749-28b7-73ca-af07-000000000001', 'gone', '2026-03-21T19:10:33', 'damage_dealt', 5);");
    const RawStore before = read_raw(path);
    ASSERT_EQ(before.lines.size(), 10u);
    std::size_t count = 0;
    for (const auto& [encounter, lines] : before.lines) count += lines.size();
    ASSERT_EQ(count, 176u);
    ASSERT_GE(before.tables.size(), 30u);

    Database db(path);
    EXPECT_EQ(testing::schema_dump(db), fixture("fresh_schema.txt"));
    EXPECT_TRUE(db.execute("SELECT name FROM sqlite_master WHERE name LIKE '%combat_event_details%'").empty());
    std::map<std::string, std::vector<CombatLine>> after;
    for (const auto& row :
         db.execute("SELECT encounter_id, part, lines FROM encounter_combat_lines ORDER BY encounter_id, part")) {
        const auto& bytes = row["lines"].get_binary();
        auto lines = unpack_combat_lines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        auto& of = after[row["encounter_id"].get<std::string>()];
        of.insert(of.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(after, before.lines);
    const auto& second = after.at("01a28749-28b7-73d9-a6b7-87822d092a8a");
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(second[0].tool_source, "ocr_timeline");
    EXPECT_EQ(second[1].amount, std::nullopt);
    EXPECT_EQ(second[2].timestamp, "2026-03-21T19:10:44.250000");
    EXPECT_EQ(after.at("gone").size(), 1u);  // its encounter is gone: the line is kept all the same
    const std::string data = testing::data_dump(db);
    db.close();
    EXPECT_EQ(read_raw(path).tables, without_loot_counter(before.tables));

    Database again(path);
    EXPECT_EQ(testing::schema_dump(again), fixture("fresh_schema.txt"));
    EXPECT_EQ(testing::data_dump(again), data);
}

// The same store numbered its loot items across the store, beside an index by encounter: at its
// next opening every item is keyed by its encounter and keeps its number and every value; the
// index and the store-wide counter go.
TEST_F(SchemaTest, AStoreWithLootNumberedAcrossTheStoreKeysEachItemByItsEncounter) {
    testing::build_file_from_script(path, fixture("store_with_combat_rows.sql"));
    const RawStore before = read_raw(path);
    const std::string items = before.tables.at("encounter_loot_items");
    ASSERT_EQ(std::count(items.begin(), items.end(), '\n'), 28);

    Database db(path);
    EXPECT_EQ(testing::schema_dump(db), fixture("fresh_schema.txt"));
    EXPECT_TRUE(db.execute("SELECT name FROM sqlite_master WHERE name = 'idx_encounter_loot_items_encounter' OR "
                           "name = 'encounter_loot_items_numbered'")
                    .empty());
    db.close();
    const RawStore after = read_raw(path);
    EXPECT_EQ(after.tables.at("encounter_loot_items"), items);
    EXPECT_EQ(after.tables, without_loot_counter(before.tables));
}

TEST_F(SchemaTest, ReopeningACurrentFileChangesNothing) {
    std::string schema, data;
    {
        Database db(path);
        db.execute(
            "INSERT INTO globals (timestamp, global_type, player_name, target_name, value, value_unit, is_hof, "
            "is_ath) VALUES ('2024-03-01T12:00:00', 'kill', 'Ann', 'Atrox', 55.5, 'PED', 0, 0)");
        db.execute("INSERT INTO skill_gains (ts, skill_id, amount) VALUES (1709294400, 1, 0.5)");
        schema = testing::schema_dump(db);
        data = testing::data_dump(db);
    }
    Database again(path);
    EXPECT_EQ(testing::schema_dump(again), schema);
    EXPECT_EQ(testing::data_dump(again), data);
}

TEST_F(SchemaTest, SingleRowTablesRefuseASecondRow) {
    Database db(path);
    db.execute("INSERT INTO parser_state (id, file_path, byte_offset, last_line_number) VALUES (1, 'a', 0, 0)");
    EXPECT_THROW(db.execute("INSERT INTO parser_state (id, file_path, byte_offset, last_line_number) "
                            "VALUES (2, 'a', 0, 0)"),
                 IntegrityError);
    EXPECT_THROW(db.execute("INSERT INTO skill_gains_rollup_state (id) VALUES (2)"), IntegrityError);
}

TEST_F(SchemaTest, ForeignKeysProtectOwnedRows) {
    Database db(path);
    db.execute("INSERT INTO hunt_sessions (id, start_time) VALUES ('s1', 't')");
    db.execute(
        "INSERT INTO mob_encounters (id, session_id, mob_name, mob_name_source, start_time) "
        "VALUES ('e1', 's1', 'Atrox', 'ocr', 't')");
    db.execute(
        "INSERT INTO encounter_loot_items (encounter_id, id, item_name, quantity, value_ped) "
        "VALUES ('e1', 1, 'Oil', 1, 0.5)");
    EXPECT_THROW(db.execute("DELETE FROM hunt_sessions WHERE id = 's1'"), IntegrityError);
    EXPECT_THROW(db.execute("DELETE FROM mob_encounters WHERE id = 'e1'"), IntegrityError);
    EXPECT_THROW(db.execute("INSERT INTO mob_encounters (id, session_id, mob_name, mob_name_source, start_time) "
                            "VALUES ('e2', 'nope', 'Atrox', 'ocr', 't')"),
                 IntegrityError);
    EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM hunt_sessions")[0]["n"], 1);
}

TEST_F(SchemaTest, LegacyFileMigratesToTheCurrentColumnsAndStaysPut) {
    ZoneGuard zone("America/New_York");
    std::vector<std::string> fresh_columns;
    {
        TempDir other;
        Database fresh(other.file("fresh.db"));
        fresh_columns = testing::column_set(fresh);
    }
    testing::build_file_from_script(path, fixture("legacy_store.sql"));
    std::string schema, data;
    {
        Database db(path);
        EXPECT_EQ(testing::column_set(db), fresh_columns);

        // Equal globals collapse onto the first; the unique index then keeps them single.
        auto globals = db.execute("SELECT id FROM globals ORDER BY id");
        ASSERT_EQ(globals.size(), 2u);
        EXPECT_EQ(globals[0]["id"], 1);
        EXPECT_EQ(globals[1]["id"], 4);
        EXPECT_THROW(db.execute("INSERT INTO globals (timestamp, global_type, player_name, target_name, value, "
                                "value_unit, location, is_hof, is_ath) VALUES "
                                "('2024-03-01T12:00:00', 'kill', 'Ann', 'Atrox', 55.5, 'TIER', 'Elsewhere', 1, 1)"),
                     IntegrityError);
        EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM trade_messages")[0]["n"], 1);

        // The old video column keeps its values under the new name.
        auto shot = db.execute("SELECT video_url, file_hash, global_id FROM screenshots");
        ASSERT_EQ(shot.size(), 1u);
        EXPECT_EQ(shot[0]["video_url"], "https://video.example/a");
        EXPECT_TRUE(shot[0]["file_hash"].is_null());

        // Added columns take their defaults in old rows.
        auto encounter = db.execute("SELECT outcome, death_count, cost, is_global FROM mob_encounters")[0];
        EXPECT_EQ(encounter["outcome"], "kill");
        EXPECT_EQ(encounter["death_count"], 0);
        EXPECT_EQ(encounter["cost"], 0);
        EXPECT_EQ(db.execute("SELECT crit_damage FROM session_loadouts")[0]["crit_damage"], 1.0);
        EXPECT_EQ(db.execute("SELECT planet FROM custom_dailies")[0]["planet"], "");
        EXPECT_EQ(db.execute("SELECT byte_offset FROM parser_state")[0]["byte_offset"], 1234);

        // Gains by name become gains by id: unknown names and unreadable times are gone, the rest
        // keep their order and amount; a time without offset is local time.
        auto gains = db.execute("SELECT id, ts, skill_id, amount FROM skill_gains ORDER BY id");
        ASSERT_EQ(gains.size(), 3u);
        EXPECT_EQ(gains[0]["skill_id"], 1);
        EXPECT_EQ(gains[0]["ts"], local_seconds(2024, 3, 1, 12, 0, 0));
        EXPECT_EQ(gains[0]["amount"], 0.25);
        EXPECT_EQ(gains[1]["skill_id"], 2);
        EXPECT_EQ(gains[1]["ts"], 1709287200);  // 12:00 at +02:00 is 10:00 UTC
        EXPECT_EQ(gains[2]["skill_id"], 1);
        EXPECT_EQ(gains[2]["ts"], local_seconds(2024, 3, 1, 12, 30, 15));  // fraction truncated
        EXPECT_LT(gains[0]["id"].get<int>(), gains[1]["id"].get<int>());
        EXPECT_LT(gains[1]["id"].get<int>(), gains[2]["id"].get<int>());

        std::string dump = testing::schema_dump(db);
        for (const char* gone :
             {"idx_skill_gains_timestamp", "idx_skill_gains_name", "skill_gains_v2", "idx_loot_events_item_name"})
            EXPECT_EQ(dump.find(gone), std::string::npos) << gone;
        for (const char* made : {"idx_globals_dedup unique", "idx_trade_messages_dedup unique",
                                 "idx_skill_gains_covering", "idx_mob_encounters_hunt", "idx_screenshots_hash"})
            EXPECT_NE(dump.find(made), std::string::npos) << made;
        schema = dump;
        data = testing::data_dump(db);
    }
    Database again(path);
    EXPECT_EQ(testing::schema_dump(again), schema);
    EXPECT_EQ(testing::data_dump(again), data);
}

TEST_F(SchemaTest, InterruptedRewriteEndsWithOneTableInTheNewLayout) {
    testing::build_file_from_script(path, fixture("legacy_interrupted_rewrite.sql"));
    Database db(path);
    auto gains = db.execute("SELECT ts, skill_id, amount FROM skill_gains ORDER BY id");
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(gains[0]["ts"], 1709294400);
    EXPECT_EQ(gains[1]["skill_id"], 2);
    EXPECT_TRUE(db.execute("SELECT name FROM sqlite_master WHERE name = 'skill_gains_v2'").empty());
}

TEST_F(SchemaTest, RewriteWithoutSkillReferenceFailsTheOpeningAndKeepsTheOldTable) {
    set_skill_reference_path(dir.file("missing.json"));
    testing::build_file_from_script(path, fixture("legacy_interrupted_rewrite.sql"));
    EXPECT_THROW(Database db(path), SkillReferenceError);
    {
        testing::RawConnection raw(path);
        EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM skill_gains WHERE skill_name IS NOT NULL"), 2);
    }
    set_skill_reference_path((data_dir() / "skill_reference.json").string());
    Database db(path);
    EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM skill_gains")[0]["n"], 2);
}

TEST_F(SchemaTest, DuplicateStillLinkedToACaptureLeavesTheIndexForALaterOpening) {
    testing::build_file_from_script(path, fixture("legacy_linked_duplicate.sql"));
    {
        Database db(path);
        EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM globals")[0]["n"], 2);
        EXPECT_TRUE(db.execute("SELECT name FROM sqlite_master WHERE name = 'idx_globals_dedup'").empty());
        db.execute("UPDATE screenshots SET global_id = 1");
    }
    Database db(path);
    EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM globals")[0]["n"], 1);
    EXPECT_FALSE(db.execute("SELECT name FROM sqlite_master WHERE name = 'idx_globals_dedup'").empty());
}

}  // namespace
}  // namespace quillane
