#pragma once
// The base of every owner of tables: a small class over the one Database that holds the SQL of its
// area's tables. The schema and its migrations stay with the Database; an owner only reads and
// writes its rows. Every operation of an owner takes lock() for all of its statements, reaches the
// connection (conn_) only while it holds the lock, and reads its results before it lets go, as the
// Database's own operations do.
#include <functional>
#include <mutex>

#include "core/iso_time.h"
#include "core/store/database.h"

namespace quillane {

namespace sqlite {
class Connection;
}

// The store's connection as an owner reaches it (conn_->run(...), *conn_); only under the lock.
class StoreConnection {
public:
    explicit StoreConnection(Database& db) : db_(&db) {}
    sqlite::Connection* operator->() const { return db_->conn_.get(); }
    sqlite::Connection& operator*() const { return *db_->conn_; }

private:
    Database* db_;
};

class StoreTables {
public:
    Database& database() const { return db_; }

protected:
    explicit StoreTables(Database& db) : db_(db), conn_(db) {}

    std::unique_lock<std::recursive_mutex> lock() const { return db_.lock(); }
    // The store's clock (tests fix it).
    WallClock::time_point now() const { return db_.now(); }
    // One unit of work, as Database::transaction.
    void transaction(const std::function<void()>& body) { db_.transaction(body); }
    // Around the statements of a chat-log write, under the lock: in a plain batch run the writes
    // are grouped into engine transactions (Database::begin_batch).
    void begin_batched_write() { db_.begin_batched_write(); }
    void end_batched_write() { db_.end_batched_write(); }
    // One commit of a held run, as Database::held_commit.
    void held_commit(const std::function<void()>& body) { db_.held_commit(body); }

    Database& db_;
    StoreConnection conn_;
};

}  // namespace quillane
