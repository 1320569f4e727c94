#pragma once
// Helpers for the store's tests: a second, raw connection to the same file (to see what is durable),
// legacy files built from SQL scripts, and a readable dump of a file's schema.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/store/database.h"
#include "support/temp_dir.h"

namespace quillane::testing {

// A connection of its own to a store file, outside the Database under test.
class RawConnection {
public:
    explicit RawConnection(const std::string& path);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void exec(const std::string& sql);
    // The first column of the first row as an integer (0 when there is no row).
    long long scalar(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

// 2024-03-10T12:00:00Z: the store's clock in accessor tests.
inline const WallClock::time_point FIXED_NOW = WallClock::from_time_t(1710072000);

// A fresh store in a temporary folder, on the fixed clock.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        db.set_clock([] { return FIXED_NOW; });
    }

    // A stored global, as the chat engine stores it; returns its id.
    std::int64_t add_global(const std::string& timestamp, const std::string& player, const std::string& target,
                            double value, const std::string& type = "kill");
    std::int64_t count(const std::string& table);

    TempDir dir;
    std::string path = dir.file("store.db");
    Database db{path};
};

// Creates a file and runs the script on it.
void build_file_from_script(const std::string& path, const std::string& script);

// Every table (columns with type, not-null, default, key; foreign keys; AUTOINCREMENT and CHECK
// marks) and every index (unique flag, columns), one line each, sorted by name.
std::string schema_dump(Database& db);

// The columns of every table as sorted "table.column type notnull default pk" lines: the set a file
// holds whatever the order its columns were added in.
std::vector<std::string> column_set(Database& db);

// Every row of every table, as text, for "nothing changed" checks.
std::string data_dump(Database& db);

}  // namespace quillane::testing
