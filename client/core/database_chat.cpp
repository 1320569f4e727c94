// The chat engine's rows: globals and trade messages (also the upload queue), loot, tier increases,
// enhancer breaks, the two legacy kinds, and the single saved position in the chat log.
#include <sqlite3.h>

#include "core/database.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "core/sqlite_connection.h"

namespace quillane {

// Each batched insert calls this before its statement and end_batched_write after it, so many
// small writes share one commit. If the statement throws in between, the group stays open and that
// write is not counted.
void Database::begin_batched_write() {
    // SQLite's autocommit flag is nonzero when no transaction is open. Finding it set while
    // batch_group_open_ is true means the two disagree, and the engine is right.
    if (batch_group_open_ && sqlite3_get_autocommit(conn_->handle()) != 0) {
        // The engine ended the group itself after a failed statement (disk full, I/O error).
        get_logger("Database").error("A batch of {} writes was rolled back by the engine", batch_group_writes_);
        // Both fields are reset before the possible throw, so the call after it starts a new group
        // instead of reporting the same loss again. With no held run, this call goes straight on
        // to open one.
        batch_group_open_ = false;
        batch_group_writes_ = 0;
        // A held run's owner must know: it reads again from its last committed position.
        if (held_runs_ > 0) {
            throw OperationalError(SQLITE_ABORT, "the engine rolled back the open writes after a failed statement");
        }
    }
    // SQLite does not nest BEGIN, so an open group is joined, and no group is started while depth_
    // is above 0.
    if (batch_group_open_ || !batch_.load() || depth_ > 0) return;
    // IMMEDIATE takes the write lock now, so a busy database fails here and not at a later insert.
    // The flag is set afterwards, so a failed BEGIN leaves the group closed.
    conn_->exec("BEGIN IMMEDIATE");
    batch_group_open_ = true;
    batch_group_writes_ = 0;
}

void Database::end_batched_write() {
    // A held run commits only when its owner says.
    if (batch_group_open_ && depth_ == 0 && ++batch_group_writes_ >= BATCH_GROUP_WRITES && held_runs_ == 0) {
        commit_batch_group();
    }
}

void Database::commit_batch_group() {
    if (!batch_group_open_) return;
    // If the engine has already ended the transaction, COMMIT would be an error, so only the
    // fields are cleared.
    if (sqlite3_get_autocommit(conn_->handle()) == 0) conn_->exec("COMMIT");
    // A failed COMMIT leaves the group open, for the owner to commit again or roll back.
    batch_group_open_ = false;
    batch_group_writes_ = 0;
}

void Database::rollback_batch_group() {
    if (!batch_group_open_) return;
    // The fields are cleared first, so the group counts as closed even when ROLLBACK fails. That
    // failure is logged and not passed on.
    batch_group_open_ = false;
    batch_group_writes_ = 0;
    if (conn_->is_open() && sqlite3_get_autocommit(conn_->handle()) == 0) {
        try {
            conn_->exec("ROLLBACK");
        } catch (const DatabaseError& e) {
            get_logger("Database").error("Rolling back a batch of writes failed: {}", e.what());
        }
    }
}

std::optional<ParserState> Database::get_parser_state(const std::string& file_path) {
    auto guard = lock();
    auto stmt = conn_->prepare(
        "SELECT byte_offset, last_line_number, file_hash FROM parser_state WHERE id = 1 AND file_path = ?");
    stmt.bind_all(file_path);
    // The table's one row may belong to another log file. The path in the WHERE clause then
    // matches nothing, and the caller gets nullopt as if no position had been saved.
    if (!stmt.step()) return std::nullopt;
    return ParserState{stmt.int_at(0), stmt.int_at(1), stmt.opt_text_at(2)};
}

void Database::save_parser_state(const std::string& file_path, std::int64_t byte_offset,
                                 std::int64_t last_line_number, const std::optional<std::string>& last_timestamp,
                                 const std::optional<std::string>& file_hash) {
    auto guard = lock();
    // The position goes through the same group as the chat rows, so in an open group it commits or
    // rolls back together with the rows written before it.
    begin_batched_write();
    conn_->run(
        "INSERT INTO parser_state (id, file_path, byte_offset, last_line_number, last_timestamp, file_hash) "
        "VALUES (1, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET file_path = excluded.file_path, "
        "byte_offset = excluded.byte_offset, last_line_number = excluded.last_line_number, "
        "last_timestamp = excluded.last_timestamp, file_hash = excluded.file_hash",
        file_path, byte_offset, last_line_number, last_timestamp, file_hash);
    end_batched_write();
}

void Database::insert_global(const std::string& timestamp, std::string_view global_type,
                             const std::string& player_name, const std::string& target_name, double value,
                             const std::string& value_unit, const std::optional<std::string>& location, bool is_hof,
                             bool is_ath) {
    auto guard = lock();
    // The dedup index makes a global read twice (a crash between a write and the next saved
    // position, or a log that holds it twice) one row.
    begin_batched_write();
    // OR IGNORE also skips a row that breaks a NOT NULL or CHECK constraint, without an error. An
    // ignored row still counts as a write of the group.
    conn_->run(
        "INSERT OR IGNORE INTO globals (timestamp, global_type, player_name, target_name, value, value_unit, "
        "location, is_hof, is_ath) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        timestamp, global_type, player_name, target_name, value, value_unit, location, is_hof, is_ath);
    end_batched_write();
}

void Database::insert_trade_message(const std::string& timestamp, const std::string& channel,
                                    const std::string& username, const std::string& message) {
    auto guard = lock();
    begin_batched_write();
    conn_->run("INSERT OR IGNORE INTO trade_messages (timestamp, channel, username, message) VALUES (?, ?, ?, ?)",
               timestamp, channel, username, message);
    end_batched_write();
}

void Database::insert_loot_events(const std::vector<LootEventRow>& rows) {
    // An empty list returns before the lock and neither opens a group nor counts towards one.
    if (rows.empty()) return;
    auto guard = lock();
    auto insert = [&] {
        for (const LootEventRow& row : rows) {
            conn_->run(
                "INSERT INTO loot_events (timestamp, item_name, item_id, quantity, value_ped) VALUES (?, ?, ?, ?, ?)",
                row.timestamp, row.item_name, row.item_id, row.quantity, row.value_ped);
        }
    };
    // The group is opened before transaction() is entered, because begin_batched_write opens none
    // once depth_ is above 0.
    begin_batched_write();
    if (rows.size() == 1) {
        insert();  // one statement is a unit of its own
    } else {
        transaction(insert);
    }
    // The whole list counts as one write: 40 rows move the counter by 1.
    end_batched_write();
}

void Database::insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier) {
    auto guard = lock();
    begin_batched_write();
    conn_->run("INSERT INTO tier_increases (timestamp, item_name, tier) VALUES (?, ?, ?)", timestamp, item_name,
               tier);
    end_batched_write();
}

void Database::insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                                     const std::string& item_name, std::int64_t remaining, double shrapnel_ped,
                                     const std::optional<std::string>& session_id) {
    auto guard = lock();
    begin_batched_write();
    conn_->run(
        "INSERT INTO enhancer_breaks (timestamp, enhancer_name, item_name, remaining, shrapnel_ped, session_id) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        timestamp, enhancer_name, item_name, remaining, shrapnel_ped, session_id);
    end_batched_write();
}

void Database::insert_combat_event(const std::string& timestamp, const std::string& event_type,
                                   std::optional<double> amount, const std::optional<std::string>& session_id) {
    auto guard = lock();
    // This write neither opens a group nor counts towards one. If a group is open on the
    // connection, the row joins it and waits for its commit; otherwise it commits by itself.
    conn_->run("INSERT INTO combat_events (timestamp, event_type, amount, session_id) VALUES (?, ?, ?, ?)",
               timestamp, event_type, amount, session_id);
}

std::int64_t Database::insert_loot_group(const std::string& timestamp, double total_value,
                                         const std::vector<LootGroupItemRow>& items,
                                         const std::optional<std::string>& session_id) {
    auto guard = lock();
    std::int64_t group_id = 0;
    transaction([&] {
        conn_->run("INSERT INTO loot_groups (timestamp, total_value_ped, session_id) VALUES (?, ?, ?)", timestamp,
                   total_value, session_id);
        // The id must be read before the loop, since each loot_items insert may change the
        // connection's last rowid. An empty item list still stores the group and returns its id.
        group_id = conn_->last_insert_rowid();
        for (const LootGroupItemRow& item : items) {
            conn_->run("INSERT INTO loot_items (group_id, item_name, quantity, value_ped) VALUES (?, ?, ?, ?)",
                       group_id, item.item_name, item.quantity, item.value_ped);
        }
    });
    return group_id;
}

std::vector<RowRecord> Database::get_loot_events_in_range(const std::string& from_ts, const std::string& to_ts) {
    auto guard = lock();
    // Both ends are inclusive, and rows with equal timestamps come in id order. SELECT * means a
    // column added to the table also appears in the records.
    return conn_->rows("SELECT * FROM loot_events WHERE timestamp >= ? AND timestamp <= ? ORDER BY timestamp, id",
                       from_ts, to_ts);
}

std::vector<GlobalRecord> Database::get_recent_globals(int minutes) {
    auto guard = lock();
    // The cutoff is formatted as local time to compare with the stored stamps. At 14:30:00 with
    // minutes = 10 it is 14:20:00, and the strict > leaves out a global stamped exactly then.
    const std::string since = format_local_stamp(now() - std::chrono::minutes(minutes));
    auto stmt = conn_->prepare(
        "SELECT timestamp, global_type, player_name, target_name, value, value_unit, location, is_hof, is_ath "
        "FROM globals WHERE timestamp > ? ORDER BY timestamp");
    stmt.bind_all(since);
    std::vector<GlobalRecord> out;
    while (stmt.step()) {
        // The fields are filled by position, so the SELECT list and the member order of
        // GlobalRecord must change together.
        out.push_back(GlobalRecord{stmt.text_at(0), stmt.text_at(1), stmt.text_at(2), stmt.text_at(3),
                                   stmt.real_at(4), stmt.text_at(5), stmt.opt_text_at(6), stmt.int_at(7) != 0,
                                   stmt.int_at(8) != 0});
    }
    return out;
}

}  // namespace quillane
