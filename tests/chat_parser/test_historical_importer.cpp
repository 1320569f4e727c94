/*
 * Runs the importer of old chat logs against a real database in a temporary directory and listens
 * on the event bus for what it announces. The fixture owns the store, the bus and two listeners,
 * one for the import's own events and one for chat events. Each test writes a log file, imports
 * it, and then compares the returned result, the published events and the stored rows.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chat_parser/chat_events.h"
#include "chat_parser/event_recorder.h"
#include "chat_parser/historical_importer.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;

// The two import events, as published.
class ImportEvents {
public:
    // Both handlers capture this object, so it has to stay where it was built for as long as it is
    // subscribed.
    explicit ImportEvents(EventBus& bus) : bus_(bus) {
        progress_id_ =
            bus.subscribe(EVENT_HISTORICAL_IMPORT_PROGRESS, [this](const ImportProgress& p) { progress.push_back(p); });
        // The result is kept as JSON, so a test can compare all its fields at once, with a missing
        // error showing as null.
        complete_id_ = bus.subscribe(EVENT_HISTORICAL_IMPORT_COMPLETE,
                                     [this](const ImportResult& r) { completions.push_back(Json(r)); });
    }
    // Without this the bus would keep handlers that point at a destroyed object.
    ~ImportEvents() {
        bus_.unsubscribe(EVENT_HISTORICAL_IMPORT_PROGRESS, progress_id_);
        bus_.unsubscribe(EVENT_HISTORICAL_IMPORT_COMPLETE, complete_id_);
    }

    std::vector<ImportProgress> progress;
    std::vector<Json> completions;

private:
    EventBus& bus_;
    SubscriptionId progress_id_ = 0, complete_id_ = 0;
};

// Members are built from top to bottom and destroyed in reverse. The listeners therefore leave the
// bus while it still exists, and the database goes before the directory that holds its file.
class HistoricalImport : public ::testing::Test {
protected:
    std::int64_t count(const std::string& table) {
        return db.execute("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
    }

    TempDir dir;
    Database db{dir.file("store.db")};
    EventBus bus;
    ImportEvents events{bus};
    testing::EventRecorder chat_events{bus};
};

// 1,001 lines: globals, loot, recent trade messages, blank and unparsable lines.
std::string sample_log(int* globals) {
    // The trade lines carry a time one hour back, because the classifier does not store trade
    // messages older than a day.
    std::string now = format_chat_time(WallClock::now() - std::chrono::hours(1));
    // The formatted time has a T at index 10, where a log line has a space: "2025-03-01T18:04:11"
    // becomes "2025-03-01 18:04:11".
    std::string trade_time = now.substr(0, 10) + " " + now.substr(11);
    std::string text;
    *globals = 0;
    // Each pass adds one line. The numbers 0 to 1000 hold 201 multiples of 5, so there are 201
    // globals and 200 lines of each other kind.
    for (int i = 0; i < 1001; ++i) {
        // The second advances with i, from 12:00:00 to 12:16:40, so no two globals share a time
        // and none is taken for a repeat of another.
        std::string stamp = fmt::format("2024-03-01 12:{:02}:{:02}", i / 60 % 60, i % 60);
        switch (i % 5) {
            case 0:
                text += stamp + fmt::format(" [Globals] [] Ann Lee killed a creature (Atrox) with a value of {} PED!\n",
                                            50 + i);
                ++*globals;
                break;
            case 1: text += stamp + " [System] [] You received Animal Hide x (2) Value: 0.04 PED\n"; break;
            case 2: text += trade_time + fmt::format(" [Trade] [Bo] WTS oil {}\n", i); break;
            case 3: text += "\n"; break;
            default: text += "not a chat line\n"; break;
        }
    }
    return text;
}

TEST_F(HistoricalImport, ReportsProgressAndOneCompletionAndStoresNoGlobalTwice) {
    int globals = 0;
    std::string log_text = sample_log(&globals);
    testing::write_file(dir.path() / "old.log", log_text);

    HistoricalImporter first(bus, db);
    ImportResult result = first.import_file(dir.file("old.log"));
    // Blank and unparsable lines count here too.
    EXPECT_EQ(result.lines_parsed, 1001);
    EXPECT_EQ(result.globals_found, globals);
    EXPECT_EQ(result.trades_found, 200);
    EXPECT_EQ(result.error, std::nullopt);
    // Progress comes after every 500 lines; the one line left over at the end brings no further
    // report.
    ASSERT_EQ(events.progress.size(), 2u);
    EXPECT_EQ(events.progress[0].lines, 500);
    EXPECT_EQ(events.progress[1].lines, 1000);
    EXPECT_EQ(events.progress[1].total_bytes, static_cast<std::int64_t>(log_text.size()));
    EXPECT_LT(events.progress[0].parsed_bytes, events.progress[1].parsed_bytes);
    ASSERT_EQ(events.completions.size(), 1u);
    EXPECT_EQ(events.completions[0],
              (Json{{"lines_parsed", 1001}, {"globals_found", globals}, {"trades_found", 200}, {"error", nullptr}}));
    EXPECT_TRUE(chat_events.events.empty());  // records are stored, never published
    // The import must leave no batch open, or later writes would join it.
    EXPECT_FALSE(db.in_batch());
    std::int64_t loot = count("loot_events");
    EXPECT_EQ(loot, 200);

    HistoricalImporter second(bus, db);
    ImportResult again = second.import_file(dir.file("old.log"));
    // The lines are read again, but the counts cover newly stored records only, so a repeated
    // import reports none.
    EXPECT_EQ(again.globals_found, 0);
    EXPECT_EQ(again.trades_found, 0);
    EXPECT_EQ(count("globals"), globals);
    EXPECT_EQ(count("loot_events"), 2 * loot);  // loot has no dedup key: stored again
    EXPECT_EQ(events.completions.size(), 2u);
}

TEST_F(HistoricalImport, ReadsByteOrderMarkAndEveryLineEnd) {
    // The mark stands in a literal of its own, because a hex escape runs on through following
    // digits and would swallow the year. The three lines end in CR LF, in CR alone and at the end
    // of the file; counting CR LF as two ends would give four lines.
    testing::write_file(dir.path() / "mixed.log",
                        "\xEF\xBB\xBF"
                        "2024-03-01 12:00:00 [Globals] [] Ann Lee killed a creature (Atrox) with a value of 50 PED!\r\n"
                        "2024-03-01 12:00:01 [Globals] [] Bo killed a creature (Merp) with a value of 60 PED!\r"
                        "2024-03-01 12:00:02 [Globals] [] Cy killed a creature (Atrox \xFF) with a value of 70 PED!");
    HistoricalImporter importer(bus, db);
    ImportResult result = importer.import_file(dir.file("mixed.log"));
    EXPECT_EQ(result.lines_parsed, 3);
    EXPECT_EQ(result.globals_found, 3);
    auto targets = db.execute("SELECT target_name FROM globals ORDER BY id");
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0]["target_name"], "Atrox");
    EXPECT_EQ(targets[2]["target_name"], "Atrox \xEF\xBF\xBD");  // an undecodable byte is replaced
}

TEST_F(HistoricalImport, EveryFailureStillCompletesWithItsError) {
    testing::write_file(dir.path() / "empty.log", "");
    testing::write_file(dir.path() / "one.log",
                        "2024-03-01 12:00:00 [System] [] You received Dung x (6) Value: 0.06 PED\n");
    struct Case {
        std::string path;
        bool cancel_first;
        bool close_store;
        std::string error_start;
    };
    // The case that closes the store has to stay last, since the database is not opened again.
    const Case cases[] = {
        {dir.file("missing.log"), false, false, "File not found: " + dir.file("missing.log")},
        {dir.file("empty.log"), false, false, "File is empty"},
        {dir.file("one.log"), true, false, "Import cancelled"},
        {dir.file("one.log"), false, true, "Database error: "},
    };
    for (const auto& c : cases) {
        // The listener is shared by the cases, so completions of the one before must go.
        events.completions.clear();
        if (c.close_store) db.close();
        HistoricalImporter importer(bus, db);
        if (c.cancel_first) importer.cancel();
        // An importer counts as running from its construction until it is cancelled, even before a
        // file is given to it.
        EXPECT_EQ(importer.is_running(), !c.cancel_first);
        ImportResult result = importer.import_file(c.path);
        ASSERT_TRUE(result.error) << c.path;
        // Finding the text at position 0 is a prefix test; what follows "Database error: " is left
        // open.
        EXPECT_EQ(result.error->rfind(c.error_start, 0), 0u) << *result.error;
        EXPECT_EQ(result.lines_parsed, 0);
        ASSERT_EQ(events.completions.size(), 1u) << c.error_start;
        EXPECT_EQ(events.completions[0]["error"], *result.error);
    }
    EXPECT_TRUE(events.progress.empty());
}

}  // namespace
}  // namespace quillane
