#include "exchange/exchange_item_index.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <utility>

#include "core/utf8_text.h"

namespace quillane {

namespace {

bool has_client_member(const Json& item) {
    for (const auto& [name, value] : item.items())
        if (!name.empty() && name.front() == '_') return true;
    return false;
}

// The item's reference markup: the first of `m`, `bb` and `bs` that is not null.
const Json* reference_markup(const SlimItem& item) {
    for (const Json* value : {&item.median(), &item.best_buy(), &item.best_sell()})
        if (!value->is_null()) return value;
    return nullptr;
}

ExchangeItemKeys keys_of(const Json& slim, ExchangeClock::time_point now) {
    const SlimItem item(slim);
    ExchangeItemKeys keys;
    keys.id = item.id();
    keys.name = item.name();
    keys.type = item.type();
    keys.lower_name = utf8_lower(keys.name);
    keys.sell = item.sell_count();
    keys.buy = item.buy_count();
    keys.orders = keys.sell + keys.buy;
    if (const Json* markup = reference_markup(item)) {
        // NaN has no place in an order: it sorts as no markup.
        const double number = json_number(*markup).value_or(0);
        keys.markup = std::isnan(number) ? 0 : number;
        keys.markup_text = format_markup(*markup, is_absolute_markup(slim));
    } else if (item.negotiable()) {
        keys.markup_text = "Negotiable";
    }
    keys.has_orders = keys.orders > 0;
    const Json& updated = item.updated();
    if (updated.is_string())
        keys.updated = exchange_time_seconds(updated.get_ref<const std::string&>()).value_or(0);
    keys.updated_text = format_age(updated, now);
    keys.category = get_top_category(keys.type);
    return keys;
}

void add_keys(Json& item, const ExchangeItemKeys& keys) {
    // The service never sends "_" members; a list that holds some loses them, so each key is
    // there once and can be appended without a search.
    if (has_client_member(item)) item = without_client_members(item);
    auto& members = item.get_ref<Json::object_t&>();
    members.emplace_back("_sk_name", keys.lower_name);
    members.emplace_back("_sk_sell", keys.sell);
    members.emplace_back("_sk_buy", keys.buy);
    members.emplace_back("_sk_orders", keys.orders);
    members.emplace_back("_sk_mu", keys.markup);
    members.emplace_back("_sk_mu_text", keys.markup_text);
    members.emplace_back("_sk_updated", Json::array({keys.has_orders ? 1 : 0, keys.updated}));
    members.emplace_back("_sk_updated_text", keys.updated_text);
    members.emplace_back("_sk_category", std::string(keys.category));
}

template <class Less>
std::vector<std::uint32_t> stable_sorted(const std::vector<std::uint32_t>& loaded, Less less) {
    std::vector<std::uint32_t> order = loaded;
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

}  // namespace

std::shared_ptr<const ExchangeItemIndex> build_item_index(Json items, ExchangeClock::time_point now) {
    auto index = std::make_shared<ExchangeItemIndex>();
    if (items.is_array()) index->items = std::move(items);
    auto& list = index->items.get_ref<Json::array_t&>();
    index->keys.reserve(list.size());
    for (Json& item : list) {
        if (!item.is_object()) item = Json::object();
        index->keys.push_back(keys_of(item, now));
        add_keys(item, index->keys.back());
    }
    index->lookup = make_item_lookup(index->items);

    index->loaded.resize(list.size());
    std::iota(index->loaded.begin(), index->loaded.end(), 0u);
    const std::vector<ExchangeItemKeys>& k = index->keys;
    // Texts compare by code point: their UTF-8 bytes, as unsigned values, in order.
    const auto by = [&k](auto member) {
        return [&k, member](std::uint32_t a, std::uint32_t b) { return member(k[a]) < member(k[b]); };
    };
    for (std::size_t at = 0; at < SORT_KEYS.size(); ++at) {
        const std::string_view key = SORT_KEYS[at];
        std::vector<std::uint32_t>& ascending = index->ascending[at];
        if (key == SORT_NAME) {
            ascending = stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) -> const std::string& {
                                          return i.lower_name;
                                      }));
        } else if (key == SORT_TYPE) {
            ascending = stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) {
                                          return std::tie(i.type, i.lower_name);
                                      }));
        } else if (key == SORT_SELL) {
            ascending = stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) { return i.sell; }));
        } else if (key == SORT_BUY) {
            ascending = stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) { return i.buy; }));
        } else if (key == SORT_ORDERS) {
            ascending = stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) { return i.orders; }));
        } else if (key == SORT_MARKUP) {
            ascending = stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) { return i.markup; }));
        } else {
            ascending = stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) {
                                          return std::make_pair(i.has_orders, i.updated);
                                      }));
        }
        index->descending[at].assign(ascending.rbegin(), ascending.rend());
    }
    return index;
}

SortedItems::SortedItems() : SortedItems(build_item_index(Json::array()), nullptr) {}

SortedItems::SortedItems(std::shared_ptr<const ExchangeItemIndex> index, const std::vector<std::uint32_t>* order)
    : index_(std::move(index)), order_(order ? order : &index_->loaded) {}

SortedItems sorted_items(const std::shared_ptr<const ExchangeItemIndex>& index, std::string_view sort_key,
                         bool descending) {
    for (std::size_t at = 0; at < SORT_KEYS.size(); ++at) {
        if (SORT_KEYS[at] == sort_key) return SortedItems(index, descending ? &index->descending[at] : &index->ascending[at]);
    }
    return SortedItems(index, &index->loaded);
}

}  // namespace quillane
