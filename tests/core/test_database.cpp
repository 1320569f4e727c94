/*
 * Exercises the store's Database against a real file in a temporary folder: opening, nested units
 * of work, other threads and connections, batch runs, closing and the storing of large numbers.
 * The fixture opens one database for each of its tests, and units run as callbacks handed to
 * transaction(), where a thrown exception undoes the level it leaves. A RawConnection to the same
 * path is the outside witness: it sees only what has been committed. The last test is about
 * compute_file_hash and needs no store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <limits>
#include <thread>

#include "core/file_hash.h"
#include "core/store/database.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::RawConnection;
using testing::TempDir;

// The table name is joined into the SQL because a name cannot be bound as a parameter, so pass
// only literal names. COUNT without grouping yields one row even for an empty table, so [0]
// exists.
std::int64_t count_rows(Database& db, const std::string& table) {
    return db.execute("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
}

// Time and tier are fixed, so the tests tell these rows apart by item_name alone.
void insert_tier(Database& db, const std::string& item) {
    db.execute("INSERT INTO tier_increases (timestamp, item_name, tier) VALUES (?, ?, ?)",
               {"2024-03-01T12:00:00", item, 1.5});
}

class DatabaseTest : public ::testing::Test {
protected:
    // Order matters: the path is derived from the folder and the database opens at the path.
    // Destruction runs backwards, so the database goes before its folder.
    TempDir dir;
    std::string path = dir.file("store.db");
    Database db{path};
};

TEST_F(DatabaseTest, OpensWithWalBusyTimeoutAndForeignKeys) {
    // WAL lets a second connection read while a unit here is still writing, which the
    // RawConnection tests depend on.
    EXPECT_EQ(db.execute("PRAGMA journal_mode")[0]["journal_mode"], "wal");
    EXPECT_EQ(db.execute("PRAGMA busy_timeout")[0]["timeout"], 5000);
    EXPECT_EQ(db.execute("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
    EXPECT_EQ(db.transaction_depth(), 0);
    EXPECT_FALSE(db.in_batch());
}

TEST(DatabaseOpen, CreatesMissingFolders) {
    TempDir dir;
    std::string path = (dir.path() / "a" / "b" / "store.db").string();
    Database db(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(db.path(), path);
}

TEST(DatabaseOpen, UnopenablePathRaises) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "store.db");  // a folder where the file should be
    EXPECT_THROW(Database(dir.file("store.db")), std::exception);
}

TEST_F(DatabaseTest, NestedUnitsUndoOnlyTheFailedLevel) {
    std::vector<int> depths;
    db.transaction([&] {
        depths.push_back(db.transaction_depth());
        insert_tier(db, "outer");
        db.transaction([&] {
            depths.push_back(db.transaction_depth());
            insert_tier(db, "middle");
            // The catch sits inside the middle unit, so the exception leaves the inner level only.
            // The middle callback then returns normally, and its row and the outer one are
            // committed.
            try {
                db.transaction([&] {
                    depths.push_back(db.transaction_depth());
                    insert_tier(db, "inner");
                    throw std::runtime_error("inner failed");
                });
            } catch (const std::runtime_error&) {
            }
            EXPECT_EQ(db.transaction_depth(), 2);
        });
    });
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(db.transaction_depth(), 0);
    auto items = db.execute("SELECT item_name FROM tier_increases ORDER BY id");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["item_name"], "outer");
    EXPECT_EQ(items[1]["item_name"], "middle");
}

TEST_F(DatabaseTest, SavepointsAreNamedByDepth) {
    // Rolling back to a savepoint by name works only while one of that name is open.
    db.transaction([&] {
        db.transaction([&] {
            // The second level opens tx_sp_1 and the third tx_sp_2; the outermost has no savepoint
            // of this series. ROLLBACK TO leaves the savepoint open, so the unit can still end
            // normally afterwards.
            EXPECT_NO_THROW(db.execute("ROLLBACK TO tx_sp_1"));
            db.transaction([&] { EXPECT_NO_THROW(db.execute("ROLLBACK TO tx_sp_2")); });
        });
    });
    EXPECT_EQ(db.transaction_depth(), 0);
}

TEST_F(DatabaseTest, FailedOuterUnitRollsBackAndRethrows) {
    EXPECT_THROW(db.transaction([&] {
        insert_tier(db, "lost");
        throw std::logic_error("stop");
    }),
                 std::logic_error);
    EXPECT_EQ(count_rows(db, "tier_increases"), 0);
    EXPECT_EQ(db.transaction_depth(), 0);
    // An engine error inside a unit is the caller's error too, and the unit is undone.
    EXPECT_THROW(db.transaction([&] {
        insert_tier(db, "lost");
        // The table refuses id 2, so this statement fails after a valid insert. The count below
        // shows that the earlier row is undone with it.
        db.execute("INSERT INTO parser_state (id, file_path, byte_offset, last_line_number) VALUES (2, 'x', 0, 0)");
    }),
                 IntegrityError);
    EXPECT_EQ(count_rows(db, "tier_increases"), 0);
}

TEST_F(DatabaseTest, CommitInsideUnitCommitsNothing) {
    RawConnection other(path);
    db.transaction([&] {
        insert_tier(db, "pending");
        // Inside a unit this call neither ends it nor publishes its rows: the other connection
        // counts 0 here and 1 once the callback has returned.
        db.commit();
        EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 0);
    });
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 1);
}

TEST_F(DatabaseTest, WriteOfAnotherThreadWaitsForTheUnitAndSurvivesItsRollback) {
    std::latch writer_started(1);
    std::atomic<bool> writer_done{false};
    // Declared outside the callback so that it outlives the exception: destroying a thread that is
    // still joinable would terminate the program.
    std::thread writer;
    EXPECT_THROW(db.transaction([&] {
        insert_tier(db, "rolled back");
        writer = std::thread([&] {
            writer_started.count_down();
            insert_tier(db, "other thread");
            writer_done.store(true);
        });
        // The latch proves only that the thread has started, not that it has reached its insert.
        // The check below holds either way, so the test cannot fail by timing.
        writer_started.wait();
        EXPECT_FALSE(writer_done.load());  // it cannot get in while the unit holds the lock
        throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
    // Joining has to wait until the unit is over. Inside it, the writer would be waiting for the
    // unit and the unit for the writer.
    writer.join();
    auto items = db.execute("SELECT item_name FROM tier_increases");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["item_name"], "other thread");
}

TEST_F(DatabaseTest, BatchRunsShareOneFlagAndEveryWriteIsDurable) {
    RawConnection other(path);
    db.end_batch();  // without a run: harmless
    EXPECT_FALSE(db.in_batch());

    db.begin_batch();  // the watcher's catch-up
    // The run is a flag and not a counter, so this second begin adds no level that would need an
    // end of its own.
    db.begin_batch();  // an import overlapping it
    insert_tier(db, "during run");
    // A write made during a run is committed at once: the other connection sees it before
    // end_batch.
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 1);
    db.end_batch();
    EXPECT_FALSE(db.in_batch());  // the first end clears it for both runs
    insert_tier(db, "after run");
    db.end_batch();
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 2);
}

TEST_F(DatabaseTest, ExecutemanyIsAllOrNone) {
    std::string sql = "INSERT INTO parser_state (id, file_path, byte_offset, last_line_number) VALUES (?, ?, 0, 0)";
    // The first row is valid and the second is refused, so a count of 0 means the first was taken
    // back. Below, the null tier in the middle row likewise undoes the row before it.
    EXPECT_THROW(db.executemany(sql, {{1, "a"}, {2, "b"}}), IntegrityError);
    EXPECT_EQ(count_rows(db, "parser_state"), 0);
    EXPECT_THROW(db.executemany("INSERT INTO tier_increases (timestamp, item_name, tier) VALUES (?, ?, ?)",
                                {{"t", "a", 1.0}, {"t", "b", nullptr}, {"t", "c", 3.0}}),
                 IntegrityError);
    EXPECT_EQ(count_rows(db, "tier_increases"), 0);
}

TEST_F(DatabaseTest, OperationsAfterCloseFail) {
    db.close();
    EXPECT_THROW(db.execute("SELECT 1"), OperationalError);
    EXPECT_THROW(db.transaction([] {}), OperationalError);
    // A unit refused on a closed store must not leave the depth raised.
    EXPECT_EQ(db.transaction_depth(), 0);
    EXPECT_THROW(db.commit(), OperationalError);
    EXPECT_NO_THROW(db.close());
}

// A whole number above the engine's 64-bit integers is stored as the nearest real, never wrapped
// to a negative one.
TEST_F(DatabaseTest, UnsignedNumbersAboveTheSignedRangeAreStoredAsReals) {
    // The edge lies at 2^63: 9223372036854775807 still fits a signed 64-bit integer, and one more
    // becomes a real. Both read back as the same double, so only the typeof column tells them
    // apart.
    const struct {
        Json value;
        const char* type;
        double stored;
    } cases[] = {
        {Json(std::uint64_t{9223372036854775807u}), "integer", 9223372036854775807.0},
        {Json(std::uint64_t{9223372036854775808u}), "real", 9223372036854775808.0},
        {Json(std::numeric_limits<std::uint64_t>::max()), "real", 18446744073709551615.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // The value is bound twice, once for its storage type and once to be read back.
        const auto row = db.execute("SELECT typeof(?) AS t, ? AS v", {c.value, c.value})[0];
        EXPECT_EQ(row["t"], c.type);
        EXPECT_DOUBLE_EQ(row["v"].get<double>(), c.stored);
    }
}

TEST(FileHash, DigestsOfKnownContent) {
    TempDir dir;
    testing::write_file(dir.path() / "empty", "");
    testing::write_file(dir.path() / "abc", "abc");
    // Larger than one read chunk, so the chunks must be joined correctly.
    testing::write_file(dir.path() / "big", std::string(200'000, 'a'));
    EXPECT_EQ(compute_file_hash(dir.file("empty")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(compute_file_hash(dir.file("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(compute_file_hash(dir.file("big")), "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be");
    // A missing file and a folder both give nullopt instead of an exception, whereas an empty file
    // has a digest.
    EXPECT_EQ(compute_file_hash(dir.file("missing")), std::nullopt);
    EXPECT_EQ(compute_file_hash(dir.path().string()), std::nullopt);
}

}  // namespace
}  // namespace quillane
