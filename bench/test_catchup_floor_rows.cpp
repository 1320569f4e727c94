// The floor of the catch-up benchmark (catchup_floor.c) stores exactly the rows the program's batch
// parse stores: the fixture log of the catch-up test (a generated hunt with rarer lines at its
// end) read by the program's watcher as --parse reads it, and by the floor into a fresh store of
// the program's schema; the four tables the parse writes compared row by row, every column.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "chat_parser/chat_log_watcher.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "support/generated_skill_reference.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// The table's rows in rowid order, a line a row, each value with its type.
std::string floor_rows_of(const std::string& db_path, const char* table, int& count) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr), SQLITE_OK);
    std::string out;
    count = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        ++count;
        for (int c = 0; c < sqlite3_column_count(rows); ++c) {
            out += c == 0 ? "" : "|";
            switch (sqlite3_column_type(rows, c)) {
                case SQLITE_INTEGER: out += "i:" + std::to_string(sqlite3_column_int64(rows, c)); break;
                case SQLITE_FLOAT: {
                    char number[40];
                    std::snprintf(number, sizeof number, "r:%.17g", sqlite3_column_double(rows, c));
                    out += number;
                    break;
                }
                case SQLITE_NULL: out += "null"; break;
                default:
                    out += "t:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                                              static_cast<std::size_t>(sqlite3_column_bytes(rows, c)));
            }
        }
        out += '\n';
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return out;
}

TEST(CatchUpFloor, StoresTheRowsTheProgramsBatchParseStores) {
    testing::TempDir dir;
    const std::string log = dir.file("chat.log");
    fs::copy_file(QUILLANE_CATCH_UP_LOG, log);
    const std::string reference = dir.file("skill_reference.json");
    testing::write_generated_skill_reference(reference);
    set_skill_reference_path(reference);

    // The program's batch parse: not signed in, the skill id table known.
    AppConfig values;
    values.chat_log_path = log;
    values.database_path = dir.file("program.db");
    {
        SharedConfig config(values, dir.file("config.json"));
        Database db(values.database_path);
        EventBus bus;
        ChatLogWatcher watcher(config, bus, db, false);
        watcher.parse_file(std::chrono::milliseconds(0));
        EXPECT_EQ(watcher.store_failures(), 0u);
        db.close();
    }
    set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH);
    // The floor, into a fresh store of the program's schema.
    const std::string floor_store = dir.file("floor.db");
    Database(floor_store).close();
    const std::string command = std::string("'") + QUILLANE_CATCHUP_FLOOR + "' '" + log + "' '" + floor_store + "' '" +
                                reference + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (const char* table : {"skill_gains", "loot_events", "tier_increases", "enhancer_breaks"}) {
        int program_count = 0, floor_count = 0;
        const std::string program_rows = floor_rows_of(values.database_path, table, program_count);
        const std::string floor_rows = floor_rows_of(floor_store, table, floor_count);
        EXPECT_GT(program_count, 0) << table;
        EXPECT_EQ(floor_count, program_count) << table;
        EXPECT_EQ(floor_rows, program_rows) << table;
    }
}

}  // namespace
}  // namespace quillane
