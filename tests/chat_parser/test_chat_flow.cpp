// A sample chat log through the parser and classifier into a real store.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include "chat_parser/chat_tables.h"
#include "chat_parser/event_recorder.h"
#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// One way to run the sample. catching_up silences the events but changes no row count; ingestion
// decides whether globals and trade messages are stored but changes no event.
struct Mode {
    const char* name;
    bool catching_up;
    bool ingestion;
};

class ChatFlow : public ::testing::TestWithParam<Mode> {};

// The table name goes into the SQL as it stands. COUNT gives one row even for an empty table, so
// [0] is there whenever the query succeeds.
std::int64_t count(Database& db, const std::string& table) {
    return db.execute("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
}

TEST_P(ChatFlow, SampleLogGivesRecordsAndRows) {
    const Mode mode = GetParam();
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables store(db);
    EventBus bus;
    testing::EventRecorder recorder(bus);
    // Knows two skills only. A gain in another skill is still published but gets no row, so the
    // live modes expect three skill_gain events against two stored gains.
    SkillIdResolver skills = [](const std::string& name) -> std::optional<std::int64_t> {
        if (name == "Rifle") return 1;
        if (name == "Agility") return 2;
        return std::nullopt;
    };
    // The last argument returns the same time on every call, so nothing that uses it depends on
    // when the test runs.
    MessageClassifier classifier(bus, store, mode.ingestion, skills,
                                 [] { return *parse_chat_time("2025-03-01T20:00:00"); });
    classifier.set_catching_up(mode.catching_up);

    std::ifstream in(std::string(std::getenv("QUILLANE_TEST_DATA")) + "/sample_chat.log");
    LineParser parser;
    std::string raw;
    std::int64_t number = 0;
    // The number goes up for every raw line, also for those the parser gives nothing for, so it
    // ends as the file's line count. A sample file that cannot be opened leaves it at 0 and fails
    // the check below.
    while (std::getline(in, raw)) {
        if (auto line = parser.parse(raw, ++number)) classifier.classify_and_handle(*line);
    }
    // Must come before the checks: a loot group at the end of the log has no later line to close
    // it, and the expected events end with such a group.
    classifier.flush();
    EXPECT_EQ(number, 19);

    if (mode.catching_up) {
        EXPECT_TRUE(recorder.events.empty());
    } else {
        // The same list holds signed in or out, as ingestion affects storage alone. The indexes
        // used below are positions in this list, so a line added to the sample can shift them.
        const std::vector<std::string> expected{"combat",          "combat",       "skill_gain",     "global",
                                                "loot_group",      "trade_chat",   "tier_increase",  "enhancer_break",
                                                "effect_received", "player_death", "player_revived", "skill_gain",
                                                "skill_gain",      "global",       "loot_group"};
        EXPECT_EQ(recorder.names(), expected);
        EXPECT_EQ(recorder.events[1].second["event_type"], "damage_received");
        EXPECT_EQ(recorder.events[3].second["location"], "Atrox Hills");
        EXPECT_EQ(recorder.events[3].second["is_hof"], true);
        EXPECT_EQ(recorder.events[4].second["items"].size(), 2u);
        EXPECT_EQ(recorder.events[5].second["message"], "WTS \"Animal Hide\" & more");
    }

    EXPECT_EQ(count(db, "skill_gains"), 2);  // Sewing has no id
    // The first loot group has two items and the second one, each stored as a row of its own.
    EXPECT_EQ(count(db, "loot_events"), 3);
    EXPECT_EQ(count(db, "tier_increases"), 1);
    EXPECT_EQ(count(db, "enhancer_breaks"), 1);
    EXPECT_EQ(count(db, "globals"), mode.ingestion ? 2 : 0);
    EXPECT_EQ(count(db, "trade_messages"), mode.ingestion ? 1 : 0);

    // Both ends of the range are inclusive: the same second as start and end still finds the
    // group's two rows.
    const auto loot = ChatTables(db).get_loot_events_in_range("2025-03-01T18:04:11", "2025-03-01T18:04:11");
    ASSERT_EQ(loot.size(), 2u);
    EXPECT_EQ(loot[0]["item_name"], "Shrapnel");
    EXPECT_EQ(loot[0]["quantity"], 6190);
    EXPECT_TRUE(loot[0]["item_id"].is_null());
    if (mode.ingestion) {
        const auto team = db.execute("SELECT * FROM globals WHERE global_type = 'team_kill'");
        ASSERT_EQ(team.size(), 1u);
        // For a team kill the player_name column carries the team's name.
        EXPECT_EQ(team[0]["player_name"], "The Miners");
        EXPECT_EQ(team[0]["timestamp"], "2025-03-01T18:04:22");
    }
    EXPECT_EQ(classifier.store_failures(), 0u);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Modes, ChatFlow,
                         ::testing::Values(Mode{"live_signed_in", false, true}, Mode{"live_signed_out", false, false},
                                           Mode{"catch_up_signed_in", true, true},
                                           Mode{"catch_up_signed_out", true, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ChatStoreRows, GlobalsAndTradesAreStoredOnce) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables chat(db);
    const ChatTime at = *parse_chat_time("2025-03-01T18:04:11");
    chat.insert_global({at, GlobalType::KILL, "Ann", "Merp", 51.0, "PED", std::string("Hills"), false, false});
    // Same global, other location and flags: one row.
    chat.insert_global({at, GlobalType::KILL, "Ann", "Merp", 51.0, "PED", std::nullopt, true, true});
    chat.insert_trade_message("2025-03-01T18:04:11", "Trade", "Bo", "wts");
    chat.insert_trade_message("2025-03-01T18:04:11", "Trade", "Bo", "wts");
    EXPECT_EQ(count(db, "globals"), 1);
    EXPECT_EQ(count(db, "trade_messages"), 1);
}

TEST(ChatStoreRows, LootBatchIsAllOrNothing) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables chat(db);
    // An empty group is a valid call that writes nothing and does not throw.
    chat.insert_loot_events({});
    EXPECT_EQ(count(db, "loot_events"), 0);
    chat.insert_loot_events(
        {{"2025-03-01T18:04:11", "A", 5, 1, 0.1}, {"2025-03-01T18:04:11", "B", std::nullopt, 2, 0.2}});
    EXPECT_EQ(count(db, "loot_events"), 2);
    EXPECT_EQ(chat.get_loot_events_in_range("2025-03-01T18:04:11", "2025-03-01T18:04:11")[0]["item_id"], 5);
}

// Groups written by one statement and groups larger than one statement holds, inside a held run
// as a catch-up writes them: every row in order, and a group with a refused row (a NaN value is
// stored as null) leaves none of its rows.
TEST(ChatStoreRows, LootGroupsOfEverySizeKeepTheirRowsAndOrder) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables chat(db);
    auto group = [](std::size_t size, const std::string& name) {
        std::vector<LootEventRow> rows;
        // Each row's values follow from its index, so the check at the end can compute them again:
        // row 3 has id 3, quantity 4 and value 1.5, while rows with an even index have no id.
        for (std::size_t i = 0; i < size; ++i) {
            rows.push_back({"2025-03-01T18:04:11", name + std::to_string(i),
                            i % 2 ? std::optional<std::int64_t>(static_cast<std::int64_t>(i)) : std::nullopt,
                            static_cast<std::int64_t>(i + 1), 0.5 * static_cast<double>(i)});
        }
        return rows;
    };
    chat.begin_batch();
    std::int64_t expected = 0;
    // Only the good groups add to expected, which ends at 1 + 3 + 16 + 17 + 40 = 77.
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{17}, std::size_t{40}}) {
        const std::string name = "g" + std::to_string(size) + "-";
        chat.insert_loot_events(group(size, name));
        expected += static_cast<std::int64_t>(size);
        auto refused = group(size, "bad" + std::to_string(size) + "-");
        // The bad row sits in the middle, index 20 of 40, so good rows before and after it have to
        // vanish too. The refusal is thrown by the insert itself, not by the later commit, and the
        // run must go on accepting groups after it.
        refused[size / 2].value_ped = std::nan("");
        EXPECT_THROW(chat.insert_loot_events(refused), IntegrityError) << size;
    }
    chat.commit_batch();
    chat.end_batch();
    const auto rows = chat.get_loot_events_in_range("2025-03-01T18:04:11", "2025-03-01T18:04:11");
    // Has to stop the test on a mismatch, because the loop below indexes rows without a bounds
    // check.
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()), expected);
    std::size_t at = 0;
    // at runs on across the groups: the group of 17 starts at row 1 + 3 + 16 = 20. All rows share
    // one timestamp, so the query must return equal times in the order they were inserted.
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{17}, std::size_t{40}}) {
        for (std::size_t i = 0; i < size; ++i, ++at) {
            const std::string name = "g" + std::to_string(size) + "-" + std::to_string(i);
            ASSERT_EQ(rows[at]["item_name"], name);
            EXPECT_EQ(rows[at]["quantity"], static_cast<std::int64_t>(i + 1)) << name;
            EXPECT_EQ(rows[at]["value_ped"], 0.5 * static_cast<double>(i)) << name;
            if (i % 2) EXPECT_EQ(rows[at]["item_id"], static_cast<std::int64_t>(i)) << name;
            else EXPECT_TRUE(rows[at]["item_id"].is_null()) << name;
        }
    }
}

// A held run writes its rows at each commit, table by table in statements of many rows: the
// file then holds exactly what the same writes made one by one give, row for row, ids, duplicates
// left out and counters included, wherever the commits fall. With gains kept by name (no skill
// reference file) every write keeps its place.
struct HeldWritesCase {
    const char* name;
    bool by_name;
};
// GoogleTest finds this by argument lookup and prints the name when a case fails, instead of the
// struct's raw bytes.
void PrintTo(const HeldWritesCase& c, std::ostream* os) { *os << c.name; }

class HeldWrites : public ::testing::TestWithParam<HeldWritesCase> {};

TEST_P(HeldWrites, GiveTheRowsOfTheSameWritesMadeOneByOne) {
    testing::TempDir dir;
    const bool by_name = GetParam().by_name;
    // Every kind of row, with loot groups of 1 to 70 rows and repeated globals and trade messages.
    auto write_all = [&](ChatTables& chat, const std::function<void(int)>& after) {
        for (int i = 0; i < 700; ++i) {
            const std::string at = fmt::format("2025-03-01T18:{:02}:{:02}", i / 60 % 60, i % 60);
            chat.insert_skill_gain(1'740'000'000 + i, 1 + i % 3, 0.25 * i);
            // i is a multiple of 7 here, so the group sizes go 1, 8, 15 and so on up to 64, then
            // start again at i = 70.
            if (i % 7 == 0) {
                std::vector<LootEventRow> group;
                for (int k = 0; k < 1 + i % 70; ++k) {
                    group.push_back({at, fmt::format("item {}", (i * 31 + k) % 97),
                                     k % 3 ? std::optional<std::int64_t>(k) : std::nullopt, k + 1, 0.01 * k});
                }
                chat.insert_loot_events(group);
            }
            if (i % 11 == 0) chat.insert_tier_increase(at, fmt::format("Gun {}", i % 5), 0.1 * i);
            if (i % 13 == 0) chat.insert_enhancer_break(at, "Damage Enhancer", "Gun", 700 - i, 0.8);
            if (i % 5 == 0) {
                // Every fourth global repeats the one before.
                const int g = i % 20 == 0 && i > 0 ? i - 5 : i;
                // Every field is built from g, not i, so a repeat is equal in full: i = 20 gives g
                // = 15, and with it second 15, "Mob 6" and 22.5, just as i = 15 did.
                const std::string when = fmt::format("2025-03-01T18:{:02}:{:02}", g / 60 % 60, g % 60);
                chat.insert_global({*parse_chat_time(when), GlobalType::KILL, "Ann", fmt::format("Mob {}", g % 9),
                                    1.5 * g, "PED", g % 2 ? std::optional<std::string>("Hills") : std::nullopt,
                                    g % 4 == 0, false});
            }
            if (i % 3 == 0) {
                // Every second message repeats the one before.
                const int t = i % 6 == 3 ? i - 3 : i;
                // i = 9 gives t = 6 and so the time, seller and text already sent at i = 6.
                chat.insert_trade_message(fmt::format("2025-03-01T18:{:02}:{:02}", t / 60 % 60, t % 60), "Trade",
                                          fmt::format("seller {}", t % 4), "wts");
            }
            // The resolve comes ten steps after the named gain with no commit in between, so in
            // the held run it meets a gain that is still waiting to be written.
            if (by_name && i % 50 == 10) chat.insert_named_skill_gain(1'740'000'000 + i, "Aim", 0.5);
            if (by_name && i % 50 == 20) chat.resolve_named_skill_gains();
            // Runs after all writes of step i, so a commit made here includes that step's rows.
            after(i);
        }
    };
    // The path is shared by the whole process, so it is kept here and put back once both stores
    // are done. It is changed before either store is created, so both work under the same setting.
    const std::string reference = skill_reference_path();
    if (by_name) set_skill_reference_path(dir.file("missing.json"));
    std::string direct_rows;
    {
        Database db(dir.file("direct.db"));
        ChatTables chat(db);
        // Opened on the database and not through chat, so chat does not hold the rows back.
        db.begin_batch();  // as the importer writes: the same rows, fewer waits for the disk
        write_all(chat, [&](int i) {
            // Saves at the same steps as the held run, so that both files see the same sequence of
            // state writes.
            if (i % 97 == 0) chat.save_parser_state("chat.log", i, i);
        });
        chat.save_parser_state("chat.log", 700, 700);
        db.end_batch();
        direct_rows = testing::data_dump(db);
    }
    std::string held_rows;
    {
        Database db(dir.file("held.db"));
        ChatTables chat(db);
        chat.begin_batch();
        write_all(chat, [&](int i) {
            // Commits fall at i = 0, 97, 194 and so on to 679. As 97 shares no factor with the
            // intervals in write_all, they cut its patterns at varying points. The state is saved
            // first so that it goes out with the rows it covers.
            if (i % 97 == 0) {
                chat.save_parser_state("chat.log", i, i);
                chat.commit_batch();
            }
        });
        chat.save_parser_state("chat.log", 700, 700);
        // Writes what is still held from steps 680 to 699; end_batch follows only after that.
        chat.commit_batch();
        chat.end_batch();
        // Dropped duplicates do not count as refused, though this run contains many.
        EXPECT_EQ(chat.rows_refused_at_commit(), 0u);
        held_rows = testing::data_dump(db);
    }
    set_skill_reference_path(reference);
    EXPECT_EQ(held_rows, direct_rows);
    // Two empty dumps would also be equal; this shows that rows were really written.
    EXPECT_NE(held_rows.find("Damage Enhancer"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldWrites,
                         ::testing::Values(HeldWritesCase{"ByTable", false}, HeldWritesCase{"KeptByName", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A row that the engine refuses only when the commit writes it (here a trigger): the statement of
// many rows it was in is written again row by row (a loot group as a whole), so that only the
// refused row or group is lost, and it is counted.
TEST(ChatStoreRows, RowRefusedAtTheCommitLeavesTheOthersOfItsStatement) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    // The insert calls below succeed, since the trigger fires only when the row reaches SQLite.
    // ABORT undoes the whole statement but leaves the transaction open, so the other rows can be
    // tried again.
    for (const char* table : {"tier_increases", "loot_events"}) {
        db.execute(
            fmt::format("CREATE TRIGGER refuse_{0} BEFORE INSERT ON {0} WHEN NEW.item_name = 'refused' "
                        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                        table));
    }
    ChatTables chat(db);
    chat.begin_batch();
    for (int i = 0; i < 40; ++i) {
        const std::string at = fmt::format("2025-03-01T18:00:{:02}", i);
        chat.insert_tier_increase(at, i == 17 ? "refused" : "Gun", i);
        // In group 9 the refused row comes second, so the "Dung" row ahead of it must be taken
        // back as well.
        chat.insert_loot_events({{at, "Dung", std::nullopt, 1, 0.01}, {at, i == 9 ? "refused" : "Hide", 3, 2, 0.02}});
    }
    chat.save_parser_state("chat.log", 40, 40);
    chat.commit_batch();
    chat.end_batch();
    // One tier row and one loot group: a lost group counts once, not once per row. That leaves 40
    // - 1 = 39 tiers and 80 - 2 = 78 loot rows.
    EXPECT_EQ(chat.rows_refused_at_commit(), 2u);
    EXPECT_EQ(count(db, "tier_increases"), 39);
    EXPECT_EQ(count(db, "loot_events"), 78);
    EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM loot_events WHERE timestamp = '2025-03-01T18:00:09'")[0]["n"], 0);
    // The rows written again keep their order: 16 is followed directly by 18, with 17 gone.
    auto tiers = db.execute("SELECT tier FROM tier_increases ORDER BY id");
    EXPECT_EQ(tiers[16]["tier"], 16.0);
    EXPECT_EQ(tiers[17]["tier"], 18.0);
    // The refusals do not hold back the parser state saved in the same commit.
    EXPECT_EQ(chat.get_parser_state("chat.log")->byte_offset, 40);
}

TEST(ChatStoreRows, ParserStateBelongsToOneFile) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables chat(db);
    EXPECT_FALSE(chat.get_parser_state("/a/chat.log"));
    chat.save_parser_state("/a/chat.log", 120, 3, std::string("abc"));
    EXPECT_FALSE(chat.get_parser_state("/b/chat.log"));
    const auto state = chat.get_parser_state("/a/chat.log");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->byte_offset, 120);
    EXPECT_EQ(state->last_line_number, 3);
    EXPECT_EQ(state->file_hash, "abc");
    // Replaces the whole row: the call gives no hash, and the "abc" of the earlier file must not
    // carry over.
    chat.save_parser_state("/b/chat.log", 7, 1);  // the table keeps one row
    EXPECT_FALSE(chat.get_parser_state("/a/chat.log"));
    EXPECT_FALSE(chat.get_parser_state("/b/chat.log")->file_hash);
    EXPECT_EQ(count(db, "parser_state"), 1);
}

}  // namespace
}  // namespace quillane
