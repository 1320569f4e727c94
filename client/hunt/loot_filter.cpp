#include "hunt/loot_filter.h"

#include <exception>

#include "core/error_text.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/threads.h"
#include "hunt/game_data_source.h"
#include "hunt/text_case.h"

namespace quillane {

namespace {

const Logger& log() {
    static const Logger& logger = get_logger("LootFilter");
    return logger;
}

// The lower-cased Name of the record under key in each element of the list.
std::set<std::string> nested_names(const Json& list, const char* key) {
    std::set<std::string> names;
    if (!list.is_array()) return names;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        auto record = entry.find(key);
        if (record == entry.end() || !record->is_object()) continue;
        auto name = record->find("Name");
        if (name != record->end() && name->is_string() && !name->get<std::string>().empty())
            names.insert(to_lower(name->get<std::string>()));
    }
    return names;
}

}  // namespace

LootFilter::LootFilter(const SharedConfig& config, GameDataSource* source)
    : config_(config), source_(source) {}

void LootFilter::warmup() {
    if (warmup_thread_.joinable()) return;
    warmup_thread_ = start_jthread("lootfilter-warmup", [this](std::stop_token) { refining_products(); });
}

std::set<std::string> LootFilter::global_blacklist() const {
    std::set<std::string> names(std::begin(DEFAULT_BLACKLIST), std::end(DEFAULT_BLACKLIST));
    for (const auto& name : config_.get(&AppConfig::loot_blacklist)) names.insert(to_lower(name));
    return names;
}

std::set<std::string> LootFilter::mob_blacklist(const std::optional<std::string>& mob_name) const {
    std::set<std::string> names;
    if (!mob_name || mob_name->empty()) return names;
    const auto per_mob = config_.get(&AppConfig::loot_blacklist_per_mob);
    if (auto it = per_mob.find(to_lower(*mob_name)); it != per_mob.end())
        for (const auto& name : it->second) names.insert(to_lower(name));
    return names;
}

const std::set<std::string>& LootFilter::refining_products() {
    std::call_once(refining_once_, [this] {
        if (!source_) return;
        try {
            const auto recipes = source_->get_list("get_refining_recipes");
            if (recipes) refining_ = nested_names(*recipes, "Product");
            log().info("Loaded {} refining products", refining_.size());
        } catch (...) {
            log().warning("Failed to load refining products: {}", current_error_text());
            refining_.clear();
        }
    });
    return refining_;
}

std::optional<std::set<std::string>> LootFilter::loot_table(const std::string& mob_name) {
    if (mob_name.empty() || mob_name == "Unknown") return std::nullopt;
    const auto key = to_lower(mob_name);
    {
        std::lock_guard lock(cache_mutex_);
        if (auto it = mob_cache_.find(key); it != mob_cache_.end()) return it->second;
    }
    if (!source_) return std::nullopt;
    try {
        const auto entries = source_->get_mob_loots(mob_name);
        if (!entries.is_array() || entries.empty()) return std::nullopt;  // asked again next time
        auto names = nested_names(entries, "Item");
        log().info("Loaded {} loot entries for mob '{}'", names.size(), mob_name);
        std::lock_guard lock(cache_mutex_);
        mob_cache_[key] = names;
        return names;
    } catch (...) {
        log().warning("Failed to load loot table for '{}': {}", mob_name, current_error_text());
        return std::nullopt;
    }
}

LootClassification LootFilter::classify(const std::string& item_name,
                                        const std::optional<std::string>& mob_name) {
    const auto key = to_lower(item_name);
    if (global_blacklist().count(key) || mob_blacklist(mob_name).count(key))
        return LootClassification{true, false, true, false};
    LootClassification result;
    result.is_refining_output = refining_products().count(key) > 0;
    const auto table = mob_name ? loot_table(*mob_name) : std::nullopt;
    if (table) {
        result.is_in_loot_table = table->count(key) > 0;
        // A refining product that the mob's known table lists is a genuine drop.
        if (result.is_in_loot_table) result.is_refining_output = false;
    }
    result.should_count = !result.is_refining_output;
    return result;
}

void LootFilter::invalidate_mob_cache(const std::optional<std::string>& mob_name) {
    std::lock_guard lock(cache_mutex_);
    if (mob_name)
        mob_cache_.erase(to_lower(*mob_name));
    else
        mob_cache_.clear();
}

}  // namespace quillane
