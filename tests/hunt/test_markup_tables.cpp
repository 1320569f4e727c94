/*
 * Exercises the storage of item markups and gear overrides: the fixture tests write through
 * MarkupTables, then check what the getters, a raw query or a row count give back. HuntTables only
 * supplies the session row that a session markup is stored on, so it has to be inserted first. The
 * last test skips the fixture and scripts an older gear_overrides table, which opening the
 * Database must bring to one row per folded name before MarkupTables reads it.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/store/database.h"
#include "hunt/hunt_tables.h"
#include "hunt/markup_tables.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Both table objects work on the base fixture's db, so a session inserted through one is visible
// to the other.
class MarkupTablesTest : public testing::StoreTest {
protected:
    MarkupTables markup_tables{db};
    HuntTables hunt_tables{db};
};

TEST_F(MarkupTablesTest, CustomMarkupsSetReplaceAndRemove) {
    markup_tables.set_custom_markup("Oil", 105.0, "percentage", "2024-03-10T10:00:00");
    // The second save replaces value and type together, so three saves leave two rows.
    markup_tables.set_custom_markup("Oil", 2.5, "absolute", "2024-03-10T11:00:00");
    markup_tables.set_custom_markup("Hide", 110.0, "percentage", "2024-03-10T10:00:00");
    auto oil = markup_tables.get_custom_markup("Oil");
    ASSERT_TRUE(oil);
    EXPECT_EQ((*oil)["markup_value"], 2.5);
    EXPECT_EQ((*oil)["markup_type"], "absolute");
    EXPECT_EQ(markup_tables.get_custom_markup("oil"), std::nullopt);  // exact names here
    auto all = markup_tables.get_all_custom_markups();
    ASSERT_EQ(all.size(), 2u);
    // Hide was saved last yet is expected first: the list does not follow the order of saving.
    EXPECT_EQ(all[0]["item_name"], "Hide");
    markup_tables.remove_custom_markup("Oil");
    EXPECT_EQ(markup_tables.get_custom_markup("Oil"), std::nullopt);
}

TEST_F(MarkupTablesTest, SessionMarkupsKeyByFoldedNameAndEmptyMeansNull) {
    hunt_tables.insert_hunt_session("s1", "2024-03-10T10:00:00");
    markup_tables.set_session_item_markup("s1", "Animal Oil Residue", 105.0);
    auto markups = markup_tables.get_session_item_markups("s1");
    // The key is folded while display_name keeps the casing passed in; the type was left out of
    // the call, so percentage is its default.
    EXPECT_EQ(markups, (Json{{"animal oil residue",
                              {{"value", 105.0}, {"type", "percentage"}, {"display_name", "Animal Oil Residue"}}}}));
    markup_tables.set_session_item_markup("s1", "Animal Oil Residue", std::nullopt);
    // Removing the last entry has to leave SQL NULL in the column, not an empty object.
    EXPECT_TRUE(db.execute("SELECT session_item_markups FROM hunt_sessions")[0]["session_item_markups"].is_null());
    markup_tables.set_session_item_markup("s1", "Missing", std::nullopt);  // removing what is not there is fine
    markup_tables.set_session_item_markup("nope", "Oil", 1.0);             // an unknown session changes nothing
    EXPECT_TRUE(markup_tables.get_session_item_markups("nope").empty());

    // The array parses as JSON but is not an object, so it must read as no markups, just like
    // empty or broken text.
    for (const char* stored : {"", "not json", "[1, 2]"}) {
        db.execute("UPDATE hunt_sessions SET session_item_markups = ?", {stored});
        EXPECT_TRUE(markup_tables.get_session_item_markups("s1").empty()) << stored;
    }
}

TEST_F(MarkupTablesTest, SessionMarkupEditsFromTwoThreadsKeepBothEntries) {
    hunt_tables.insert_hunt_session("s1", "2024-03-10T10:00:00");
    // Holds each thread until both have arrived, so that their edits overlap. A session's entries
    // share one column, and an edit that rewrote it from an outdated read would drop the other
    // thread's entry.
    std::latch start(2);
    auto edit = [&](const std::string& prefix) {
        start.arrive_and_wait();
        for (int i = 0; i < 50; ++i) markup_tables.set_session_item_markup("s1", prefix + std::to_string(i), i);
    };
    std::thread a(edit, "A"), b(edit, "B");
    a.join();
    b.join();
    // Two prefixes times 50 numbers give 100 distinct keys, so any lost update shows as a smaller
    // size.
    EXPECT_EQ(markup_tables.get_session_item_markups("s1").size(), 100u);
}

TEST_F(MarkupTablesTest, GearOverridesFoldCaseOnReadAndDelete) {
    markup_tables.set_gear_override(
        "Rifle X",
        {.decay_pec_per_use = 1.5, .ammo_use_per_shot = 20, .custom_markup = 105, .custom_markup_type = "percentage"});
    markup_tables.set_gear_override("Rifle X", {.note = "checked"});  // absent fields are cleared
    auto rifle = markup_tables.get_gear_override("rifle x");
    ASSERT_TRUE(rifle);
    EXPECT_EQ((*rifle)["note"], "checked");
    EXPECT_TRUE((*rifle)["decay_pec_per_use"].is_null());
    EXPECT_TRUE((*rifle)["custom_markup"].is_null());
    EXPECT_EQ((*rifle)["updated_at"], "2024-03-10T12:00:00");

    markup_tables.set_gear_override("rifle x", {.decay_pec_per_use = 2.0});  // the same row: the key is folded
    markup_tables.set_gear_override("Knife", {.decay_pec_per_use = 0.1});
    // Four saves under three spellings leave two rows, rifle x and knife.
    EXPECT_EQ(count("gear_overrides"), 2);
    auto all = markup_tables.get_all_gear_overrides();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("rifle x")["item_name"], "rifle x");  // as the last save wrote it
    EXPECT_EQ(all.at("rifle x")["decay_pec_per_use"], 2.0);
    EXPECT_TRUE(all.at("rifle x")["note"].is_null());
    EXPECT_TRUE(all.count("knife"));
    markup_tables.delete_gear_override("RIFLE X");
    EXPECT_EQ(count("gear_overrides"), 1);
    EXPECT_EQ(markup_tables.get_gear_override("Rifle X"), std::nullopt);
}

TEST(GearOverrideMigration, NamesThatDifferOnlyInCaseFoldIntoTheNewestRow) {
    testing::TempDir dir;
    const std::string path = dir.file("legacy.db");
    // This older key is the name as written, so three casings of one name can coexist. The newest
    // row comes first and has the smallest decay, so keeping the last or the largest would fail
    // the checks below.
    testing::build_file_from_script(path, R"sql(
CREATE TABLE gear_overrides (item_name TEXT PRIMARY KEY, decay_pec_per_use REAL, ammo_use_per_shot REAL,
    custom_markup REAL, custom_markup_type TEXT, note TEXT, updated_at TEXT NOT NULL);
INSERT INTO gear_overrides (item_name, decay_pec_per_use, updated_at) VALUES
    ('Example Rifle', 1.0, '2025-03-02T10:00:00'),
    ('EXAMPLE RIFLE', 2.0, '2025-03-01T10:00:00'),
    ('example rifle', 3.0, '2025-02-01T10:00:00'),
    ('Knife', 0.5, '2025-01-01T10:00:00');
)sql");
    Database db(path);
    MarkupTables tables(db);
    const auto all = tables.get_all_gear_overrides();
    ASSERT_EQ(all.size(), 2u);
    // The row of 2025-03-02 wins, bringing its own casing and its decay of 1.0 under the folded
    // key.
    EXPECT_EQ(all.at("example rifle")["item_name"], "Example Rifle");
    EXPECT_EQ(all.at("example rifle")["decay_pec_per_use"], 1.0);
    EXPECT_EQ(all.at("knife")["decay_pec_per_use"], 0.5);
    // A further casing has to update the merged row instead of adding a third.
    tables.set_gear_override("EXAMPLE rifle", {.ammo_use_per_shot = 4.0});
    EXPECT_EQ(tables.get_all_gear_overrides().size(), 2u);
    tables.delete_gear_override("example RIFLE");
    EXPECT_EQ(tables.get_gear_override("Example Rifle"), std::nullopt);
}

}  // namespace
}  // namespace quillane
