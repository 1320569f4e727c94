// A sample chat log through the parser and classifier into a real store.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "chat_parser/chat_tables.h"
#include "chat_parser/event_recorder.h"
#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"
#include "core/store/database.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

struct Mode {
    const char* name;
    bool catching_up;
    bool ingestion;
};

class ChatFlow : public ::testing::TestWithParam<Mode> {};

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
    SkillIdResolver skills = [](const std::string& name) -> std::optional<std::int64_t> {
        if (name == "Rifle") return 1;
        if (name == "Agility") return 2;
        return std::nullopt;
    };
    MessageClassifier classifier(bus, store, mode.ingestion, skills,
                                 [] { return *parse_chat_time("2025-03-01T20:00:00"); });
    classifier.set_catching_up(mode.catching_up);

    std::ifstream in(std::string(std::getenv("QUILLANE_TEST_DATA")) + "/sample_chat.log");
    LineParser parser;
    std::string raw;
    std::int64_t number = 0;
    while (std::getline(in, raw)) {
        if (auto line = parser.parse(raw, ++number)) classifier.classify_and_handle(*line);
    }
    classifier.flush();
    EXPECT_EQ(number, 19);

    if (mode.catching_up) {
        EXPECT_TRUE(recorder.events.empty());
    } else {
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
    EXPECT_EQ(count(db, "loot_events"), 3);
    EXPECT_EQ(count(db, "tier_increases"), 1);
    EXPECT_EQ(count(db, "enhancer_breaks"), 1);
    EXPECT_EQ(count(db, "globals"), mode.ingestion ? 2 : 0);
    EXPECT_EQ(count(db, "trade_messages"), mode.ingestion ? 1 : 0);

    const auto loot = ChatTables(db).get_loot_events_in_range("2025-03-01T18:04:11", "2025-03-01T18:04:11");
    ASSERT_EQ(loot.size(), 2u);
    EXPECT_EQ(loot[0]["item_name"], "Shrapnel");
    EXPECT_EQ(loot[0]["quantity"], 6190);
    EXPECT_TRUE(loot[0]["item_id"].is_null());
    if (mode.ingestion) {
        const auto team = db.execute("SELECT * FROM globals WHERE global_type = 'team_kill'");
        ASSERT_EQ(team.size(), 1u);
        EXPECT_EQ(team[0]["player_name"], "The Miners");
        EXPECT_EQ(team[0]["timestamp"], "2025-03-01T18:04:22");
    }
    EXPECT_EQ(classifier.store_failures(), 0u);
}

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
        for (std::size_t i = 0; i < size; ++i) {
            rows.push_back({"2025-03-01T18:04:11", name + std::to_string(i),
                            i % 2 ? std::optional<std::int64_t>(static_cast<std::int64_t>(i)) : std::nullopt,
                            static_cast<std::int64_t>(i + 1), 0.5 * static_cast<double>(i)});
        }
        return rows;
    };
    chat.begin_batch();
    std::int64_t expected = 0;
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{17}, std::size_t{40}}) {
        const std::string name = "g" + std::to_string(size) + "-";
        chat.insert_loot_events(group(size, name));
        expected += static_cast<std::int64_t>(size);
        auto refused = group(size, "bad" + std::to_string(size) + "-");
        refused[size / 2].value_ped = std::nan("");
        EXPECT_THROW(chat.insert_loot_events(refused), IntegrityError) << size;
    }
    chat.commit_batch();
    chat.end_batch();
    const auto rows = chat.get_loot_events_in_range("2025-03-01T18:04:11", "2025-03-01T18:04:11");
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()), expected);
    std::size_t at = 0;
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
    chat.save_parser_state("/b/chat.log", 7, 1);  // the table keeps one row
    EXPECT_FALSE(chat.get_parser_state("/a/chat.log"));
    EXPECT_FALSE(chat.get_parser_state("/b/chat.log")->file_hash);
    EXPECT_EQ(count(db, "parser_state"), 1);
}

}  // namespace
}  // namespace quillane
