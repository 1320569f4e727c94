#include "core/store/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "core/logging.h"
#include "core/store/sqlite_connection.h"

namespace quillane {

// A held run commits every few thousand lines, and with synchronous=FULL each of those commits
// waits for the disk. In WAL mode NORMAL still keeps every commit when the program crashes or is
// killed, and the file consistent after a power loss, which can only take back the last commits:
// each carries the reading position of its rows, so those lines are read again, never lost or
// stored twice. The end of the run goes back to FULL and writes the WAL to the disk, so every
// finished run is durable against a power loss as before. The WAL is checkpointed less often
// during the run (each checkpoint waits for the disk twice). The engine changes these levels
// only outside a transaction; a run that starts inside one keeps FULL. Ending a run never raises:
// its commits stand (a failed sync is logged; only a power loss could take them back).
namespace {

// WAL pages between checkpoints during a held run (the engine's default is 1000).
constexpr int HELD_RUN_CHECKPOINT_PAGES = 10000;
constexpr std::int64_t SYNC_NORMAL = 1;  // the engine's number for synchronous=NORMAL

// Under the store's lock.
void relax_sync(sqlite::Connection& conn) {
    if (!conn.is_open() || sqlite3_get_autocommit(conn.handle()) == 0) return;
    conn.exec("PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=" + std::to_string(HELD_RUN_CHECKPOINT_PAGES));
}

// Under the store's lock; does nothing unless relax_sync took effect and no transaction is open.
void restore_full_sync(sqlite::Connection& conn) {
    if (!conn.is_open() || sqlite3_get_autocommit(conn.handle()) == 0) return;
    try {
        if (conn.int_value("PRAGMA synchronous") != SYNC_NORMAL) return;
        conn.exec("PRAGMA synchronous=FULL; PRAGMA wal_autocheckpoint=1000");
    } catch (const DatabaseError& e) {
        get_logger("Database").error("Restoring full durability of the store failed: {}", e.what());
    }
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK) return;
    if (wal && wal->pMethods) {
        if (const int rc = wal->pMethods->xSync(wal, SQLITE_SYNC_FULL); rc != SQLITE_OK) {
            get_logger("Database").error("Writing the store's last commits to the disk failed: {}", sqlite3_errstr(rc));
        }
    }
}

}  // namespace

Database::Database(const std::string& db_path) : path_(db_path), clock_([] { return WallClock::now(); }) {
    std::filesystem::path folder = std::filesystem::path(db_path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);

    conn_ = std::make_unique<sqlite::Connection>(db_path);
    // WAL lets other connections read while the program writes; the busy timeout covers contention
    // with them (another copy of the program, an outside tool).
    conn_->exec("PRAGMA busy_timeout=5000");
    conn_->exec("PRAGMA journal_mode=WAL");
    conn_->exec("PRAGMA foreign_keys=ON");
    create_schema();
    run_migrations();
}

Database::~Database() = default;

std::string store_open_failure_text(const std::string& path, const std::exception& error) {
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        return fmt::format(
            "Cannot create the folder of the store {} ({}): database_path must name a file in a "
            "folder that exists or can be created.",
            path, fs_error->code().message());
    }
    const auto* db_error = dynamic_cast<const DatabaseError*>(&error);
    if (!db_error) return fmt::format("Cannot open the store {}: {}.", path, error.what());
    switch (db_error->code()) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return fmt::format(
                "The store {} is not a usable database file ({}). It was left untouched: move it "
                "away (or put a backup in its place) to start with a new store.",
                path, error.what());
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return fmt::format(
                "The store {} is locked by another program ({}): close that program, then start "
                "again.",
                path, error.what());
        case SQLITE_FULL:
            return fmt::format("The disk that holds the store {} is full: free some space, then start again.", path);
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return fmt::format(
                "Cannot open the store {} for writing ({}): its folder must exist, be a folder and "
                "be writable, and the file must be writable.",
                path, error.what());
        case SQLITE_IOERR:
            return fmt::format("The store {} could not be read or written ({}): check the disk, then start again.",
                               path, error.what());
        default: return fmt::format("Cannot open the store {}: {}.", path, error.what());
    }
}

void Database::set_clock(Clock clock) {
    auto guard = lock();
    clock_ = std::move(clock);
}

WallClock::time_point Database::now() const {
    auto guard = lock();
    return clock_();
}

std::vector<Json> Database::execute(std::string_view sql, const std::vector<Json>& params) {
    auto guard = lock();
    auto stmt = conn_->prepare_fresh(sql);
    int index = 0;
    for (const auto& param : params) stmt.bind(++index, param);
    std::vector<Json> rows;
    while (stmt.step()) rows.push_back(stmt.row());
    return rows;
}

void Database::executemany(std::string_view sql, const std::vector<std::vector<Json>>& param_lists) {
    auto guard = lock();
    transaction([&] {
        auto stmt = conn_->prepare_fresh(sql);
        for (const auto& params : param_lists) {
            int index = 0;
            for (const auto& param : params) stmt.bind(++index, param);
            stmt.run();
            stmt.reset();
        }
    });
}

void Database::commit() {
    auto guard = lock();
    // Outside a unit and a batch run there is nothing left to commit: the connection is in
    // autocommit mode and every statement committed itself. Inside them the unit decides.
    if (!conn_->is_open()) throw OperationalError(21, "Cannot operate on a closed database.");
}

void Database::close() {
    auto guard = lock();
    if (conn_->is_open()) {
        commit_batch_group();
        restore_full_sync(*conn_);
    }
    conn_->close();
}

void Database::transaction(const std::function<void()>& body) {
    auto guard = lock();
    const int depth = depth_;
    const std::string savepoint = "tx_sp_" + std::to_string(depth);
    // Inside an open group of batched writes a unit is a savepoint, so that it still commits or
    // rolls back only its own work.
    const bool outermost = depth == 0 && !batch_group_open_;
    // The opening and closing statements are kept prepared: a live pass opens a savepoint for
    // every encounter it stores, and parsing each again cost more than the savepoint itself.
    conn_->prepare(outermost ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + savepoint).run();
    depth_ = depth + 1;

    auto roll_back = [&] {
        try {
            if (outermost) conn_->exec("ROLLBACK");
            else conn_->exec("ROLLBACK TO " + savepoint + "; RELEASE " + savepoint);
        } catch (const DatabaseError&) {
            // The engine may have ended the transaction itself; the caller gets the first error.
        }
        depth_ = depth;
    };

    try {
        body();
    } catch (...) {
        roll_back();
        throw;
    }
    try {
        conn_->prepare(outermost ? std::string("COMMIT") : "RELEASE " + savepoint).run();
    } catch (...) {
        roll_back();
        throw;
    }
    depth_ = depth;
}

int Database::transaction_depth() const {
    auto guard = lock();
    return depth_;
}

void Database::begin_batch() {
    auto guard = lock();
    plain_run_ = true;
    update_batch_flag();
}

void Database::end_batch() {
    auto guard = lock();
    commit();
    plain_run_ = false;
    commit_batch_group();
    if (held_runs_ == 0) restore_full_sync(*conn_);
    update_batch_flag();
}

void Database::begin_held_batch() {
    auto guard = lock();
    if (held_runs_++ == 0) relax_sync(*conn_);
    held_threads_.push_back(std::this_thread::get_id());
    update_batch_flag();
}

void Database::end_held_batch() {
    auto guard = lock();
    if (held_runs_ > 0) --held_runs_;
    if (const auto it = std::find(held_threads_.begin(), held_threads_.end(), std::this_thread::get_id());
        it != held_threads_.end())
        held_threads_.erase(it);
    // A plain run still open restores full durability at its end.
    if (held_runs_ == 0 && !plain_run_) restore_full_sync(*conn_);
    update_batch_flag();
}

bool Database::held_run_on_this_thread() const {
    auto guard = lock();
    return std::find(held_threads_.begin(), held_threads_.end(), std::this_thread::get_id()) != held_threads_.end();
}

void Database::add_held_writes(HeldWrites* writes) {
    auto guard = lock();
    if (std::find(held_writes_.begin(), held_writes_.end(), writes) == held_writes_.end())
        held_writes_.push_back(writes);
}

void Database::remove_held_writes(HeldWrites* writes) {
    auto guard = lock();
    std::erase(held_writes_, writes);
}

void Database::held_commit(const std::function<void()>& body) {
    auto guard = lock();
    commit_batch_group();
    transaction([&] {
        for (auto* writes : held_writes_) writes->write_held();
        body();
    });
    for (auto* writes : held_writes_) writes->held_committed();
}

void Database::begin_batched_write() {
    if (batch_group_open_ && sqlite3_get_autocommit(conn_->handle()) != 0) {
        // The engine ended the group itself after a failed statement (disk full, I/O error).
        get_logger("Database").error("A batch of {} writes was rolled back by the engine", batch_group_writes_);
        batch_group_open_ = false;
        batch_group_writes_ = 0;
    }
    if (batch_group_open_ || !plain_run_ || depth_ > 0) return;
    conn_->exec("BEGIN IMMEDIATE");
    batch_group_open_ = true;
    batch_group_writes_ = 0;
}

void Database::end_batched_write() {
    if (batch_group_open_ && depth_ == 0 && ++batch_group_writes_ >= BATCH_GROUP_WRITES) commit_batch_group();
}

void Database::commit_batch_group() {
    if (!batch_group_open_) return;
    if (sqlite3_get_autocommit(conn_->handle()) == 0) conn_->exec("COMMIT");
    // A failed COMMIT leaves the group open, for the owner to commit again or roll back.
    batch_group_open_ = false;
    batch_group_writes_ = 0;
}

}  // namespace quillane
