#include "core/database.h"

#include <sqlite3.h>

#include <filesystem>

#include "core/sqlite_connection.h"

namespace quillane {

Database::Database(const std::string& db_path) : path_(db_path), clock_([] { return WallClock::now(); }) {
    std::filesystem::path folder = std::filesystem::path(db_path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);

    conn_ = std::make_unique<sqlite::Connection>(db_path);
    // WAL lets other connections read while the program writes; the busy timeout covers contention
    // with them (another copy of the program, an outside tool).
    conn_->exec("PRAGMA journal_mode=WAL");
    conn_->exec("PRAGMA busy_timeout=5000");
    conn_->exec("PRAGMA foreign_keys=ON");
    create_schema();
    run_migrations();
}

Database::~Database() = default;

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
    if (conn_->is_open()) commit_batch_group();
    conn_->close();
}

void Database::transaction(const std::function<void()>& body) {
    auto guard = lock();
    const int depth = depth_;
    const std::string savepoint = "tx_sp_" + std::to_string(depth);
    // Inside an open group of batched writes a unit is a savepoint, so that it still commits or
    // rolls back only its own work.
    const bool outermost = depth == 0 && !batch_group_open_;
    conn_->exec(outermost ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + savepoint);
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
        conn_->exec(outermost ? std::string("COMMIT") : "RELEASE " + savepoint);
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

// A batch run commits a group every few thousand lines. With synchronous=FULL every one of those
// commits waits for the disk; in WAL mode NORMAL keeps each committed group safe when the program
// crashes or is killed and the file consistent after a power loss, which may only take back the
// last groups (with the reading position saved in them, so those lines are read again). The end of
// the run goes back to FULL and syncs the WAL, so a finished run is durable against power loss too.
// The level can only change outside a transaction; when one is open the run keeps FULL.
void Database::begin_batch() {
    auto guard = lock();
    if (!batch_relaxed_ && conn_->is_open() && sqlite3_get_autocommit(conn_->handle()) != 0) {
        conn_->exec("PRAGMA synchronous=NORMAL");
        batch_relaxed_ = true;
    }
    batch_.store(true);
}

void Database::end_batch() {
    auto guard = lock();
    commit();
    commit_batch_group();
    batch_.store(false);
    if (batch_relaxed_ && sqlite3_get_autocommit(conn_->handle()) != 0) {
        conn_->exec("PRAGMA synchronous=FULL");
        batch_relaxed_ = false;
        sync_wal();
    }
}

void Database::sync_wal() {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(conn_->handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK) return;
    if (wal && wal->pMethods) {
        if (const int rc = wal->pMethods->xSync(wal, SQLITE_SYNC_FULL); rc != SQLITE_OK) {
            sqlite::raise_error(conn_->handle(), rc);
        }
    }
}

}  // namespace quillane
