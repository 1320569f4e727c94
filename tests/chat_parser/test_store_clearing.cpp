// Pruning, compaction and clearing of the chat-derived rows, and grouped writes of a batch run.
#include <gtest/gtest.h>

#include "capture/capture_register.h"
#include "chat_parser/chat_tables.h"
#include "core/iso_time.h"
#include "core/store/database.h"
#include "hunt/hunt_tables.h"
#include "skills/skill_store.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// The parse result is dereferenced unchecked, so the timestamp must be one that parse_chat_time
// accepts. Equal arguments build equal globals, which the repeated insert after clearing relies
// on.
GlobalEvent kill_global(const std::string& timestamp, const std::string& player, const std::string& target,
                        double value) {
    return {*parse_chat_time(timestamp), GlobalType::KILL, player, target, value, "PED"};
}

// Gives each test its own database file. dir is declared before db because members are destroyed
// in reverse order: the database closes before its directory object goes.
struct StoreFixture : ::testing::Test {
    testing::TempDir dir;
    Database db{dir.file("store.db")};

    // The table name is pasted into the SQL, so pass only literals. It reads through db itself and
    // therefore also counts rows that are not committed yet; checks of durability need a second
    // connection.
    std::int64_t count(const std::string& table) {
        return db.execute("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
    }
};

TEST_F(StoreFixture, PruneOfACleanStoreDeletesNothing) { EXPECT_TRUE(db.prune_old_data().empty()); }

TEST_F(StoreFixture, PruneRemovesOldTradesAndTheLegacyRows) {
    // One fixed instant serves both the row timestamps and the clock of the prune, so the ages are
    // exactly 47 and 49 hours and a slow run cannot move a row across the limit between them.
    const auto now = WallClock::now();
    db.set_clock([now] { return now; });
    ChatTables(db).insert_trade_message(format_chat_time(now - std::chrono::hours(47)), "Trade", "A", "recent");
    ChatTables(db).insert_trade_message(format_chat_time(now - std::chrono::hours(49)), "Trade", "A", "old");
    ChatTables(db).insert_combat_event("2020-01-01T00:00:00", "damage_dealt", 5.0);
    // One group with two items, which is why the expected counts hold loot_items 2 beside
    // loot_groups 1.
    ChatTables(db).insert_loot_group("2020-01-01T00:00:00", 0.3, {{"A", 1, 0.1}, {"B", 2, 0.2}});
    const auto counts = db.prune_old_data();
    const std::vector<std::pair<std::string, std::int64_t>> expected{
        {"trade_messages", 1}, {"combat_events", 1}, {"loot_items", 2}, {"loot_groups", 1}};
    // Vector equality also fixes the order of the tables and rules out extra entries, such as a
    // table reported with a zero count.
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(count("trade_messages"), 1);
    EXPECT_EQ(db.execute("SELECT message FROM trade_messages")[0]["message"], "recent");
    db.vacuum();
}

TEST_F(StoreFixture, VacuumIsRefusedInsideATransaction) {
    // SQLite cannot run VACUUM while a transaction is open; the error has to pass out through
    // transaction() to the caller.
    EXPECT_THROW(db.transaction([&] { db.vacuum(); }), OperationalError);
}

TEST_F(StoreFixture, ClearingKeepsLinkedGlobalsRollupsGoAndHuntHistoryStays) {
    ChatTables(db).insert_global(kill_global("2025-03-01T18:00:00", "Ann", "Merp", 51.0));
    ChatTables(db).insert_global(kill_global("2025-03-01T18:00:05", "Bob", "Atrox", 60.0));
    const auto linked = db.execute("SELECT id FROM globals WHERE player_name = 'Ann'")[0]["id"].get<std::int64_t>();
    // Links Ann's global to a screenshot by id. Bob's has no such link, and that is the only
    // difference clearing should act on.
    CaptureRegister(db).insert_screenshot("/shots/a.png", "screenshot", "2025-03-01T18:00:03", linked);
    ChatTables(db).insert_trade_message("2025-03-01T18:00:00", "Trade", "A", "wts");
    ChatTables(db).insert_loot_events({{"2025-03-01T18:00:00", "Dung", std::nullopt, 6, 0.06}});
    ChatTables(db).insert_tier_increase("2025-03-01T18:00:00", "Gun", 2.5);
    ChatTables(db).insert_enhancer_break("2025-03-01T18:00:00", "E1", "Gun", 3, 0.8);
    ChatTables(db).insert_skill_gain(1'740'000'000, 1, 0.5);
    ChatTables(db).insert_named_skill_gain(1'740'000'001, "Aim", 0.5);
    // The hourly rows exist only after a refresh. Without it the later check for zero rows would
    // pass with nothing to clear, so the count is asserted first.
    SkillStore(db).refresh_skill_rollups();
    HuntTables(db).insert_hunt_session("s1", "2025-03-01T17:00:00");
    ASSERT_EQ(count("skill_gains_hourly"), 1);

    db.clear_parsed_data();

    for (const char* table :
         {"trade_messages", "loot_events", "tier_increases", "enhancer_breaks", "skill_gains", "skill_gains_by_name",
          "skill_gains_hourly", "skill_gains_daily", "skill_gains_rollup_state"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    EXPECT_EQ(count("globals"), 1);  // the one the screenshot shows
    EXPECT_EQ(count("screenshots"), 1);
    EXPECT_EQ(count("hunt_sessions"), 1);

    // Reading the log again: the linked global is not stored twice, the gains are counted once.
    ChatTables(db).insert_global(kill_global("2025-03-01T18:00:00", "Ann", "Merp", 51.0));
    ChatTables(db).insert_skill_gain(1'740'000'000, 1, 0.5);
    ChatTables(db).insert_named_skill_gain(1'740'000'001, "Aim", 0.5);
    SkillStore(db).refresh_skill_rollups();
    EXPECT_EQ(count("globals"), 1);
    // A rollup that outlived the clearing and had the repeated gain added to it would give 1.0
    // here instead of 0.5.
    EXPECT_DOUBLE_EQ(db.execute("SELECT total_amount FROM skill_gains_hourly")[0]["total_amount"].get<double>(), 0.5);
}

TEST_F(StoreFixture, BatchRunGroupsWritesAndEndsDurable) {
    db.begin_batch();
    // 1203 is no multiple of a round group size such as 100, so a tail of writes is left for
    // end_batch to commit.
    for (int i = 0; i < 1203; ++i) ChatTables(db).insert_tier_increase("2025-03-01T18:00:00", "Gun", i);
    // A unit of work inside the run still undoes only its own writes.
    EXPECT_THROW(db.transaction([&] {
        // The count stays 1203: 1204 would mean this row survived the throw, and a smaller number
        // that the rollback took rows of the surrounding run with it.
        ChatTables(db).insert_tier_increase("2025-03-01T18:00:00", "Undone", 1);
        throw std::runtime_error("fails");
    }),
                 std::runtime_error);
    db.end_batch();
    EXPECT_EQ(db.transaction_depth(), 0);
    {
        // Another connection sees every write of the run once end_batch has returned.
        Database other(dir.file("store.db"));
        // Counting through db would prove nothing, since a connection sees its own uncommitted
        // rows.
        EXPECT_EQ(other.execute("SELECT COUNT(*) AS n FROM tier_increases")[0]["n"], 1203);
    }
    db.end_batch();  // without a run: harmless
    ChatTables(db).insert_tier_increase("2025-03-01T18:00:01", "Gun", 1);
    EXPECT_EQ(count("tier_increases"), 1204);
}

TEST_F(StoreFixture, HeldRunCommitsOnlyWhenItsOwnerSays) {
    const std::string path = dir.file("store.db");
    // A second connection sees only what db has committed, so its counts tell held writes from
    // durable ones.
    testing::RawConnection other(path);
    ChatTables chat(db);
    chat.begin_batch();
    EXPECT_TRUE(db.in_batch());
    for (int i = 0; i < 1200; ++i) chat.insert_tier_increase("2024-03-01T12:00:00", "held " + std::to_string(i), 1.0);
    // The read position is written in the same transaction as the rows it accounts for. Both
    // become durable together, so a restart neither skips unsaved lines nor stores saved ones
    // twice.
    chat.save_parser_state("chat.log", 1200, 1200);
    // Past the group size of a plain run, and still nothing durable.
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 0);
    chat.commit_batch();
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 1200);
    EXPECT_EQ(other.scalar("SELECT byte_offset FROM parser_state"), 1200);

    // No new begin_batch is needed: the run stays open after a commit, and after the rollback
    // below as well.
    chat.insert_tier_increase("2024-03-01T12:00:01", "dropped", 1.0);
    chat.save_parser_state("chat.log", 1300, 1201);
    chat.rollback_batch();
    chat.insert_tier_increase("2024-03-01T12:00:02", "not committed", 1.0);
    chat.end_batch();  // what was not committed goes
    EXPECT_FALSE(db.in_batch());
    // Read through the writing connection, so 1200 shows that both later rows were undone and not
    // merely hidden from others.
    EXPECT_EQ(count("tier_increases"), 1200);
    // The position went back with its row: 1200, not the 1300 saved before the rollback.
    EXPECT_EQ(chat.get_parser_state("chat.log")->byte_offset, 1200);

    chat.begin_batch();
    chat.insert_tier_increase("2024-03-01T12:00:03", "at close", 1.0);
    db.close();  // closing does not commit a held run's writes either
    Database reopened(path);
    EXPECT_EQ(reopened.execute("SELECT COUNT(*) AS n FROM tier_increases")[0]["n"], 1200);
}

// A held run commits without waiting for the disk and ends at full durability again; a run that
// starts inside a unit cannot change the level and keeps it.
TEST_F(StoreFixture, HeldRunCommitsAtNormalSyncAndEndsAtFullAgain) {
    // The synchronous setting belongs to a connection, so it has to be read through db and not
    // through the other one.
    auto level = [&] { return db.execute("PRAGMA synchronous").at(0)["synchronous"].get<int>(); };
    auto checkpoint_pages = [&] {
        return db.execute("PRAGMA wal_autocheckpoint").at(0)["wal_autocheckpoint"].get<int>();
    };
    // SQLite reports the level as a number: 1 for NORMAL, 2 for FULL.
    constexpr int NORMAL = 1, FULL = 2;
    ASSERT_EQ(level(), FULL);
    testing::RawConnection other(dir.file("store.db"));
    ChatTables chat(db);
    chat.begin_batch();
    EXPECT_EQ(level(), NORMAL);
    // In WAL mode at NORMAL the disk sync happens at checkpoints, so a higher page limit makes
    // those waits rarer during the run. SQLite's default limit is 1000 pages.
    EXPECT_GT(checkpoint_pages(), 1000);
    chat.insert_tier_increase("2024-03-01T12:00:00", "held", 1.0);
    chat.commit_batch();
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 1);
    chat.insert_tier_increase("2024-03-01T12:00:01", "open at the end", 1.0);
    EXPECT_EQ(level(), NORMAL);
    // SQLite refuses to change the level inside a transaction, so the open write has to be rolled
    // back before FULL can be restored.
    chat.end_batch();
    EXPECT_EQ(level(), FULL);
    EXPECT_EQ(checkpoint_pages(), 1000);
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tier_increases"), 1);

    db.transaction([&] {
        // The surrounding unit already has a transaction open, so the level stays FULL, and ending
        // the held run must leave it there too.
        db.begin_held_batch();
        EXPECT_EQ(level(), FULL);
        db.end_held_batch();
    });
    EXPECT_EQ(level(), FULL);
}

}  // namespace
}  // namespace quillane
