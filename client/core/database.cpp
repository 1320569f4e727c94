#include "core/database.h"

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

void Database::begin_batch() { batch_.store(true); }

void Database::end_batch() {
    auto guard = lock();
    commit();
    commit_batch_group();
    batch_.store(false);
}

}  // namespace quillane
