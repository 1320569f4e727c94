#pragma once
// The program's one local store: a single SQLite file shared by every thread through one connection
// and one re-entrant lock. Start-up creates it from database_path before any worker starts and
// hands it by reference to every component that stores or reads data; shutdown closes it last.
//
// Every named operation takes the lock for all of its statements and reads its results before it
// lets go; an operation of several statements runs as one unit (all or none). `transaction` groups
// several operations into one unit that keeps the lock until it ends. The lock is innermost: the
// store never calls out while holding it, except into the consumer of a streaming reader.
//
// Engine errors are not caught: they reach the caller as IntegrityError or OperationalError.
//
// The Database holds what every owner of tables shares: opening, the schema and its migrations,
// transactions, batch runs, pruning and compaction. The SQL of each area's tables lives with that
// area, in a small class over the Database (a StoreTables, store_tables.h):
//   database.cpp             opening, transactions, batch runs, general statements
//   database_schema.cpp      schema script, migrations, post-migration indexes
//   database_prune.cpp       pruning, clearing before a reparse, compaction
//   database_inventory.cpp   inventory imports saved for a later upload
//   chat_parser/chat_tables  chat records, the chat-log position, the counts of globals and trades
//   ingestion/upload_queue   the upload queue (queued globals and trades, pending buffers)
//   skills/skill_store       skill gains, rollups, local values and goals
//   hunt/hunt_tables         hunt sessions, hunts, encounters and their details
//   hunt/markup_tables       markups and gear overrides
//   capture/capture_register the capture register
//   tracker/tracker_tables   tracked missions and custom dailies
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/iso_time.h"
#include "core/json.h"
#include "core/store/database_error.h"

namespace quillane {

namespace sqlite {
class Connection;
}

// A row record: every column of the row, by name, in column order (null, integer, real or text, as
// stored). Reads without a fixed record shape return these.
using RowRecord = Json;

// The one line that tells a user why the store at path could not be opened, from the error the
// opening raised, and what to do about it. The store's file is never changed by a failed opening.
std::string store_open_failure_text(const std::string& path, const std::exception& error);

// Writes an owner of tables gathers on the thread of an open held run, for the run's next commit to
// carry in its unit (the hunt tracker's encounters, which end while the chat watcher's pass
// publishes their lines): a pass then commits once, not once per encounter. Both calls come under
// the store's lock, which also guards what the owner gathers.
class HeldWrites {
public:
    virtual ~HeldWrites() = default;
    // Writes what is gathered inside the commit's unit. Raises only for a failure of the store
    // itself (the unit is then rolled back and everything stays gathered for the next commit).
    virtual void write_held() = 0;
    // The unit that carried what write_held wrote has committed.
    virtual void held_committed() = 0;
};

class Database {
public:
    using Clock = std::function<WallClock::time_point()>;

    // Opens the store: creates the folder, opens the file, applies WAL, a 5 s busy timeout and
    // foreign keys, runs the schema script and the migrations. Any failure propagates.
    explicit Database(const std::string& db_path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }

    // The clock behind the store's own stamps and age limits (tests set a fixed one).
    void set_clock(Clock clock);

    // ---- General -------------------------------------------------------------------------------
    // One statement under the lock; its rows are read before the lock is released.
    std::vector<Json> execute(std::string_view sql, const std::vector<Json>& params = {});
    // One statement once per parameter list, all or none.
    void executemany(std::string_view sql, const std::vector<std::vector<Json>>& param_lists);
    // A commit request: inside a unit or a batch run it does nothing; outside, every statement has
    // already committed itself.
    void commit();
    // Closes the connection; every later operation fails with OperationalError. Writes of an open
    // held run that were not committed are discarded.
    void close();

    // Runs body as one unit of work: a transaction at the outermost level, a savepoint "tx_sp_<d>"
    // inside another unit. Commits when body returns, rolls back and rethrows when it throws. The
    // calling thread holds the lock throughout.
    void transaction(const std::function<void()>& body);
    // Open transaction levels (0 when idle).
    int transaction_depth() const;

    // Marks a bulk run of writes (a historical import): its chat-record writes are committed in
    // groups of BATCH_GROUP_WRITES. The flag is one for the whole store; every write is durable
    // when end_batch returns.
    void begin_batch();
    void end_batch();
    // A plain or a held run is open.
    bool in_batch() const { return batch_.load(); }

    // A held run, for a reader that keeps its reading position in the store (the chat-log
    // watcher): the reader keeps its rows itself and writes them with the position that covers
    // them as one unit at each of its commits (held_commit), so that rows and position are durable
    // together or not at all, and nothing another thread writes meanwhile joins them. While held
    // runs are open the store commits without waiting for the disk (a crash keeps every commit; a
    // power loss can take back the last ones, each with its position); the end of the last one
    // writes the log to the disk and goes back to full durability.
    void begin_held_batch();
    void end_held_batch();
    // A held run is open on the calling thread: its next commit carries the registered HeldWrites.
    bool held_run_on_this_thread() const;
    // Registers (and removes) an owner's gathered writes; every held commit writes them first.
    void add_held_writes(HeldWrites* writes);
    void remove_held_writes(HeldWrites* writes);

    // ---- Pruning, clearing and compaction (database_prune.cpp) ----------------------------------
    // As one unit: trade messages older than two days, then every row of the legacy combat_events,
    // loot_items and loot_groups. Rows deleted per table, in that order, only tables with deletions.
    std::vector<std::pair<std::string, std::int64_t>> prune_old_data();
    // Rebuilds the file to give back the space of deleted rows; never inside an open transaction.
    void vacuum();
    // Before a full reparse, as one unit: every row the chat log fills (loot, tiers, enhancer breaks,
    // skill gains with their hourly and daily sums and rollup mark, globals, trade messages and the
    // legacy chat tables). Globals that a capture shows stay (the re-read line is then ignored as
    // a duplicate); hunt history, which the reparse does not re-create, is kept.
    void clear_parsed_data();

    // ---- Skill gains read before the skill id table existed (database_schema.cpp) --------------
    // A gain whose skill name has no id yet because the skill reference file is missing; it is
    // kept by name until the file is there.
    void insert_named_skill_gain(std::int64_t ts, const std::string& skill_name, double amount);
    // Moves the gains kept by name into skill_gains under their ids, with their times, as one unit;
    // names the file does not know cannot be kept and go. Without a readable file nothing changes.
    // The number of gains moved.
    std::int64_t resolve_named_skill_gains();

    // ---- Pending inventory imports (database_inventory.cpp) -------------------------------------
    // An import kept for a later upload: the resolved and unresolved item lists and their count,
    // stamped with the local time, and the user whose inventory it is (none when nobody was
    // signed in). Its row id.
    std::int64_t save_pending_inventory_import(const Json& items, const Json& unresolved, std::int64_t raw_count,
                                               std::optional<std::int64_t> user_id = std::nullopt);
    // Unsynced imports, newest first, with items and unresolved decoded; with a user, only that
    // user's and those that belong to nobody.
    std::vector<RowRecord> get_pending_inventory_imports(std::optional<std::int64_t> user_id = std::nullopt);
    void mark_pending_inventory_synced(std::int64_t import_id);
    // After an upload of one import: it and every older unsynced import of the same owner are
    // synced, so that an older snapshot is never offered after a newer one.
    void mark_pending_inventory_synced_through(std::int64_t import_id);
    // Marks every pending import synced; with a user, that user's and those that belong to nobody.
    void discard_pending_inventory_imports(std::optional<std::int64_t> user_id = std::nullopt);

private:
    // The owners' low-level access: the lock, the connection under it, the clock, batched writes.
    friend class StoreTables;
    friend class StoreConnection;

    void create_schema();
    void run_migrations();
    void pack_combat_event_details();
    void key_loot_items_by_encounter();
    void rewrite_legacy_skill_gains();
    // One gear override per item name whatever its case: the newest of names that differ only in
    // case stays, and an index on the folded name keeps it so.
    void fold_gear_override_names();
    WallClock::time_point now() const;
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }
    // A write of a batch run: the chat-log writes of a run are grouped into engine transactions of
    // at most BATCH_GROUP_WRITES writes (one commit each instead of one per row). Called under the
    // lock around the write's statements.
    void begin_batched_write();
    void end_batched_write();
    // One commit of a held run: body's statements as one unit, after the open group of a plain
    // run is committed (so that the unit is durable when this returns). Under the lock.
    void held_commit(const std::function<void()>& body);
    // Commits the open group, if any.
    void commit_batch_group();
    void update_batch_flag() { batch_.store(plain_run_ || held_runs_ > 0); }

    static constexpr int BATCH_GROUP_WRITES = 500;

    std::string path_;
    mutable std::recursive_mutex mutex_;  // guards conn_, depth_ and clock_: every use of the connection
    std::unique_ptr<sqlite::Connection> conn_;
    int depth_ = 0;                              // open transaction levels
    std::atomic<bool> batch_{false};             // some bulk run, plain or held, is open
    bool plain_run_ = false;                     // begin_batch was called and end_batch not yet (under the lock)
    int held_runs_ = 0;                          // open held runs (under the lock)
    std::vector<std::thread::id> held_threads_;  // the thread of each open held run (under the lock)
    std::vector<HeldWrites*> held_writes_;       // written by every held commit (under the lock)
    bool batch_group_open_ = false;              // an engine transaction of batched writes is open (under the lock)
    int batch_group_writes_ = 0;                 // writes in it so far
    Clock clock_;
};

}  // namespace quillane
