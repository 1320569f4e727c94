/*
 * Checks how inventory imports that wait for an upload are saved, listed and taken off the list.
 * The tests move the store's clock between saves, because the list is ordered by time and then by
 * row, and they pass a user id where ownership matters. Marking and discarding change what the
 * pending list returns, while the rows stay in the table.
 */
#include <gtest/gtest.h>

#include "core/store/database.h"
#include "support/store_fixture.h"

namespace quillane {
namespace {

using PendingImportStore = testing::StoreTest;

TEST_F(PendingImportStore, ImportsWaitNewestFirstUntilSyncedOrDiscarded) {
    auto first = db.save_pending_inventory_import(Json::array({Json{{"name", "Oil"}, {"qty", 3}}}),
                                                  Json::array({Json{{"name", "???"}}}), 2);
    // Puts the next two imports five minutes after the first. They share one moment, so only their
    // row order can decide between them.
    db.set_clock([] { return testing::FIXED_NOW + std::chrono::minutes(5); });
    auto second = db.save_pending_inventory_import(Json::array(), Json::array(), 0);
    auto third = db.save_pending_inventory_import(Json::array(), Json::array(), 0);  // the same moment
    auto pending = db.get_pending_inventory_imports();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0]["id"], third);  // newest first, the later row of one moment first
    EXPECT_EQ(pending[1]["id"], second);
    EXPECT_EQ(pending[2]["items"][0]["name"], "Oil");
    EXPECT_EQ(pending[2]["unresolved"].size(), 1u);
    EXPECT_EQ(pending[2]["raw_count"], 2);
    EXPECT_EQ(pending[2]["imported_at"], format_local_stamp(testing::FIXED_NOW));

    db.mark_pending_inventory_synced(first);
    EXPECT_EQ(db.get_pending_inventory_imports().size(), 2u);
    db.discard_pending_inventory_imports();
    EXPECT_TRUE(db.get_pending_inventory_imports().empty());
    EXPECT_EQ(count("pending_inventory_import"), 3);  // kept, only marked

    // Without a WHERE this makes all three rows pending again, now with text that is not JSON.
    // Listing them throws rather than skipping the damaged rows.
    db.execute("UPDATE pending_inventory_import SET synced = 0, items = '[broken'");
    EXPECT_THROW(db.get_pending_inventory_imports(), Json::parse_error);
}

TEST_F(PendingImportStore, ImportsBelongToTheirUser) {
    // Saved without a user, so it has a null user_id and appears in the lists of both user 7 and
    // user 8.
    const auto unowned = db.save_pending_inventory_import(Json::array(), Json::array(), 1);
    db.set_clock([] { return testing::FIXED_NOW + std::chrono::minutes(1); });
    // The last argument is the user. This import and the next share one moment, so time alone
    // cannot separate user 7's from user 8's.
    const auto older = db.save_pending_inventory_import(Json::array(), Json::array(), 2, 7);
    const auto other = db.save_pending_inventory_import(Json::array(), Json::array(), 3, 8);
    db.set_clock([] { return testing::FIXED_NOW + std::chrono::minutes(2); });
    const auto newer = db.save_pending_inventory_import(Json::array(), Json::array(), 4, 7);

    auto ids = [this](std::optional<std::int64_t> user) {
        std::vector<std::int64_t> out;
        for (const RowRecord& row : db.get_pending_inventory_imports(user)) out.push_back(row["id"]);
        return out;
    };
    EXPECT_EQ(ids(7), (std::vector<std::int64_t>{newer, older, unowned}));  // never user 8's
    EXPECT_EQ(db.get_pending_inventory_imports(7).front()["user_id"], 7);
    EXPECT_TRUE(db.get_pending_inventory_imports(7).back()["user_id"].is_null());

    // An upload of the newest supersedes the same user's older ones, and nobody else's.
    db.mark_pending_inventory_synced_through(newer);
    // Both of user 7's imports are gone. The unowned one stays although it is older than the one
    // marked.
    EXPECT_EQ(ids(7), (std::vector<std::int64_t>{unowned}));
    EXPECT_EQ(ids(8), (std::vector<std::int64_t>{other, unowned}));
    // User 7's imports are already synced, so this has to take user 8's and the unowned one to
    // leave the list empty.
    db.discard_pending_inventory_imports(8);
    EXPECT_TRUE(ids(std::nullopt).empty());
}

}  // namespace
}  // namespace quillane
