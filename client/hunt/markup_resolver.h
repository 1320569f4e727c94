#pragma once
// The markup of an item by name, from the first source that knows it: the session's markups, the
// user's custom markups, the user's inventory markups, the in-game price cache, the exchange's
// weighted average price, and last a default of no markup. Markup is a percentage of TT value or
// an absolute PED amount, as the item's type decides.
//
// The exchange refresh replaces its four maps as one record, swapped under the cache lock, so a
// reader sees them together.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "hunt/markup_sources.h"

namespace quillane {

struct MarkupResult {
    double markup_value = 100.0;             // percent, or PED for "absolute"
    std::string markup_type = "percentage";  // "percentage" or "absolute"
    std::string source = "default";          // "session", "custom", "inventory", "ingame", "exchange", "default"

    // The market value of a TT value in PED.
    double compute(double tt_value) const;
};
void to_json(Json& json, const MarkupResult& result);

struct ExchangeItemData {
    std::int64_t item_id = 0;
    std::string name;
    std::string item_type;
    std::optional<std::string> sub_type;
    double value = 0.0;  // maximum TT value
    std::optional<double> wap;
    std::optional<double> median;
    std::optional<double> p10;
};

// The item-type rule of the loadout engine: true when (item type, name, sub-type) is priced by
// percentage. May raise.
using PercentMarkupCheck = std::function<bool(const std::string& item_type, const std::string& name,
                                              const std::optional<std::string>& sub_type)>;
// Loads the check on first need; absent (or raising) when it cannot be loaded.
using PercentMarkupLoader = std::function<std::optional<PercentMarkupCheck>()>;

class MarkupResolver {
public:
    // store may not be null; market and the loader may be.
    MarkupResolver(MarkupStore& store, MarketDataSource* market, PercentMarkupLoader checker_loader = {});

    MarkupResult resolve(const std::string& item_name, const std::optional<std::string>& session_id = {});
    // The markup from the sources held in memory only (inventory, in-game, exchange, default):
    // resolve without the store's session and custom markups, for views that read the custom
    // markups once, off their own thread, and must not wait on the store.
    MarkupResult resolve_from_caches(const std::string& item_name);
    std::pair<double, std::string> compute_mu_value(const std::string& item_name, double tt_value,
                                                    const std::optional<std::string>& session_id = {});

    bool refresh_exchange_cache();
    bool refresh_inventory_markups();
    bool refresh_ingame_cache();

    void set_custom_markup(const std::string& item_name, double value, const std::string& type = "percentage");
    void remove_custom_markup(const std::string& item_name);
    std::vector<Json> get_all_custom_markups();

    // The exchange's item type of a lower-case name, when the exchange cache is loaded.
    std::optional<std::string> exchange_item_type(const std::string& lower_name) const;

private:
    struct ExchangeMaps {
        std::map<std::string, ExchangeItemData> items;    // lower-case name
        std::map<std::string, std::string> types;         // lower-case name -> item type
        std::map<std::string, std::string> sub_types;     // lower-case name -> sub-type
        std::map<std::int64_t, std::string> names_by_id;  // id -> name as on the exchange
    };
    using Markups = std::map<std::string, double>;

    std::string markup_type_by_name(const std::string& name, const std::string& key);
    std::string markup_type_for_entry(const ExchangeItemData& entry);
    const PercentMarkupCheck* checker();

    MarkupStore& store_;
    MarketDataSource* market_;
    PercentMarkupLoader checker_loader_;

    std::once_flag checker_once_;
    std::optional<PercentMarkupCheck> checker_;  // written once under checker_once_

    mutable std::mutex mutex_;  // guards the three cache pointers (the maps themselves never change)
    std::shared_ptr<const ExchangeMaps> exchange_;
    std::shared_ptr<const Markups> inventory_;
    std::shared_ptr<const Markups> ingame_;
};

}  // namespace quillane
