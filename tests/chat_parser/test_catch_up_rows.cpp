// A batch parse of a generated chat log (with a few rarer lines at its end) into a fresh store:
// every row of every table, the tables' counters and every published event, compared with what
// the program wrote and published when the fixture was made (catch_up_rows.txt). A faster reader
// or store must leave all of it as it is.
//
// QUILLANE_WRITE_CATCH_UP_ROWS=<file> writes what this build gives to that file instead of
// comparing (to look at a difference, or to renew the fixture after a deliberate change).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/event_recorder.h"
#include "core/config.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "support/generated_skill_reference.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

std::string catch_up_data_file(const std::string& name) {
    return std::string(std::getenv("QUILLANE_TEST_DATA")) + "/" + name;
}

std::string catch_up_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every table's rows in rowid order, one line a row, values typed ("i:", "r:", "t:", "null");
// the log's own path, which differs from run to run, reads as <log>.
std::string dump_catch_up_tables(const std::string& db_path, const std::string& log_path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    std::string out;
    for (const std::string& table : tables) {
        sqlite3_stmt* rows = nullptr;
        const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) continue;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            out += table;
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                out += c == 0 ? '\t' : '|';
                out += sqlite3_column_name(rows, c);
                out += '=';
                switch (sqlite3_column_type(rows, c)) {
                    case SQLITE_INTEGER: out += "i:" + std::to_string(sqlite3_column_int64(rows, c)); break;
                    case SQLITE_FLOAT: {
                        char number[40];
                        std::snprintf(number, sizeof number, "r:%.17g", sqlite3_column_double(rows, c));
                        out += number;
                        break;
                    }
                    case SQLITE_NULL: out += "null"; break;
                    default: {
                        std::string text(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(rows, c)));
                        if (text == log_path) text = "<log>";
                        out += "t:";
                        for (char ch : text) {
                            if (ch == '\n') out += "\\n";
                            else if (ch == '\r') out += "\\r";
                            else if (ch == '\\') out += "\\\\";
                            else out += ch;
                        }
                    }
                }
            }
            out += '\n';
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return out;
}

struct CatchUpRun {
    const char* name;
    bool signed_in;        // globals and trade messages are stored for upload
    bool skill_reference;  // the skill id table is there (else gains are kept by name)
    bool events;           // the published events are compared too (they do not depend on the two)
};

// One batch parse as the program's --parse runs it; the store's rows and the events, as text.
std::string parse_catch_up_fixture(const CatchUpRun& run) {
    testing::TempDir dir;
    const std::string log = dir.file("chat.log");
    fs::copy_file(catch_up_data_file("catch_up_chat.log"), log);
    const std::string reference = dir.file("skill_reference.json");
    if (run.skill_reference) testing::write_generated_skill_reference(reference);
    set_skill_reference_path(reference);

    std::string text;
    {
        AppConfig values;
        values.chat_log_path = log;
        values.database_path = dir.file("store.db");
        SharedConfig config(values, dir.file("config.json"));
        Database db(values.database_path);
        EventBus bus;
        testing::EventRecorder recorder(bus);
        {
            ChatLogWatcher watcher(config, bus, db, run.signed_in);
            watcher.parse_file(std::chrono::milliseconds(0));
            EXPECT_EQ(watcher.line_number(), 1101);
            EXPECT_EQ(watcher.store_failures(), 0u);
        }
        db.close();
        text = dump_catch_up_tables(values.database_path, log);
        if (run.events) {
            for (const auto& [name, payload] : recorder.events) text += "event\t" + name + "\t" + payload.dump() + "\n";
        }
    }
    set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH);
    return text;
}

TEST(CatchUpRows, BatchParseWritesAndPublishesWhatItDidWhenTheFixtureWasMade) {
    const CatchUpRun runs[] = {
        {"the program's --parse: not signed in, skill ids known", false, true, true},
        {"signed in, no skill id table", true, false, false},
    };
    std::string got;
    for (const CatchUpRun& run : runs) got += std::string("== ") + run.name + "\n" + parse_catch_up_fixture(run);
    if (const char* target = std::getenv("QUILLANE_WRITE_CATCH_UP_ROWS")) {
        std::ofstream(target, std::ios::binary) << got;
        GTEST_SKIP() << "written to " << target;
    }
    const std::string want = catch_up_read_file(catch_up_data_file("catch_up_rows.txt"));
    ASSERT_FALSE(want.empty()) << "no fixture catch_up_rows.txt";
    if (got == want) return;
    // The first line that differs, with its number; the whole text can be written (see above).
    std::istringstream a(want), b(got);
    std::string wl, gl;
    for (int n = 1;; ++n) {
        const bool more_w = static_cast<bool>(std::getline(a, wl));
        const bool more_g = static_cast<bool>(std::getline(b, gl));
        if (!more_w && !more_g) break;
        if (!more_w || !more_g || wl != gl) {
            ADD_FAILURE() << "line " << n << " differs\n want: " << (more_w ? wl : "<end>")
                          << "\n  got: " << (more_g ? gl : "<end>");
            break;
        }
    }
}

}  // namespace
}  // namespace quillane
