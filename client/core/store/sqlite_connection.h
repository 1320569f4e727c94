#pragma once
// The store's SQLite connection and statements, for the Database source files only: no other
// component includes this header (they reach the store through the named Database operations).
//
// Every value is bound, never spliced into statement text. Statements are prepared once and kept
// per connection; a Statement hands its cached statement back (reset, bindings cleared) when it ends.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/store/database_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillane::sqlite {

// Raises the error of result code rc with the connection's message (IntegrityError for
// constraint failures, OperationalError otherwise).
[[noreturn]] void raise_error(sqlite3* db, int rc);

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool cached);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Binding by 1-based index.
    void bind(int index, std::nullptr_t);
    void bind(int index, std::int64_t value);
    void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind(int index, bool value) { bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    void bind(int index, double value);
    void bind(int index, std::string_view value);
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    // Text the engine does not copy: it must stay as it is until the statement is reset.
    void bind_static(int index, std::string_view value);
    void bind_static(int index, const std::string& value) { bind_static(index, std::string_view(value)); }
    void bind_static(int index, const std::optional<std::string>& value) {
        if (value) bind_static(index, std::string_view(*value));
        else bind(index, nullptr);
    }
    // Bytes bound as a blob, not copied (as bind_static).
    void bind_blob_static(int index, std::string_view bytes);
    // A JSON scalar binds as itself (booleans as 0/1); arrays and objects bind as their JSON text.
    void bind(int index, const Json& value);
    template <class T>
    void bind(int index, const std::optional<T>& value) {
        if (value) bind(index, *value);
        else bind(index, nullptr);
    }

    template <class... Args>
    void bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
    }

    // One step: true while a row is ready. Errors raise.
    bool step();
    // Steps to the end, ignoring rows.
    void run();
    void reset();

    int column_count() const;
    bool is_null(int column) const;
    std::int64_t int_at(int column) const;
    double real_at(int column) const;
    std::string text_at(int column) const;
    // The column's bytes as a blob, valid until the next step or reset.
    std::string_view blob_at(int column) const;
    std::optional<std::string> opt_text_at(int column) const;
    std::optional<std::int64_t> opt_int_at(int column) const;
    std::optional<double> opt_real_at(int column) const;
    // The stored value as JSON: null, integer, real, text or (a blob) binary.
    Json value_at(int column) const;
    // The current row as a row record (column name to value, in column order).
    Json row() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool cached_;
};

class Connection {
public:
    // Opens the file for use from any thread, one at a time: the Database lock serialises every
    // use (the connection has no lock of its own). Raises on failure.
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void close();
    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // Runs a script of several statements without parameters.
    void exec(std::string_view sql);
    // A prepared statement kept for reuse; do not hold two of the same text at once.
    Statement prepare(std::string_view sql);
    // A statement of its own, for readers that may run other statements while it is open.
    Statement prepare_fresh(std::string_view sql);

    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;

    template <class... Args>
    void run(std::string_view sql, const Args&... args) {
        Statement stmt = prepare(sql);
        stmt.bind_all(args...);
        stmt.run();
    }

    // Runs and returns the number of rows changed.
    template <class... Args>
    std::int64_t update(std::string_view sql, const Args&... args) {
        run(sql, args...);
        return changes();
    }

    template <class... Args>
    std::vector<Json> rows(std::string_view sql, const Args&... args) {
        Statement stmt = prepare(sql);
        stmt.bind_all(args...);
        std::vector<Json> out;
        while (stmt.step()) out.push_back(stmt.row());
        return out;
    }

    template <class... Args>
    std::optional<Json> first_row(std::string_view sql, const Args&... args) {
        Statement stmt = prepare(sql);
        stmt.bind_all(args...);
        if (!stmt.step()) return std::nullopt;
        return stmt.row();
    }

    // The first column of the first row, absent when there is no row or the value is null.
    template <class... Args>
    std::optional<std::int64_t> int_value(std::string_view sql, const Args&... args) {
        Statement stmt = prepare(sql);
        stmt.bind_all(args...);
        if (!stmt.step()) return std::nullopt;
        return stmt.opt_int_at(0);
    }

    // Names of the columns of a table in file order; empty when the table does not exist.
    std::vector<std::string> table_columns(std::string_view table);

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> cache_;  // statement text -> prepared statement
};

// Bound parameters per statement for look-ups by a list of values: well below the engine's limit,
// so longer lists are looked up chunk by chunk.
inline constexpr std::size_t IN_LIST_CHUNK = 500;

// "?, ?, ?" for n parameters.
std::string placeholders(std::size_t n);

// `"name"` with inner quotes doubled: a column name chosen by our own code, quoted so that it can
// only ever name a column (an unknown one fails in the engine).
std::string quote_identifier(std::string_view name);

}  // namespace quillane::sqlite
