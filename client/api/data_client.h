#pragma once
// The client of the public game-data API. Every list is fetched at most once per 30 minutes and
// one shared object per list is handed to every reader; lists persist in "cache.db" so a warm
// start needs no network and an offline start serves the last copy. No getter raises for a
// network or service failure: the caller gets the data, the last stored copy or an empty value.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/data_lists.h"
#include "api/http_transport.h"
#include "core/json.h"

namespace quillane {

class CacheDB;
class SharedConfig;

// A reply value shared read-only by every caller.
using JsonPtr = std::shared_ptr<const Json>;

// The entity search's answer: the results, or, when the service gave none (it could not be
// reached, failed or did not answer JSON), an empty list and what went wrong.
struct SearchReply {
    Json results = Json::array();
    std::optional<std::string> error;
};

class DataClient {
public:
    static constexpr double CACHE_TTL_SECONDS = 1800;
    static constexpr std::size_t MAX_MEMORY_ENTRIES = 30;

    // The byte caps of one reply, by what its endpoint serves (reply_cap). The item list, every
    // item of the game (some 50,000 records, tens of MB), is the one large reply; the lists whose
    // records carry lists of their own (a blueprint's materials, a mob's maturities, a mission's
    // steps, a location's or vendor's details) come next; every other entity list holds a few
    // thousand records at most; the lookups of one name (a planet's locations, a mob's loot, an
    // item's tiers, where it comes from and goes) and the web host's reads are small. Each is
    // several times the real reply, so only a broken or hostile service meets it.
    static constexpr std::size_t ITEMS_REPLY_BYTES = std::size_t{64} << 20;
    static constexpr std::size_t LARGE_LIST_REPLY_BYTES = std::size_t{32} << 20;
    static constexpr std::size_t LIST_REPLY_BYTES = std::size_t{16} << 20;
    static constexpr std::size_t LOOKUP_REPLY_BYTES = std::size_t{4} << 20;
    // The largest of them: the transport's cap, and the store's for one entry.
    static constexpr std::size_t MAX_REPLY_BYTES = ITEMS_REPLY_BYTES;
    // The cap of the reply of an endpoint (path and query as sent, "/mobloots?Mob=Atrox").
    static std::size_t reply_cap(std::string_view endpoint);

    struct Options {
        // Where "cache.db" lives; defaults to "~/.quillane/cache" in a release build and
        // "data/cache" in a development build.
        std::optional<std::filesystem::path> cache_dir;
        // Wall-clock seconds since 1970; defaults to the system clock.
        std::function<double()> clock;
        TransportOptions transport;  // user_agent is filled in when empty
        // Whether old ".json" cache files are removed from the cache folder; by default only in a
        // release build, whose cache folder no one else uses.
        std::optional<bool> remove_old_cache_files;
        // How long a fetched copy stays fresh, in seconds; by default CACHE_TTL_SECONDS, or in a
        // development build the whole seconds in QUILLANE_DEV_DATA_CACHE_SECONDS, so a changed
        // list can be watched arriving without waiting half an hour.
        std::optional<double> ttl_seconds;
        // The cap of each endpoint's reply; defaults to reply_cap. A transport.max_reply_bytes
        // lowers every cap to it.
        std::function<std::size_t(std::string_view endpoint)> reply_caps;
        // The response cache file's total (CacheDB::MAX_TOTAL_BYTES by default).
        std::optional<std::size_t> cache_total_bytes;
    };

    explicit DataClient(const SharedConfig& config);
    DataClient(const SharedConfig& config, Options options);
    ~DataClient();
    DataClient(const DataClient&) = delete;
    DataClient& operator=(const DataClient&) = delete;

#define QUILLANE_DATA_GETTER(name, endpoint) JsonPtr name();
    QUILLANE_DATA_LISTS(QUILLANE_DATA_GETTER)
#undef QUILLANE_DATA_GETTER

    JsonPtr get_locations_for_planet(const std::string& planet);
    JsonPtr get_mob_loots(const std::string& mob_name);
    JsonPtr get_tiers(std::int64_t item_id, bool is_armor_set = false);

    // The list getter of that name ("get_weapons"); std::invalid_argument for an unknown name.
    JsonPtr get_list(std::string_view getter_name);
    static const std::vector<std::string>& list_getter_names();

    // Where an item comes from and where it is used; an empty object on failure.
    JsonPtr get_acquisition(const std::string& item_name);
    JsonPtr get_usage(const std::string& item_name);

    // Scheduled events of the web host: a list, or {upcoming, past} with include_past.
    JsonPtr get_events(std::int64_t limit = 20, bool include_past = false, std::int64_t past_limit = 10);
    // Global statistics of one mob over a period ("30d", "all", ...).
    JsonPtr get_mob_globals(const std::string& mob_name, const std::string& period = "30d", bool force_refresh = false);

    // Uncached reads. search gives search_reply's results alone.
    Json search(const std::string& query);
    SearchReply search_reply(const std::string& query);
    std::optional<Json> get_mission_chain_detail(const std::string& name);

    // The folder of the response cache ("cache.db"); the map images keep theirs beside it.
    const std::filesystem::path& cache_folder() const { return cache_folder_; }

    // Forgets one endpoint (from memory and store), or everything. Store failures are raised.
    void invalidate_cache(const std::optional<std::string>& endpoint = std::nullopt);
    void close();

private:
    struct Entry {
        double taken = 0;
        std::uint64_t order = 0;  // insertion order, to break ties of equal times
        JsonPtr value;
    };
    struct Fetched {
        std::optional<Json> value;
        std::string error;
    };

    JsonPtr cached_list(const std::string& endpoint);
    // Memory-only cache; on failure the held copy or null, with the error in *error.
    JsonPtr cached_small(const std::string& base, const std::string& endpoint, int timeout_s, bool force_refresh,
                         std::string* error);
    Fetched fetch(const std::string& url, int timeout_s, std::size_t max_bytes);
    std::size_t cap_of(std::string_view endpoint) const;
    void insert_small(const std::string& endpoint, JsonPtr value, double now);
    void remove_old_cache_files(const std::filesystem::path& folder);
    std::string api_base() const;
    std::string web_base() const;

    const SharedConfig& config_;
    Options options_;
    std::filesystem::path cache_folder_;
    double ttl_ = CACHE_TTL_SECONDS;
    HttpTransport transport_;
    std::unique_ptr<CacheDB> store_;  // null when the cache file could not be opened

    std::mutex mutex_;  // guards lists_, small_ and next_order_; never held across a call out
    std::map<std::string, Entry, std::less<>> lists_;
    std::map<std::string, Entry, std::less<>> small_;
    std::uint64_t next_order_ = 0;
};

}  // namespace quillane
