// The generated hunt followed live (the chat watcher's passes with the hunt tracker on them, as the
// program runs after its catch-up), into a fresh store: every row of every table, the tracking
// log's kept entries and every hunt event published, compared with what the program wrote and
// published when the fixture was made (live_follow_rows.txt). Followed twice: once with a
// listener of every hunt event (which then sees each one) and once with none (the tracker may
// then skip what only a listener reads), and the store's rows must be the same both times. A
// faster tracker or store must leave all of it as it is.
//
// Ids are time-ordered UUIDs, different in every run: each reads as <id N>, numbered in the order
// they first appear. Events are compared by a digest of their JSON text (the summaries are long).
//
// QUILLANE_WRITE_LIVE_FOLLOW_ROWS=<file> writes what this build gives to that file instead of
// comparing, and <file>.events the events in full.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/chat_tables.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/combat_lines.h"
#include "core/store/database.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tracker.h"
#include "hunt/tracking_log.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

constexpr std::size_t FOLLOWED_LINES = 1000;  // the generated hunt of the catch-up fixture
constexpr std::size_t FOLLOWED_PASS_LINES = 50;

std::string live_rows_data_file(const std::string& name) {
    return std::string(std::getenv("QUILLANE_TEST_DATA")) + "/" + name;
}

std::vector<std::string> followed_lines() {
    std::ifstream in(live_rows_data_file("../../chat_parser/data/catch_up_chat.log"), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; lines.size() < FOLLOWED_LINES && std::getline(in, line);) lines.push_back(line + '\n');
    return lines;
}

// Replaces every UUID text by <id N>, N counted over everything masked with the same map.
class IdMask {
public:
    std::string operator()(const std::string& text) {
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            if (at + 36 <= text.size() && is_uuid(text, at)) {
                const auto [it, added] = ids_.try_emplace(text.substr(at, 36), ids_.size() + 1);
                prefixes_.try_emplace(text.substr(at, 8), it->second);
                out += "<id " + std::to_string(it->second) + ">";
                at += 36;
            } else if (const auto prefix = short_id(text, at); prefix != prefixes_.end()) {
                // An id's first eight characters, as the tracking log's messages name a session.
                out += "<id " + std::to_string(prefix->second) + " short>";
                at += 8;
            } else {
                out += text[at++];
            }
        }
        return out;
    }

private:
    // The known id whose first eight characters stand alone at the place, if any.
    std::map<std::string, std::size_t>::const_iterator short_id(const std::string& text, std::size_t at) const {
        const auto word = [&](std::size_t i) {
            return i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-');
        };
        if ((at > 0 && word(at - 1)) || word(at + 8) || at + 8 > text.size()) return prefixes_.end();
        return prefixes_.find(text.substr(at, 8));
    }
    static bool is_uuid(const std::string& text, std::size_t at) {
        for (std::size_t i = 0; i < 36; ++i) {
            const char c = text[at + i];
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (c != '-') return false;
            } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        return true;
    }
    std::map<std::string, std::size_t> ids_;
    std::map<std::string, std::size_t> prefixes_;
};

// The columns that take the machine's clock rather than the hunt's: a loadout's snapshot and its
// events are dated when they are taken.
bool wall_clock_column(const std::string& table, const std::string& column) {
    return (table == "session_loadouts" || table == "session_loadout_events") && column == "timestamp";
}

std::string real_text(double value) {
    char number[40];
    std::snprintf(number, sizeof number, "r:%.17g", value);
    return number;
}

// The combat lines the store keeps packed by encounter, printed as the rows of one table with a row
// a line (as stores of the layout before the packing kept them, and as the fixture has them), by
// encounter, in the order they came.
std::string dump_combat_lines(sqlite3* db, IdMask& mask) {
    std::string out;
    sqlite3_stmt* rows = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT encounter_id, lines FROM encounter_combat_lines ORDER BY encounter_id, part", -1,
                           &rows, nullptr),
        SQLITE_OK);
    auto text = [](const std::string& value) { return "t:" + value; };
    auto opt_text = [&](const std::optional<std::string>& value) { return value ? text(*value) : "null"; };
    auto opt_real = [](const std::optional<double>& value) { return value ? real_text(*value) : "null"; };
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const std::string encounter(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
        const std::string_view packed(static_cast<const char*>(sqlite3_column_blob(rows, 1)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(rows, 1)));
        for (const CombatLine& line : unpack_combat_lines(packed))
            out += mask("combat_event_details\tid=" + text(line.id) + "|encounter_id=" + text(encounter) +
                        "|timestamp=" + text(line.timestamp) + "|event_type=" + text(line.event_type) +
                        "|amount=" + opt_real(line.amount) + "|tool_name=" + opt_text(line.tool_name) +
                        "|tool_source=" + opt_text(line.tool_source) +
                        "|inferred_confidence=" + opt_real(line.confidence)) +
                   '\n';
    }
    sqlite3_finalize(rows);
    return out;
}

// Every table's rows in the order they were written, one line a row, values typed ("i:", "r:",
// "t:", "null"); the combat lines as above, where their table of a row a line would be.
std::string dump_live_tables(const std::string& db_path, const std::string& log_path, IdMask& mask) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) {
        const std::string name(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        tables.push_back(name == "encounter_combat_lines" ? "combat_event_details" : name);
    }
    sqlite3_finalize(list);
    std::sort(tables.begin(), tables.end());
    std::string out;
    for (const std::string& table : tables) {
        if (table == "combat_event_details") {
            out += dump_combat_lines(db, mask);
            continue;
        }
        sqlite3_stmt* rows = nullptr;
        // The loot items in their encounters' order (they are keyed so; they have no rowid).
        const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY " +
                                (table == "encounter_loot_items" ? "encounter_id, id" : "rowid");
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot read " << table << ": " << sqlite3_errmsg(db);
            continue;
        }
        while (sqlite3_step(rows) == SQLITE_ROW) {
            std::string line = table;
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                line += c == 0 ? '\t' : '|';
                line += sqlite3_column_name(rows, c);
                line += '=';
                if (wall_clock_column(table, sqlite3_column_name(rows, c))) {
                    line += "<now>";
                    continue;
                }
                switch (sqlite3_column_type(rows, c)) {
                    case SQLITE_INTEGER: line += "i:" + std::to_string(sqlite3_column_int64(rows, c)); break;
                    case SQLITE_FLOAT: line += real_text(sqlite3_column_double(rows, c)); break;
                    case SQLITE_NULL: line += "null"; break;
                    default: {
                        std::string text(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(rows, c)));
                        if (text == log_path) text = "<log>";
                        line += "t:";
                        for (char ch : text) {
                            if (ch == '\n') line += "\\n";
                            else if (ch == '\\') line += "\\\\";
                            else line += ch;
                        }
                    }
                }
            }
            out += mask(line) + '\n';
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return out;
}

// Every publication of the hunt's events, in order, as JSON text.
class HuntEventRecorder {
public:
    explicit HuntEventRecorder(EventBus& bus) : bus_(bus) {
        for (std::string_view name : NAMES)
            ids_.emplace_back(name, bus_.subscribe(name, [this, name](const Payload& p) {
                std::lock_guard lock(mutex_);
                events.emplace_back(std::string(name), p.to_json().dump());
            }));
    }
    ~HuntEventRecorder() {
        for (auto& [name, id] : ids_) bus_.unsubscribe(name, id);
    }
    std::vector<std::pair<std::string, std::string>> events;

private:
    static constexpr std::string_view NAMES[] = {EVENT_HUNT_SESSION_STARTED.name,
                                                 EVENT_HUNT_SESSION_STOPPED.name,
                                                 EVENT_HUNT_ENCOUNTER_STARTED.name,
                                                 EVENT_HUNT_ENCOUNTER_ENDED.name,
                                                 EVENT_HUNT_SESSION_UPDATED.name,
                                                 EVENT_HUNT_STARTED.name,
                                                 EVENT_HUNT_ENDED.name,
                                                 EVENT_HUNT_UPDATED.name,
                                                 EVENT_HUNT_SPLIT.name,
                                                 EVENT_HUNT_MERGED.name,
                                                 EVENT_SESSION_AUTO_TIMEOUT.name,
                                                 EVENT_SESSION_LOADOUT_UPDATED.name,
                                                 EVENT_OPEN_ENCOUNTER_UPDATED.name,
                                                 EVENT_TRACKING_LOG.name,
                                                 EVENT_ENHANCER_REDETECT_PROMPT.name};
    EventBus& bus_;
    std::vector<std::pair<std::string_view, SubscriptionId>> ids_;
    std::mutex mutex_;  // guards events
};

class LiveRowsNoTimer : public TimeoutScheduler {
public:
    void arm(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
    void shutdown() override {}
};

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

struct FollowedRun {
    std::string rows;     // the store's rows, then the tracking log's entries
    std::string digests;  // a line an event: name, size, digest
    std::string events;   // the events in full
};

// Follows the lines live in passes into a fresh store, the hunt's clock at the last line's time.
FollowedRun follow_live(bool listened) {
    testing::TempDir dir;
    const std::string log = dir.file("chat.log");
    const std::string store = dir.file("store.db");
    std::ofstream(log, std::ios::binary).flush();
    const auto lines = followed_lines();
    EXPECT_EQ(lines.size(), FOLLOWED_LINES);
    FollowedRun run;
    IdMask mask;
    {
        Database db(store);
        ChatTables tables(db);
        SharedConfig config;
        EventBus bus;
        std::atomic<std::int64_t> micros{0};
        auto follow = [&micros](ChatTime at) {
            micros.store(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
        };
        bus.subscribe(EVENT_COMBAT, [follow](const CombatEvent& e) { follow(e.timestamp); });
        bus.subscribe(EVENT_LOOT_GROUP, [follow](const LootGroup& e) { follow(e.timestamp); });
        bus.subscribe(EVENT_SKILL_GAIN, [follow](const SkillGainEvent& e) { follow(e.timestamp); });
        bus.subscribe(EVENT_GLOBAL, [follow](const GlobalEvent& e) { follow(e.timestamp); });
        std::optional<HuntEventRecorder> recorder;
        if (listened) recorder.emplace(bus);
        HuntTrackerOptions options;
        options.clock = [&micros] { return HuntTime(std::chrono::microseconds(micros.load())); };
        options.scheduler = std::make_shared<LiveRowsNoTimer>();
        options.loadouts_file = "";
        HuntTracker tracker(config, bus, db, nullptr, options);
        {
            ChatLogWatcher watcher(log, bus, tables, true,
                                   [](const std::string& name) { return std::optional<std::int64_t>(name.size()); });
            bus.publish(EVENT_CATCHUP_COMPLETE);
            tracker.wait_until_warm(std::chrono::minutes(1));
            for (std::size_t at = 0; at < lines.size();) {
                std::ofstream out(log, std::ios::binary | std::ios::app);
                for (const std::size_t end = std::min(lines.size(), at + FOLLOWED_PASS_LINES); at < end; ++at)
                    out << lines[at];
                out.close();
                watcher.parse_file();
            }
            EXPECT_EQ(watcher.line_number(), static_cast<std::int64_t>(FOLLOWED_LINES));
            EXPECT_EQ(watcher.store_failures(), 0u);
        }
        std::string entries;
        for (const auto& entry : tracker.tracking_log().entries())
            entries += "entry\t" + entry.time + "\t" + entry.category + "\t" + entry.message + "\t" +
                       entry.details.dump() + "\n";
        tracker.stop();
        std::vector<std::pair<std::string, std::string>> events;
        if (recorder) events = std::move(recorder->events);
        recorder.reset();
        db.close();
        // The rows are masked first, so that an id's number does not depend on the events.
        run.rows = dump_live_tables(store, log, mask) + mask(entries);
        for (const auto& [name, payload] : events) {
            const std::string text = mask(payload);
            run.digests += fmt::format("event\t{}\t{}\t{:016x}\n", name, text.size(), fnv1a(text));
            run.events += name + "\t" + text + "\n";
        }
    }
    return run;
}

std::string live_rows_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The first line where two texts differ, with its number.
std::string first_difference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string wl, gl;
    for (int n = 1;; ++n) {
        const bool more_w = static_cast<bool>(std::getline(a, wl));
        const bool more_g = static_cast<bool>(std::getline(b, gl));
        if (!more_w && !more_g) return {};
        if (!more_w || !more_g || wl != gl)
            return "line " + std::to_string(n) + " differs\n want: " + (more_w ? wl : "<end>") +
                   "\n  got: " + (more_g ? gl : "<end>");
    }
}

TEST(LiveFollowRows, FollowingTheLogStoresAndPublishesWhatItDidWhenTheFixtureWasMade) {
    const FollowedRun listened = follow_live(true);
    const FollowedRun alone = follow_live(false);
    const std::string got = listened.rows + listened.digests;
    if (const char* target = std::getenv("QUILLANE_WRITE_LIVE_FOLLOW_ROWS")) {
        std::ofstream(target, std::ios::binary) << got;
        std::ofstream(std::string(target) + ".events", std::ios::binary) << listened.events;
    }
    // Nobody listening changes nothing the store keeps or the tracking log holds.
    EXPECT_EQ(first_difference(listened.rows, alone.rows), "");
    EXPECT_TRUE(alone.digests.empty());
    if (std::getenv("QUILLANE_WRITE_LIVE_FOLLOW_ROWS")) GTEST_SKIP() << "written";
    const std::string want = live_rows_read_file(live_rows_data_file("live_follow_rows.txt"));
    ASSERT_FALSE(want.empty()) << "no fixture live_follow_rows.txt";
    EXPECT_EQ(first_difference(want, got), "");
}

}  // namespace
}  // namespace quillane
