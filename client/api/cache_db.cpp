/*
 * Keeps replies in a SQLite file, one cache_meta row per endpoint and one cache_items row per list
 * element, and holds the file to a byte total by dropping the entries fetched longest ago. put()
 * turns a reply into text, makes room, inserts and measures again in one transaction; read()
 * serves both get() and get_stale() and parses the rows back. Helpers such as drop_oldest() and
 * compact_if_free() take no lock and count on the caller holding mutex_. After close() the
 * connection is null and reads and writes throw CacheError.
 */
#include "api/cache_db.h"

#include <sqlite3.h>

#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& cache_db_log() { return get_logger("CacheDB"); }

// SQLite numbers its versions as major * 1000000 + minor * 1000 + patch, so this is 3.45.0, the
// first with the jsonb() function.
constexpr int JSONB_VERSION = 3045000;

// Wall time rather than a steady clock, because the times are stored in the file and compared by
// later runs of the program.
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Owns one prepared statement.
class Statement {
public:
    // When preparing fails SQLite leaves stmt_ null, so nothing leaks although the destructor does
    // not run for an object whose constructor threw.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw CacheError(fmt::format("cache: cannot prepare statement: {}", sqlite3_errmsg(db)));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The text must outlive the statement's next step.
    void bind(int index, const std::string& text) {
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, which spares a
        // copy of each row in put().
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void bind(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

    // True while rows come; throws on failure.
    bool step() {
        // An INSERT or DELETE runs to its end in one step and gives false; here false means
        // finished, not failed.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw CacheError(fmt::format("cache: {}", sqlite3_errmsg(db_)));
    }
    void reset() {
        // A statement that has been stepped must be reset before it takes new bindings. Clearing
        // them also drops the pointers to the caller's text.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    int integer(int column) const { return sqlite3_column_int(stmt_, column); }
    std::int64_t integer64(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        // The text is asked for before its length, since sqlite3_column_text may convert the value
        // and the length must be that of the converted form. SQL NULL becomes an empty string.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The message is allocated by SQLite, so it is copied before being freed and then thrown.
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
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through body. BEGIN stands outside the try because there is nothing to roll back
    // if it fails. Calls must not nest: SQLite refuses a BEGIN inside a transaction.
    exec(db, "BEGIN IMMEDIATE");
    try {
        body();
        exec(db, "COMMIT");
    } catch (...) {
        // Called directly and not through exec(), so a failing rollback cannot replace the
        // exception being passed on. A failed COMMIT comes here too.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// For entries written by put(), bytes is the length of their JSON text, not the space they take in
// the file; put() relates the two through a factor.
constexpr const char* META_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS cache_meta (
    endpoint TEXT PRIMARY KEY,
    fetched_at REAL NOT NULL,
    is_list INTEGER NOT NULL DEFAULT 1,
    bytes INTEGER NOT NULL DEFAULT 0
);
)sql";

// The WAL is cut back to this after each checkpoint, so a large entry does not leave a file of its
// size beside the cache.
constexpr const char* WAL_LIMIT = "PRAGMA journal_size_limit=4194304";

// A file this many times over its total was written without one (an older version's): reading
// and trimming it would cost more than fetching what it holds again.
constexpr std::size_t FAR_OVER_TOTAL = 2;

// Free pages past this share of the total are given back to the disk.
constexpr std::size_t FREE_SHARE_DIVISOR = 4;

// How many bytes of the file one byte of stored JSON text takes (its row, its JSONB form, its
// index entries, the pages' slack) before the file says: the measure for making room.
constexpr double FIRST_FILE_FACTOR = 1.5;

// SQLite finds the -wal and -shm files by the database's name, so they have to go with it. Files
// that are not there are no error.
void remove_file_and_journals(const std::filesystem::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix, ec);
}

std::int64_t single_number(sqlite3* db, const char* sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.integer64(0) : 0;
}

// The growing id keeps the order of insertion, which read() uses to restore the order of a list.
// The derived columns are virtual: they are computed from data when read, and only the indexed
// ones take space, in their indexes.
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

// Asks the SQLite library in use at run time, once, and remembers the answer.
bool CacheDB::library_writes_jsonb() {
    static const bool jsonb = sqlite3_libversion_number() >= JSONB_VERSION;
    return jsonb;
}

// use_jsonb can turn JSONB off but cannot force it on: true with a library older than 3.45.0 still
// gives plain text.
CacheDB::CacheDB(const std::filesystem::path& file, Clock clock, std::optional<bool> use_jsonb,
                 std::optional<std::size_t> max_entry_bytes, std::optional<std::size_t> max_total_bytes)
    : file_(file),
      clock_(clock ? std::move(clock) : Clock(&wall_seconds)),
      use_jsonb_(use_jsonb.value_or(library_writes_jsonb()) && library_writes_jsonb()),
      max_entry_bytes_(max_entry_bytes.value_or(MAX_ENTRY_BYTES)),
      max_total_bytes_(max_total_bytes.value_or(MAX_TOTAL_BYTES)) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // For a file that does not exist this sets ec, and the size check is skipped. With a total of
    // 100 MB, a file of 201 MB is deleted, while one of exactly 200 MB is kept and trimmed below.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > FAR_OVER_TOTAL * max_total_bytes_) {
        cache_db_log().info("Response cache {} holds {} bytes, far over its total of {}; it is started anew",
                            file.string(), size, max_total_bytes_);
        remove_file_and_journals(file);
    }
    open();
    std::lock_guard lock(mutex_);
    try {
        if (used_pages_bytes() > max_total_bytes_) {
            // All drops share one transaction. The loop ends once the used pages fit or
            // drop_oldest() finds no entry left.
            in_transaction(db_, [&] {
                while (used_pages_bytes() > max_total_bytes_ && drop_oldest({})) {
                }
            });
        }
        compact_if_free();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the connection is closed by
        // hand.
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

void CacheDB::open() {
    if (sqlite3_open_v2(file_.string().c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails; it holds the message and must
        // still be closed. A null one means there was no memory for it.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw CacheError(fmt::format("cache: cannot open {}: {}", file_.string(), message));
    }
    try {
        exec(db_, "PRAGMA journal_mode=WAL");
        // In WAL mode NORMAL syncs at checkpoints and not at each commit: a power cut may lose the
        // latest entries but does not corrupt the file.
        exec(db_, "PRAGMA synchronous=NORMAL");
        // Waits up to five seconds for a lock held by another connection before a statement fails
        // as busy.
        sqlite3_busy_timeout(db_, 5000);
        // A negative cache_size counts KiB rather than pages, so this is about 8 MB.
        exec(db_, "PRAGMA cache_size=-8000");
        exec(db_, WAL_LIMIT);
        exec(db_, META_SCHEMA);
        // A file from before the is_list column holds rows whose shape is unknown: start empty.
        // Its item table may also predate the derived columns, so it is made anew.
        if (sqlite3_exec(db_, "ALTER TABLE cache_meta ADD COLUMN is_list INTEGER NOT NULL DEFAULT 1", nullptr, nullptr,
                         nullptr) == SQLITE_OK) {
            // Reached only when the column was missing and has just been added. On a new or
            // current table the ALTER fails because the column exists, and that failure is the
            // expected case.
            in_transaction(db_, [&] {
                exec(db_, "DROP TABLE IF EXISTS cache_items");
                exec(db_, "DELETE FROM cache_meta");
            });
        }
        // Has to follow the drop above: IF NOT EXISTS would leave an item table of the older shape
        // as it is.
        exec(db_, ITEMS_SCHEMA);
        // A file from before the size column: its entries' sizes are measured once.
        if (sqlite3_exec(db_, "ALTER TABLE cache_meta ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0", nullptr, nullptr,
                         nullptr) == SQLITE_OK) {
            in_transaction(db_, [&] {
                exec(db_,
                     "UPDATE cache_meta SET bytes = (SELECT coalesce(sum(length(data)), 0) FROM cache_items "
                     "WHERE cache_items.endpoint = cache_meta.endpoint)");
            });
        }
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// Free pages are left out because new rows can reuse them: 1000 pages of 4096 bytes with 200 free
// count as 3,276,800 bytes. Dropping an entry therefore lowers this figure at once, inside the
// same transaction, which the trimming loops depend on.
std::size_t CacheDB::used_pages_bytes() {
    const std::int64_t pages = single_number(db_, "PRAGMA page_count") - single_number(db_, "PRAGMA freelist_count");
    return static_cast<std::size_t>(std::max<std::int64_t>(0, pages) * single_number(db_, "PRAGMA page_size"));
}

std::size_t CacheDB::stored_bytes() {
    return static_cast<std::size_t>(
        std::max<std::int64_t>(0, single_number(db_, "SELECT coalesce(sum(bytes), 0) FROM cache_meta")));
}

// Takes the lock itself; used_pages_bytes() does not, as put() and the constructor call it with
// the lock already held.
std::size_t CacheDB::used_bytes() {
    std::lock_guard lock(mutex_);
    if (!db_) throw CacheError("cache: closed");
    return used_pages_bytes();
}

// Counts free pages too, so it exceeds used_bytes() by what a VACUUM could give back. The WAL is
// not included.
std::size_t CacheDB::file_bytes() {
    std::lock_guard lock(mutex_);
    if (!db_) throw CacheError("cache: closed");
    return static_cast<std::size_t>(single_number(db_, "PRAGMA page_count") * single_number(db_, "PRAGMA page_size"));
}

// Returns false when no entry other than keep is left, which is what stops the callers' loops. It
// deletes from two tables, so it must run inside a transaction.
bool CacheDB::drop_oldest(const std::string& keep) {
    std::string oldest;
    {
        // Entries fetched at the same time go in order of rowid. The block ends the SELECT before
        // the deletes start.
        Statement pick(db_, "SELECT endpoint FROM cache_meta WHERE endpoint != ? ORDER BY fetched_at, rowid LIMIT 1");
        pick.bind(1, keep);
        if (!pick.step()) return false;
        oldest = pick.text(0);
    }
    Statement items(db_, "DELETE FROM cache_items WHERE endpoint = ?");
    items.bind(1, oldest);
    items.step();
    Statement meta(db_, "DELETE FROM cache_meta WHERE endpoint = ?");
    meta.bind(1, oldest);
    meta.step();
    cache_db_log().info("Response cache over its total of {} bytes: dropped the oldest entry, {}", max_total_bytes_,
                        oldest);
    return true;
}

// Must be called outside a transaction, since VACUUM fails within one. With a total of 100 MB the
// file is rebuilt once more than 25 MB of it is free; below that the free pages stay for later
// rows.
void CacheDB::compact_if_free() {
    const std::int64_t page = single_number(db_, "PRAGMA page_size");
    const auto free_bytes = static_cast<std::size_t>(single_number(db_, "PRAGMA freelist_count") * page);
    if (free_bytes > max_total_bytes_ / FREE_SHARE_DIVISOR) exec(db_, "VACUUM");
    // The WAL holds every page the last change wrote; it goes back into the file and is cut.
    exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
}

CacheDB::~CacheDB() { close(); }

// May be called more than once. Statements live only inside calls that hold the lock, so none is
// open here to keep SQLite from closing.
void CacheDB::close() {
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

std::optional<Json> CacheDB::get(const std::string& endpoint, double max_age, std::optional<std::size_t> max_bytes) {
    return read(endpoint, max_age, max_bytes);
}

// Without a maximum age an expired entry still comes back, but the size limit applies as in get().
std::optional<Json> CacheDB::get_stale(const std::string& endpoint, std::optional<std::size_t> max_bytes) {
    return read(endpoint, std::nullopt, max_bytes);
}

std::optional<Json> CacheDB::read(const std::string& endpoint, std::optional<double> max_age,
                                  std::optional<std::size_t> max_bytes) {
    std::vector<std::string> rows;
    bool is_list = true;
    {
        std::lock_guard lock(mutex_);
        if (!db_) throw CacheError("cache: closed");
        Statement meta(db_, "SELECT fetched_at, is_list, bytes FROM cache_meta WHERE endpoint = ?");
        meta.bind(1, endpoint);
        if (!meta.step()) return std::nullopt;
        // An age equal to max_age is already too old: stored at 1000 with max_age 300, an entry is
        // returned at 1299 and not at 1300. The expired rows stay, so get_stale() can still return
        // them.
        if (max_age && clock_() - meta.real(0) >= *max_age) return std::nullopt;
        is_list = meta.integer(1) != 0;
        const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(0, meta.integer64(2)));
        // A caller can lower the cap but not raise it: with a cap of 10 MB, asking for 4 gives 4
        // and asking for 20 gives 10. An entry over the resulting limit is removed below, also
        // when the limit came from the caller.
        const std::size_t limit = std::min(max_bytes.value_or(max_entry_bytes_), max_entry_bytes_);
        if (bytes > limit) {
            // Stored under a larger cap (an older version's): reading it back would cost what the
            // cap now keeps out.
            meta.reset();
            // The SELECT has been reset first, so its read is over before the write lock is taken.
            in_transaction(db_, [&] {
                Statement items(db_, "DELETE FROM cache_items WHERE endpoint = ?");
                items.bind(1, endpoint);
                items.step();
                Statement gone(db_, "DELETE FROM cache_meta WHERE endpoint = ?");
                gone.bind(1, endpoint);
                gone.step();
            });
            cache_db_log().warning("Cached reply of {} holds {} bytes, more than its cap of {}; it is fetched again",
                                   endpoint, bytes, limit);
            return std::nullopt;
        }
        // Text rows are the compact JSON this store wrote; only JSONB needs turning back into text.
        Statement items(db_, use_jsonb_ ? "SELECT json(data) FROM cache_items WHERE endpoint = ? ORDER BY id"
                                        : "SELECT data FROM cache_items WHERE endpoint = ? ORDER BY id");
        // Rows are only copied out as text under the lock; parsing follows after the block, so a
        // large entry does not hold up other threads while it is parsed.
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
    // A reply stored as a single value comes back bare, without an array around it. If its row
    // count is not one, it falls through and is returned as an array.
    if (!is_list && rows.size() == 1) {
        Json value = parse_json(rows.front(), &problem);
        if (value.is_discarded()) return unreadable();
        return value;
    }
    // An entry with no rows gives an empty array, which differs from nullopt: the reply was cached
    // and it was empty.
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(rows.size());
    for (const auto& row : rows) {
        Json element = parse_json(row, &problem);
        // One bad row rejects the whole entry, so a caller does not get a list with elements
        // missing.
        if (element.is_discarded()) return unreadable();
        list.push_back(std::move(element));
    }
    return list;
}

// The texts are made before the lock and the transaction, so an entry over the cap throws while
// the stored one is still untouched.
void CacheDB::put(const std::string& endpoint, const Json& items, bool is_list) {
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    auto add = [&](const Json& element) {
        texts.push_back(json_text(element));
        bytes += texts.back().size();
        // Checked after each element, so a huge reply stops at the element that passes the cap
        // instead of being written out in full first.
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
        // The old entry goes first, so its pages already count as free when the room for the new
        // one is worked out.
        Statement remove(db_, "DELETE FROM cache_items WHERE endpoint = ?");
        remove.bind(1, endpoint);
        remove.step();
        Statement forget(db_, "DELETE FROM cache_meta WHERE endpoint = ?");
        forget.bind(1, endpoint);
        forget.step();
        // Room first, from the entries fetched longest ago, so that the new rows take the pages
        // they leave and the file does not grow past its total.
        const std::size_t stored = stored_bytes();
        // Estimates file bytes per byte of JSON text from what the file holds now: 30 MB used for
        // 20 MB stored gives 1.5, so a new entry of 4 MB needs 6 MB. The factor is never below 1,
        // and an empty cache uses the fixed first guess.
        const double factor = stored > 0
                                  ? std::max(1.0, static_cast<double>(used_pages_bytes()) / static_cast<double>(stored))
                                  : FIRST_FILE_FACTOR;
        const auto needed = static_cast<std::size_t>(factor * static_cast<double>(bytes));
        while (used_pages_bytes() + needed > max_total_bytes_ && drop_oldest(endpoint)) {
        }
        Statement insert(db_, use_jsonb_ ? "INSERT INTO cache_items (endpoint, data) VALUES (?, jsonb(?))"
                                         : "INSERT INTO cache_items (endpoint, data) VALUES (?, ?)");
        // One prepared statement serves all rows. texts is not changed here, so the bound pointers
        // stay valid through each step.
        for (const auto& text : texts) {
            insert.bind(1, endpoint);
            insert.bind(2, text);
            insert.step();
            insert.reset();
        }
        Statement meta(db_, "INSERT INTO cache_meta (endpoint, fetched_at, is_list, bytes) VALUES (?, ?, ?, ?)");
        meta.bind(1, endpoint);
        meta.bind(2, now);
        meta.bind(3, is_list ? 1 : 0);
        meta.bind(4, static_cast<std::int64_t>(bytes));
        meta.step();
        // The factor was an estimate, so the real size is measured once the rows are in. The new
        // entry now has its cache_meta row, and passing endpoint keeps it from being dropped as
        // well.
        while (used_pages_bytes() > max_total_bytes_ && drop_oldest(endpoint)) {
        }
        // Still over with the other entries gone means this entry alone is too large. The throw
        // rolls everything back, which restores the dropped entries and the previous reply of this
        // endpoint.
        if (used_pages_bytes() > max_total_bytes_) {
            throw CacheError(
                fmt::format("cache: the entry of {} does not fit the total of {} bytes", endpoint, max_total_bytes_));
        }
    });
    // Comes after the commit because VACUUM and the checkpoint cannot run inside the transaction.
    compact_if_free();
}

// An endpoint that is not cached deletes nothing and is no error.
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
    compact_if_free();
}

void CacheDB::clear() {
    std::lock_guard lock(mutex_);
    if (!db_) throw CacheError("cache: closed");
    // Both tables are emptied together, so a failure cannot leave item rows without their
    // cache_meta row. The emptied pages become free, and the call below returns them to the disk
    // if they pass the limit.
    in_transaction(db_, [&] {
        exec(db_, "DELETE FROM cache_items");
        exec(db_, "DELETE FROM cache_meta");
    });
    compact_if_free();
}

}  // namespace quillane
