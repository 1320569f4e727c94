#pragma once
// The response cache of the public game-data API: one SQLite file ("cache.db") that keeps every
// list reply element by element under the endpoint that produced it, with the time of the fetch,
// so lists survive restarts and serve as the offline copy.
//
// One connection serves all threads; one lock serialises every use of it. JSON is parsed outside
// the lock.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.h"

struct sqlite3;

namespace quillane {

// A failure of the cache file (opening, reading or writing).
class CacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CacheDB {
public:
    // Wall-clock seconds since 1970.
    using Clock = std::function<double()>;

    // The most JSON text one endpoint's entry may hold: the data client's largest reply. A larger
    // one would only make every later start read it back.
    static constexpr std::size_t MAX_ENTRY_BYTES = std::size_t{64} << 20;
    // The most the file may hold: every list the data client keeps, at a few times its real size,
    // fits; past it the entries fetched longest ago go first.
    static constexpr std::size_t MAX_TOTAL_BYTES = std::size_t{192} << 20;

    // Creates the folder when missing, opens the file (WAL, synchronous NORMAL, 5 s busy
    // time-out, 8000 KiB page cache), creates the schema and empties a file of the older layout.
    // A file far over its total (one written without a total) is started anew; one a little over
    // loses its oldest entries. use_jsonb defaults to whether the SQLite library stores JSONB
    // (3.45.0 or newer); max_entry_bytes to MAX_ENTRY_BYTES, max_total_bytes to MAX_TOTAL_BYTES.
    // Throws CacheError.
    explicit CacheDB(const std::filesystem::path& file, Clock clock = {}, std::optional<bool> use_jsonb = {},
                     std::optional<std::size_t> max_entry_bytes = {}, std::optional<std::size_t> max_total_bytes = {});
    ~CacheDB();
    CacheDB(const CacheDB&) = delete;
    CacheDB& operator=(const CacheDB&) = delete;

    // The stored value when it is younger than max_age seconds; an age of exactly max_age has
    // expired. A single value stored with is_list false comes back as itself, anything else as the
    // list of its elements. An entry whose JSON does not read back (nested deeper than
    // JSON_MAX_DEPTH, a damaged file) is absent, with a warning naming the endpoint. So is one
    // of more than max_bytes (or max_entry_bytes) of JSON text, which is removed unread: it was
    // stored under a larger cap than its endpoint has now.
    std::optional<Json> get(const std::string& endpoint, double max_age,
                            std::optional<std::size_t> max_bytes = std::nullopt);
    // The stored value whatever its age.
    std::optional<Json> get_stale(const std::string& endpoint, std::optional<std::size_t> max_bytes = std::nullopt);

    // Replaces the endpoint's elements (items is a JSON list) and records the current time. An
    // entry of more than max_entry_bytes of JSON text is refused with CacheError (the stored copy
    // stays). The entries fetched longest ago make room for it within the file's total; the file
    // is compacted when much of it has come free.
    void put(const std::string& endpoint, const Json& items, bool is_list = true);
    void delete_endpoint(const std::string& endpoint);
    void clear();
    void close();

    // Whether this SQLite library writes JSONB; decided once per process.
    static bool library_writes_jsonb();

    // The bytes of the file's pages in use (free pages left out), and of the file itself.
    std::size_t used_bytes();
    std::size_t file_bytes();

private:
    std::optional<Json> read(const std::string& endpoint, std::optional<double> max_age,
                             std::optional<std::size_t> max_bytes);
    void open();
    // With mutex_ held. The bytes of the pages in use; the endpoints' stored JSON text.
    std::size_t used_pages_bytes();
    std::size_t stored_bytes();
    // With mutex_ held, in a transaction: removes the oldest endpoint other than keep; false when
    // there is none.
    bool drop_oldest(const std::string& keep);
    // With mutex_ held, outside a transaction: compacts the file when much of it is free.
    void compact_if_free();

    std::filesystem::path file_;
    Clock clock_;
    bool use_jsonb_;
    std::size_t max_entry_bytes_;
    std::size_t max_total_bytes_;
    std::mutex mutex_;  // guards db_ and every statement run on it
    sqlite3* db_ = nullptr;
};

}  // namespace quillane
