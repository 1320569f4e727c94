#include "support/store_fixture.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace quillane::testing {

RawConnection::RawConnection(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    // Waits up to five seconds for a lock held by another connection, such as the Database under
    // test, before SQLite reports busy.
    sqlite3_busy_timeout(db_, 5000);
}

RawConnection::~RawConnection() { sqlite3_close_v2(db_); }

// Runs all statements in the text in turn and stops at the first that fails; earlier ones keep
// their effect unless the script opened a transaction.
void RawConnection::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is allocated by SQLite, so it is copied before being freed, and freed before
        // the throw.
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Prepares just the first statement in the text. A NULL in the first column also reads as 0, so 0
// alone does not show that a row was missing.
long long RawConnection::scalar(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    long long value = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

void build_file_from_script(const std::string& path, const std::string& script) {
    RawConnection raw(path);
    raw.exec(script);
}

std::int64_t StoreTest::add_global(const std::string& timestamp, const std::string& player, const std::string& target,
                                   double value, const std::string& type) {
    // A row that breaks a uniqueness constraint is skipped without an error, so the id is looked
    // up afterwards instead of being taken from the insert. The lookup matches timestamp, player
    // and target, not value or type.
    db.execute(
        "INSERT OR IGNORE INTO globals (timestamp, global_type, player_name, target_name, value, value_unit, is_hof, "
        "is_ath) VALUES (?, ?, ?, ?, ?, 'PED', 1, 0)",
        {timestamp, type, player, target, value});
    return db
        .execute("SELECT id FROM globals WHERE timestamp = ? AND player_name = ? AND target_name = ?",
                 {timestamp, player, target})[0]["id"]
        .get<std::int64_t>();
}

std::int64_t StoreTest::count(const std::string& table) {
    // A table name cannot be a bound parameter, so it is joined into the SQL and must be valid
    // there unquoted.
    return db.execute("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
}

namespace {

// Strings come back without JSON quotes, null as an empty string, and other values as their JSON
// text, so the number 3 gives "3".
std::string text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// The pk value is the column's 1-based place in the primary key, or 0 outside it, so a composite
// key shows its order. A required first key column "id" of type INTEGER with no default gives "id
// INTEGER NOT NULL KEY1".
std::string column_line(const Json& column) {
    return fmt::format("{} {}{}{}{}", text(column["name"]), text(column["type"]),
                       column["notnull"].get<int>() ? " NOT NULL" : "",
                       column["dflt_value"].is_null() ? "" : " DEFAULT " + text(column["dflt_value"]),
                       column["pk"].get<int>() ? fmt::format(" KEY{}", column["pk"].get<int>()) : "");
}

}  // namespace

std::string schema_dump(Database& db) {
    std::string out;
    for (const auto& table : db.execute(
             "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        std::string name = text(table["name"]);
        std::string sql = text(table["sql"]);
        out += "table " + name;
        if (sql.find("AUTOINCREMENT") != std::string::npos) out += " autoincrement";
        if (sql.find("CHECK") != std::string::npos) out += " check";
        out += "\n";
        for (const auto& column : db.execute("SELECT * FROM pragma_table_info(?)", {name}))
            out += "  " + column_line(column) + "\n";
        // Origin 'u' selects indexes that SQLite made for UNIQUE constraints. Their automatic
        // names begin with "sqlite_", which the index loop further down leaves out, so they are
        // described here by their columns.
        for (const auto& unique :
             db.execute("SELECT name FROM pragma_index_list(?) WHERE origin = 'u' ORDER BY name", {name})) {
            std::string columns;
            for (const auto& column :
                 db.execute("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {unique["name"]})) {
                if (!columns.empty()) columns += ", ";
                columns += text(column["name"]);
            }
            out += "  unique (" + columns + ")\n";
        }
        // A key over several columns gives one line per column pair, kept in order by seq.
        for (const auto& fk : db.execute("SELECT * FROM pragma_foreign_key_list(?) ORDER BY id, seq", {name}))
            out += fmt::format("  foreign key {} -> {}({})\n", text(fk["from"]), text(fk["table"]), text(fk["to"]));
    }
    for (
        const auto& index : db.execute(
            "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        std::string name = text(index["name"]);
        // The unique flag is not a column of sqlite_master, so it comes from the index list of the
        // owning table.
        auto unique =
            db.execute("SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?", {index["tbl_name"], name});
        std::string columns;
        for (const auto& column : db.execute("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {name})) {
            if (!columns.empty()) columns += ", ";
            columns += text(column["name"]);
        }
        out += fmt::format("index {}{} on {} ({})\n", name,
                           !unique.empty() && unique[0]["unique"].get<int>() ? " unique" : "", text(index["tbl_name"]),
                           columns);
    }
    return out;
}

std::vector<std::string> column_set(Database& db) {
    std::vector<std::string> lines;
    for (const auto& table :
         db.execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        std::string name = text(table["name"]);
        for (const auto& column : db.execute("SELECT * FROM pragma_table_info(?)", {name}))
            lines.push_back(name + "." + column_line(column));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string data_dump(Database& db) {
    std::string out;
    // Internal tables are not filtered out here, so a change to the AUTOINCREMENT counters in
    // sqlite_sequence shows up too.
    for (const auto& table : db.execute("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        std::string name = text(table["name"]);
        out += "[" + name + "]\n";
        // A table without rowids in the order of its key.
        std::string order = "rowid";
        if (text(table["sql"]).find("WITHOUT ROWID") != std::string::npos) {
            // Ordering by rowid would fail on such a table. Key columns a and b give the order
            // "a", "b", each quoted so that unusual names still work.
            order.clear();
            for (const auto& column :
                 db.execute("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", {name}))
                order += (order.empty() ? "\"" : ", \"") + text(column["name"]) + "\"";
        }
        for (const auto& row : db.execute("SELECT * FROM \"" + name + "\" ORDER BY " + order)) out += row.dump() + "\n";
    }
    return out;
}

}  // namespace quillane::testing
