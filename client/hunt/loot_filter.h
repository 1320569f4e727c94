#pragma once
// Classifies loot items as genuine drops or noise: blacklisted items (built-in, the user's global
// list, the user's per-mob lists), refining products, and items outside the mob's known loot
// table. When the data API cannot answer, or the mob is unknown, only the blacklists apply, so no
// genuine loot is thrown away.
//
// Classifying never waits for the network: the lists come in on the filter's own threads, and
// until a list has arrived an item is classified as when the data API cannot answer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace quillane {

class GameDataSource;
class SharedConfig;

struct LootClassification {
    bool is_blacklisted = false;
    bool is_refining_output = false;
    bool is_in_loot_table = true;  // true when no table is known
    bool should_count = true;
};

class LootFilter {
public:
    static constexpr const char* DEFAULT_BLACKLIST[] = {"universal ammo"};
    // A mob whose table could not be had is asked again after this long, then after twice as
    // long each time up to RETRY_LIMIT, so a service that is down is not asked on every loot line
    // and the table still arrives once it is back.
    static constexpr std::chrono::seconds RETRY_AFTER{30};
    static constexpr std::chrono::seconds RETRY_LIMIT{600};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The source may be null: then nothing is fetched and only the blacklists apply. The clock
    // times the retries (tests pass their own).
    LootFilter(const SharedConfig& config, GameDataSource* source, Clock clock = {});

    // Loads the refining products on the thread "lootfilter-warmup" (the first classification
    // starts it too). Until they are loaded no item is a refining product.
    void warmup();
    std::set<std::string> global_blacklist() const;
    std::set<std::string> mob_blacklist(const std::optional<std::string>& mob_name) const;
    // Answers at once from what is known. A mob whose loot table is not known is asked for on the
    // thread "lootfilter-loots"; until the table has arrived, and when it cannot be had, every item
    // is in it. Later items of that mob use the table. An empty or failed answer is not kept: an
    // item of that mob after the retry wait (RETRY_AFTER, growing) asks again.
    LootClassification classify(const std::string& item_name, const std::optional<std::string>& mob_name);
    // One mob's cached loot table, or all of them, with their retry waits. A table asked for
    // before is not kept.
    void invalidate_mob_cache(const std::optional<std::string>& mob_name = {});
    // Waits until nothing is being fetched or waiting to be; false when the wait timed out.
    bool wait_until_idle(std::chrono::milliseconds timeout) const;

private:
    using NameSet = std::shared_ptr<const std::set<std::string>>;

    void start_warmup();  // mutex_ held
    void load_refining_products();
    NameSet loot_table(const std::string& mob_name);
    NameSet fetch_loot_table(const std::string& mob_name);
    void fetch_loot_tables(std::stop_token stop);

    struct Retry {
        std::chrono::steady_clock::time_point at;
        std::chrono::seconds wait;
    };

    const SharedConfig& config_;
    GameDataSource* source_;
    Clock clock_;

    // Guards every member below up to the threads; never held while fetching.
    mutable std::mutex mutex_;
    // Signalled when a mob is queued, a fetch ends or the loot thread is asked to stop.
    mutable std::condition_variable_any changed_;
    NameSet refining_;                       // lower-case products; null until loaded
    bool refining_loading_ = false;          // the warm-up runs
    std::map<std::string, NameSet> tables_;  // lower-case mob -> lower-case items
    std::deque<std::string> queued_;         // mobs (as written) waiting for the loot thread
    std::set<std::string> asked_;            // lower-case mobs queued or being fetched
    std::map<std::string, Retry> retry_;     // lower-case mob -> when its table may be asked again
    std::uint64_t generation_ = 0;           // counts invalidations: older answers are dropped

    // Last: stopped and joined before the members they read go.
    std::jthread warmup_thread_;
    std::jthread loots_thread_;
};

}  // namespace quillane
