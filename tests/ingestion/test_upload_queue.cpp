/*
 * Exercises the hand-over of stored globals and trades for upload. Rows are inserted into the
 * store, a batch is read oldest first, and the same records are passed back to a delete call,
 * which is what takes them off the queue; fetching alone removes nothing. The queue, the chat
 * tables and the capture register share one database, so a change made through one shows in the
 * others. A separate pending buffer holds JSON entries per kind, and the streams walk stored rows
 * through a callback.
 */
#include <gtest/gtest.h>

#include "capture/capture_register.h"
#include "chat_parser/chat_tables.h"
#include "core/store/database.h"
#include "ingestion/upload_queue.h"
#include "support/store_fixture.h"

namespace quillane {
namespace {

// The fixture has the same name as the class under test, so inside it the plain name means the
// fixture itself and the member needs the quillane:: prefix. The base class supplies db, which is
// therefore built before the three members that take it.
class UploadQueue : public testing::StoreTest {
protected:
    quillane::UploadQueue queue{db};
    ChatTables chat{db};
    quillane::CaptureRegister captures{db};
};

// Fills in the fields a global is matched on, plus type and unit; location and the flags keep
// their defaults, so a test can set them apart.
GlobalRecord record(const std::string& timestamp, const std::string& player, const std::string& target, double value) {
    GlobalRecord g;
    g.timestamp = timestamp;
    g.type = "kill";
    g.player = player;
    g.target = target;
    g.value = value;
    g.unit = "PED";
    return g;
}

void add_trade(Database& db, const std::string& timestamp, const std::string& message) {
    db.execute("INSERT INTO trade_messages (timestamp, channel, username, message) VALUES (?, '#trade', 'Bob', ?)",
               {timestamp, message});
}

TEST_F(UploadQueue, PendingBufferIsReplacedPerKind) {
    queue.save_pending_ingestion("global", {Json{{"player", "Ann"}}, Json{{"player", "Cid"}}});
    queue.save_pending_ingestion("trade", {Json{{"message", "WTS"}}});
    // The second save drops both earlier globals, Ann and Cid, but leaves the trade entry alone.
    queue.save_pending_ingestion("global", {Json{{"player", "Eve"}}});
    auto globals = queue.load_pending_ingestion("global");
    ASSERT_EQ(globals.size(), 1u);
    EXPECT_EQ(globals[0]["player"], "Eve");
    EXPECT_EQ(queue.load_pending_ingestion("trade").size(), 1u);

    // Saving an empty list empties that kind, just as a clear call does.
    queue.save_pending_ingestion("trade", {});
    EXPECT_TRUE(queue.load_pending_ingestion("trade").empty());
    queue.clear_pending_ingestion("global");
    EXPECT_EQ(count("pending_ingestion"), 0);

    // Inserted by hand to get malformed text into the table. Loading must throw instead of
    // skipping the row, or a damaged buffer would look like an empty one.
    db.execute("INSERT INTO pending_ingestion (type, data) VALUES ('global', '{not json')");
    EXPECT_THROW(queue.load_pending_ingestion("global"), Json::parse_error);
}

TEST_F(UploadQueue, BatchesDrainOldestFirst) {
    for (int i = 0; i < 5; ++i) add_global("2024-03-10T10:00:0" + std::to_string(i), "Ann", "Atrox", 50.0 + i);
    EXPECT_EQ(chat.count_globals(), 5);
    // Values 50 to 54 sit at seconds 0 to 4, so a batch of two holds 50 and 51. After its deletion
    // the next batch starts at 52 and three rows remain.
    auto first = queue.fetch_globals_batch(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].value, 50.0);
    EXPECT_EQ(first[1].value, 51.0);
    EXPECT_TRUE(first[0].hof);
    EXPECT_EQ(first[0].unit, "PED");
    EXPECT_EQ(first[0].location, std::nullopt);
    EXPECT_EQ(queue.delete_ingested_globals(first), 2);
    auto next = queue.fetch_globals_batch(2);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].value, 52.0);
    EXPECT_EQ(chat.count_globals(), 3);
}

TEST_F(UploadQueue, DeleteMatchesOnTheDedupKeyOnly) {
    add_global("2024-03-10T10:00:00", "Ann", "Atrox", 50.0);
    add_global("2024-03-10T10:00:01", "Ann", "Atrox", 60.0);
    GlobalRecord uploaded = record("2024-03-10T10:00:00", "Ann", "Atrox", 50.0);
    uploaded.unit = "PEC";  // unit, location and flags take no part in the match
    uploaded.location = "Camp";
    uploaded.ath = true;
    GlobalRecord unknown = record("2024-03-10T11:00:00", "Ann", "Atrox", 50.0);
    // The repeated record counts once because its row is already gone, and the unknown one matches
    // nothing, so three records give 1. The row worth 60 stays.
    EXPECT_EQ(queue.delete_ingested_globals({uploaded, uploaded, unknown}), 1);
    EXPECT_EQ(chat.count_globals(), 1);
    EXPECT_EQ(queue.delete_ingested_globals({}), 0);
}

TEST_F(UploadQueue, UploadedGlobalShownByACaptureLeavesTheQueueAndKeepsTheCapturesDetails) {
    std::int64_t shown = add_global("2024-03-10T10:00:00", "Ann", "Atrox", 50.0);
    add_global("2024-03-10T10:00:01", "Ann", "Daikiba", 60.0);
    // Ties the first global to a capture, so deleting it from the queue must not break the
    // capture's reference.
    ASSERT_TRUE(captures.insert_screenshot("/caps/a.png", "screenshot", "2024-03-10T10:00:05", shown));

    auto batch = queue.fetch_globals_batch();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(queue.delete_ingested_globals(batch), 2);  // the link does not fail the list
    EXPECT_EQ(chat.count_globals(), 0);
    EXPECT_TRUE(queue.fetch_globals_batch().empty());  // and the global does not come back
    EXPECT_TRUE(queue.get_all_globals().empty());
    // A second delete of the same batch reports 0, although the linked row is still kept in the
    // table for its capture.
    EXPECT_EQ(queue.delete_ingested_globals(batch), 0);

    auto capture = captures.get_screenshot_by_path("/caps/a.png");
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->global_id, shown);
    EXPECT_EQ(capture->target_name, "Atrox");
    EXPECT_EQ(capture->value, 50.0);
    EXPECT_TRUE(capture->is_hof);

    // Reading the same line again stores nothing new, so nothing is queued twice.
    add_global("2024-03-10T10:00:00", "Ann", "Atrox", 50.0);
    EXPECT_EQ(chat.count_globals(), 0);

    // With its capture gone, the kept global goes too.
    captures.delete_screenshot_by_path("/caps/a.png");
    EXPECT_EQ(count("globals"), 0);
}

TEST_F(UploadQueue, TradeAgeLimitCountsFromTheStoresClock) {
    // The two ages, 25 and 23 hours, lie on either side of the 24-hour limit. Both are taken from
    // the fixed test time, so the result does not depend on the day the test runs.
    add_trade(db, format_chat_time(testing::FIXED_NOW - std::chrono::hours(25)), "old");
    add_trade(db, format_chat_time(testing::FIXED_NOW - std::chrono::hours(23)), "recent");
    EXPECT_EQ(chat.count_trades(), 2);
    EXPECT_EQ(chat.count_trades(24), 1);
    auto recent = queue.fetch_trades_batch(500, 24);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].message, "recent");
    EXPECT_EQ(queue.get_all_trades(24).size(), 1u);
    // Without an age argument no limit applies, and the old trade is returned as well.
    EXPECT_EQ(queue.get_all_trades().size(), 2u);
    EXPECT_EQ(queue.fetch_trades_batch(1).at(0).message, "old");

    EXPECT_EQ(queue.delete_ingested_trades({recent[0], recent[0]}), 1);
    EXPECT_EQ(chat.count_trades(), 1);
}

TEST_F(UploadQueue, StreamsHandOutEveryRowAndMayStopEarly) {
    for (int i = 0; i < 5; ++i) add_global("2024-03-10T10:00:0" + std::to_string(i), "Ann", "Atrox", 50.0 + i);
    std::vector<double> seen;
    queue.iter_globals(
        [&](const GlobalRecord& g) {
            seen.push_back(g.value);
            EXPECT_EQ(chat.count_globals(), 5);  // the consumer may use the store on the same thread
            return true;
        },
        2);
    // All five rows arrive in order although the second argument is 2, so that number does not cap
    // the total.
    EXPECT_EQ(seen, (std::vector<double>{50, 51, 52, 53, 54}));

    int taken = 0;
    // Returning false ends the walk: the third call yields 3 < 3, so the row that stops it is
    // still counted and the fourth is not handed out.
    queue.iter_globals([&](const GlobalRecord&) { return ++taken < 3; }, 2);
    EXPECT_EQ(taken, 3);

    add_trade(db, "2024-03-10T10:00:00", "a");
    add_trade(db, "2024-03-10T10:00:01", "b");
    std::vector<std::string> messages;
    queue.iter_trades([&](const TradeRecord& t) {
        messages.push_back(t.message);
        return true;
    });
    EXPECT_EQ(messages, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace quillane
