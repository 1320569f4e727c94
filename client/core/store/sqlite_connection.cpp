#include "core/store/sqlite_connection.h"

#include <sqlite3.h>

#include "core/checked_number.h"

namespace quillane {

bool is_store_state_error(const std::exception& error) noexcept {
    const auto* db_error = dynamic_cast<const DatabaseError*>(&error);
    if (!db_error) return false;
    switch (db_error->code()) {
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE: return false;
        default: return true;
    }
}

}  // namespace quillane

namespace quillane::sqlite {

void raise_error(sqlite3* db, int rc) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int primary = rc & 0xff;
    if (primary == SQLITE_CONSTRAINT) throw IntegrityError(primary, message);
    throw OperationalError(primary, message);
}

namespace {

[[noreturn]] void raise_closed() { throw OperationalError(SQLITE_MISUSE, "Cannot operate on a closed database."); }

}  // namespace

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, bool cached) : db_(db), stmt_(stmt), cached_(cached) {}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), cached_(other.cached_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (cached_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

void Statement::bind(int index, std::nullptr_t) {
    if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) raise_error(db_, rc);
}

void Statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) raise_error(db_, rc);
}

void Statement::bind(int index, double value) {
    if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) raise_error(db_, rc);
}

void Statement::bind(int index, std::string_view value) {
    int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) raise_error(db_, rc);
}

void Statement::bind_static(int index, std::string_view value) {
    int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) raise_error(db_, rc);
}

void Statement::bind_blob_static(int index, std::string_view bytes) {
    int rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    if (rc != SQLITE_OK) raise_error(db_, rc);
}

void Statement::bind(int index, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: bind(index, nullptr); break;
        case Json::value_t::boolean: bind(index, value.get<bool>()); break;
        case Json::value_t::number_integer: bind(index, value.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: {
            // Above the engine's 64-bit integers a whole number is stored as the nearest real, as
            // the engine stores such a number written in SQL; cast to a signed one it would wrap
            // to a negative number.
            const auto whole = value.get<std::uint64_t>();
            if (const auto fits = checked_whole<std::int64_t>(whole)) bind(index, *fits);
            else bind(index, static_cast<double>(whole));
            break;
        }
        case Json::value_t::number_float: bind(index, value.get<double>()); break;
        case Json::value_t::string: bind(index, value.get_ref<const std::string&>()); break;
        default: bind(index, value.dump()); break;
    }
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    raise_error(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::int_at(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real_at(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text_at(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string_view Statement::blob_at(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    if (!bytes) return {};
    return std::string_view(static_cast<const char*>(bytes),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::opt_text_at(int column) const {
    if (is_null(column)) return std::nullopt;
    return text_at(column);
}

std::optional<std::int64_t> Statement::opt_int_at(int column) const {
    if (is_null(column)) return std::nullopt;
    return int_at(column);
}

std::optional<double> Statement::opt_real_at(int column) const {
    if (is_null(column)) return std::nullopt;
    return real_at(column);
}

Json Statement::value_at(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return int_at(column);
        case SQLITE_FLOAT: return real_at(column);
        case SQLITE_NULL: return nullptr;
        case SQLITE_BLOB: {
            const std::string_view bytes = blob_at(column);
            return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        default: return text_at(column);
    }
}

Json Statement::row() const {
    Json out = Json::object();
    int count = column_count();
    for (int i = 0; i < count; ++i) out[sqlite3_column_name(stmt_, i)] = value_at(i);
    return out;
}

namespace {

// The engine's memory statistics take a process-wide mutex on every allocation and free, and a
// catch-up allocates for every row; nothing of ours reads them. The choice is the process's and
// holds only before the engine starts, so it is made once, before the first connection opens; a
// process whose engine was started by someone else keeps the statistics.
//
// Statement journals and savepoint sub-journals (the pages a statement of many rows or a savepoint
// changes, kept to undo it inside its transaction) stay in memory up to 4 MiB instead of 64 KiB:
// a live pass's commit journals a few hundred pages, and spilled they were a write call a page,
// most of the pass's system time. They are never part of the store's file nor of what a commit
// makes durable.
constexpr int STATEMENT_JOURNAL_IN_MEMORY_BYTES = 4 << 20;

void configure_engine_once() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, STATEMENT_JOURNAL_IN_MEMORY_BYTES);
        return true;
    }();
    (void)configured;
}

}  // namespace

Connection::Connection(const std::string& path) {
    configure_engine_once();
    // No mutex of the engine's own: the Database lock already serialises every use, and the
    // engine's would be taken again in every call (each bind, step and reset of every row).
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw OperationalError(rc & 0xff, message + ": " + path);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() { close(); }

void Connection::close() {
    if (!db_) return;
    for (auto& entry : cache_) sqlite3_finalize(entry.second);
    cache_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Connection::exec(std::string_view sql) {
    if (!db_) raise_closed();
    std::string text(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        int primary = rc & 0xff;
        if (primary == SQLITE_CONSTRAINT) throw IntegrityError(primary, message);
        throw OperationalError(primary, message);
    }
}

Statement Connection::prepare(std::string_view sql) {
    if (!db_) raise_closed();
    if (auto found = cache_.find(sql); found != cache_.end()) return Statement(db_, found->second, true);
    sqlite3_stmt* stmt = nullptr;
    int rc =
        sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) raise_error(db_, rc);
    cache_.emplace(std::string(sql), stmt);
    return Statement(db_, stmt, true);
}

Statement Connection::prepare_fresh(std::string_view sql) {
    if (!db_) raise_closed();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) raise_error(db_, rc);
    return Statement(db_, stmt, false);
}

std::int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

std::int64_t Connection::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

std::vector<std::string> Connection::table_columns(std::string_view table) {
    // Schema statements change with the migrations, so this one is not kept.
    Statement stmt = prepare_fresh("SELECT name FROM pragma_table_info(?)");
    stmt.bind(1, table);
    std::vector<std::string> names;
    while (stmt.step()) names.push_back(stmt.text_at(0));
    return names;
}

std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

std::string quote_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace quillane::sqlite
