// The store and the chat log disturbed on purpose while the real program reads a generated log:
// kills at chosen lines, a store held locked by another connection, two readers of one store, a
// log replaced or left with half a line, and store files that cannot be used. Every run ends with
// each table equal to an uninterrupted run's, or with one clear line and exit 1.
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/store_child.h"
#include "core/civil_time.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::dump_difference;
using testing::dump_store;
using testing::eventually;
using testing::read_file;
using testing::StoreChild;
using testing::StoreDump;
using testing::TempDir;
using testing::write_file;

constexpr const char* SKILL_REFERENCE = R"([
  {"id": 1, "name": "Aim", "category": "Combat", "hidden": false},
  {"id": 2, "name": "Rifle", "category": "Combat", "hidden": false},
  {"id": 3, "name": "Anatomy", "category": "Medical", "hidden": false}
])";

// A deterministic chat log of the kinds the store keeps and the kinds it does not: combat, skill
// gains (known skills and one unknown), loot in bursts of one second, tier increases, enhancer
// breaks, globals and player chat. Each second holds a few lines.
class ChatLogGenerator {
public:
    explicit ChatLogGenerator(std::uint64_t seed) : state_(seed) {}

    std::string lines(int count) {
        std::string text;
        int written = 0;
        while (written < count) {
            const std::vector<std::string> messages = next_messages();
            for (const auto& m : messages) {
                if (written == count) break;
                text += stamp() + " " + m + "\n";
                ++written;
            }
            if (--left_in_second_ <= 0) {
                now_ += uniform(100) < 97 ? 1 : 2 + uniform(60);
                left_in_second_ = 1 + uniform(5);
            }
        }
        return text;
    }

private:
    int uniform(int n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(n));
    }
    std::string stamp() const {
        const std::time_t t = now_;
        const std::tm parts = utc_parts(t);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
        return buffer;
    }
    std::string number(int whole_max, int decimals) {
        std::string digits = std::to_string(uniform(whole_max)) + ".";
        for (int i = 0; i < decimals; ++i) digits += static_cast<char>('0' + uniform(10));
        return digits;
    }
    std::vector<std::string> next_messages() {
        static const char* const SKILLS[] = {"Aim", "Rifle", "Anatomy", "Evade"};
        static const char* const LOOT[] = {"Shrapnel", "Animal Hide", "Dung", "Iron Stone", "Universal Ammo"};
        const int kind = uniform(100);
        if (kind < 40) return {"[System] [] You inflicted " + number(60, 1) + " points of damage"};
        if (kind < 50) return {"[System] [] You took " + number(30, 1) + " points of damage"};
        if (kind < 65) {
            return {"[System] [] You have gained " + number(1, 4) + " experience in your " + SKILLS[uniform(4)] +
                    " skill"};
        }
        if (kind < 78) {
            std::vector<std::string> burst;
            const int items = 1 + uniform(4);
            for (int i = 0; i < items; ++i) {
                burst.push_back(std::string("[System] [] You received ") + LOOT[uniform(5)] + " x (" +
                                std::to_string(1 + uniform(900)) + ") Value: " + number(3, 4) + " PED");
            }
            return burst;
        }
        if (kind < 81) return {"[System] [] Your ArMatrix LP-50 (L) has reached tier " + number(10, 2)};
        if (kind < 82) {
            return {
                "[System] [] Your enhancer Weapon Damage Enhancer 1 on your Omegaton M83 Predator broke. You "
                "have " +
                std::to_string(1 + uniform(300)) +
                " enhancers remaining on the item. You received 0.8000 PED Shrapnel."};
        }
        if (kind < 86) {
            return {"[Globals] [] Anna Smith killed a creature (Atrox Old Alpha) with a value of " +
                    std::to_string(50 + uniform(3000)) + " PED!"};
        }
        if (kind < 94) return {"[Trade] [Ivan Petrov] WTS Iron Stone " + std::to_string(100 + uniform(20)) + "%"};
        return {"[Local] [Lena Rossi] hi all"};
    }

    std::uint64_t state_;
    std::time_t now_ = 1774120233;  // 2026-03-21 19:10:33 UTC
    int left_in_second_ = 3;
};

// One reader's world: a folder with the configuration, the chat log, the skill reference the
// program reads from its working folder, and the store.
struct World {
    TempDir dir;
    fs::path log = dir.path() / "chat.log";
    fs::path db = dir.path() / "data" / "client.db";
    fs::path config = dir.path() / "config.json";
    int runs = 0;

    StoreDump dump() const { return dump_store(db.string(), dir.path().string()); }

    explicit World(const std::string& log_text, const std::string& db_path = "") {
        fs::create_directories(dir.path() / "client" / "data");
        write_file(dir.path() / "client" / "data" / "skill_reference.json", SKILL_REFERENCE);
        write_file(log, log_text);
        if (!db_path.empty()) db = db_path;
        write_file(config, "{\"chat_log_path\": \"" + log.string() + "\", \"database_path\": \"" + db.string() +
                               "\", \"api_base_url\": \"http://127.0.0.1:9\", "
                               "\"quillane_base_url\": \"http://127.0.0.1:9\"}");
    }

    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
        extra["HOME"] = dir.path().string();
        extra["PATH"] = "/usr/bin:/bin";
        return extra;
    }
    std::unique_ptr<StoreChild> start(const std::string& mode, std::map<std::string, std::string> extra = {}) {
        const fs::path output = dir.path() / ("run-" + std::to_string(++runs) + ".out");
        return std::make_unique<StoreChild>(dir.path(), std::vector<std::string>{mode, "--config", config.string()},
                                            env(std::move(extra)), output);
    }
    // A batch run to its end: its exit code, with its output for messages.
    int parse(std::map<std::string, std::string> extra = {}, std::string* output = nullptr) {
        auto child = start("--parse", std::move(extra));
        const auto code = child->wait();
        if (output) *output = child->output();
        return code.value_or(-1000);
    }
    bool crash_reported(const std::string& output) const {
        if (output.find("Quillane Crash Report") != std::string::npos) return true;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename().string().starts_with("quillane-crash-")) return true;
        }
        return false;
    }
};

const std::string& generated_log() {
    static const std::string text = ChatLogGenerator(20261215).lines(30000);
    return text;
}

// The tables after one uninterrupted run over the generated log.
const StoreDump& reference_dump() {
    static const StoreDump dump = [] {
        World world(generated_log());
        std::string output;
        EXPECT_EQ(world.parse({}, &output), 0) << output;
        return world.dump();
    }();
    return dump;
}

TEST(StoreFaults, ReferenceRunStoresEveryKindOfRow) {
    const StoreDump& dump = reference_dump();
    for (const char* table : {"loot_events", "skill_gains", "tier_increases", "enhancer_breaks", "parser_state"}) {
        ASSERT_TRUE(dump.count(table)) << table;
        EXPECT_GT(dump.at(table).size(), 0u) << table;
    }
}

// A kill -9 at chosen lines (before the first commit, around commits, mid-stretch, at the last
// line), then a rerun: every table equals the uninterrupted run's, nothing lost or doubled.
TEST(StoreFaults, KillAtAnyLineThenRerunEqualsAnUninterruptedRun) {
    const StoreDump& reference = reference_dump();
    const std::vector<int> kill_points{1, 777, 4999, 5000, 5001, 9999, 12345, 17500, 24999, 29999};
    for (const int n : kill_points) {
        SCOPED_TRACE("killed after line " + std::to_string(n));
        World world(generated_log());
        auto killed = world.start("--parse", {{"QUILLANE_DEV_KILL_AFTER_LINES", std::to_string(n)}});
        ASSERT_EQ(killed->wait(), -SIGKILL) << killed->output();
        // What the killed run committed ends at a commit: its rows and their position together.
        EXPECT_LE(count_of(world.db.string(), "SELECT last_line_number FROM parser_state"), n);
        std::string output;
        ASSERT_EQ(world.parse({}, &output), 0) << output;
        EXPECT_EQ(dump_difference(reference, world.dump()), "");
    }
}

// Another connection holds the store's write lock for a while mid-run: the run waits, reads the
// stretch again once the lock is gone and loses nothing.
TEST(StoreFaults, StoreLockedForAWhileMidRunLosesNothing) {
    World world(generated_log());
    const fs::path pause = world.dir.path() / "pause";
    write_file(pause, "");
    auto child = world.start("--parse",
                             {{"QUILLANE_DEV_PAUSE_AFTER_LINES", "5000"}, {"QUILLANE_DEV_PAUSE_FILE", pause.string()}});
    ASSERT_TRUE(eventually([&] { return fs::exists(pause.string() + ".paused"); })) << child->output();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(world.db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    fs::remove(pause);
    EXPECT_TRUE(eventually([&] { return child->output_has("could not be stored"); })) << child->output();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_EQ(child->wait(), 0) << child->output();
    EXPECT_TRUE(child->output_has("The store takes chat rows again")) << child->output();
    EXPECT_EQ(dump_difference(reference_dump(), world.dump()), "");
}

// A lock that does not clear: batch mode gives up with a clear line and exit 1, keeping what it
// committed, and the next run stores the rest.
TEST(StoreFaults, StoreThatStaysLockedEndsBatchModeWithExitOne) {
    World world(generated_log());
    const fs::path pause = world.dir.path() / "pause";
    write_file(pause, "");
    auto child = world.start("--parse", {{"QUILLANE_DEV_PAUSE_AFTER_LINES", "5000"},
                                         {"QUILLANE_DEV_PAUSE_FILE", pause.string()},
                                         {"QUILLANE_DEV_STORE_WAIT_MS", "500"}});
    ASSERT_TRUE(eventually([&] { return fs::exists(pause.string() + ".paused"); })) << child->output();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(world.db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    fs::remove(pause);
    EXPECT_EQ(child->wait(), 1) << child->output();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(child->output_has("Batch parse stopped: the store " + world.db.string() +
                                  " could not be written: database is locked, and that did not clear"))
        << child->output();
    EXPECT_FALSE(world.crash_reported(child->output())) << child->output();
    EXPECT_GE(count_of(world.db.string(), "SELECT last_line_number FROM parser_state"), 5000);

    std::string output;
    ASSERT_EQ(world.parse({}, &output), 0) << output;
    EXPECT_EQ(dump_difference(reference_dump(), world.dump()), "");
}

// A second reader of the same store, batch or headless, says so and exits 1 while the first reads;
// the first finishes and nothing is stored twice.
TEST(StoreFaults, SecondReaderOfOneStoreEndsWithExitOne) {
    World world(generated_log());
    const fs::path pause = world.dir.path() / "pause";
    write_file(pause, "");
    auto first = world.start("--parse",
                             {{"QUILLANE_DEV_PAUSE_AFTER_LINES", "5000"}, {"QUILLANE_DEV_PAUSE_FILE", pause.string()}});
    ASSERT_TRUE(eventually([&] { return fs::exists(pause.string() + ".paused"); })) << first->output();
    for (const char* mode : {"--parse", "--headless"}) {
        SCOPED_TRACE(mode);
        auto second = world.start(mode);
        EXPECT_EQ(second->wait(), 1) << second->output();
        EXPECT_TRUE(second->output_has("is already reading the chat log into the store")) << second->output();
        EXPECT_FALSE(world.crash_reported(second->output())) << second->output();
    }
    fs::remove(pause);
    ASSERT_EQ(first->wait(), 0) << first->output();
    EXPECT_EQ(dump_difference(reference_dump(), world.dump()), "");
}

TEST(StoreFaults, TwoBatchRunsStartedTogetherStoreEverythingOnce) {
    World world(generated_log());
    auto a = world.start("--parse");
    auto b = world.start("--parse");
    const auto code_a = a->wait();
    const auto code_b = b->wait();
    ASSERT_TRUE(code_a && code_b);
    // One reads; the other finds the claim taken (exit 1) or, when it came late, nothing left to read.
    EXPECT_TRUE((*code_a == 0 && (*code_b == 0 || *code_b == 1)) || (*code_a == 1 && *code_b == 0))
        << a->output() << b->output();
    EXPECT_EQ(dump_difference(reference_dump(), world.dump()), "");
}

std::string tier_lines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        text += "2026-03-21 19:" + std::string(i / 60 % 60 < 10 ? "0" : "") + std::to_string(i / 60 % 60) + ":" +
                std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + " [System] [] Your Gun " +
                std::to_string(i) + " has reached tier 1.5\n";
    }
    return text;
}

// Headless follows the log; the log is moved away and another file put in its place, smaller and
// then larger than the reading position: each new file is read from its start.
TEST(StoreFaults, LogReplacedWhileWatchedIsReadFromItsStart) {
    World world(tier_lines(0, 100));
    auto child = world.start("--headless");
    const std::string db = world.db.string();
    auto tiers = [&] { return count_of(db, "SELECT COUNT(*) FROM tier_increases"); };
    ASSERT_TRUE(eventually([&] { return child->output_has("Catch-up complete"); })) << child->output();
    ASSERT_TRUE(eventually([&] { return tiers() == 100; })) << child->output();

    const struct {
        const char* name;
        int lines;
    } replacements[] = {{"smaller", 50}, {"larger than the position", 300}};
    std::int64_t expected = 100;
    int next = 1000;
    for (const auto& r : replacements) {
        SCOPED_TRACE(r.name);
        fs::rename(world.log, world.log.string() + ".old");
        write_file(world.dir.path() / "chat.log.new", tier_lines(next, r.lines));
        fs::rename(world.dir.path() / "chat.log.new", world.log);
        next += r.lines;
        expected += r.lines;
        EXPECT_TRUE(eventually([&] { return tiers() == expected; })) << tiers() << "\n" << child->output();
        fs::remove(world.log.string() + ".old");
    }
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait(), 0) << child->output();
    EXPECT_EQ(tiers(), expected);
}

// The game had written half a line when the program stopped, and the rest while it was down:
// the next start reads the whole line. The batch run also reads a last line without its end.
TEST(StoreFaults, HalfWrittenLineAtStopIsReadWholeAtTheNextStart) {
    const std::string next_line = tier_lines(10, 1);
    World world(tier_lines(0, 10) + next_line.substr(0, 30));
    auto child = world.start("--headless");
    const std::string db = world.db.string();
    ASSERT_TRUE(eventually([&] { return child->output_has("Catch-up complete"); })) << child->output();
    ASSERT_TRUE(eventually([&] { return count_of(db, "SELECT COUNT(*) FROM tier_increases") == 10; }));
    child->signal(SIGTERM);
    ASSERT_EQ(child->wait(), 0) << child->output();

    std::string rest = tier_lines(11, 389);
    rest.pop_back();  // the last line has no line end
    std::ofstream(world.log, std::ios::app) << next_line.substr(30) << rest;
    std::string output;
    ASSERT_EQ(world.parse({}, &output), 0) << output;
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM tier_increases"), 400);
    EXPECT_EQ(count_of(db, "SELECT COUNT(DISTINCT item_name) FROM tier_increases"), 400);
}

// Store files and folders that cannot be used: one clear line that names the file and says what
// to do, exit 1, no crash report, and the user's file as it was.
struct BadStoreCase {
    const char* name;
    const char* expected;  // part of the line the user reads
};

// A small file system of its own for the full-disk case; absent when this machine cannot mount one.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& where, const char* options) : where_(where) {
        fs::create_directories(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST(StoreFaults, UnusableStoreEndsWithOneClearLine) {
    // A real store to damage.
    World source(ChatLogGenerator(3).lines(20000));
    ASSERT_EQ(source.parse(), 0);
    const std::string good = read_file(source.db);
    ASSERT_GT(good.size(), 16384u);

    const std::vector<BadStoreCase> cases{
        {"not a database", "is not a usable database file"},
        {"truncated", "is not a usable database file"},
        {"corrupt header", "is not a usable database file"},
        {"parent is a file", "Cannot create the folder of the store"},
        {"read-only folder", "for writing"},
        {"locked by another process", "database is locked"},
        {"full disk", "is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        World world(tier_lines(0, 10));
        std::string db = world.db.string();
        std::unique_ptr<SmallDisk> disk;
        sqlite3* other = nullptr;
        if (name == "not a database") {
            fs::create_directories(world.db.parent_path());
            std::string text;
            for (int i = 0; i < 200; ++i) text += "these are my notes, not a database\n";
            write_file(world.db, text);
        } else if (name == "truncated") {
            fs::create_directories(world.db.parent_path());
            write_file(world.db, good.substr(0, good.size() / 2));
        } else if (name == "corrupt header") {
            fs::create_directories(world.db.parent_path());
            write_file(world.db, std::string(16, 'x') + good.substr(16));
        } else if (name == "parent is a file") {
            write_file(world.dir.path() / "data", "a file where the folder should be");
        } else if (name == "read-only folder") {
            disk = std::make_unique<SmallDisk>(world.db.parent_path(), "size=1m");
            if (!disk->mounted() ||
                ::mount(nullptr, world.db.parent_path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                if (::geteuid() == 0) {
                    std::printf("[  SKIPPED ] %s: no read-only mount here, and permissions do not bind root\n", c.name);
                    continue;
                }
                disk.reset();
                fs::create_directories(world.db.parent_path());
                fs::permissions(world.db.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            }
        } else if (name == "locked by another process") {
            fs::create_directories(world.db.parent_path());
            write_file(world.db, good);
            ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
            // Readers may still open a store in write-ahead mode; the run fails at its first write.
            ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else if (name == "full disk") {
            disk = std::make_unique<SmallDisk>(world.db.parent_path(), "size=64k");
            if (!disk->mounted()) {
                std::printf("[  SKIPPED ] %s: cannot mount a small file system here\n", c.name);
                continue;
            }
        }
        const bool existed = fs::is_regular_file(world.db);
        const std::string before = existed ? read_file(world.db) : "";

        std::string output;
        EXPECT_EQ(world.parse({{"QUILLANE_DEV_STORE_WAIT_MS", "500"}}, &output), 1) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        EXPECT_NE(output.find(db), std::string::npos) << "the line names the file\n" << output;
        EXPECT_FALSE(world.crash_reported(output)) << output;
        if (existed) {
            EXPECT_TRUE(read_file(world.db) == before) << "the user's file was changed";
        }
        if (other) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
        if (name == "read-only folder" && !disk) {
            fs::permissions(world.db.parent_path(), fs::perms::owner_all);
        }
    }
}

}  // namespace
}  // namespace quillane
