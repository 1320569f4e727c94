#pragma once
// One load of the exchange's item list, made ready for the views on a worker: every SlimItem with
// its display and sort keys (the `_sk_` members), the lookup by id, and the list sorted by every
// sort key in both directions. Never changed once built, so any thread may read it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange_records.h"
#include "core/json.h"
#include "exchange/order_utils.h"

namespace quillane {

// The sort keys of the item list.
inline constexpr std::string_view SORT_NAME = "name";
inline constexpr std::string_view SORT_TYPE = "type";
inline constexpr std::string_view SORT_SELL = "sell";
inline constexpr std::string_view SORT_BUY = "buy";
inline constexpr std::string_view SORT_ORDERS = "orders";
inline constexpr std::string_view SORT_MARKUP = "markup";
inline constexpr std::string_view SORT_UPDATED = "updated";
inline constexpr std::array<std::string_view, 7> SORT_KEYS{SORT_NAME,   SORT_TYPE,   SORT_SELL,   SORT_BUY,
                                                           SORT_ORDERS, SORT_MARKUP, SORT_UPDATED};

// One item's display and sort keys, as its `_sk_` members hold them, for readers that walk the
// whole list.
struct ExchangeItemKeys {
    std::optional<std::int64_t> id;  // `i`
    std::string name;                // `n` as sent
    std::string type;                // `t`, "" when missing
    std::string lower_name;          // _sk_name
    std::int64_t sell = 0;           // _sk_sell
    std::int64_t buy = 0;            // _sk_buy
    std::int64_t orders = 0;         // _sk_orders
    double markup = 0;               // _sk_mu
    std::string markup_text;         // _sk_mu_text
    bool has_orders = false;         // _sk_updated, first
    double updated = 0;              // _sk_updated, second: seconds since the epoch, 0 for none
    std::string updated_text;        // _sk_updated_text
    std::string_view category;       // _sk_category
};

struct ExchangeItemIndex {
    Json items = Json::array();          // the SlimItems in the service's order, with their keys
    std::vector<ExchangeItemKeys> keys;  // by position in items
    ItemLookup lookup;                   // by `i`; items without one are left out
    std::vector<std::uint32_t> loaded;   // positions in the service's order
    // Positions sorted by each key of SORT_KEYS, in that order: ascending is a stable sort (ties in
    // the service's order), descending its exact reverse.
    std::array<std::vector<std::uint32_t>, SORT_KEYS.size()> ascending;
    std::array<std::vector<std::uint32_t>, SORT_KEYS.size()> descending;
};

// The index of a loaded list; an element that is not an object counts as an item without
// members. Ages are measured at now.
std::shared_ptr<const ExchangeItemIndex> build_item_index(Json items,
                                                          ExchangeClock::time_point now = ExchangeClock::now());

// One sorted view of an index, which it keeps alive: read it on any thread.
class SortedItems {
public:
    SortedItems();
    SortedItems(std::shared_ptr<const ExchangeItemIndex> index, const std::vector<std::uint32_t>* order);

    std::size_t size() const { return order_->size(); }
    bool empty() const { return order_->empty(); }
    const Json& item(std::size_t at) const { return index_->items[(*order_)[at]]; }
    const ExchangeItemKeys& keys(std::size_t at) const { return index_->keys[(*order_)[at]]; }
    const std::shared_ptr<const ExchangeItemIndex>& index() const { return index_; }

private:
    std::shared_ptr<const ExchangeItemIndex> index_;
    const std::vector<std::uint32_t>* order_;
};

// The list for a sort key in a direction; the service's order for an unknown key.
SortedItems sorted_items(const std::shared_ptr<const ExchangeItemIndex>& index, std::string_view sort_key,
                         bool descending);

}  // namespace quillane
