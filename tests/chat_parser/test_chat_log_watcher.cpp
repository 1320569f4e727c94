#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/database_chat_store.h"
#include "chat_parser/event_recorder.h"
#include "chat_parser/fake_chat_store.h"
#include "core/database.h"
#include "support/log_capture.h"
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
    EventWaiter(EventBus& bus, std::string_view event) : bus_(bus), event_(event) {
        id_ = bus_.subscribe(event, [this](const Payload&) {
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
    testing::write_file(log_path,
                        "\xEF\xBB\xBF" + combat_line(1) + "\r\n" + combat_line(2) + "\r" + combat_line(3) + "\n\nnoise\n" +
                            combat_line(4) + "\n");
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

TEST_F(WatcherFixture, HeldPartialLineIsJoinedWhenCompleted) {
    const std::string line = combat_line(7);
    testing::write_file(log_path, combat_line(1) + "\n" + line.substr(0, 30));
    auto watcher = make_watcher();
    watcher->parse_file();
    EXPECT_EQ(watcher->line_number(), 1);
    EXPECT_EQ(watcher->byte_offset(), static_cast<std::int64_t>(combat_line(1).size() + 1 + 30));
    append(log_path, line.substr(30) + "\n");
    watcher->parse_file();
    EXPECT_EQ(watcher->line_number(), 2);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[1].second["amount"], 7.5);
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
    // Line 10 was cut in two by the stop; its first part was never read, its rest is not a line.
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

TEST_F(WatcherFixture, BatchRunsRestartAndSaveEvery5000Lines) {
    testing::write_file(log_path, combat_lines(0, 12000));
    auto watcher = make_watcher();
    watcher->parse_file();
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(log_path));
    ASSERT_EQ(store.saved_offsets.size(), 4u);  // after 5000 and 10000 lines, at the end of the pass and after it
    EXPECT_EQ(store.saved_offsets[0], static_cast<std::int64_t>(combat_lines(0, 5000).size()));
    EXPECT_EQ(store.saved_offsets[1], static_cast<std::int64_t>(combat_lines(0, 10000).size()));
    EXPECT_EQ(store.saved_offsets[2], size);
    EXPECT_EQ(store.batches_begun, store.batches_ended);
    EXPECT_EQ(store.batches_begun, 3);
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
                         ::testing::Values(ProgressCase{400, 50, 0},      // exactly 20,000 bytes
                                           ProgressCase{400, 51, 2},      // over 20,000: after 200 and 400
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

TEST(ChatLogWatcherStore, SecondBatchParseStoresNothingTwice) {
    TempDir dir;
    const std::string log_path = dir.file("chat.log");
    testing::write_file(log_path,
                        "2025-03-01 18:00:00 [System] [] You received Dung x (6) Value: 0.06 PED\n"
                        "2025-03-01 18:00:01 [System] [] Your Gun has reached tier 2.5\n");
    Database db(dir.file("store.db"));
    DatabaseChatStore store(db);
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

}  // namespace
}  // namespace quillane
