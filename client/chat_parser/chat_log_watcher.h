#pragma once
// Follows the game's chat log while the program runs: every new line goes through a LineParser
// and this watcher's own MessageClassifier. The reading position is kept in the store, so the
// next start resumes there; lines written while the program was not running are read in one
// catch-up pass with publication suppressed; after that new lines are read within about a second
// (file-change notifications plus a 1 s poll). On EVENT_REPARSE_REQUESTED the chat-derived rows
// are cleared and the whole log is read again.
//
// Nothing is lost or stored twice when the program is killed or the store fails: every pass is a
// held batch run of the store, and each commit carries the position of its last line, so the
// saved position covers exactly the committed rows. A commit never falls while a loot group is
// being gathered; the group is written at the end of every pass. A last line without its line end
// is not passed by the position: it is read again whole by a later pass. A store that fails for
// its own state (busy, locked, full) ends the pass: what was not committed is discarded and read
// again from the committed position by the next pass (records already published are not
// published again). A file replaced under the watcher (another file at the path, or other first
// lines) is read from its start.
//
// Threads: the caller of start/stop/parse_file, the observer's thread, "watcher-catchup",
// "watcher-poll" and "watcher-reparse". lock_ serialises all reading state and every use of the
// parser and classifier; a catch-up or reparse pass holds it throughout.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"
#include "core/worker.h"

namespace quillane {

class ChatStore;
class Database;
class FileChangeObserver;
class SharedConfig;
class StoreReaderClaim;

inline constexpr int FINGERPRINT_LINES = 50;
// Lines between commits of a pass (each with the position of its last line).
inline constexpr int BATCH_COMMIT_INTERVAL = 5000;
// Lines a commit may wait past the interval for a loot group to close; after that the group is
// written early (a long stretch of loot lines, each second its own group).
inline constexpr int LOOT_COMMIT_WAIT_LINES = 1000;
inline constexpr double POLL_FALLBACK_S = 1.0;
// How long batch mode waits for a store that cannot be written before it gives up.
inline constexpr std::chrono::seconds BATCH_STORE_WAIT{60};

// Batch mode could not store the log's lines: the store stayed unusable for the whole wait.
class ChatStoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// SHA-256 (64 lower-case hex digits) of the first FINGERPRINT_LINES lines of the file as the
// watcher reads them; absent for an empty or unreadable file.
std::optional<std::string> chat_log_fingerprint(const std::string& path);

// Points at which a test holds a watcher's threads; the program sets none.
struct ChatLogWatcherHooks {
    // A catch-up or re-parse pass has ended and its completion is about to be published.
    std::function<void()> before_completion;
    // A live pass (a change notification or the poll) finds the reading lock taken and waits.
    std::function<void()> live_pass_waits;
};

class ChatLogWatcher : public Worker {
public:
    // The chat log is the configuration's chat_log_path, read once here. Claims the store's reader
    // for as long as the watcher lives: raises StoreReaderBusy when another process reads into it.
    ChatLogWatcher(SharedConfig& config, EventBus& bus, Database& db, bool authenticated = false);
    // The same over any chat store, with the skill ids and clock the classifier should use.
    ChatLogWatcher(std::string chat_log_path, EventBus& bus, ChatStore& store, bool authenticated,
                   SkillIdResolver skill_resolver = default_skill_resolver(), LocalClock clock = local_now);
    ~ChatLogWatcher() override;

    std::string worker_name() const override { return "ChatLogWatcher"; }
    // Before start.
    void set_hooks(ChatLogWatcherHooks hooks) { hooks_ = std::move(hooks); }
    void set_item_resolver(ItemResolver resolver);

    // Starts the observer and the catch-up pass; a second call while running does nothing. Raises
    // when the folder of the chat log cannot be watched.
    void start() override;
    // Ends watching, flushes the pending loot and saves the position. Safe twice and concurrently.
    void stop() override;
    // One pass from the saved position to the end of the file, publishing as it goes (batch mode).
    // A last line without its line end is read as a line: the game writes whole lines, and the
    // run ends at the end of the file. While the store cannot be written the pass waits and tries
    // again from the committed position; after store_wait it raises ChatStoreUnavailable.
    void parse_file(std::chrono::milliseconds store_wait = BATCH_STORE_WAIT);

    // Reading state, for tests and the status line.
    std::int64_t byte_offset() const;
    std::int64_t line_number() const;
    const std::string& path() const { return path_; }
    std::uint64_t store_failures() const;
    // A stop has been asked for; a running pass ends at its next line.
    bool stopping() const { return stop_requested_.load(); }

    // The last pass ended at a failure of the store; its lines are read again by the next pass.
    bool store_unavailable() const;

private:
    // How far the reading got in one file: what a commit saves and a rewind returns to.
    struct Position {
        std::int64_t offset = 0;
        std::int64_t line_number = 0;
        bool skip_lf = false;
        std::optional<std::string> fingerprint;
        bool fingerprint_short = false;
        bool operator==(const Position&) const = default;
    };
    // The file at the path (device and inode; unknown where the platform has none).
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool known = false;
        bool operator==(const FileIdentity&) const = default;
    };

    static FileIdentity identity_of(const std::string& path);
    void read_dev_hooks();
    void resolve_start_position();
    // One pass from the offset to the end of the file as a held batch run of the store; false
    // when the store failed and the pass was undone back to the committed position. With
    // last_line_is_whole a last line without its end is read as a line. lock_ held.
    bool read_pass(bool last_line_is_whole = false);
    // lock_ held; a pass with chat events held back. What went wrong, when something did.
    std::optional<std::string> quiet_read_pass(const char* what);
    // Saves the position and commits it with the rows it covers, when it moved. lock_ held.
    void commit_position();
    // Undoes what was not committed after a failure of the store; the position goes back to the
    // committed one, and lines up to failed_line_end are read again without publishing. lock_ held.
    void rewind(const std::exception& error, std::int64_t failed_line_end);
    // Reading starts again at the start of the file (truncated, replaced or re-parsed). lock_ held.
    void reset_to_start();
    bool file_was_replaced();           // lock_ held
    Position current_position() const;  // lock_ held
    // lock_ held; asked for every line, and nearly always nothing changes.
    void set_quiet(bool quiet) {
        if (quiet != quiet_) change_quiet(quiet);
    }
    void change_quiet(bool quiet);
    void dev_hooks_after_line() {  // lock_ held
        if (++lines_handled_ >= dev_kill_at_line_) dev_kill();
    }
    [[noreturn]] void dev_kill();
    void dev_hooks_after_commit();  // lock_ held
    // The reading lock for a live pass.
    std::unique_lock<std::mutex> lock_for_live_pass();
    void run_catch_up();
    void run_reparse();
    void run_poll(std::stop_token stop);
    void on_file_change(const std::string& changed_path);
    void refresh_short_fingerprint();  // lock_ held

    ChatLogWatcherHooks hooks_;
    std::shared_ptr<StoreReaderClaim> claim_;
    std::unique_ptr<ChatStore> owned_store_;
    ChatStore& store_;
    EventBus& bus_;
    std::string path_;
    LineParser parser_;
    MessageClassifier classifier_;

    mutable std::mutex lock_;  // guards the reading state below, parser_ and classifier_
    std::int64_t offset_ = 0;  // just past the last line read (a last line without its end is not passed)
    std::int64_t line_number_ = 0;
    bool skip_lf_ = false;  // the last pass ended on a CR: an LF that follows belongs to it
    std::optional<std::string> fingerprint_;
    bool fingerprint_short_ = false;  // taken over fewer lines than FINGERPRINT_LINES
    FileIdentity file_identity_;
    Position committed_;  // the position saved with the last commit
    std::int64_t lines_since_commit_ = 0;
    std::int64_t replay_until_ = 0;           // lines ending at or before this offset were published already
    bool quiet_ = false;                      // the classifier holds its events back
    bool store_failed_ = false;               // the last pass ended at a failure of the store
    std::uint64_t store_failure_passes_ = 0;  // passes in a row that ended so
    std::string last_store_error_;
    std::int64_t lines_handled_ = 0;  // by this watcher, for the development hooks
    // Development builds only: the line whose handling stops the process (never, when off).
    std::int64_t dev_kill_at_line_ = INT64_MAX;
    std::int64_t dev_pause_after_lines_ = 0;
    std::string dev_pause_file_;

    std::atomic<bool> running_{false};
    std::atomic<bool> catching_up_{false};
    std::atomic<bool> stop_requested_{false};

    std::mutex control_mutex_;  // guards the threads, the observer and the subscription
    std::unique_ptr<FileChangeObserver> observer_;
    std::thread catch_up_thread_;
    std::thread reparse_thread_;
    std::jthread poll_thread_;
    std::mutex poll_mutex_;  // guards poll_done_, with poll_wake_
    std::condition_variable_any poll_wake_;
    bool poll_done_ = false;
    SubscriptionId reparse_subscription_ = 0;
};

}  // namespace quillane
