#pragma once
// Classifies loot items as genuine drops or noise: blacklisted items (built-in, the user's global
// list, the user's per-mob lists), refining products, and items outside the mob's known loot
// table. When the data API cannot answer, or the mob is unknown, only the blacklists apply, so no
// genuine loot is thrown away.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

    // The source may be null.
    LootFilter(const SharedConfig& config, GameDataSource* source);

    // Loads the refining products on the thread "lootfilter-warmup", which the filter owns and
    // joins when it goes.
    void warmup();
    std::set<std::string> global_blacklist() const;
    std::set<std::string> mob_blacklist(const std::optional<std::string>& mob_name) const;
    LootClassification classify(const std::string& item_name, const std::optional<std::string>& mob_name);
    // One mob's cached loot table, or all of them.
    void invalidate_mob_cache(const std::optional<std::string>& mob_name = {});

  private:
    const std::set<std::string>& refining_products();
    std::optional<std::set<std::string>> loot_table(const std::string& mob_name);

    const SharedConfig& config_;
    GameDataSource* source_;
    std::once_flag refining_once_;
    std::set<std::string> refining_;  // written once under refining_once_

    std::mutex cache_mutex_;                                  // guards mob_cache_ (never held while fetching)
    std::map<std::string, std::set<std::string>> mob_cache_;  // lower-case mob -> lower-case items
    std::jthread warmup_thread_;  // last: joined before the members it reads go
};

}  // namespace quillane
