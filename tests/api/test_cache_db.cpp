/*
 * Drives the endpoint cache through real SQLite files in temporary folders and checks what comes
 * back, what expires and what is dropped. Entries go in with put and come out through get, which
 * looks at their age, or get_stale, which does not. Time comes from a hand-set clock where age or
 * order matters, and a second SQLite connection looks at the tables, or alters them, behind the
 * store's back. Tests about opening first put the file in its starting state, through raw SQL,
 * plain bytes or an earlier store that is closed again, and then open it with the store under
 * test.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "api/cache_db.h"
#include "api/data_client.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// The function that fn returns keeps a pointer to this object, so the clock must outlive the store
// and stay in place; the tests declare it first, which destroys it last. Changing now moves the
// time of a store that is already open.
struct ManualClock {
    double now = 1'700'000'000.0;
    CacheDB::Clock fn() {
        return [this] { return now; };
    }
};

// Runs one query on the file outside the store and returns the first column of each row.
std::vector<std::string> query(const std::string& file, const std::string& sql) {
    // A separate connection sees what the store has committed, not what it holds in memory. A
    // statement that fails to prepare gives an empty vector, just like one without rows, so the
    // checks below compare against non-empty lists.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        // Stepping is also what carries out a statement without rows, such as the UPDATE in the
        // test of unreadable entries; the first step does the work and the loop ends at once.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
    }
    // The statement has to go before the connection, since sqlite3_close refuses to close while
    // one is still open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

TEST(CacheDB, ValuesComeBackInTheirStoredShape) {
    testing::TempDir dir;
    ManualClock clock;
    CacheDB cache(dir.path() / "nested" / "cache.db", clock.fn());
    // This entry and the next hold the same one-element list; the flag alone decides whether it
    // comes back as the bare object or as a list of one.
    cache.put("/one", Json::array({Json{{"Name", "A"}}}), false);
    cache.put("/list-of-one", Json::array({Json{{"Name", "A"}}}), true);
    cache.put("/empty", Json::array(), true);
    cache.put("/many", Json::parse(R"([{"Name": "B"}, 2, "three", null, [4]])"));

    EXPECT_EQ(cache.get("/one", 1800), Json::parse(R"({"Name": "A"})"));
    EXPECT_EQ(cache.get("/list-of-one", 1800), Json::parse(R"([{"Name": "A"}])"));
    // An empty list has no items to show for itself, yet must read as a stored reply and not as a
    // missing one, which is nullopt.
    EXPECT_EQ(cache.get("/empty", 1800), Json::array());
    EXPECT_EQ(cache.get("/many", 1800), Json::parse(R"([{"Name": "B"}, 2, "three", null, [4]])"));
    EXPECT_EQ(cache.get("/missing", 1800), std::nullopt);
    EXPECT_EQ(cache.get_stale("/missing"), std::nullopt);
}

TEST(CacheDB, AgeOfExactlyMaxAgeHasExpiredButStaysStale) {
    testing::TempDir dir;
    ManualClock clock;
    CacheDB cache(dir.path() / "cache.db", clock.fn());
    cache.put("/empty", Json::array());
    // Half-second steps are exact in a double of this size, so the ages are precisely 1799.5,
    // still fresh, and 1800, expired, with no rounding near the limit.
    clock.now += 1799.5;
    EXPECT_EQ(cache.get("/empty", 1800), Json::array());
    clock.now += 0.5;
    EXPECT_EQ(cache.get("/empty", 1800), std::nullopt);
    EXPECT_EQ(cache.get_stale("/empty"), Json::array());
}

TEST(CacheDB, PutReplacesDeleteAndClearRemove) {
    testing::TempDir dir;
    CacheDB cache(dir.path() / "cache.db");
    cache.put("/a", Json::parse("[1, 2, 3]"));
    cache.put("/a", Json::parse("[4]"));
    cache.put("/b", Json::parse("[5]"));
    EXPECT_EQ(cache.get_stale("/a"), Json::parse("[4]"));
    cache.delete_endpoint("/a");
    // Deleting an endpoint that was not stored must pass without an exception.
    cache.delete_endpoint("/never-stored");
    EXPECT_EQ(cache.get_stale("/a"), std::nullopt);
    EXPECT_EQ(cache.get_stale("/b"), Json::parse("[5]"));
    cache.clear();
    EXPECT_EQ(cache.get_stale("/b"), std::nullopt);
    // Counts the item rows themselves, so rows left behind by clear would show even though the
    // endpoint reads as absent.
    EXPECT_EQ(query(dir.file("cache.db"), "SELECT count(*) FROM cache_items"), std::vector<std::string>{"0"});
}

TEST(CacheDB, DerivedColumnsAndTextStorage) {
    testing::TempDir dir;
    {
        CacheDB cache(dir.path() / "cache.db", {}, /*use_jsonb=*/false);
        // The items cover the choice of name: DisplayName wins over Name, a null DisplayName falls
        // back to Name, and the number 42 has no fields, so its three columns are NULL.
        cache.put("/items", Json::parse(R"([
            {"DisplayName": "Shown", "Name": "Inner", "Type": "Weapon", "EntityType": "Item"},
            {"DisplayName": null, "Name": "Fallback", "Type": "Material"},
            {"Name": "Plain"},
            42
        ])"));
        EXPECT_EQ(cache.get_stale("/items")->at(1)["Name"], "Fallback");
    }
    const std::string file = dir.file("cache.db");
    EXPECT_EQ(
        query(file,
              "SELECT coalesce(name, 'NULL') || '|' || coalesce(type, 'NULL') || '|' || "
              "coalesce(entity_type, 'NULL') FROM cache_items ORDER BY id"),
        (std::vector<std::string>{"Shown|Weapon|Item", "Fallback|Material|NULL", "Plain|NULL|NULL", "NULL|NULL|NULL"}));
    EXPECT_EQ(query(file, "SELECT DISTINCT typeof(data) FROM cache_items"), std::vector<std::string>{"text"});
    EXPECT_EQ(
        query(file, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_cache%' ORDER BY name"),
        (std::vector<std::string>{"idx_cache_items_endpoint", "idx_cache_items_name", "idx_cache_items_type"}));
    // The WAL setting is kept in the file, which is why this later connection still sees it after
    // the store has closed.
    EXPECT_EQ(query(file, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST(CacheDB, AFileWithoutIsListIsEmptiedOnceOnOpening) {
    testing::TempDir dir;
    const std::string file = dir.file("cache.db");
    {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // The layout lacks the is_list column, so nothing in the file tells whether '/old' was a
        // list or a single value.
        sqlite3_exec(db,
                     "CREATE TABLE cache_meta (endpoint TEXT PRIMARY KEY, fetched_at REAL NOT NULL);"
                     "CREATE TABLE cache_items (id INTEGER PRIMARY KEY AUTOINCREMENT, endpoint TEXT NOT NULL,"
                     " data BLOB NOT NULL);"
                     "INSERT INTO cache_meta VALUES ('/old', 1.0);"
                     "INSERT INTO cache_items (endpoint, data) VALUES ('/old', '{\"Name\": \"x\"}');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    {
        CacheDB cache(file);
        EXPECT_EQ(cache.get_stale("/old"), std::nullopt);
        EXPECT_EQ(query(file, "SELECT count(*) FROM cache_items"), std::vector<std::string>{"0"});
        cache.put("/new", Json::parse("[1]"), true);
    }
    // The second opening must find is_list in place and leave '/new' alone; a store that emptied
    // the file on each opening would fail here.
    CacheDB reopened(file);
    EXPECT_EQ(reopened.get_stale("/new"), Json::parse("[1]"));
}

TEST(CacheDB, UnopenableFileRaises) {
    testing::TempDir dir;
    // A plain file stands where the parent folder would have to be, so the folder cannot be
    // created.
    testing::write_file(dir.path() / "blocker", "a file where the folder should be");
    EXPECT_THROW(CacheDB(dir.path() / "blocker" / "cache.db"), CacheError);
    // SQLite reads a file's header on first use, not in sqlite3_open, so the exception needs the
    // constructor to run a statement.
    testing::write_file(dir.path() / "garbage.db", std::string(8192, 'g'));
    EXPECT_THROW(CacheDB(dir.path() / "garbage.db"), CacheError);
}

TEST(CacheDB, RefusesLargeEntriesAndSkipsUnreadableOnes) {
    testing::TempDir dir;
    ManualClock clock;
    const std::string file = (dir.path() / "cache.db").string();
    CacheDB cache(file, clock.fn(), false, 1000);
    cache.put("/small", Json::array({"kept"}));
    // Each string is below the cap of 1000, but together they exceed 1200 bytes: the cap is on the
    // entry as a whole, not on its items.
    EXPECT_THROW(cache.put("/small", Json::array({std::string(600, 'a'), std::string(600, 'b')})), CacheError);
    EXPECT_EQ(cache.get_stale("/small"), Json::array({"kept"}));  // the stored copy stays
    EXPECT_THROW(cache.put("/one", Json(std::string(1001, 'c')), false), CacheError);
    EXPECT_FALSE(cache.get_stale("/one"));
    EXPECT_EQ(CacheDB::MAX_ENTRY_BYTES, DataClient::MAX_REPLY_BYTES);

    // A row nested deeper than any reply the store takes (a damaged or edited file) reads as absent.
    cache.put("/deep", Json::array({1, 2}));
    // Matching data against '2' works because this store keeps its items as text; the 600 nested
    // brackets are past the 512 levels named in the log message.
    query(file, "UPDATE cache_items SET data = '" + std::string(600, '[') + std::string(600, ']') +
                    "' WHERE endpoint = '/deep' AND data = '2'");
    testing::LogCapture log;
    EXPECT_FALSE(cache.get("/deep", 1800));
    EXPECT_FALSE(cache.get_stale("/deep"));
    // Two messages, one for each read, show that the first read did not remove the damaged entry.
    EXPECT_EQ(log.count("Cached reply of /deep in " + file + " is unreadable (nested deeper than 512 levels)"), 2u);
    EXPECT_EQ(cache.get("/small", 1800), Json::array({"kept"}));
}

// A list of records whose JSON text is about bytes long.
Json records_of(std::size_t bytes, const std::string& tag) {
    Json list = Json::array();
    // Each step stands for 100 bytes, though a record is a little shorter: with the tag r, record
    // 0 takes 84 characters as compact text. So 200'000 gives 2000 records and about 175,000
    // bytes, and 0 gives an empty list.
    for (std::size_t text = 0; text < bytes; text += 100) {
        list.push_back({{"Name", tag + " " + std::to_string(list.size())}, {"Note", std::string(60, 'n')}});
    }
    return list;
}

std::size_t on_disk(const std::filesystem::path& file) {
    std::error_code ec;
    // With the error_code overload a missing file is no exception but counts as 0 bytes, which
    // lets the checks ask about a -wal file that may not exist.
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

TEST(CacheDB, TheFileStaysUnderItsTotalAndTheOldestEntriesGoFirst) {
    constexpr std::size_t TOTAL = 1 << 20;
    testing::TempDir dir;
    ManualClock clock;
    const auto file = dir.path() / "cache.db";
    CacheDB cache(file, clock.fn(), {}, {}, TOTAL);
    // Twelve lists come to about 2.1 million bytes, twice the total, so entries must be dropped on
    // the way. The limits are checked after each put because a file that grows past the total and
    // shrinks later would be a failure too.
    for (int i = 0; i < 12; ++i) {
        // Distinct fetch times give the entries an order, without which "oldest" would mean
        // nothing.
        clock.now += 60;
        cache.put("/list" + std::to_string(i), records_of(200'000, "r"));
        EXPECT_LE(cache.file_bytes(), TOTAL) << i;
        EXPECT_LE(on_disk(file), TOTAL) << i;
        // Making room must not cost the entry that was just stored.
        EXPECT_TRUE(cache.get_stale("/list" + std::to_string(i))) << i;
    }
    EXPECT_FALSE(cache.get_stale("/list0"));
    EXPECT_TRUE(cache.get_stale("/list11"));
    // An entry larger than the whole total is refused; what was there stays.
    EXPECT_THROW(cache.put("/huge", records_of(TOTAL + 1000, "h")), CacheError);
    EXPECT_TRUE(cache.get_stale("/list11"));
    EXPECT_LE(on_disk(file), TOTAL);
    // Emptied, the file gives its pages back.
    cache.clear();
    EXPECT_LT(on_disk(file), TOTAL / 8);
    // The log file is checked as well, since the space could otherwise have moved there instead of
    // being given back.
    EXPECT_LT(on_disk(file.string() + "-wal"), TOTAL / 8);
}

TEST(CacheDB, OnOpeningAFileOverItsTotalIsTrimmedOrStartedAnew) {
    constexpr std::size_t TOTAL = 1 << 20;
    testing::TempDir dir;
    ManualClock clock;
    const auto file = dir.path() / "cache.db";
    // Written without a total, as an older version did: a little over, then far over.
    {
        CacheDB unbounded(file, clock.fn(), {}, {}, std::size_t{1} << 30);
        for (int i = 0; i < 5; ++i) {
            clock.now += 60;
            unbounded.put("/list" + std::to_string(i), records_of(250'000, "r"));
        }
    }
    const std::size_t before = on_disk(file);
    // Five lists of about 219,000 bytes make some 1.09 million, just over the total of 1,048,576.
    // The two asserts pin the file to that range because the outcome depends on it: a file a
    // little over is trimmed, while the one past twice the total further down is started anew.
    ASSERT_GT(before, TOTAL);
    ASSERT_LT(before, 2 * TOTAL);
    {
        CacheDB cache(file, clock.fn(), {}, {}, TOTAL);
        EXPECT_LE(cache.used_bytes(), TOTAL);
        EXPECT_FALSE(cache.get_stale("/list0"));
        EXPECT_TRUE(cache.get_stale("/list4"));
    }
    {
        CacheDB unbounded(file, clock.fn(), {}, {}, std::size_t{1} << 30);
        // The clock stands still here, so these lists share one fetch time; that does no harm, as
        // the whole file is dropped and no order among them is needed.
        for (int i = 5; i < 20; ++i) unbounded.put("/list" + std::to_string(i), records_of(250'000, "r"));
    }
    ASSERT_GT(on_disk(file), 2 * TOTAL);
    testing::LogCapture log;
    CacheDB cache(file, clock.fn(), {}, {}, TOTAL);
    EXPECT_TRUE(log.contains("far over its total of 1048576; it is started anew"));
    // Even the newest entry is gone, which tells starting anew from trimming.
    EXPECT_FALSE(cache.get_stale("/list19"));
    EXPECT_LT(on_disk(file), TOTAL / 8);
}

TEST(CacheDB, AnEntryOverTheCapItIsReadWithIsRemovedUnread) {
    testing::TempDir dir;
    ManualClock clock;
    CacheDB cache(dir.path() / "cache.db", clock.fn());
    // About 87,000 bytes of text, between the two read caps used below.
    const Json list = records_of(100'000, "r");
    cache.put("/mobs", list);
    EXPECT_EQ(cache.get("/mobs", 1800, 200'000), list);
    testing::LogCapture log;
    EXPECT_FALSE(cache.get("/mobs", 1800, 50'000));
    EXPECT_TRUE(log.contains("Cached reply of /mobs holds")) << (log.messages().empty() ? "" : log.messages()[0]);
    EXPECT_TRUE(log.contains("more than its cap of 50000; it is fetched again"));
    EXPECT_FALSE(cache.get_stale("/mobs"));
}

// A file of the layout before the entries' sizes were kept: they are measured once on opening.
TEST(CacheDB, AFileWithoutSizesGetsThemOnOpening) {
    testing::TempDir dir;
    const std::string file = dir.file("cache.db");
    {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE cache_meta (endpoint TEXT PRIMARY KEY, fetched_at REAL NOT NULL,"
                     " is_list INTEGER NOT NULL DEFAULT 1);"
                     "CREATE TABLE cache_items (id INTEGER PRIMARY KEY AUTOINCREMENT, endpoint TEXT NOT NULL,"
                     " data BLOB NOT NULL, name TEXT GENERATED ALWAYS AS (json_extract(data, '$.Name')) VIRTUAL,"
                     " type TEXT GENERATED ALWAYS AS (json_extract(data, '$.Type')) VIRTUAL);"
                     "INSERT INTO cache_meta VALUES ('/old', 1.0, 1);"
                     "INSERT INTO cache_items (endpoint, data) VALUES ('/old', '{\"Name\": \"x\"}');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    CacheDB cache(file);
    EXPECT_EQ(query(file, "SELECT bytes FROM cache_meta"), std::vector<std::string>{"13"});
    // The stored text is 13 bytes with its space after the colon. A cap of 13 still lets it
    // through and 12 does not, so the limit is inclusive.
    EXPECT_EQ(cache.get_stale("/old", 13), Json::parse(R"([{"Name": "x"}])"));
    EXPECT_FALSE(cache.get_stale("/old", 12));
}

}  // namespace
}  // namespace quillane
