/*
 * Fetches the public game data over HTTP and hands it out as shared, read-only JSON. Entity lists
 * pass through a memory map, then the SQLite store, then the network, and fall back to a stale
 * stored copy or an empty list. Smaller lookups live only in a second, bounded memory map, while
 * searches and mission chain details are requested anew on each call. Both maps and their order
 * counter are guarded by one mutex, which is released during disk and network work. Failed
 * requests end in a logged message and a fallback value, not in a TransportError for the caller.
 */
#include "api/data_client.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "api/cache_db.h"
#include "api/url_encoding.h"
#include "api/user_agent.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/json_parse.h"
#include "core/log_scrub.h"
#include "core/logging.h"
#include "core/paths.h"

namespace quillane {

namespace {

const Logger& data_client_log() { return get_logger("DataAPI"); }

// Wall time, not a steady clock: the store keeps fetch times in its file, and they must still be
// comparable after a restart.
double data_wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Callers get a pointer to const, so threads can read one parsed tree without copying it, and a
// tree already handed out outlives its removal from a cache.
JsonPtr share(Json value) { return std::make_shared<const Json>(std::move(value)); }

const JsonPtr& empty_list() {
    static const JsonPtr value = share(Json::array());
    return value;
}

const JsonPtr& empty_object() {
    static const JsonPtr value = share(Json::object());
    return value;
}

// The development path is relative, so it depends on the directory the program is started from.
std::filesystem::path default_cache_dir() {
    if (is_dev_build()) return std::filesystem::path("data") / "cache";
    return user_data_dir() / "cache";
}

double default_ttl_seconds() {
    if (is_dev_build()) {
        if (const char* text = std::getenv("QUILLANE_DEV_DATA_CACHE_SECONDS")) {
            char* end = nullptr;
            const long seconds = std::strtol(text, &end, 10);
            // strtol leaves end at text when it finds no digits, and before the first character it
            // can't use. So "90" gives 90 seconds, while "", "90s" and "0" are warned about and
            // the built-in time applies.
            if (end != text && *end == '\0' && seconds >= 1 && seconds <= 86400) return static_cast<double>(seconds);
            data_client_log().warning("QUILLANE_DEV_DATA_CACHE_SECONDS is not a number of seconds: {}", text);
        }
    }
    return DataClient::CACHE_TTL_SECONDS;
}

// Fills in only what the caller left unset, so an explicit user agent or reply limit is kept.
TransportOptions data_with_user_agent(TransportOptions options) {
    if (options.user_agent.empty()) options.user_agent = user_agent();
    if (!options.max_reply_bytes) options.max_reply_bytes = DataClient::MAX_REPLY_BYTES;
    return options;
}

// The entity lists of DataClient::LARGE_LIST_REPLY_BYTES.
constexpr std::string_view LARGE_LISTS[] = {"/blueprints", "/mobs", "/missions", "/locations", "/vendors"};

// The macro expands to one comparison per entry of QUILLANE_DATA_LISTS. The match is exact, so a
// path with a query is not an entity list here.
bool is_entity_list(std::string_view endpoint) {
#define QUILLANE_DATA_IS_LIST(name, path) \
    if (endpoint == path) return true;
    QUILLANE_DATA_LISTS(QUILLANE_DATA_IS_LIST)
#undef QUILLANE_DATA_IS_LIST
    return false;
}

using ListGetter = JsonPtr (DataClient::*)();

// Built from the same macro list as the getters' definitions, so names and functions stay in step.
// std::less<> lets get_list look up a string_view without building a string.
const std::map<std::string, ListGetter, std::less<>>& getter_table() {
    static const std::map<std::string, ListGetter, std::less<>> table = {
#define QUILLANE_DATA_ENTRY(name, endpoint) {#name, &DataClient::name},
        QUILLANE_DATA_LISTS(QUILLANE_DATA_ENTRY)
#undef QUILLANE_DATA_ENTRY
    };
    return table;
}

}  // namespace

// The specific sizes are tested before the general one, because the large lists may also be entity
// lists and the first match decides.
std::size_t DataClient::reply_cap(std::string_view endpoint) {
    if (endpoint == "/items") return ITEMS_REPLY_BYTES;
    for (std::string_view large : LARGE_LISTS) {
        if (endpoint == large) return LARGE_LIST_REPLY_BYTES;
    }
    if (is_entity_list(endpoint)) return LIST_REPLY_BYTES;
    // A list with a query ("/locations?Planet=Calypso") is one name's share of a list.
    return LOOKUP_REPLY_BYTES;
}

// A reply_caps function replaces the built-in table, but the transport's own limit still bounds
// the result. options_.transport is the caller's copy without the defaults filled in, hence the
// value_or.
std::size_t DataClient::cap_of(std::string_view endpoint) const {
    const std::size_t cap = options_.reply_caps ? options_.reply_caps(endpoint) : reply_cap(endpoint);
    return std::min(cap, options_.transport.max_reply_bytes.value_or(MAX_REPLY_BYTES));
}

DataClient::DataClient(const SharedConfig& config) : DataClient(config, Options{}) {}

// transport_ is built from options_, so options_ has to be declared before it in the class:
// members are initialised in declaration order.
DataClient::DataClient(const SharedConfig& config, Options options)
    : config_(config), options_(std::move(options)), transport_(data_with_user_agent(options_.transport)) {
    // The clock has to be filled in before the store is opened, because the store receives it and
    // must date entries by the same time as the memory maps.
    if (!options_.clock) options_.clock = &data_wall_seconds;
    ttl_ = options_.ttl_seconds.value_or(default_ttl_seconds());
    const std::filesystem::path folder = options_.cache_dir.value_or(default_cache_dir());
    cache_folder_ = folder;
    try {
        store_ = std::make_unique<CacheDB>(folder / "cache.db", options_.clock, std::nullopt, std::nullopt,
                                           options_.cache_total_bytes);
    } catch (const std::exception& e) {
        // The store only holds copies of replies: without it the lists come from the network.
        data_client_log().warning("Response cache unavailable, continuing without it: {}", e.what());
    }
    if (options_.remove_old_cache_files.value_or(!is_dev_build())) remove_old_cache_files(folder);
}

DataClient::~DataClient() { close(); }

// The destructor calls this again after an explicit close, so closing the transport and the store
// must both tolerate being repeated.
void DataClient::close() {
    transport_.close();
    if (store_) store_->close();
}

std::string DataClient::api_base() const { return config_.get(&AppConfig::api_base_url); }
std::string DataClient::web_base() const { return config_.get(&AppConfig::quillane_base_url); }

void DataClient::remove_old_cache_files(const std::filesystem::path& folder) {
    std::error_code ec;
    int removed = 0;
    // The error_code overloads keep a missing or unreadable folder from throwing: the scan just
    // ends. Subfolders are not entered, and cache.db is passed over because of its extension.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || it->path().extension() != ".json") continue;
        if (std::filesystem::remove(it->path(), entry_ec)) ++removed;
    }
    if (removed > 0) data_client_log().info("Migrated cache: removed {} old JSON file(s)", removed);
}

// Returns either a parsed value or an error text. A refused status such as 404 becomes "404" plus
// its reason, and a body that doesn't parse counts as a failure too. A literal JSON null is a
// value, not an error.
DataClient::Fetched DataClient::fetch(const std::string& url, int timeout_s, std::size_t max_bytes) {
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(timeout_s);
    request.max_reply_bytes = max_bytes;
    try {
        const HttpResponse reply = transport_.send(request);
        if (!reply.ok()) return {std::nullopt, fmt::format("{} {}", reply.status, reply.reason)};
        std::string problem;
        Json parsed = parse_json(reply.body, &problem);
        if (parsed.is_discarded()) return {std::nullopt, "the reply is not JSON: " + problem};
        return {std::move(parsed), {}};
    } catch (const TransportError& e) {
        return {std::nullopt, e.what()};
    }
}

// The endpoint, query included, is the key in memory and in the store. No lock is held across the
// request, so two threads that miss together may both fetch, and the later result replaces the
// earlier one.
JsonPtr DataClient::cached_list(const std::string& endpoint) {
    double now = options_.clock();
    {
        std::lock_guard lock(mutex_);
        // The comparison is strict, as in the store: an age of exactly ttl_ has expired.
        if (auto it = lists_.find(endpoint); it != lists_.end() && now - it->second.taken < ttl_) {
            return it->second.value;
        }
    }
    const std::size_t cap = cap_of(endpoint);
    if (store_) {
        if (std::optional<Json> stored = store_->get(endpoint, ttl_, cap)) {
            JsonPtr value = share(std::move(*stored));
            std::lock_guard lock(mutex_);
            lists_[endpoint] = Entry{options_.clock(), next_order_++, value};
            return value;
        }
    }
    Fetched fetched = fetch(api_base() + endpoint, 15, cap);
    if (fetched.value) {
        // Storing comes before the move below, which would leave nothing to write. A failed write
        // costs only the stored copy; the fetched value is still returned.
        if (store_) {
            try {
                // A single value is stored as its one element, without a copy of it.
                store_->put(endpoint, *fetched.value, fetched.value->is_array());
            } catch (const std::exception& e) {
                data_client_log().debug("Could not write cache for {}: {}", endpoint, e.what());
            }
        }
        JsonPtr value = share(std::move(*fetched.value));
        std::lock_guard lock(mutex_);
        lists_[endpoint] = Entry{options_.clock(), next_order_++, value};
        return value;
    }
    data_client_log().error("Failed to fetch {}: {}", endpoint, scrub_secrets(fetched.error));
    if (store_) {
        // The stale copy is not put in lists_, so the next call tries the network again instead of
        // treating old data as fresh for a whole ttl_.
        if (std::optional<Json> stale = store_->get_stale(endpoint, cap)) return share(std::move(*stale));
    }
    return empty_list();
}

void DataClient::insert_small(const std::string& endpoint, JsonPtr value, double now) {
    // Called with mutex_ held. Before each insertion a full cache drops its older half.
    if (small_.size() >= MAX_MEMORY_ENTRIES) {
        std::vector<std::map<std::string, Entry, std::less<>>::iterator> order;
        for (auto it = small_.begin(); it != small_.end(); ++it) order.push_back(it);
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            // Entries taken at the same clock reading are ordered by their insertion number, so
            // the older one still goes first.
            if (a->second.taken != b->second.taken) return a->second.taken < b->second.taken;
            return a->second.order < b->second.order;
        });
        // Rounds down: of 5 entries the 2 oldest go. Erasing from a map invalidates only the
        // erased iterator, so the others in order stay usable.
        const std::size_t drop = order.size() / 2;
        for (std::size_t i = 0; i < drop; ++i) small_.erase(order[i]);
    }
    small_[endpoint] = Entry{now, next_order_++, std::move(value)};
}

// Sets *error only when the request fails, even if an older value is then returned, so callers can
// log the failure and still use the result. The result is null only when nothing is remembered
// either. The key leaves out base, so paths under the two bases must stay distinct.
JsonPtr DataClient::cached_small(const std::string& base, const std::string& endpoint, int timeout_s,
                                 bool force_refresh, std::string* error) {
    const double now = options_.clock();
    if (!force_refresh) {
        std::lock_guard lock(mutex_);
        if (auto it = small_.find(endpoint); it != small_.end() && now - it->second.taken < ttl_) {
            return it->second.value;
        }
    }
    Fetched fetched = fetch(base + endpoint, timeout_s, cap_of(endpoint));
    // Held to the end, since both insert_small and the fallback lookup need it.
    std::lock_guard lock(mutex_);
    if (fetched.value) {
        JsonPtr value = share(std::move(*fetched.value));
        insert_small(endpoint, value, options_.clock());
        return value;
    }
    *error = fetched.error;
    // Age is ignored here, and the entry keeps its old time, so a later call asks the network
    // again. After a forced refresh this may return a value that is still fresh.
    if (auto it = small_.find(endpoint); it != small_.end()) return it->second.value;
    return nullptr;
}

// Each pair in QUILLANE_DATA_LISTS becomes one getter that passes its endpoint to cached_list.
#define QUILLANE_DATA_DEFINE(name, endpoint) \
    JsonPtr DataClient::name() { return cached_list(endpoint); }
QUILLANE_DATA_LISTS(QUILLANE_DATA_DEFINE)
#undef QUILLANE_DATA_DEFINE

JsonPtr DataClient::get_locations_for_planet(const std::string& planet) {
    // Encoding keeps a space or "&" in the name from breaking the query. Each planet gets its own
    // cache entry, apart from the full list.
    return cached_list("/locations?Planet=" + percent_encode(planet));
}

JsonPtr DataClient::get_mob_loots(const std::string& mob_name) {
    return cached_list("/mobloots?Mob=" + percent_encode(mob_name));
}

JsonPtr DataClient::get_tiers(std::int64_t item_id, bool is_armor_set) {
    // The flag is sent as a digit: item 42 as an armor set asks for
    // "/tiers?ItemId=42&IsArmorSet=1".
    return cached_list(fmt::format("/tiers?ItemId={}&IsArmorSet={}", item_id, is_armor_set ? 1 : 0));
}

JsonPtr DataClient::get_list(std::string_view getter_name) {
    const auto& table = getter_table();
    const auto it = table.find(getter_name);
    if (it == table.end()) throw std::invalid_argument("unknown data list getter: " + std::string(getter_name));
    return (this->*(it->second))();
}

// The names come in the macro's order, whereas getter_table sorts them.
const std::vector<std::string>& DataClient::list_getter_names() {
    static const std::vector<std::string> names = {
#define QUILLANE_DATA_NAME(name, endpoint) #name,
        QUILLANE_DATA_LISTS(QUILLANE_DATA_NAME)
#undef QUILLANE_DATA_NAME
    };
    return names;
}

JsonPtr DataClient::get_acquisition(const std::string& item_name) {
    const std::string endpoint = "/acquisition?items=" + percent_encode(item_name);
    std::string error;
    JsonPtr value = cached_small(api_base(), endpoint, 15, false, &error);
    if (!error.empty()) data_client_log().error("Failed to fetch {}: {}", endpoint, scrub_secrets(error));
    // A reply of another JSON kind is replaced as well, so callers can rely on a non-null object.
    return value && value->is_object() ? value : empty_object();
}

JsonPtr DataClient::get_usage(const std::string& item_name) {
    const std::string endpoint = "/usage/" + percent_encode(item_name);
    std::string error;
    JsonPtr value = cached_small(api_base(), endpoint, 15, false, &error);
    if (!error.empty()) data_client_log().error("Failed to fetch {}: {}", endpoint, scrub_secrets(error));
    return value && value->is_object() ? value : empty_object();
}

JsonPtr DataClient::get_events(std::int64_t limit, bool include_past, std::int64_t past_limit) {
    std::string endpoint = fmt::format("/api/events?limit={}", limit);
    // With limit 5 and past_limit 10 this gives "/api/events?limit=5&include=past&past_limit=10".
    // Each combination of limits is cached separately.
    if (include_past) endpoint += fmt::format("&include=past&past_limit={}", past_limit);
    std::string error;
    JsonPtr value = cached_small(web_base(), endpoint, 15, false, &error);
    if (!error.empty()) data_client_log().warning("Failed to fetch events: {}", scrub_secrets(error));
    if (value) return value;
    // The fallback has the shape asked for: an object with both lists when past events are
    // included, otherwise a plain list. It is not cached.
    if (include_past) return share(Json{{"upcoming", Json::array()}, {"past", Json::array()}});
    return empty_list();
}

JsonPtr DataClient::get_mob_globals(const std::string& mob_name, const std::string& period, bool force_refresh) {
    const std::string endpoint =
        "/api/globals/target/" + percent_encode(mob_name) + "?period=" + percent_encode(period);
    std::string error;
    // The "all" period is given 25 seconds instead of 15. force_refresh skips only the fresh-copy
    // lookup; the remembered reply still serves if the request fails.
    JsonPtr value = cached_small(web_base(), endpoint, period == "all" ? 25 : 15, force_refresh, &error);
    if (!error.empty())
        data_client_log().warning("Failed to fetch mob globals for '{}': {}", mob_name, scrub_secrets(error));
    return value ? value : empty_object();
}

Json DataClient::search(const std::string& query) { return search_reply(query).results; }

SearchReply DataClient::search_reply(const std::string& query) {
    const std::string url = api_base() + "/search?" + form_encode({{"query", query}, {"fuzzy", "true"}});
    // The limit is looked up by the bare path, so the query text has no influence on it.
    Fetched fetched = fetch(url, 10, cap_of("/search"));
    if (!fetched.value) {
        std::string error = scrub_secrets(fetched.error);
        data_client_log().error("Search failed for '{}': {}", query, error);
        return {Json::array(), std::move(error)};
    }
    // A reply that is valid JSON but not a list yields no results and no error.
    return {fetched.value->is_array() ? std::move(*fetched.value) : Json::array(), std::nullopt};
}

std::optional<Json> DataClient::get_mission_chain_detail(const std::string& name) {
    HttpRequest request;
    const std::string endpoint = "/missionchains/" + percent_encode(name);
    request.url = api_base() + endpoint;
    request.timeout = std::chrono::seconds(15);
    request.max_reply_bytes = cap_of(endpoint);
    try {
        const HttpResponse reply = transport_.send(request);
        // An error status gives an empty result without a log line, unlike a transport failure or
        // an unreadable body.
        if (reply.status >= 400) return std::nullopt;
        std::string problem;
        Json parsed = parse_json(reply.body, &problem);
        if (parsed.is_discarded()) {
            data_client_log().error("Failed to fetch mission chain '{}': the reply is not JSON: {}", name, problem);
            return std::nullopt;
        }
        return parsed;
    } catch (const TransportError& e) {
        data_client_log().error("Failed to fetch mission chain '{}': {}", name, e.what());
        return std::nullopt;
    }
}

// The endpoint must be the exact key, query included: "/locations" leaves
// "/locations?Planet=Calypso" in place. Without an endpoint everything goes. Values already handed
// out stay valid through their shared pointers.
void DataClient::invalidate_cache(const std::optional<std::string>& endpoint) {
    {
        std::lock_guard lock(mutex_);
        if (endpoint) {
            lists_.erase(*endpoint);
            small_.erase(*endpoint);
        } else {
            lists_.clear();
            small_.clear();
        }
    }
    // The store has its own lock, so mutex_ is released before its disk work and memory lookups
    // needn't wait for it.
    if (!store_) return;
    if (endpoint) {
        store_->delete_endpoint(*endpoint);
    } else {
        store_->clear();
    }
}

}  // namespace quillane
