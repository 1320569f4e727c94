// Inventory imports saved locally while the service could not take them, kept until the inventory
// page uploads or discards them. A row is never deleted, only marked synced.
#include "core/json_parse.h"
#include "core/store/database.h"
#include "core/store/sqlite_connection.h"

namespace quillane {

// Without a user the column is NULL, and the getter then offers the import to every user. The new
// id is read under the same guard as the insert.
std::int64_t Database::save_pending_inventory_import(const Json& items, const Json& unresolved, std::int64_t raw_count,
                                                     std::optional<std::int64_t> user_id) {
    auto guard = lock();
    conn_->run(
        "INSERT INTO pending_inventory_import (items, unresolved, raw_count, imported_at, synced, user_id) "
        "VALUES (?, ?, ?, ?, 0, ?)",
        items.dump(), unresolved.dump(), raw_count, format_local_stamp(now()), user_id ? Json(*user_id) : Json());
    return conn_->last_insert_rowid();
}

// With a user, returns that user's pending imports and those without one; without a user, all
// pending imports. The newest comes first, and the higher id wins between equal times.
std::vector<RowRecord> Database::get_pending_inventory_imports(std::optional<std::int64_t> user_id) {
    auto guard = lock();
    std::vector<RowRecord> rows =
        user_id
            ? conn_->rows(
                  "SELECT * FROM pending_inventory_import WHERE synced = 0 AND (user_id = ? OR user_id IS "
                  "NULL) ORDER BY imported_at DESC, id DESC",
                  *user_id)
            : conn_->rows("SELECT * FROM pending_inventory_import WHERE synced = 0 ORDER BY imported_at DESC, id DESC");
    // Both columns are stored as JSON text; callers get them parsed.
    for (auto& row : rows) {
        row["items"] = parse_json_or_throw(row["items"].get<std::string>());
        row["unresolved"] = parse_json_or_throw(row["unresolved"].get<std::string>());
    }
    return rows;
}

void Database::mark_pending_inventory_synced(std::int64_t import_id) {
    auto guard = lock();
    conn_->run("UPDATE pending_inventory_import SET synced = 1 WHERE id = ?", import_id);
}

// Marks an import and the pending ones before it of the same user, ordered by time, then id. If 4
// and 5 share a time and 6 is earlier, passing 4 marks 4 and 6 but leaves 5. IS lets a NULL user
// match NULL, which = would not. An unknown id marks nothing, as comparisons with its missing time
// are NULL.
void Database::mark_pending_inventory_synced_through(std::int64_t import_id) {
    auto guard = lock();
    conn_->run(
        "UPDATE pending_inventory_import SET synced = 1 WHERE id = ?1 OR (synced = 0 AND "
        "(user_id IS (SELECT user_id FROM pending_inventory_import WHERE id = ?1)) AND "
        "(imported_at < (SELECT imported_at FROM pending_inventory_import WHERE id = ?1) OR "
        "(imported_at = (SELECT imported_at FROM pending_inventory_import WHERE id = ?1) AND id < ?1)))",
        import_id);
}

// Selects the same rows as get_pending_inventory_imports, so without a user it discards the
// pending imports of all users.
void Database::discard_pending_inventory_imports(std::optional<std::int64_t> user_id) {
    auto guard = lock();
    if (user_id) {
        conn_->run(
            "UPDATE pending_inventory_import SET synced = 1 WHERE synced = 0 AND (user_id = ? OR user_id IS NULL)",
            *user_id);
    } else {
        conn_->run("UPDATE pending_inventory_import SET synced = 1 WHERE synced = 0");
    }
}

}  // namespace quillane
