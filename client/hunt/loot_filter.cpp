/*
 * Judges a looted item by the blacklists first, then by the refining products and the mob's loot
 * table as far as these have arrived. classify takes shared pointers to finished sets under mutex_
 * and reads them after letting go, which works because a published set is not changed again. A
 * missing loot table is queued for the loot thread, which fetches one mob at a time and stores the
 * result for later calls. changed_ wakes that thread and also tells wait_until_idle about
 * progress.
 */
#include "hunt/loot_filter.h"

#include <algorithm>
#include <exception>

#include "core/config.h"
#include "core/error_text.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/threads.h"
#include "hunt/game_data_source.h"
#include "hunt/text_case.h"

namespace quillane {

namespace {

const Logger& loot_filter_log() {
    static const Logger& logger = get_logger("LootFilter");
    return logger;
}

// The lower-cased Name of the record under key in each element of the list.
std::set<std::string> nested_names(const Json& list, const char* key) {
    std::set<std::string> names;
    if (!list.is_array()) return names;
    for (const auto& entry : list) {
        // Entries without the record, or with a missing or empty Name, are skipped and the rest
        // still count.
        const auto record = json_field<Json>(entry, key);
        if (!record) continue;
        if (const auto name = json_field<std::string>(*record, "Name"); name && !name->empty())
            names.insert(to_lower(*name));
    }
    return names;
}

}  // namespace

LootFilter::LootFilter(const SharedConfig& config, GameDataSource* source, Clock clock)
    : config_(config),
      source_(source),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

void LootFilter::warmup() {
    std::lock_guard lock(mutex_);
    start_warmup();
}

void LootFilter::start_warmup() {
    // A finished thread stays joinable until it is joined, so the warm-up starts once per filter,
    // even after a failed load.
    if (!source_ || warmup_thread_.joinable()) return;
    refining_loading_ = true;
    warmup_thread_ = start_jthread("lootfilter-warmup", [this](std::stop_token) { load_refining_products(); });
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
    // The mob's name is lowered but the map's keys are not, so only keys stored in lower case can
    // match.
    if (auto it = per_mob.find(to_lower(*mob_name)); it != per_mob.end())
        for (const auto& name : it->second) names.insert(to_lower(name));
    return names;
}

void LootFilter::load_refining_products() {
    // A failed load leaves an empty list, as an unanswered one: it is not asked again in this run.
    auto products = std::make_shared<std::set<std::string>>();
    try {
        const auto recipes = source_->get_list("get_refining_recipes");
        if (recipes) *products = nested_names(*recipes, "Product");
        loot_filter_log().info("Loaded {} refining products", products->size());
    } catch (...) {
        loot_filter_log().warning("Failed to load refining products: {}", current_error_text());
        products->clear();
    }
    std::lock_guard lock(mutex_);
    refining_ = std::move(products);
    // Cleared after a failure too; otherwise wait_until_idle could only time out.
    refining_loading_ = false;
    changed_.notify_all();
}

LootFilter::NameSet LootFilter::loot_table(const std::string& mob_name) {
    if (mob_name.empty() || mob_name == "Unknown" || !source_) return nullptr;
    const auto key = to_lower(mob_name);
    std::lock_guard lock(mutex_);
    if (auto it = tables_.find(key); it != tables_.end()) return it->second;
    if (auto it = retry_.find(key); it != retry_.end() && clock_() < it->second.at) return nullptr;
    // A mob already queued or being fetched is not queued twice, however many of its items come in
    // meanwhile.
    if (asked_.insert(key).second) {
        queued_.push_back(mob_name);
        if (!loots_thread_.joinable())
            loots_thread_ =
                start_jthread("lootfilter-loots", [this](std::stop_token stop) { fetch_loot_tables(stop); });
        changed_.notify_all();
    }
    return nullptr;
}

LootFilter::NameSet LootFilter::fetch_loot_table(const std::string& mob_name) {
    try {
        const auto entries = source_->get_mob_loots(mob_name);
        // Null makes the caller set a retry wait. A non-empty list without usable names still
        // gives a table, an empty one, and that is cached.
        if (!entries.is_array() || entries.empty()) return nullptr;
        auto names = std::make_shared<const std::set<std::string>>(nested_names(entries, "Item"));
        loot_filter_log().info("Loaded {} loot entries for mob '{}'", names->size(), mob_name);
        return names;
    } catch (...) {
        loot_filter_log().warning("Failed to load loot table for '{}': {}", mob_name, current_error_text());
        return nullptr;
    }
}

void LootFilter::fetch_loot_tables(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The wait answers true for a non-empty queue even once stop is asked: the mobs still queued
    // are left when the filter goes.
    while (changed_.wait(lock, stop, [this] { return !queued_.empty(); }) && !stop.stop_requested()) {
        const std::string mob = std::move(queued_.front());
        queued_.pop_front();
        // Read before unlocking, so an invalidation during the fetch shows as a changed number.
        // The counter is shared by all mobs: invalidating one also discards another's fetch in
        // progress, without setting a retry wait.
        const auto generation = generation_;
        lock.unlock();
        auto table = fetch_loot_table(mob);
        lock.lock();
        const auto key = to_lower(mob);
        if (generation == generation_) {
            if (table) {
                tables_[key] = std::move(table);
                retry_.erase(key);
            } else {
                const auto it = retry_.find(key);
                // Repeated failures wait 30, 60, 120, 240 and 480 seconds, then 600 each time,
                // since doubling 480 gives 960 and the limit cuts it.
                const auto wait = it == retry_.end() ? RETRY_AFTER : std::min(it->second.wait * 2, RETRY_LIMIT);
                retry_[key] = Retry{clock_() + wait, wait};
            }
        }
        // Done for a discarded answer as well, or the mob could not be queued again.
        asked_.erase(key);
        changed_.notify_all();
    }
}

LootClassification LootFilter::classify(const std::string& item_name, const std::optional<std::string>& mob_name) {
    const auto key = to_lower(item_name);
    // Returns before any loading starts, so a blacklisted item causes no fetch.
    if (global_blacklist().count(key) || mob_blacklist(mob_name).count(key))
        return LootClassification{true, false, true, false};
    NameSet refining;
    {
        // This scope must close before loot_table is called: it locks mutex_ itself, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(mutex_);
        start_warmup();
        refining = refining_;
    }
    LootClassification result;
    result.is_refining_output = refining && refining->count(key) > 0;
    const auto table = mob_name ? loot_table(*mob_name) : nullptr;
    if (table) {
        result.is_in_loot_table = table->count(key) > 0;
        // A refining product that the mob's known table lists is a genuine drop.
        if (result.is_in_loot_table) result.is_refining_output = false;
    }
    result.should_count = !result.is_refining_output;
    return result;
}

void LootFilter::invalidate_mob_cache(const std::optional<std::string>& mob_name) {
    std::lock_guard lock(mutex_);
    ++generation_;
    if (mob_name) {
        tables_.erase(to_lower(*mob_name));
        retry_.erase(to_lower(*mob_name));
    } else {
        tables_.clear();
        retry_.clear();
    }
}

bool LootFilter::wait_until_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // asked_ is tested, not queued_, because a mob leaves queued_ when its fetch begins but stays
    // in asked_ until the result is handled.
    return changed_.wait_for(lock, timeout, [this] { return !refining_loading_ && asked_.empty(); });
}

}  // namespace quillane
