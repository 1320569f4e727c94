#pragma once
// Keeps a list of saved tool records (the crafting calculator's online plans) in step with the web
// service: mirrors the list in a cache file, pushes changed records after a quiet period (creating
// those the server does not know yet, whose ids start with "local-"), and polls the server,
// merging its list by one rule: the server's copy replaces a local one that did not change, and a
// record changed on both sides is a conflict for the host to settle.
//
// The manager knows nothing of plans: the host wires it to the service through SyncIO. It lives on
// the GUI thread; the network calls run on "tool-sync-save" and "tool-sync-poll" threads (joined
// when the manager goes) on copies, and their results are applied on the GUI thread. One push runs
// at a time. A poll carries the sync generation of its start, and its merge is dropped when a push
// began or ended since. The ids still to be pushed, with the server time each was last seen at, are
// kept in a small file beside the cache ("<cache stem>.dirty.json"), so an edit that could not be
// pushed before the program ended is pushed at the next start and never taken for an unchanged
// record.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

#include "core/job_group.h"
#include "core/json.h"

class QTimer;

namespace quillane {

inline constexpr int SAVE_DEBOUNCE_MS = 2000;
inline constexpr int SYNC_POLL_INTERVAL_MS = 30000;
inline constexpr const char* SYNC_LOCAL_PREFIX = "local-";

// The host's side. The network calls run on worker threads and must not touch the host's state.
struct SyncIO {
    std::function<std::optional<Json>()> fetch_remote;  // the server's list; nothing when it failed
    std::function<std::optional<Json>(const std::string& id, const Json& record)> save_remote;
    std::function<std::optional<Json>(const Json& record)> create_remote;
    std::function<bool(const std::string& id)> delete_remote;
    std::function<std::optional<std::string>(const Json& record)> record_id;
    std::function<std::optional<std::string>(const Json& record)> record_timestamp;
    std::function<std::string(const Json& record)> record_label;
};

class ToolSyncManager : public QObject {
    Q_OBJECT

public:
    struct Options {
        int save_debounce_ms = SAVE_DEBOUNCE_MS;
        int poll_interval_ms = SYNC_POLL_INTERVAL_MS;
    };

    ToolSyncManager(SyncIO io, std::filesystem::path cache_path, QObject* parent = nullptr);
    ToolSyncManager(SyncIO io, std::filesystem::path cache_path, Options options, QObject* parent = nullptr);
    ~ToolSyncManager() override;

    // Starts polling (the first poll comes after the interval) and a push of the ids left over
    // from the last run.
    void start();
    void stop();
    // Reads the cache file (and the ids left to push) and returns a copy of its list; a missing,
    // unreadable or non-array file gives an empty list and changes nothing.
    Json load_local();
    // Makes a copy of the list the record list and writes the cache file.
    void write_local(const Json& records);
    // The host changed the list (added, cloned, deleted or edited a record); the file is written.
    void update_records(const Json& records) { write_local(records); }
    // The record changed; it is pushed once no change came for the quiet period.
    void mark_dirty(const std::string& id);
    // Fetches the server's list on a worker and merges it on the GUI thread.
    void poll_now();
    // The host's answer to a conflict: keep the local copy (pushed after the quiet period) or take
    // the server's (at the poll that follows at once).
    void resolve_conflict(const std::string& id, bool keep_local);
    // At shutdown: waits for the push under way, makes the pending one now and writes both files;
    // what could still not be sent stays in the file of ids to push.
    void flush();

    const Json& records() const { return records_; }
    std::map<std::string, std::string> saved_timestamps() const { return saved_; }
    bool is_dirty(const std::string& id) const;
    bool save_in_flight() const { return save_in_flight_; }
    bool save_scheduled() const;
    bool polling() const;
    std::uint64_t generation() const { return generation_; }
    // Fetched lists that reached the GUI thread, merged or dropped.
    int polls_answered() const { return polls_answered_; }
    std::filesystem::path dirty_file() const;

signals:
    // After every merge, with the merged list.
    void plans_replaced(const quillane::Json& records);
    // A "local-" record was created on the server and now carries the server's id.
    void plan_saved(const QString& old_id, const QString& new_id);
    // A push stored the record; its last_update is now the server's.
    void record_stamped(const QString& id, const QString& last_update);
    void saving_state_changed(bool saving);
    void sync_error(const QString& message);
    // After plans_replaced, once per record changed on both sides.
    void conflict_detected(const QString& id, const quillane::Json& local, const quillane::Json& server);

private:
    struct PushJob;
    struct PollJob;
    void push();
    void run_push_calls(PushJob& job) const;
    void apply_push(const std::shared_ptr<PushJob>& job);
    void merge(Json server, std::uint64_t generation);
    Json* find(const std::string& id);
    std::string id_of(const Json& record) const;
    std::string stamp_of(const Json& record) const;
    void write_files();
    void write_dirty_file();

    SyncIO io_;
    std::filesystem::path cache_path_;
    Options options_;
    Json records_ = Json::array();
    std::set<std::string> dirty_;               // changed since their last push
    std::set<std::string> unsent_;              // a push of theirs gave no result; they go with the next
    std::set<std::string> in_flight_;           // in the push under way
    std::map<std::string, std::string> saved_;  // id -> the server's last_update the client last saw
    bool save_in_flight_ = false;
    std::uint64_t generation_ = 0;  // raised when a push begins and when it ends
    int polls_answered_ = 0;
    std::shared_ptr<PushJob> push_job_;
    QTimer* save_timer_ = nullptr;
    QTimer* poll_timer_ = nullptr;

    std::jthread save_thread_;           // "tool-sync-save"
    JobGroup polls_{WorkKind::Service};  // "tool-sync-poll"; the last member
};

}  // namespace quillane
