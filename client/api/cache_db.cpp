#include "api/cache_db.h"

#include <sqlite3.h>

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& cache_db_log() { return get_logger("CacheDB"); }

constexpr int JSONB_VERSION = 3045000;

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Owns one prepared statement.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw CacheError(fmt::format("cache: cannot prepare statement: {}", sqlite3_errmsg(db)));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The text must outlive the statement's next step.
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void bind(int index, int value) { sqlite3_bind_int(stmt_, index, value); }

    // True while rows come; throws on failure.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw CacheError(fmt::format("cache: {}", sqlite3_errmsg(db_)));
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    int integer(int column) const { return sqlite3_column_int(stmt_, column); }
    std::string text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw CacheError(fmt::format("cache: {}", message));
    }
}

// Runs body in one immediate transaction; rolls back and re-raises on failure.
template <class F>
void in_transaction(sqlite3* db, F&& body) {
    exec(db, "BEGIN IMMEDIATE");
    try {
        body();
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

constexpr const char* META_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS cache_meta (
    endpoint TEXT PRIMARY KEY,
    fetched_at REAL NOT NULL,
    is_list INTEGER NOT NULL DEFAULT 1
);
)sql";

constexpr const char* ITEMS_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS cache_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    endpoint TEXT NOT NULL,
    data BLOB NOT NULL,
    name TEXT GENERATED ALWAYS AS (coalesce(json_extract(data, '$.DisplayName'), json_extract(data, '$.Name'))) VIRTUAL,
    type TEXT GENERATED ALWAYS AS (json_extract(data, '$.Type')) VIRTUAL,
    entity_type TEXT GENERATED ALWAYS AS (json_extract(data, '$.EntityType')) VIRTUAL
);
CREATE INDEX IF NOT EXISTS idx_cache_items_endpoint ON cache_items(endpoint);
CREATE INDEX IF NOT EXISTS idx_cache_items_name ON cache_items(name);
CREATE INDEX IF NOT EXISTS idx_cache_items_type ON cache_items(type);
)sql";

}  // namespace

bool CacheDB::library_writes_jsonb() {
    static const bool jsonb = sqlite3_libversion_number() >= JSONB_VERSION;
    return jsonb;
}

CacheDB::CacheDB(const std::filesystem::path& file, Clock clock, std::optional<bool> use_jsonb,
                 std::optional<std::size_t> max_entry_bytes)
    : file_(file),
      clock_(clock ? std::move(clock) : Clock(&wall_seconds)),
      use_jsonb_(use_jsonb.value_or(library_writes_jsonb()) && library_writes_jsonb()),
      max_entry_bytes_(max_entry_bytes.value_or(MAX_ENTRY_BYTES)) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw CacheError(fmt::format("cache: cannot open {}: {}", file.string(), message));
    }
    try {
        exec(db_, "PRAGMA journal_mode=WAL");
        exec(db_, "PRAGMA synchronous=NORMAL");
        sqlite3_busy_timeout(db_, 5000);
        exec(db_, "PRAGMA cache_size=-8000");
        exec(db_, META_SCHEMA);
        // A file from before the is_list column holds rows whose shape is unknown: start empty.
        // Its item table may also predate the derived columns, so it is made anew.
        if (sqlite3_exec(db_, "ALTER TABLE cache_meta ADD COLUMN is_list INTEGER NOT NULL DEFAULT 1", nullptr, nullptr,
                         nullptr) == SQLITE_OK) {
            in_transaction(db_, [&] {
                exec(db_, "DROP TABLE IF EXISTS cache_items");
                exec(db_, "DELETE FROM cache_meta");
            });
        }
        exec(db_, ITEMS_SCHEMA);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

CacheDB::~CacheDB() { close(); }

void CacheDB::close() {
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

std::optional<Json> CacheDB::get(const std::string& endpoint, double max_age) { return read(endpoint, max_age); }

std::optional<Json> CacheDB::get_stale(const std::string& endpoint) { return read(endpoint, std::nullopt); }

std::optional<Json> CacheDB::read(const std::string& endpoint, std::optional<double> max_age) {
    std::vector<std::string> rows;
    bool is_list = true;
    {
        std::lock_guard lock(mutex_);
        if (!db_) throw CacheError("cache: closed");
        Statement meta(db_, "SELECT fetched_at, is_list FROM cache_meta WHERE endpoint = ?");
        meta.bind(1, endpoint);
        if (!meta.step()) return std::nullopt;
        if (max_age && clock_() - meta.real(0) >= *max_age) return std::nullopt;
        is_list = meta.integer(1) != 0;
        // Text rows are the compact JSON this store wrote; only JSONB needs turning back into text.
        Statement items(db_, use_jsonb_ ? "SELECT json(data) FROM cache_items WHERE endpoint = ? ORDER BY id"
                                        : "SELECT data FROM cache_items WHERE endpoint = ? ORDER BY id");
        items.bind(1, endpoint);
        while (items.step()) rows.push_back(items.text(0));
    }
    // The file is outside the program's hands (an older version, a damaged disk, an edit): an
    // entry that does not read back is fetched again.
    std::string problem;
    auto unreadable = [&] {
        cache_db_log().warning("Cached reply of {} in {} is unreadable ({}); it is fetched again", endpoint,
                               file_.string(), problem);
        return std::nullopt;
    };
    if (!is_list && rows.size() == 1) {
        Json value = parse_json(rows.front(), &problem);
        if (value.is_discarded()) return unreadable();
        return value;
    }
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(rows.size());
    for (const auto& row : rows) {
        Json element = parse_json(row, &problem);
        if (element.is_discarded()) return unreadable();
        list.push_back(std::move(element));
    }
    return list;
}

void CacheDB::put(const std::string& endpoint, const Json& items, bool is_list) {
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    auto add = [&](const Json& element) {
        texts.push_back(json_text(element));
        bytes += texts.back().size();
        if (bytes > max_entry_bytes_) {
            throw CacheError(fmt::format("cache: the entry of {} is larger than {} bytes", endpoint, max_entry_bytes_));
        }
    };
    if (items.is_array()) {
        texts.reserve(items.size());
        for (const auto& element : items) add(element);
    } else {
        add(items);
    }
    std::lock_guard lock(mutex_);
    if (!db_) throw CacheError("cache: closed");
    in_transaction(db_, [&] {
        const double now = clock_();
        Statement remove(db_, "DELETE FROM cache_items WHERE endpoint = ?");
        remove.bind(1, endpoint);
        remove.step();
        Statement insert(db_, use_jsonb_ ? "INSERT INTO cache_items (endpoint, data) VALUES (?, jsonb(?))"
                                         : "INSERT INTO cache_items (endpoint, data) VALUES (?, ?)");
        for (const auto& text : texts) {
            insert.bind(1, endpoint);
            insert.bind(2, text);
            insert.step();
            insert.reset();
        }
        Statement meta(db_, "INSERT OR REPLACE INTO cache_meta (endpoint, fetched_at, is_list) VALUES (?, ?, ?)");
        meta.bind(1, endpoint);
        meta.bind(2, now);
        meta.bind(3, is_list ? 1 : 0);
        meta.step();
    });
}

void CacheDB::delete_endpoint(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    if (!db_) throw CacheError("cache: closed");
    in_transaction(db_, [&] {
        Statement items(db_, "DELETE FROM cache_items WHERE endpoint = ?");
        items.bind(1, endpoint);
        items.step();
        Statement meta(db_, "DELETE FROM cache_meta WHERE endpoint = ?");
        meta.bind(1, endpoint);
        meta.step();
    });
}

void CacheDB::clear() {
    std::lock_guard lock(mutex_);
    if (!db_) throw CacheError("cache: closed");
    in_transaction(db_, [&] {
        exec(db_, "DELETE FROM cache_items");
        exec(db_, "DELETE FROM cache_meta");
    });
}

}  // namespace quillane
