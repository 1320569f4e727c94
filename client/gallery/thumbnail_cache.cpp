/*
 * Keeps JPEG thumbnails in an SQLite file, one row for each path and box size. Every thread works
 * through its own connection, opened on first use and found by the cache's serial in a
 * thread-local map, so calls from several threads share no connection. A failed get is logged and
 * counts as a miss, while put and prune throw. ThumbnailCacheSlot creates the cache on demand.
 */
#include "gallery/thumbnail_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "core/logging.h"

namespace quillane {

namespace {

const Logger& cache_log() { return get_logger("Gallery"); }

// The modification time is left out of the primary key, so the thumbnail of a changed file
// replaces the old row instead of joining it. Width and height are in the key, so boxes of 200 by
// 130 and 150 by 100 can be cached side by side.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS thumbnails (
    path TEXT NOT NULL,
    mtime REAL NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    img_width INTEGER NOT NULL,
    img_height INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (path, width, height)
);
CREATE INDEX IF NOT EXISTS idx_thumbs_path ON thumbnails(path);
)sql";

// Connections are keyed by a number that is not reused, because a new cache could get the address
// of a destroyed one while another thread still holds the old connection.
std::atomic<std::uint64_t> next_serial{1};

[[noreturn]] void raise(sqlite3* db, std::string_view what) {
    throw ThumbnailCacheError(fmt::format("{}: {}", what, db ? sqlite3_errmsg(db) : "out of memory"));
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases it.
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw ThumbnailCacheError(message);
    }
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    // No destructor runs when a constructor throws, but nothing leaks: SQLite sets the statement
    // to null when preparing fails.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) raise(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void text(int index, std::string_view value) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void real(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void integer(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    // The bytes are not copied: they must stay alive and unchanged until the statement has run and
    // is finalised.
    void blob(int index, const std::vector<std::uint8_t>& bytes) {
        sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    // True means a row is ready to read, false that the statement is done; anything else, a lock
    // that outlasted the busy timeout included, throws.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        raise(db_, "step");
    }
    void reset() { sqlite3_reset(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A thread's connections, by cache serial; closed when the thread ends.
struct ThreadConnections {
    std::unordered_map<std::uint64_t, sqlite3*> by_cache;
    ~ThreadConnections() {
        for (auto& [serial, db] : by_cache) sqlite3_close_v2(db);
    }
};
thread_local ThreadConnections thread_connections;

sqlite3* open_connection(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, which holds only as long as no
    // connection is used by two threads at once.
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still gives a handle; its message must be copied before the handle
        // is closed.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw ThumbnailCacheError(fmt::format("cannot open {}: {}", file.string(), message));
    }
    try {
        // Set first, so the statements below already wait up to 5 seconds for another connection's
        // lock instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=NORMAL");
        // The prune's table of found paths stays in memory.
        exec(db, "PRAGMA temp_store=MEMORY");
        exec(db, SCHEMA);
        // A temporary table belongs to its connection, so prunes on different threads do not mix
        // their paths.
        exec(db, "CREATE TEMP TABLE IF NOT EXISTS found_paths (path TEXT PRIMARY KEY) WITHOUT ROWID");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::filesystem::path file) : file_(std::move(file)), serial_(next_serial++) {
    std::error_code ec;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    // Opening right away makes an unusable file fail the construction, also when creating the
    // folder failed, whose error is ignored above.
    connection();
}

// Closes only the connection of the destroying thread. Those of other threads stay in their maps
// until these threads end.
ThumbnailCache::~ThumbnailCache() {
    auto& mine = thread_connections.by_cache;
    if (auto it = mine.find(serial_); it != mine.end()) {
        sqlite3_close_v2(it->second);
        mine.erase(it);
    }
}

sqlite3* ThumbnailCache::connection() {
    auto& mine = thread_connections.by_cache;
    if (auto it = mine.find(serial_); it != mine.end()) return it->second;
    sqlite3* db = open_connection(file_);
    mine.emplace(serial_, db);
    return db;
}

// The time must match exactly, which works because SQLite stores a REAL as the same 64-bit double.
// A file changed since then has another time and so misses until put replaces its row.
std::optional<CachedThumbnail> ThumbnailCache::get(const std::string& path, double mtime, int width, int height) {
    try {
        sqlite3* db = connection();
        Statement stmt(db,
                       "SELECT img_width, img_height, data FROM thumbnails WHERE path = ? AND width = ? AND height = ? "
                       "AND mtime = ?");
        stmt.text(1, path);
        stmt.integer(2, width);
        stmt.integer(3, height);
        stmt.real(4, mtime);
        if (!stmt.step()) return std::nullopt;
        CachedThumbnail out;
        out.width = sqlite3_column_int(stmt.get(), 0);
        out.height = sqlite3_column_int(stmt.get(), 1);
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt.get(), 2));
        // The column's memory belongs to the statement and goes with it, hence the copy.
        out.jpeg.assign(data, data + sqlite3_column_bytes(stmt.get(), 2));
        return out;
    } catch (const ThumbnailCacheError& error) {
        cache_log().debug("Thumbnail cache lookup failed for {}: {}", path, error.what());
        return std::nullopt;
    }
}

void ThumbnailCache::put(const std::string& path, double mtime, int width, int height,
                         const CachedThumbnail& thumbnail) {
    sqlite3* db = connection();
    Statement stmt(db,
                   "INSERT OR REPLACE INTO thumbnails (path, mtime, width, height, img_width, img_height, data) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
    stmt.text(1, path);
    stmt.real(2, mtime);
    stmt.integer(3, width);
    stmt.integer(4, height);
    stmt.integer(5, thumbnail.width);
    stmt.integer(6, thumbnail.height);
    stmt.blob(7, thumbnail.jpeg);
    stmt.step();
}

// Deletes the rows, of all box sizes, whose path is not in keep. Extensions narrow this: "mp4" and
// "webm" add AND (path LIKE '%.mp4' OR path LIKE '%.webm'), so rows of other files stay. An empty
// keep spares nothing within that limit.
void ThumbnailCache::prune(const std::vector<std::string>& keep, const std::vector<std::string_view>& extensions) {
    sqlite3* db = connection();
    std::string sql = "DELETE FROM thumbnails WHERE path NOT IN (SELECT path FROM temp.found_paths)";
    if (!extensions.empty()) {
        // LIKE ignores the letter case of ASCII; the patterns are our own constants.
        sql += " AND (";
        for (std::size_t i = 0; i < extensions.size(); ++i)
            sql += fmt::format("{}path LIKE '%.{}'", i == 0 ? "" : " OR ", extensions[i]);
        sql += ")";
    }
    // IMMEDIATE takes the write lock at the start, so any wait for another writer happens before
    // work is done.
    exec(db, "BEGIN IMMEDIATE");
    try {
        // The table has to start empty, as a leftover path would protect its rows from deletion.
        exec(db, "DELETE FROM temp.found_paths");
        {
            // In key order every insert appends to the table's tree.
            std::vector<const std::string*> sorted;
            sorted.reserve(keep.size());
            for (const auto& path : keep) sorted.push_back(&path);
            std::sort(sorted.begin(), sorted.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
            Statement insert(db, "INSERT OR IGNORE INTO temp.found_paths (path) VALUES (?)");
            for (const std::string* path : sorted) {
                insert.text(1, *path);
                insert.step();
                // A statement that has been stepped refuses new values until it is reset.
                insert.reset();
            }
        }
        exec(db, sql.c_str());
        exec(db, "DELETE FROM temp.found_paths");
        exec(db, "COMMIT");
    } catch (...) {
        // Called directly and not through exec, so a failing rollback cannot throw and hide the
        // first error.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Once the cache exists, callers get it without the lock. Until then the mutex lets one thread
// create it, and the second check serves those that waited. A failure stores nothing, so the next
// call tries again.
ThumbnailCache* ThumbnailCacheSlot::get() {
    if (ThumbnailCache* ready = ready_.load(std::memory_order_acquire)) return ready;
    std::lock_guard lock(mutex_);
    if (cache_) return cache_.get();
    try {
        cache_ = std::make_unique<ThumbnailCache>(file_);
        // The release store pairs with the acquire load above: a thread that sees the pointer also
        // sees the finished cache.
        ready_.store(cache_.get(), std::memory_order_release);
        return cache_.get();
    } catch (const std::exception& error) {
        cache_log().warning("Failed to create thumbnail cache: {}", error.what());
        return nullptr;
    }
}

// The path is relative, so the file's place depends on the process's working directory.
std::filesystem::path thumbnail_cache_file() { return std::filesystem::path("data") / "thumbs.db"; }

ThumbnailCache* get_thumbnail_cache() {
    // Never destroyed: scans on their own threads may use it until the process ends.
    static auto* slot = new ThumbnailCacheSlot(thumbnail_cache_file());
    return slot->get();
}

}  // namespace quillane
