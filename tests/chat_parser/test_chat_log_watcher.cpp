#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/chat_tables.h"
#include "chat_parser/event_recorder.h"
#include "chat_parser/fake_chat_store.h"
#include "core/store/database.h"
#include "core/utf8_text.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeChatStore;
using testing::LogCapture;
using testing::TempDir;

SkillIdResolver no_skills() {
    return [](const std::string&) -> std::optional<std::int64_t> { return std::nullopt; };
}
ChatTime fixed_now() { return *parse_chat_time("2025-03-01T20:00:00"); }

std::string combat_line(int i) {
    return fmt::format("2025-03-01 18:{:02}:{:02} [System] [] You inflicted {}.5 points of damage", (i / 60) % 60,
                       i % 60, i);
}

std::string combat_lines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += combat_line(i) + "\n";
    return text;
}

void append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// Counts publications of one event and lets a test wait for them (no sleeps).
class EventWaiter {
public:
    template <class T>
    EventWaiter(EventBus& bus, const Event<T>& event) : bus_(bus), event_(event.name) {
        id_ = bus_.subscribe(event_, [this](const Payload&) {
            std::lock_guard lock(mutex_);
            ++count_;
            cv_.notify_all();
        });
    }
    ~EventWaiter() { bus_.unsubscribe(event_, id_); }
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    EventBus& bus_;
    std::string event_;
    SubscriptionId id_ = 0;
    std::mutex mutex_;  // guards count_
    std::condition_variable cv_;
    int count_ = 0;
};

struct WatcherFixture : ::testing::Test {
    TempDir dir;
    std::string log_path = dir.file("chat.log");
    EventBus bus;
    FakeChatStore store;
    testing::EventRecorder recorder{bus};

    std::unique_ptr<ChatLogWatcher> make_watcher() {
        return std::make_unique<ChatLogWatcher>(log_path, bus, store, true, no_skills(), fixed_now);
    }
};

TEST_F(WatcherFixture, ParseFileReadsEveryLineEndingAndSkipsTheByteOrderMark) {
    testing::write_file(log_path, "\xEF\xBB\xBF" + combat_line(1) + "\r\n" + combat_line(2) + "\r" + combat_line(3) +
                                      "\n\nnoise\n" + combat_line(4) + "\n");
    auto watcher = make_watcher();
    watcher->parse_file();
    EXPECT_EQ(recorder.names(), (std::vector<std::string>(4, "combat")));
    EXPECT_EQ(watcher->line_number(), 6);  // the empty and the unparsable lines count too
    EXPECT_EQ(watcher->byte_offset(), static_cast<std::int64_t>(std::filesystem::file_size(log_path)));
    ASSERT_TRUE(store.state);
    EXPECT_EQ(store.state->byte_offset, watcher->byte_offset());
    EXPECT_EQ(store.state->last_line_number, 6);
    EXPECT_EQ(store.state->file_hash, chat_log_fingerprint(log_path));
    EXPECT_EQ(recorder.events[0].second["amount"], 1.5);  // the BOM did not spoil the first line
}

TEST_F(WatcherFixture, InvalidUtf8BecomesReplacementCharacters) {
    testing::write_file(log_path, "2025-03-01 18:00:00 [Trade] [Bo] caf\xC3\xA9 \xFF\xC3 x\n");
    auto watcher = make_watcher();
    watcher->parse_file();
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].second["message"], "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD x");
}

// The watcher reads the log in blocks of 256 KiB and checks each block's UTF-8 at once: lines that
// cross a block's end, a character cut by it, a line longer than a block, a CR of a CRLF at the
// end of a block and lines in need of repair between valid ones all come out as line by line.
TEST_F(WatcherFixture, LinesAcrossReadBlocksComeOutWholeAndRepairedOneByOne) {
    constexpr std::size_t BLOCK = 256 << 10;
    const std::string head = "2025-03-01 18:00:00 [Trade] [Bo] ";
    std::string text;
    std::vector<std::string> messages;
    auto add = [&](const std::string& message, const std::string& end = "\n") {
        text += head + message + end;
        messages.push_back(message);
    };
    // Plain lines, then one that ends in tail with its line end at offset `at`.
    auto add_ending_at = [&](std::size_t at, const std::string& tail, const std::string& end) {
        while (text.size() + 2 * head.size() + tail.size() + 400 < at)
            add(std::string(150 + messages.size() % 50, 'a'));
        add(std::string(at - text.size() - head.size() - tail.size(), 'b') + tail, end);
    };
    add("caf\xC3\xA9 first");
    add("broken \xFF here");
    add("valid after a broken line \xE2\x82\xAC");
    add("broken again \xC3");
    const std::string cut = "\xC3\xA9 cut by the end of the first block";
    add_ending_at(BLOCK - 1 + cut.size(), cut, "\n");
    add(std::string(BLOCK + BLOCK / 2, 'c') + " \xE2\x82\xAC longer than a block");
    add_ending_at(3 * BLOCK - 1, "CR at the end of a block", "\r\n");
    add("after the CRLF \xF0\x9F\x98\x80", "\r");
    add("last \xED\xA0\x80 surrogate");
    ASSERT_EQ(text.substr(BLOCK - 1, 2), "\xC3\xA9");
    ASSERT_EQ(text.substr(3 * BLOCK - 1, 2), "\r\n");

    testing::write_file(log_path, text);
    auto watcher = make_watcher();
    watcher->parse_file();
    std::vector<std::string> expected;
    std::string decoded;
    for (const std::string& message : messages) {
        decode_utf8_lossy(message, decoded);
        expected.push_back(decoded);
    }
    std::vector<std::string> got;
    for (const auto& [name, payload] : recorder.events) {
        if (name == "trade_chat") got.push_back(payload["message"].get<std::string>());
    }
    EXPECT_EQ(watcher->line_number(), static_cast<std::int64_t>(messages.size()));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i + 1;
    EXPECT_EQ(watcher->byte_offset(), static_cast<std::int64_t>(text.size()));
}

TEST_F(WatcherFixture, BatchRunReadsALastLineWithoutItsEnd) {
    testing::write_file(log_path, combat_line(1) + "\n" + combat_line(7));
    auto watcher = make_watcher();
    watcher->parse_file();
    EXPECT_EQ(watcher->line_number(), 2);
    EXPECT_EQ(watcher->byte_offset(), static_cast<std::int64_t>(std::filesystem::file_size(log_path)));
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[1].second["amount"], 7.5);
}

TEST_F(WatcherFixture, HalfWrittenLineIsNotPassedByTheSavedPosition) {
    const std::string line = combat_line(7);
    const auto whole = static_cast<std::int64_t>(combat_line(1).size() + 1);
    testing::write_file(log_path, combat_line(1) + "\n" + line.substr(0, 30));
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    EventWaiter combat(bus, EVENT_COMBAT);
    {
        auto watcher = make_watcher();
        watcher->start();
        ASSERT_TRUE(complete.wait_for(1));
        EXPECT_EQ(watcher->line_number(), 1);
        EXPECT_EQ(watcher->byte_offset(), whole);  // the held part is not passed
        // The game completes the line while the watcher runs: one line, read whole.
        append(log_path, line.substr(30) + "\n" + combat_line(8).substr(0, 25));
        ASSERT_TRUE(combat.wait_for(1));
        watcher->stop();
        EXPECT_EQ(store.state->last_line_number, 2);
        EXPECT_EQ(store.state->byte_offset, whole + static_cast<std::int64_t>(line.size() + 1));
    }
    ASSERT_EQ(recorder.events.size(), 2u);  // catch-up complete, then the completed line
    EXPECT_EQ(recorder.events[1].second["amount"], 7.5);
    // The rest of the next line is written while the program is down: the next start reads it whole.
    append(log_path, combat_line(8).substr(25) + "\n");
    auto next = make_watcher();
    next->parse_file();
    EXPECT_EQ(next->line_number(), 3);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[2].second["amount"], 8.5);
}

TEST_F(WatcherFixture, CrLfSplitAcrossPassesIsOneLineEnd) {
    testing::write_file(log_path, combat_line(1) + "\r");
    auto watcher = make_watcher();
    watcher->parse_file();
    append(log_path, "\n" + combat_line(2) + "\n");
    watcher->parse_file();
    EXPECT_EQ(watcher->line_number(), 2);
    EXPECT_EQ(recorder.names(), (std::vector<std::string>(2, "combat")));
}

TEST_F(WatcherFixture, ResumesAtTheSavedPositionAndIgnoresAnotherFilesPosition) {
    testing::write_file(log_path, combat_lines(0, 60));
    make_watcher()->parse_file();
    append(log_path, combat_lines(60, 3));
    recorder.events.clear();
    LogCapture logs;
    auto second = make_watcher();
    EXPECT_TRUE(logs.contains("Resuming from byte"));
    second->parse_file();
    EXPECT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(second->line_number(), 63);

    store.state_path = "/elsewhere/chat.log";  // the saved position belongs to another file now
    auto third = make_watcher();
    EXPECT_EQ(third->byte_offset(), 0);
}

TEST_F(WatcherFixture, ReplacedFileIsReadFromTheStart) {
    testing::write_file(log_path, combat_lines(0, 60));
    make_watcher()->parse_file();
    testing::write_file(log_path, combat_lines(100, 70));
    LogCapture logs;
    auto watcher = make_watcher();
    EXPECT_TRUE(logs.contains("Chat log file changed (rotated/replaced), resetting to beginning"));
    EXPECT_EQ(watcher->byte_offset(), 0);
}

TEST_F(WatcherFixture, ShortLogThatGrewIsNotTakenForAReplacedOne) {
    testing::write_file(log_path, combat_lines(0, 10) + combat_line(10).substr(0, 20));
    make_watcher()->parse_file();
    // The game wrote on while the program was not running.
    append(log_path, combat_line(10).substr(20) + "\n" + combat_lines(11, 80));
    LogCapture logs;
    recorder.events.clear();
    auto watcher = make_watcher();
    EXPECT_FALSE(logs.contains("resetting to beginning"));
    watcher->parse_file();
    // Line 10 was cut in two when the batch run read it; neither part is a line the parser takes.
    EXPECT_EQ(recorder.events.size(), 80u);
}

TEST_F(WatcherFixture, TruncatedFileIsReadAgainFromItsStart) {
    testing::write_file(log_path, combat_lines(0, 20));
    auto watcher = make_watcher();
    watcher->parse_file();
    testing::write_file(log_path, combat_lines(50, 2));
    LogCapture logs;
    recorder.events.clear();
    watcher->parse_file();
    EXPECT_TRUE(logs.contains("File appears truncated, resetting to beginning"));
    EXPECT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(watcher->line_number(), 2);
}

TEST_F(WatcherFixture, EveryCommitCarriesThePositionOfItsLastLine) {
    testing::write_file(log_path, combat_lines(0, 12000));
    auto watcher = make_watcher();
    watcher->parse_file();
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(log_path));
    ASSERT_EQ(store.saved_offsets.size(), 3u);  // after 5000 and 10000 lines, and at the end of the pass
    EXPECT_EQ(store.saved_offsets[0], static_cast<std::int64_t>(combat_lines(0, 5000).size()));
    EXPECT_EQ(store.saved_offsets[1], static_cast<std::int64_t>(combat_lines(0, 10000).size()));
    EXPECT_EQ(store.saved_offsets[2], size);
    EXPECT_EQ(store.commits, 3);  // each save is committed with the rows before it
    EXPECT_EQ(store.batches_begun, 1);
    EXPECT_EQ(store.batches_ended, 1);
}

struct ProgressCase {
    int lines;
    int line_bytes;  // every line of exactly this many bytes with its LF
    int expected_progress;
};

class CatchUpProgress : public WatcherFixture, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(CatchUpProgress, IsPublishedEvery200LinesOfALargePass) {
    const ProgressCase c = GetParam();
    std::string text;
    for (int i = 0; i < c.lines; ++i) {
        std::string line = "2025-03-01 18:00:00 [Rookie] [Bo] ";
        line += std::string(static_cast<std::size_t>(c.line_bytes) - line.size() - 1, 'x') + "\n";
        text += line;
    }
    if (c.lines * c.line_bytes == 20000) {
        ASSERT_EQ(text.size(), 20000u);
    }
    testing::write_file(log_path, text);
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    auto watcher = make_watcher();
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    watcher->stop();
    int progress = 0;
    for (const auto& [name, payload] : recorder.events) {
        if (name == "catchup_progress") {
            ++progress;
            EXPECT_EQ(payload["total"], static_cast<std::int64_t>(text.size()));
            EXPECT_EQ(payload["parsed"], static_cast<std::int64_t>(progress * 200 * c.line_bytes));
        }
    }
    EXPECT_EQ(progress, c.expected_progress);
}

INSTANTIATE_TEST_SUITE_P(Passes, CatchUpProgress,
                         ::testing::Values(ProgressCase{400, 50, 0},  // exactly 20,000 bytes
                                           ProgressCase{400, 51, 2},  // over 20,000: after 200 and 400
                                           ProgressCase{399, 100, 1}));

TEST_F(WatcherFixture, CatchUpStoresWithoutPublishingThenFollowsAppendsAndTruncation) {
    testing::write_file(log_path, "2025-03-01 18:00:00 [System] [] Your Gun has reached tier 2.5\n");
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    EventWaiter combat(bus, EVENT_COMBAT);
    auto watcher = make_watcher();
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    EXPECT_EQ(store.calls, std::vector<std::string>{"tier 2025-03-01T18:00:00 Gun 2.5"});
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"catchup_complete"});

    append(log_path, combat_lines(0, 3));
    ASSERT_TRUE(combat.wait_for(3));

    LogCapture logs;
    testing::write_file(log_path, combat_line(9) + "\n");  // shorter than what was read
    ASSERT_TRUE(combat.wait_for(4));
    watcher->stop();
    EXPECT_TRUE(logs.contains("File appears truncated, resetting to beginning"));
    EXPECT_EQ(store.state->last_line_number, 1);
}

TEST_F(WatcherFixture, MissingLogIsPickedUpOnceItExists) {
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    EventWaiter combat(bus, EVENT_COMBAT);
    auto watcher = make_watcher();
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    testing::write_file(log_path, combat_lines(0, 2));
    ASSERT_TRUE(combat.wait_for(2));
    watcher->stop();
    watcher->stop();  // a second stop is harmless
    EXPECT_EQ(store.state->last_line_number, 2);
}

TEST_F(WatcherFixture, StopDuringCatchUpResumesAtTheNextStart) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "2025-03-01 18:00:00 [System] [] Your Gun has reached tier 2.5\n";
    testing::write_file(log_path, text);
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    auto watcher = make_watcher();
    std::atomic<bool> reached{false};
    store.on_insert = [&] {
        if (store.calls.size() != 99) return;
        reached.store(true);
        reached.notify_all();
        // The stop arrives while line 100 is being stored.
        while (!watcher->stopping()) std::this_thread::yield();
    };
    LogCapture logs;
    watcher->start();
    reached.wait(false);
    watcher->stop();
    watcher.reset();
    EXPECT_EQ(complete.count(), 0);
    EXPECT_TRUE(logs.contains("Catch-up interrupted at line 100, will resume next startup"));
    EXPECT_EQ(store.state->last_line_number, 100);

    store.on_insert = nullptr;
    auto next = make_watcher();
    next->parse_file();
    EXPECT_EQ(store.calls.size(), 300u);
}

TEST_F(WatcherFixture, ReparseClearsAndReadsEverythingAgain) {
    testing::write_file(log_path, combat_lines(0, 5));
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    EventWaiter reparsed(bus, EVENT_REPARSE_COMPLETE);
    auto watcher = make_watcher();
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    bus.publish(EVENT_REPARSE_REQUESTED);
    ASSERT_TRUE(reparsed.wait_for(1));
    ASSERT_TRUE(complete.wait_for(2));
    watcher->stop();
    EXPECT_EQ(store.clears, 1);
    EXPECT_EQ(store.state->last_line_number, 5);
    const auto names = recorder.names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[names.size() - 2], "reparse_complete");
    EXPECT_EQ(names.back(), "catchup_complete");
}

// A re-parse whose clearing fails keeps every row and says why, so whoever asked is not left waiting.
TEST_F(WatcherFixture, AReparseThatCannotClearReportsItsError) {
    testing::write_file(log_path, combat_lines(0, 5));
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    std::mutex mutex;  // guards errors
    std::vector<std::optional<std::string>> errors;
    bus.subscribe(EVENT_REPARSE_COMPLETE, [&](const ReparseResult& result) {
        std::lock_guard lock(mutex);
        errors.push_back(result.error);
    });
    EventWaiter reparsed(bus, EVENT_REPARSE_COMPLETE);
    auto watcher = make_watcher();
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    store.on_clear = [] { throw std::runtime_error("database is locked"); };
    bus.publish(EVENT_REPARSE_REQUESTED);
    ASSERT_TRUE(reparsed.wait_for(1));
    watcher->stop();
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]);
    EXPECT_EQ(*errors[0], "clearing the parsed rows failed: database is locked");
    EXPECT_EQ(complete.count(), 1);  // no catch-up was run
}

// Lines that arrive while a catch-up or a re-parse is under way: a live pass waits for it to end.
// Subscribers hear the completion before the first new line, then every new line once and in
// order, one publication at a time; lines that come while a re-parse clears the rows are part of
// the re-parse (stored once, not published).
enum class HeldAt { CATCH_UP_END, REPARSE_CLEAR, REPARSE_END };

struct CompletionGapCase {
    const char* name;
    HeldAt held_at;
};
void PrintTo(const CompletionGapCase& c, std::ostream* os) { *os << c.name; }

class CompletionGap : public WatcherFixture, public ::testing::WithParamInterface<CompletionGapCase> {};

TEST_P(CompletionGap, LinesAppendedBeforeTheCompletionComeAfterIt) {
    auto tier_line = [](int i) {
        return fmt::format("2025-03-01 18:00:{:02} [System] [] Your Gun has reached tier {}.5\n", i, i);
    };
    testing::write_file(log_path, tier_line(0) + tier_line(1));
    std::mutex mutex;  // guards appended, live_pass_waits and live_lines
    std::condition_variable changed;
    bool appended = false;
    bool live_pass_waits = false;
    int live_lines = 0;
    const SubscriptionId counter = bus.subscribe(EVENT_TIER_INCREASE, [&] {
        std::lock_guard lock(mutex);
        ++live_lines;
        changed.notify_all();
    });
    // Appends three lines, then holds the pass until the change notification's pass has run or
    // waits for it. A notice can come late on a loaded machine: the hold then ends after a while
    // (well within the waits below) and the lines must still come after the completion.
    auto append_and_hold = [&] {
        std::unique_lock lock(mutex);
        appended = true;  // before the lines: their notification may come at once
        append(log_path, tier_line(2) + tier_line(3) + tier_line(4));
        changed.wait_for(lock, std::chrono::seconds(8), [&] { return live_pass_waits || live_lines > 0; });
    };
    const HeldAt held_at = GetParam().held_at;
    std::atomic<int> completions{0};
    auto watcher = make_watcher();
    watcher->set_hooks({.before_completion =
                            [&] {
                                const int n = ++completions;
                                if ((held_at == HeldAt::CATCH_UP_END && n == 1) ||
                                    (held_at == HeldAt::REPARSE_END && n == 2))
                                    append_and_hold();
                            },
                        .live_pass_waits =
                            [&] {
                                std::lock_guard lock(mutex);
                                if (!appended) return;
                                live_pass_waits = true;
                                changed.notify_all();
                            }});
    if (held_at == HeldAt::REPARSE_CLEAR) store.on_clear = append_and_hold;
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    EventWaiter tiers(bus, EVENT_TIER_INCREASE);
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    const bool reparse = held_at != HeldAt::CATCH_UP_END;
    if (reparse) {
        bus.publish(EVENT_REPARSE_REQUESTED);
        ASSERT_TRUE(complete.wait_for(2));
    }
    const bool published_live = held_at != HeldAt::REPARSE_CLEAR;
    if (published_live) {
        ASSERT_TRUE(tiers.wait_for(3));
    }
    watcher->stop();
    bus.unsubscribe(EVENT_TIER_INCREASE, counter);

    std::vector<std::string> expected = {"catchup_complete"};
    if (reparse) expected.insert(expected.end(), {"reparse_complete", "catchup_complete"});
    if (published_live) expected.insert(expected.end(), {"tier_increase", "tier_increase", "tier_increase"});
    EXPECT_EQ(recorder.names(), expected);
    std::vector<double> published;
    for (const auto& [name, payload] : recorder.events)
        if (name == "tier_increase") published.push_back(payload["tier"].get<double>());
    const std::vector<double> new_lines = {2.5, 3.5, 4.5};
    EXPECT_EQ(published, published_live ? new_lines : std::vector<double>());
    EXPECT_FALSE(recorder.overlapped());
    // The catch-up's two rows, the re-parse's (the fake store keeps what was cleared) and the new
    // ones, each once after the clearing.
    EXPECT_EQ(store.calls.size(), reparse ? 7u : 5u);
    EXPECT_EQ(store.state->last_line_number, 5);
}

INSTANTIATE_TEST_SUITE_P(Passes, CompletionGap,
                         ::testing::Values(CompletionGapCase{"CatchUpEnd", HeldAt::CATCH_UP_END},
                                           CompletionGapCase{"ReparseClear", HeldAt::REPARSE_CLEAR},
                                           CompletionGapCase{"ReparseEnd", HeldAt::REPARSE_END}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ChatLogWatcherStore, SecondBatchParseStoresNothingTwice) {
    TempDir dir;
    const std::string log_path = dir.file("chat.log");
    testing::write_file(log_path,
                        "2025-03-01 18:00:00 [System] [] You received Dung x (6) Value: 0.06 PED\n"
                        "2025-03-01 18:00:01 [System] [] Your Gun has reached tier 2.5\n");
    Database db(dir.file("store.db"));
    ChatTables store(db);
    EventBus bus;
    auto count = [&](const char* table) {
        return db.execute(std::string("SELECT COUNT(*) AS n FROM ") + table)[0]["n"].get<int>();
    };
    ChatLogWatcher(log_path, bus, store, false, no_skills(), fixed_now).parse_file();
    ChatLogWatcher(log_path, bus, store, false, no_skills(), fixed_now).parse_file();
    EXPECT_EQ(count("loot_events"), 1);
    EXPECT_EQ(count("tier_increases"), 1);
    append(log_path, "2025-03-01 18:00:02 [System] [] Your Gun has reached tier 2.6\n");
    ChatLogWatcher(log_path, bus, store, false, no_skills(), fixed_now).parse_file();
    EXPECT_EQ(count("tier_increases"), 2);
}

// The store behind a watcher, made to fail for its own state (busy) or to refuse a row for what
// it is (a constraint) at chosen tier rows while armed.
class FailingStore : public ChatTables {
public:
    using ChatTables::ChatTables;
    std::atomic<int> busy_from{-1};  // tier rows from this count on fail as busy
    std::atomic<int> refuse_at{-1};  // this tier row is refused
    std::atomic<int> tiers_seen{0};
    std::function<void(int)> on_tier;  // runs first, with the count of tier rows seen before
    void insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier) override {
        const int n = tiers_seen++;
        if (on_tier) on_tier(n);
        if (busy_from >= 0 && n >= busy_from) throw OperationalError(5, "database is locked");
        if (n == refuse_at) throw IntegrityError(19, "NOT NULL constraint failed");
        ChatTables::insert_tier_increase(timestamp, item_name, tier);
    }
};

std::string tier_lines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        text += fmt::format("2025-03-01 18:{:02}:{:02} [System] [] Your Gun {} has reached tier 1.5\n", (i / 60) % 60,
                            i % 60, i);
    }
    return text;
}

struct StoreFailureFixture : ::testing::Test {
    TempDir dir;
    std::string log_path = dir.file("chat.log");
    Database db{dir.file("store.db")};
    FailingStore store{db};
    EventBus bus;

    std::int64_t count(const char* sql) { return db.execute(sql)[0].begin()->get<std::int64_t>(); }
    std::unique_ptr<ChatLogWatcher> make_watcher() {
        return std::make_unique<ChatLogWatcher>(log_path, bus, store, false, no_skills(), fixed_now);
    }
};

TEST_F(StoreFailureFixture, BusyStoreStopsTheBatchRunAtTheLastCommitAndTheNextRunGoesOn) {
    testing::write_file(log_path, tier_lines(0, 12000));
    store.busy_from = 7000;  // after the first commit, before the second
    LogCapture logs;
    EXPECT_THROW(make_watcher()->parse_file(std::chrono::milliseconds(0)), ChatStoreUnavailable);
    EXPECT_TRUE(
        logs.contains("Chat-log line 7001 could not be stored (database is locked); reading again from "
                      "line 5001"));
    // Only what was committed with its position is there.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tier_increases"), 5000);
    EXPECT_EQ(count("SELECT last_line_number FROM parser_state"), 5000);

    store.busy_from = -1;
    make_watcher()->parse_file();
    EXPECT_EQ(count("SELECT COUNT(*) FROM tier_increases"), 12000);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT item_name) FROM tier_increases"), 12000);
}

TEST_F(StoreFailureFixture, RefusedRowIsSkippedAndCountedAndTheRunGoesOn) {
    testing::write_file(log_path, tier_lines(0, 10));
    store.refuse_at = 3;
    auto watcher = make_watcher();
    watcher->parse_file();
    EXPECT_EQ(watcher->store_failures(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tier_increases"), 9);
    EXPECT_EQ(count("SELECT last_line_number FROM parser_state"), 10);
}

TEST_F(StoreFailureFixture, LiveWatcherRetriesABusyStoreWithoutLosingOrRepublishingLines) {
    testing::write_file(log_path, tier_lines(0, 5));
    testing::EventRecorder recorder(bus);
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    EventWaiter tiers(bus, EVENT_TIER_INCREASE);
    auto watcher = make_watcher();
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    store.busy_from = 5;
    append(log_path, tier_lines(5, 3));
    ASSERT_TRUE(tiers.wait_for(1));  // the first new line was published before its row failed
    for (int i = 0; i < 2000 && !watcher->store_unavailable(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(watcher->store_unavailable());
    EXPECT_EQ(count("SELECT COUNT(*) FROM tier_increases"), 5);
    store.busy_from = -1;  // the poll reads the three lines again
    for (int i = 0; i < 2000 && count("SELECT COUNT(*) FROM tier_increases") < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(tiers.wait_for(3));
    watcher->stop();
    EXPECT_EQ(count("SELECT COUNT(*) FROM tier_increases"), 8);
    EXPECT_EQ(tiers.count(), 3);  // each line published once
    EXPECT_FALSE(watcher->store_unavailable());
}

// What others write while a pass holds its rows is not the pass's: when the store fails and the
// pass takes its rows back, those writes stay. From another thread (a page saving its data) and
// from a subscriber on the pass's own thread (the hunt tracker storing an encounter).
struct OtherWriterCase {
    const char* name;
    bool on_pass_thread;
};
void PrintTo(const OtherWriterCase& c, std::ostream* os) { *os << c.name; }

class OtherWritersDuringAPass : public StoreFailureFixture, public ::testing::WithParamInterface<OtherWriterCase> {};

TEST_P(OtherWritersDuringAPass, KeepTheirWritesWhenThePassFails) {
    testing::write_file(log_path, tier_lines(0, 10));
    store.busy_from = 8;  // the ninth line fails, before the first commit
    int written = 0;
    auto save_mission = [&] {
        ++written;
        db.execute("INSERT INTO tracker_missions (mission_id, name, created_at) VALUES (?, ?, '')",
                   {written, "saved during the pass"});
    };
    SubscriptionId subscription = 0;
    if (GetParam().on_pass_thread) {
        subscription = bus.subscribe(EVENT_TIER_INCREASE, save_mission);
    } else {
        store.on_tier = [&](int) { std::thread(save_mission).join(); };
    }
    EXPECT_THROW(make_watcher()->parse_file(std::chrono::milliseconds(0)), ChatStoreUnavailable);
    if (subscription != 0) bus.unsubscribe(EVENT_TIER_INCREASE, subscription);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tier_increases"), 0);
    ASSERT_EQ(written, 9);
    testing::RawConnection other(dir.file("store.db"));
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tracker_missions"), 9);
}

INSTANTIATE_TEST_SUITE_P(Writers, OtherWritersDuringAPass,
                         ::testing::Values(OtherWriterCase{"OtherThread", false}, OtherWriterCase{"PassThread", true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(StoreFailureFixture, LootGroupOpenAtTheEndOfACatchUpIsWrittenThen) {
    testing::write_file(log_path,
                        "2025-03-01 18:00:00 [System] [] You received Dung x (6) Value: 0.06 PED\n"
                        "2025-03-01 18:00:00 [System] [] You received Animal Hide x (2) Value: 0.04 PED\n");
    EventWaiter complete(bus, EVENT_CATCHUP_COMPLETE);
    auto watcher = make_watcher();
    watcher->start();
    ASSERT_TRUE(complete.wait_for(1));
    // Written before any newer line arrives, and committed with the position after it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM loot_events"), 2);
    EXPECT_EQ(count("SELECT last_line_number FROM parser_state"), 2);
    watcher->stop();
}

}  // namespace
}  // namespace quillane
