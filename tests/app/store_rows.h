#pragma once
// Reads one number from a store file the program under test wrote, through a read-only
// connection of the test's own.
#include <sqlite3.h>

#include <string>

namespace quillane::testing {

// The first column of the first row of sql, or -1 when the file or the query fails.
inline long long count_rows(const std::string& db_path, const char* sql) {
    sqlite3* db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

}  // namespace quillane::testing
