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
    static constexpr std::size_t MAX_ENTRY_BYTES = std::size_t{128} << 20;

    // Creates the folder when missing, opens the file (WAL, synchronous NORMAL, 5 s busy
    // time-out, 8000 KiB page cache), creates the schema and empties a file of the older layout.
    // use_jsonb defaults to whether the SQLite library stores JSONB (3.45.0 or newer);
    // max_entry_bytes to MAX_ENTRY_BYTES. Throws CacheError.
    explicit CacheDB(const std::filesystem::path& file, Clock clock = {}, std::optional<bool> use_jsonb = {},
                     std::optional<std::size_t> max_entry_bytes = {});
    ~CacheDB();
    CacheDB(const CacheDB&) = delete;
    CacheDB& operator=(const CacheDB&) = delete;

    // The stored value when it is younger than max_age seconds; an age of exactly max_age has
    // expired. A single value stored with is_list false comes back as itself, anything else as the
    // list of its elements. An entry whose JSON does not read back (nested deeper than
    // JSON_MAX_DEPTH, a damaged file) is absent, with a warning naming the endpoint.
    std::optional<Json> get(const std::string& endpoint, double max_age);
    // The stored value whatever its age.
    std::optional<Json> get_stale(const std::string& endpoint);

    // Replaces the endpoint's elements (items is a JSON list) and records the current time. An
    // entry of more than max_entry_bytes of JSON text is refused with CacheError (the stored copy
    // stays).
    void put(const std::string& endpoint, const Json& items, bool is_list = true);
    void delete_endpoint(const std::string& endpoint);
    void clear();
    void close();

    // Whether this SQLite library writes JSONB; decided once per process.
    static bool library_writes_jsonb();

private:
    std::optional<Json> read(const std::string& endpoint, std::optional<double> max_age);

    std::filesystem::path file_;
    Clock clock_;
    bool use_jsonb_;
    std::size_t max_entry_bytes_;
    std::mutex mutex_;  // guards db_ and every statement run on it
    sqlite3* db_ = nullptr;
};

}  // namespace quillane
