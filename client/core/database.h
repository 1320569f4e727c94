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
// The operations are grouped by the tables they serve, one source file per group:
//   database.cpp             opening, transactions, batch runs, general statements
//   database_schema.cpp      schema script, migrations, post-migration indexes
//   database_chat.cpp        chat records and the chat-log position
//   database_upload.cpp      upload queue (globals, trade messages, pending buffers)
//   database_skills.cpp      skill gains, rollups, local values and goals
//   database_tracker.cpp     tracked missions and custom dailies
//   database_hunt.cpp        hunt sessions, hunts, encounters and their details
//   database_markup.cpp      markups, gear overrides, queued inventory imports
//   database_capture.cpp     the capture register
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database_error.h"
#include "core/database_records.h"
#include "core/iso_time.h"
#include "core/json.h"

namespace quillane {

namespace sqlite {
class Connection;
}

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
    // Closes the connection; every later operation fails with OperationalError.
    void close();

    // Runs body as one unit of work: a transaction at the outermost level, a savepoint "tx_sp_<d>"
    // inside another unit. Commits when body returns, rolls back and rethrows when it throws. The
    // calling thread holds the lock throughout.
    void transaction(const std::function<void()>& body);
    // Open transaction levels (0 when idle).
    int transaction_depth() const;

    // Marks a bulk run of writes (the chat-log catch-up, a reparse, a historical import). The flag
    // is one for the whole store; every write is durable when end_batch returns.
    void begin_batch();
    void end_batch();
    bool in_batch() const { return batch_.load(); }

    // ---- Upload queue (database_upload.cpp) ------------------------------------------------------

    // ---- Skills (database_skills.cpp) -----------------------------------------------------------

    // ---- Tracker (database_tracker.cpp) ---------------------------------------------------------

    // ---- Hunts (database_hunt.cpp) --------------------------------------------------------------

    // ---- Markups, gear overrides, inventory imports (database_markup.cpp) -----------------------

    // ---- Capture register (database_capture.cpp) ------------------------------------------------

private:
    void create_schema();
    void run_migrations();
    void rewrite_legacy_skill_gains();
    WallClock::time_point now() const;
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

    std::string path_;
    mutable std::recursive_mutex mutex_;  // guards conn_, depth_ and clock_: every use of the connection
    std::unique_ptr<sqlite::Connection> conn_;
    int depth_ = 0;  // open transaction levels
    std::atomic<bool> batch_{false};
    Clock clock_;
};

}  // namespace quillane
