#pragma once
// Follows the game's chat log while the program runs: every new line goes through a LineParser
// and this watcher's own MessageClassifier. The reading position is kept in the store, so the
// next start resumes there; lines written while the program was not running are read in one
// catch-up pass with publication suppressed; after that new lines are read within about a second
// (file-change notifications plus a 1 s poll). On EVENT_REPARSE_REQUESTED the chat-derived rows
// are cleared and the whole log is read again.
//
// Threads: the caller of start/stop/parse_file, the observer's thread, "watcher-catchup",
// "watcher-poll" and "watcher-reparse". lock_ serialises all reading state and every use of the
// parser and classifier; a catch-up or reparse pass holds it throughout.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

inline constexpr int FINGERPRINT_LINES = 50;
inline constexpr int BATCH_COMMIT_INTERVAL = 5000;
inline constexpr double POLL_FALLBACK_S = 1.0;

// SHA-256 (64 lower-case hex digits) of the first FINGERPRINT_LINES lines of the file as the
// watcher reads them; absent for an empty or unreadable file.
std::optional<std::string> chat_log_fingerprint(const std::string& path);

class ChatLogWatcher : public Worker {
public:
    // The chat log is the configuration's chat_log_path, read once here.
    ChatLogWatcher(SharedConfig& config, EventBus& bus, Database& db, bool authenticated = false);
    // The same over any chat store, with the skill ids and clock the classifier should use.
    ChatLogWatcher(std::string chat_log_path, EventBus& bus, ChatStore& store, bool authenticated,
                   SkillIdResolver skill_resolver = default_skill_resolver(), LocalClock clock = local_now);
    ~ChatLogWatcher() override;

    std::string worker_name() const override { return "ChatLogWatcher"; }
    void set_item_resolver(ItemResolver resolver);

    // Starts the observer and the catch-up pass; a second call while running does nothing. Raises
    // when the folder of the chat log cannot be watched.
    void start() override;
    // Ends watching, flushes the pending loot and saves the position. Safe twice and concurrently.
    void stop() override;
    // One pass from the saved position to the end of the file, publishing as it goes (batch mode).
    void parse_file();

    // Reading state, for tests and the status line.
    std::int64_t byte_offset() const;
    std::int64_t line_number() const;
    const std::string& path() const { return path_; }
    std::uint64_t store_failures() const { return classifier_.store_failures(); }
    // A stop has been asked for; a running pass ends at its next line.
    bool stopping() const { return stop_requested_.load(); }

private:
    struct ReadResult;

    void resolve_start_position();
    void read_pass();  // lock_ held
    void quiet_read_pass(const char* what);  // lock_ held; a batch run with chat events held back
    void save_position();  // lock_ held
    void run_catch_up();
    void run_reparse();
    void run_poll(std::stop_token stop);
    void on_file_change(const std::string& changed_path);
    void refresh_short_fingerprint();  // lock_ held

    std::unique_ptr<ChatStore> owned_store_;
    ChatStore& store_;
    EventBus& bus_;
    std::string path_;
    LineParser parser_;
    MessageClassifier classifier_;

    mutable std::mutex lock_;  // guards the reading state below, parser_ and classifier_
    std::int64_t offset_ = 0;
    std::int64_t line_number_ = 0;
    std::string fragment_;  // raw bytes of a last line that had no line end yet
    bool skip_lf_ = false;  // the last pass ended on a CR: an LF that follows belongs to it
    std::optional<std::string> fingerprint_;
    bool fingerprint_short_ = false;  // taken over fewer lines than FINGERPRINT_LINES
    bool in_batch_run_ = false;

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
