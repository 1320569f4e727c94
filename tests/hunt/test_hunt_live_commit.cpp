// The hunt tracker's encounters while the chat watcher follows the log live: they are stored with
// the watcher's commits, so a pass of many kills commits once, and a kill of the program keeps
// exactly what was committed: the encounters of the lines the saved position covers, each whole.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/chat_tables.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "hunt/hunt_tables.h"
#include "hunt/hunt_tracker.h"
#include "hunt/hunt_write_queue.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quillane {
namespace {

constexpr const char* LIVE_CRASH_DIR_ENV = "QUILLANE_HUNT_LIVE_CRASH_DIR";
constexpr int LIVE_PASS_LINES = 40;
constexpr int LIVE_KILLED_AT_LINE = 131;  // inside the fourth pass, after three commits

class LiveNoTimer : public TimeoutScheduler {
public:
    void arm(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
    void shutdown() override {}
};

// Kills of seven lines, one second a line: shots (one in four critical, one in five answered by
// a hit taken), then the loot of two items in one second.
std::vector<std::string> live_hunt_lines(int kills) {
    std::vector<std::string> lines;
    int second = 0;
    auto stamp = [&] {
        const int s = second++;
        return fmt::format("2026-01-05 18:{:02}:{:02}", s / 60 % 60, s % 60);
    };
    for (int kill = 0; kill < kills; ++kill) {
        for (int shot = 0; shot < 5; ++shot) {
            const int n = kill * 5 + shot;
            if (n % 5 == 4) lines.push_back(stamp() + " [System] [] You took 3.5 points of damage\n");
            else if (n % 4 == 3)
                lines.push_back(stamp() +
                                fmt::format(" [System] [] Critical hit - Additional damage! You inflicted {}.0 points "
                                            "of damage\n",
                                            60 + n % 7));
            else
                lines.push_back(stamp() +
                                fmt::format(" [System] [] You inflicted {}.0 points of damage\n", 20 + n % 9));
        }
        const std::string at = stamp();
        lines.push_back(at + fmt::format(" [System] [] You received Shrapnel x ({}) Value: {:.4f} PED\n", 100 + kill,
                                         (100 + kill) * 0.0001));
        lines.push_back(at + " [System] [] You received Animal Hide x (2) Value: 0.04 PED\n");
    }
    return lines;
}

// A store, a watcher over log and a hunt tracker, as the program follows a log live; the hunt's
// clock is the time of the last line the watcher published.
struct LiveFollower {
    Database db;
    ChatTables tables{db};
    SharedConfig config;
    EventBus bus;
    std::atomic<std::int64_t> micros{0};
    std::unique_ptr<HuntTracker> tracker;
    std::unique_ptr<ChatLogWatcher> watcher;

    LiveFollower(const std::string& store, const std::string& log) : db(store) {
        auto follow = [this](ChatTime at) {
            micros.store(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
        };
        bus.subscribe(EVENT_COMBAT, [follow](const CombatEvent& e) { follow(e.timestamp); });
        bus.subscribe(EVENT_LOOT_GROUP, [follow](const LootGroup& e) { follow(e.timestamp); });
        HuntTrackerOptions options;
        options.clock = [this] { return HuntTime(std::chrono::microseconds(micros.load())); };
        options.scheduler = std::make_shared<LiveNoTimer>();
        options.loadouts_file = "";
        tracker = std::make_unique<HuntTracker>(config, bus, db, nullptr, options);
        watcher = std::make_unique<ChatLogWatcher>(log, bus, tables, true);
        bus.publish(EVENT_CATCHUP_COMPLETE);
        tracker->wait_until_warm(std::chrono::minutes(1));
    }

    // Appends lines[from, to) to the log in passes of LIVE_PASS_LINES, each read as a live pass.
    void follow(const std::string& log, const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to;) {
            std::ofstream out(log, std::ios::binary | std::ios::app);
            for (const std::size_t end = std::min(to, at + LIVE_PASS_LINES); at < end; ++at) out << lines[at];
            out.close();
            watcher->parse_file();
        }
    }
};

// The kills a store holds, oldest first: each one's figures and what its detail rows add up to.
std::vector<std::string> stored_kills(const std::string& store) {
    Database db(store);
    HuntTables tables(db);
    std::vector<std::string> kills;
    for (auto row : db.execute(
             "SELECT e.id, e.shots_fired, e.critical_hits, e.damage_dealt, e.damage_taken, e.loot_total_ped, "
             "(SELECT COUNT(*) FROM encounter_loot_items l WHERE l.encounter_id = e.id) AS items, "
             "(SELECT COALESCE(SUM(value_ped), 0) FROM encounter_loot_items l WHERE l.encounter_id = e.id) AS item_sum "
             "FROM mob_encounters e WHERE e.outcome = 'kill' AND e.end_time IS NOT NULL ORDER BY e.start_time, e.id")) {
        const auto lines = tables.get_encounter_combat_lines(row["id"].get<std::string>());
        double line_sum = 0;
        for (const auto& line : lines) line_sum += line.amount.value_or(0.0);
        row["lines"] = lines.size();
        row["line_sum"] = line_sum;
        row.erase("id");  // different in every run
        kills.push_back(row.dump());
    }
    return kills;
}

// Run only as the child of the test below: follows the log live and is killed in the middle of a
// pass (the watcher's development switch), after three commits.
TEST(HuntLiveCommitChild, FollowsTheLogAndIsKilled) {
    const char* dir = std::getenv(LIVE_CRASH_DIR_ENV);
    if (!dir) GTEST_SKIP() << "runs only as the child of the live crash test";
    const std::string log = std::string(dir) + "/chat.log";
    LiveFollower follower(std::string(dir) + "/store.db", log);
    const auto lines = live_hunt_lines(40);
    follower.follow(log, lines, 0, lines.size());
    FAIL() << "the watcher's kill switch did not fire";
}

TEST(HuntLiveCommit, AKillKeepsExactlyTheCommittedEncountersEachWhole) {
    testing::TempDir dir;
    { std::ofstream(dir.file("chat.log")).flush(); }
    std::string filter = "--gtest_filter=HuntLiveCommitChild.FollowsTheLogAndIsKilled";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env_text{std::string(LIVE_CRASH_DIR_ENV) + "=" + dir.path().string(),
                                      "QUILLANE_DEV_KILL_AFTER_LINES=" + std::to_string(LIVE_KILLED_AT_LINE)};
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("GTEST_TOTAL_SHARDS=") &&
            !std::string_view(*e).starts_with("GTEST_SHARD_INDEX=") &&
            !std::string_view(*e).starts_with("QUILLANE_DEV_KILL_AFTER_LINES="))
            env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    // The position the killed run committed last: its third pass's end.
    std::int64_t committed = 0;
    {
        Database db(dir.file("store.db"));
        const auto rows = db.execute("SELECT last_line_number FROM parser_state");
        ASSERT_EQ(rows.size(), 1u);
        committed = rows[0]["last_line_number"].get<std::int64_t>();
    }
    ASSERT_EQ(committed, 3 * LIVE_PASS_LINES);
    const auto killed = stored_kills(dir.file("store.db"));

    // The same lines followed without a kill, up to that position and up to the kill.
    const auto lines = live_hunt_lines(40);
    auto reference = [&](const std::string& name, std::size_t upto) {
        const std::string log = dir.file(name + ".log");
        std::ofstream(log).flush();
        {
            LiveFollower follower(dir.file(name + ".db"), log);
            follower.follow(log, lines, 0, upto);
        }
        return stored_kills(dir.file(name + ".db"));
    };
    const auto at_commit = reference("at_commit", static_cast<std::size_t>(committed));
    const auto at_kill = reference("at_kill", LIVE_KILLED_AT_LINE);
    // Kills ended between the commit and the kill, which the killed run had not committed yet.
    ASSERT_GT(at_kill.size(), at_commit.size());
    ASSERT_GE(at_commit.size(), 15u);
    EXPECT_EQ(killed, at_commit);
    for (const auto& kill : killed) {
        const Json row = Json::parse(kill);
        EXPECT_NEAR(row["loot_total_ped"].get<double>(), row["item_sum"].get<double>(), 1e-9) << kill;  // loot whole
        EXPECT_EQ(row["items"], 2) << kill;
        EXPECT_EQ(row["lines"], 5) << kill;  // and its combat lines
        EXPECT_NEAR(row["damage_dealt"].get<double>() + row["damage_taken"].get<double>(),
                    row["line_sum"].get<double>(), 1e-9)
            << kill;
    }
}

// The commits in the store's write-ahead log: frames of the log's current salts that end a
// transaction (their header names the file's size after the commit).
int wal_commits(const std::string& store) {
    std::ifstream in(store + "-wal", std::ios::binary);
    std::string wal((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 3]));
    };
    if (wal.size() < 32) return 0;
    const std::size_t page = word(8);
    int commits = 0;
    for (std::size_t frame = 32; frame + 24 + page <= wal.size(); frame += 24 + page) {
        if (word(frame + 8) != word(16) || word(frame + 12) != word(20)) break;
        if (word(frame + 4) != 0) ++commits;
    }
    return commits;
}

// A pass of many kills is one engine transaction: the encounters ride on the watcher's commit.
TEST(HuntLiveCommit, APassOfManyKillsCommitsOnce) {
    testing::TempDir dir;
    const std::string log = dir.file("chat.log");
    std::ofstream(log).flush();
    LiveFollower follower(dir.file("store.db"), log);
    const auto lines = live_hunt_lines(40);
    // The first kills start the session and its hunt, and widen the unmatched weapon's range (each a
    // write of its own).
    follower.follow(log, lines, 0, 70);
    const int before = wal_commits(dir.file("store.db"));
    std::ofstream(log, std::ios::binary | std::ios::app) << [&] {
        std::string all;
        for (std::size_t i = 70; i < lines.size(); ++i) all += lines[i];
        return all;
    }();
    follower.watcher->parse_file();
    EXPECT_EQ(wal_commits(dir.file("store.db")) - before, 1);
    EXPECT_GE(stored_kills(dir.file("store.db")).size(), 29u);
}

// Units kept for a commit outlast a commit the store fails (a read-only store), and go with the
// next one; a unit the store refuses for what it is (a line of an encounter that is not there)
// goes alone, and the others and the position are stored.
TEST(HuntLiveCommit, KeptUnitsOutlastAFailedCommitAndARefusedOneGoesAlone) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables chat(db);
    HuntTables(db).insert_hunt_session("s", "2026-01-05T18:00:00");
    HuntTables(db).insert_mob_encounter("e", "s", "Atrox Young", "ocr", "2026-01-05T18:00:00");
    auto line = [](std::string id, std::string encounter) {
        return [id, encounter](HuntTables& tables) {
            tables.insert_combat_event_detail(id, encounter, "2026-01-05T18:00:01", "damage_dealt", 20.0);
        };
    };
    auto stored = [&db] {
        std::vector<std::string> ids;
        for (const auto& stored_line : HuntTables(db).get_encounter_combat_lines("e")) ids.push_back(stored_line.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    HuntWriteQueue queue(db);
    chat.begin_batch();
    queue.write(line("a", "e"));
    queue.write(line("x", "no such encounter"));
    queue.write(line("b", "e"));
    EXPECT_EQ(queue.kept(), 3u);
    EXPECT_TRUE(stored().empty());  // nothing before the commit

    db.execute("PRAGMA query_only = 1");
    chat.save_parser_state("chat.log", 100, 3);
    EXPECT_THROW(chat.commit_batch(), DatabaseError);
    db.execute("PRAGMA query_only = 0");
    EXPECT_EQ(queue.kept(), 3u);
    EXPECT_TRUE(stored().empty());

    chat.save_parser_state("chat.log", 100, 3);
    chat.commit_batch();
    chat.end_batch();
    EXPECT_EQ(queue.kept(), 0u);
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "b"}));
    const auto position = chat.get_parser_state("chat.log");
    ASSERT_TRUE(position);
    EXPECT_EQ(position->last_line_number, 3);

    // Off the held run's thread a unit is written at once, and raises what the store raises.
    queue.write(line("c", "e"));
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_THROW(queue.write(line("y", "no such encounter")), IntegrityError);
}

// The unit of which only the latest counts (the session's recovery state) is written once a
// commit, the latest one, after the kept units; it outlasts a failed commit, and written off the
// held run it goes with its unit.
TEST(HuntLiveCommit, OnlyTheLatestStateGoesWithACommitOnceAfterTheKeptUnits) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables chat(db);
    HuntTables(db).insert_hunt_session("s", "2026-01-05T18:00:00");
    HuntTables(db).insert_mob_encounter("e", "s", "Atrox Young", "ocr", "2026-01-05T18:00:00");
    std::vector<std::string> written;  // what each unit wrote, in order
    auto line = [&written](std::string id) {
        return [id, &written](HuntTables& tables) {
            tables.insert_combat_event_detail(id, "e", "2026-01-05T18:00:01", "damage_dealt", 20.0);
            written.push_back(id);
        };
    };
    auto state = [&written](std::string breaks) {
        return [breaks, &written](HuntTables& tables) {
            SessionRecoveryState recovery;
            recovery.break_buffer = breaks;
            tables.save_session_recovery_state("s", recovery);
            written.push_back("state " + breaks);
        };
    };
    auto stored_breaks = [&db] { return HuntTables(db).get_session_recovery_state("s").break_buffer; };
    HuntWriteQueue queue(db);
    chat.begin_batch();
    queue.write(line("a"), state("[1]"));
    queue.write(line("b"), state("[2]"));
    db.execute("PRAGMA query_only = 1");
    chat.save_parser_state("chat.log", 100, 2);
    EXPECT_THROW(chat.commit_batch(), DatabaseError);
    db.execute("PRAGMA query_only = 0");
    EXPECT_EQ(stored_breaks(), std::nullopt);
    queue.write(line("c"), state("[3]"));
    written.clear();
    chat.save_parser_state("chat.log", 100, 3);
    chat.commit_batch();
    EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c", "state [3]"}));
    EXPECT_EQ(stored_breaks(), "[3]");
    written.clear();
    chat.save_parser_state("chat.log", 100, 4);
    chat.commit_batch();
    EXPECT_TRUE(written.empty());  // nothing kept: nothing written again
    chat.end_batch();

    queue.write(line("d"), state("[4]"));
    EXPECT_EQ(written, (std::vector<std::string>{"d", "state [4]"}));
    EXPECT_EQ(stored_breaks(), "[4]");
}

// A kept row unit can give its place to a unit that writes the whole row only while nothing but
// other rows' units follows it, so every table's rows keep their order; a replaced row, a row
// already written and a row never kept cannot be replaced.
TEST(HuntLiveCommit, ARowIsWrittenWholeInItsOwnPlaceOnlyWithRowsAfterIt) {
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ChatTables chat(db);
    std::vector<std::string> written;  // what each unit wrote, in order
    auto unit = [&written](std::string what) { return [what, &written](HuntTables&) { written.push_back(what); }; };
    HuntWriteQueue queue(db);
    chat.begin_batch();
    queue.write_row("a", unit("row a"));
    queue.write_row("b", unit("row b"));
    EXPECT_TRUE(queue.row_replaceable("a"));  // only b's row after it
    EXPECT_TRUE(queue.row_replaceable("b"));
    EXPECT_FALSE(queue.row_replaceable("c"));  // never kept
    EXPECT_FALSE(queue.row_replaceable(""));
    queue.replace_row("b", unit("whole b"), unit("state 1"));
    EXPECT_EQ(queue.kept(), 2u);
    EXPECT_FALSE(queue.row_replaceable("b"));  // written whole already
    EXPECT_FALSE(queue.row_replaceable("a"));  // b's whole unit, more than a row, follows it
    queue.write_row("c", unit("row c"));
    queue.write(unit("figures c"));
    EXPECT_FALSE(queue.row_replaceable("c"));  // its own figures follow it
    chat.save_parser_state("chat.log", 100, 1);
    chat.commit_batch();
    EXPECT_EQ(written, (std::vector<std::string>{"row a", "whole b", "row c", "figures c", "state 1"}));
    EXPECT_EQ(queue.kept(), 0u);
    EXPECT_FALSE(queue.row_replaceable("a"));  // written with the commit
    chat.end_batch();
}

}  // namespace
}  // namespace quillane
