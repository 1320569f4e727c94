/*
 * Looks an item's markup up through a chain of sources and stops at the first one with a usable
 * number. The store is asked on each lookup, while inventory, in-game and exchange data come from
 * maps that the refresh methods load from the market source. A refresh fills a new map without
 * holding the lock and then swaps one pointer under mutex_, so lookups copy the pointers and
 * search unlocked. The inventory refresh depends on the exchange maps to turn ids into names, and
 * loads them first when there are none.
 */
#include "hunt/markup_resolver.h"

#include <exception>

#include "core/json_field.h"
#include "core/logging.h"
#include "hunt/hunt_clock.h"
#include "hunt/text_case.h"

namespace quillane {

namespace {

// The static is set on the first call, so the logger is not requested during static
// initialisation.
const Logger& markup_resolver_log() {
    static const Logger& logger = get_logger("MarkupResolver");
    return logger;
}

// The pointer must not be null, as rethrowing a null one is undefined; the callers pass
// std::current_exception() from inside a catch block.
std::string error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// With a TT value of 10, a percentage markup of 120 gives 12 and an absolute markup of 5 gives 15.
// Every type string other than "percentage" is added as an amount.
double MarkupResult::compute(double tt_value) const {
    return markup_type == "percentage" ? tt_value * markup_value / 100.0 : tt_value + markup_value;
}

void to_json(Json& json, const MarkupResult& result) {
    json = Json{{"markup_value", result.markup_value}, {"markup_type", result.markup_type}, {"source", result.source}};
}

MarkupResolver::MarkupResolver(MarkupStore& store, MarketDataSource* market, PercentMarkupLoader checker_loader)
    : store_(store), market_(market), checker_loader_(std::move(checker_loader)) {}

// Exceptions are caught inside the call_once body, because one that escaped would leave the flag
// unset and the next call would run the loader again. As it stands a failed load is final: later
// calls return null without a retry or another warning. The returned pointer stays valid for the
// resolver's life, since checker_ is not written after that one run.
const PercentMarkupCheck* MarkupResolver::checker() {
    std::call_once(checker_once_, [this] {
        try {
            if (checker_loader_) checker_ = checker_loader_();
            if (!checker_) markup_resolver_log().warning("Failed to import transpiled item_types: {}", "not available");
        } catch (...) {
            markup_resolver_log().warning("Failed to import transpiled item_types: {}",
                                          error_text(std::current_exception()));
            checker_.reset();
        }
    });
    return checker_ ? &*checker_ : nullptr;
}

// Needs key to be the lower-case form of name. A missing exchange cache, an unknown item, a
// missing check and a check that raises all give "percentage". It locks mutex_ itself, so a caller
// must not already hold it.
std::string MarkupResolver::markup_type_by_name(const std::string& name, const std::string& key) {
    std::shared_ptr<const ExchangeMaps> maps;
    {
        std::lock_guard lock(mutex_);
        // The copied pointer keeps these maps alive even if a refresh replaces exchange_ during
        // the search.
        maps = exchange_;
    }
    if (!maps) return "percentage";
    auto type = maps->types.find(key);
    if (type == maps->types.end()) return "percentage";
    std::optional<std::string> sub_type;
    if (auto it = maps->sub_types.find(key); it != maps->sub_types.end()) sub_type = it->second;
    const auto* check = checker();
    if (!check) return "percentage";
    try {
        return (*check)(type->second, name, sub_type) ? "percentage" : "absolute";
    } catch (...) {
        return "percentage";
    }
}

// Takes type and sub-type from the entry itself, so they belong to the same exchange load as the
// price the caller read from it. The fallbacks are those of markup_type_by_name.
std::string MarkupResolver::markup_type_for_entry(const ExchangeItemData& entry) {
    const auto* check = checker();
    if (!check) return "percentage";
    try {
        return (*check)(entry.item_type, entry.name, entry.sub_type) ? "percentage" : "absolute";
    } catch (...) {
        return "percentage";
    }
}

// The session map is searched by lower-case name, the custom table by the name as given. A failed
// session read is swallowed, while an exception from the custom read reaches the caller.
MarkupResult MarkupResolver::resolve(const std::string& item_name, const std::optional<std::string>& session_id) {
    const auto key = to_lower(item_name);
    if (session_id) {
        Json markups;
        try {
            markups = store_.get_session_markups(*session_id);
        } catch (...) {
            markups = Json();  // unreadable session markups count as none
        }
        if (markups.is_object()) {
            if (auto it = markups.find(key); it != markups.end() && it->is_object()) {
                // An entry without a usable value does not end the search; the custom markup is
                // tried next. A missing or empty type is read as "percentage".
                if (auto value = json_field<double>(*it, "value")) {
                    auto type = json_field<std::string>(*it, "type");
                    return {*value, type && !type->empty() ? *type : "percentage", "session"};
                }
            }
        }
    }
    if (auto row = store_.get_custom_markup(item_name); row && row->is_object()) {
        if (auto value = json_field<double>(*row, "markup_value")) {
            auto type = json_field<std::string>(*row, "markup_type");
            return {*value, type && !type->empty() ? *type : "percentage", "custom"};
        }
    }
    return resolve_from_caches(item_name);
}

MarkupResult MarkupResolver::resolve_from_caches(const std::string& item_name) {
    const auto key = to_lower(item_name);
    std::shared_ptr<const ExchangeMaps> exchange;
    std::shared_ptr<const Markups> inventory, ingame;
    {
        // The three pointers are copied in one hold and the lock is released before the searches,
        // because markup_type_by_name locks the same mutex again.
        std::lock_guard lock(mutex_);
        exchange = exchange_;
        inventory = inventory_;
        ingame = ingame_;
    }
    // Inventory and in-game maps hold bare numbers, so the type has to come from the exchange data
    // by name.
    if (inventory)
        if (auto it = inventory->find(key); it != inventory->end())
            return {it->second, markup_type_by_name(item_name, key), "inventory"};
    if (ingame)
        if (auto it = ingame->find(key); it != ingame->end())
            return {it->second, markup_type_by_name(item_name, key), "ingame"};
    // An exchange item without a weighted average price falls through to the default.
    if (exchange)
        if (auto it = exchange->items.find(key); it != exchange->items.end() && it->second.wap)
            return {*it->second.wap, markup_type_for_entry(it->second), "exchange"};
    // Both defaults leave the TT value unchanged: for 10 PED, 100 percent gives 10 and adding 0
    // gives 10.
    if (markup_type_by_name(item_name, key) == "percentage") return {100.0, "percentage", "default"};
    return {0.0, "absolute", "default"};
}

std::pair<double, std::string> MarkupResolver::compute_mu_value(const std::string& item_name, double tt_value,
                                                                const std::optional<std::string>& session_id) {
    const auto result = resolve(item_name, session_id);
    return {result.compute(tt_value), result.source};
}

// On every false return the previous cache stays in place. An empty list counts as a failure too,
// so it cannot wipe a loaded cache.
bool MarkupResolver::refresh_exchange_cache() {
    if (!market_) return false;
    try {
        const auto items = market_->get_exchange_items();
        if (!items || !items->is_array() || items->empty()) return false;
        auto maps = std::make_shared<ExchangeMaps>();
        std::size_t bad_ids = 0;
        for (const auto& item : *items) {
            if (!item.is_object()) continue;
            ExchangeItemData data;
            data.name = json_field<std::string>(item, "n").value_or("");
            if (data.name.empty()) continue;
            // An id no item can have (outside the 64-bit range) is no id: the item is kept by name.
            const auto id = json_field<std::int64_t>(item, "i", Fraction::Truncate);
            // Counts ids that read as a number but not as a 64-bit integer; an item with no id at
            // all is not counted.
            if (!id && json_field<double>(item, "i")) ++bad_ids;
            data.item_id = id.value_or(0);
            data.item_type = json_field<std::string>(item, "t").value_or("");
            data.sub_type = json_field<std::string>(item, "st");
            data.value = json_field<double>(item, "v").value_or(0.0);
            data.wap = json_field<double>(item, "w");
            data.median = json_field<double>(item, "m");
            data.p10 = json_field<double>(item, "p");
            const auto key = to_lower(data.name);
            maps->types[key] = data.item_type;
            // When two items share a lower-case name the later one wins in every map keyed by it.
            // Without the erase, a later item with no sub-type would keep the earlier one's.
            if (data.sub_type) maps->sub_types[key] = *data.sub_type;
            else maps->sub_types.erase(key);
            maps->names_by_id[data.item_id] = data.name;
            // Must come last, as the move empties data, whose name and id the lines above still
            // read.
            maps->items[key] = std::move(data);
        }
        // Taken before the swap, because maps is null once it has been moved into exchange_.
        const auto count = maps->items.size();
        if (bad_ids > 0)
            markup_resolver_log().warning("Exchange items with an id out of range, kept without one: {}", bad_ids);
        {
            std::lock_guard lock(mutex_);
            exchange_ = std::move(maps);
        }
        markup_resolver_log().info("Exchange cache refreshed: {} items", count);
        return true;
    } catch (...) {
        markup_resolver_log().warning("Failed to refresh exchange cache: {}", error_text(std::current_exception()));
        return false;
    }
}

// Inventory records carry ids, while lookups go by name, so each id is translated through the
// exchange's names_by_id.
bool MarkupResolver::refresh_inventory_markups() {
    if (!market_) return false;
    try {
        if (!market_->is_authenticated()) return false;
        const auto records = market_->get_inventory_markups();
        if (!records || !records->is_array()) return false;
        std::vector<std::pair<std::int64_t, double>> kept;
        std::size_t bad_ids = 0;
        for (const auto& record : *records) {
            if (!record.is_object()) continue;
            const auto id = json_field<std::int64_t>(record, "item_id", Fraction::Truncate);
            const auto markup = json_field<double>(record, "markup");
            // A markup for an id no item can have names no item: it is left out.
            if (!id && markup && json_field<double>(record, "item_id")) ++bad_ids;
            if (id && markup) kept.emplace_back(*id, *markup);
        }
        if (bad_ids > 0)
            markup_resolver_log().warning("Inventory markups with an item id out of range, left out: {}", bad_ids);
        bool have_ids = false;
        {
            // Only the check is done under the lock. refresh_exchange_cache locks mutex_ itself,
            // so calling it from inside this block would deadlock.
            std::lock_guard lock(mutex_);
            have_ids = exchange_ != nullptr;
        }
        if (!have_ids) refresh_exchange_cache();
        std::shared_ptr<const ExchangeMaps> exchange;
        {
            // Read again, since the refresh above may just have set the pointer; it can still be
            // null if that refresh failed.
            std::lock_guard lock(mutex_);
            exchange = exchange_;
        }
        // Ids that the exchange does not list are dropped, and a later record for the same name
        // replaces an earlier one.
        auto markups = std::make_shared<Markups>();
        if (exchange && !exchange->names_by_id.empty())
            for (const auto& [id, markup] : kept)
                if (auto it = exchange->names_by_id.find(id); it != exchange->names_by_id.end())
                    (*markups)[to_lower(it->second)] = markup;
        const auto count = markups->size();
        {
            std::lock_guard lock(mutex_);
            inventory_ = std::move(markups);
        }
        markup_resolver_log().info("Inventory markups refreshed: {} items", count);
        return true;
    } catch (...) {
        markup_resolver_log().warning("Failed to refresh inventory markups: {}", error_text(std::current_exception()));
        return false;
    }
}

bool MarkupResolver::refresh_ingame_cache() {
    if (!market_) return false;
    try {
        const auto rows = market_->get_ingame_prices();
        if (!rows || !rows->is_array()) return false;
        auto markups = std::make_shared<Markups>();
        for (const auto& row : *rows) {
            if (!row.is_object()) continue;
            const auto name = json_field<std::string>(row, "item_name");
            if (!name) continue;
            std::optional<double> markup;
            // Goes from the shortest period to the longest and takes the first value that is not
            // zero: with 0 for markup_1d and 112.5 for markup_7d, the result is 112.5.
            for (const char* key : {"markup_1d", "markup_7d", "markup_30d", "markup_365d", "markup_3650d"}) {
                if (auto value = json_field<double>(row, key); value && *value != 0.0) {
                    markup = value;
                    break;
                }
            }
            // Reached when all five values are absent or zero, so this can yield only 0 or
            // nothing.
            if (!markup)
                markup = json_field<double>(row, "markup_3650d");  // a stored 0 stays, an absent one stores nothing
            if (markup) (*markups)[to_lower(*name)] = *markup;
        }
        const auto count = markups->size();
        {
            std::lock_guard lock(mutex_);
            ingame_ = std::move(markups);
        }
        markup_resolver_log().info("In-game price cache refreshed: {} items", count);
        return true;
    } catch (...) {
        markup_resolver_log().warning("Failed to refresh in-game price cache: {}",
                                      error_text(std::current_exception()));
        return false;
    }
}

// Raises the value to the neutral floor of its type before storing: a percentage of 85 becomes
// 100, an absolute amount of -3 becomes 0. Any type other than "percentage" gets the absolute
// floor.
void MarkupResolver::set_custom_markup(const std::string& item_name, double value, const std::string& type) {
    if (type == "percentage") value = std::max(value, 100.0);
    else value = std::max(value, 0.0);
    store_.set_custom_markup(item_name, value, type, to_iso(hunt_now()) + "+00:00");
}

void MarkupResolver::remove_custom_markup(const std::string& item_name) { store_.remove_custom_markup(item_name); }

std::vector<Json> MarkupResolver::get_all_custom_markups() { return store_.get_all_custom_markups(); }

// Searches the live pointer under the lock and returns a copy, so the result outlives a later
// refresh. The caller must lower-case the name; no cache and an unknown name both give an empty
// result.
std::optional<std::string> MarkupResolver::exchange_item_type(const std::string& lower_name) const {
    std::lock_guard lock(mutex_);
    if (!exchange_) return std::nullopt;
    auto it = exchange_->types.find(lower_name);
    if (it == exchange_->types.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillane
