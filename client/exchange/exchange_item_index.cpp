#include "exchange/exchange_item_index.h"

#include <algorithm>
#include <cmath>
#include <map>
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
    if (updated.is_string()) keys.updated = exchange_time_seconds(updated.get_ref<const std::string&>()).value_or(0);
    keys.updated_text = format_age(updated, now);
    keys.category = get_top_category(keys.type);
    return keys;
}

void add_keys(Json& item, const ExchangeItemKeys& keys) {
    // The service never sends "_" members; a list that holds some loses them, so each key is
    // there once and can be appended without a search.
    if (has_client_member(item)) item = without_client_members(item);
    auto& members = item.get_ref<Json::object_t&>();
    // Room for the nine keys at once. A growing list would copy every member (their names are
    // const), so the values move into a list of the full size instead.
    Json::object_t grown;
    grown.reserve(members.size() + 9);
    for (auto& [name, value] : members) grown.emplace_back(name, std::move(value));
    members.swap(grown);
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

// A stable sort by a whole-number key: counting when the keys span a small range (order counts
// do), else a merge sort.
template <class Key>
std::vector<std::uint32_t> stable_sorted_by_count(const std::vector<std::uint32_t>& loaded, Key key) {
    if (loaded.empty()) return {};
    std::int64_t low = key(loaded.front());
    std::int64_t high = low;
    for (std::uint32_t at : loaded) {
        low = std::min(low, key(at));
        high = std::max(high, key(at));
    }
    std::vector<std::uint32_t> order(loaded.size());
    const auto span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    if (span >= 4 * loaded.size()) {
        order = loaded;
        std::stable_sort(order.begin(), order.end(),
                         [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        return order;
    }
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(span) + 2, 0);
    for (std::uint32_t at : loaded) ++starts[static_cast<std::size_t>(key(at) - low) + 1];
    for (std::size_t at = 1; at < starts.size(); ++at) starts[at] += starts[at - 1];
    for (std::uint32_t at : loaded) order[starts[static_cast<std::size_t>(key(at) - low)]++] = at;
    return order;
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
    // The lookup from the ids already read (a later item of the same id wins, as it does in
    // make_item_lookup).
    index->lookup.reserve(list.size());
    for (std::size_t at = 0; at < list.size(); ++at)
        if (index->keys[at].id) index->lookup[*index->keys[at].id] = &list[at];

    index->loaded.resize(list.size());
    std::iota(index->loaded.begin(), index->loaded.end(), 0u);
    const std::vector<ExchangeItemKeys>& k = index->keys;
    const auto by = [&k](auto member) {
        return [&k, member](std::uint32_t a, std::uint32_t b) { return member(k[a]) < member(k[b]); };
    };
    const auto at_key = [](std::string_view key) {
        return static_cast<std::size_t>(std::find(SORT_KEYS.begin(), SORT_KEYS.end(), key) - SORT_KEYS.begin());
    };
    // Texts compare by code point: their UTF-8 bytes, as unsigned values, in order. The names are
    // compared once, in the name sort; the type sort then compares ranks: the type's among the
    // distinct types, and the name's place in the name sort.
    std::vector<std::uint32_t>& by_name = index->ascending[at_key(SORT_NAME)];
    by_name =
        stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) -> const std::string& { return i.lower_name; }));
    std::vector<std::uint32_t> name_rank(list.size());
    for (std::uint32_t place = 0; place < by_name.size(); ++place) {
        // Equal names share a rank, so the type sort keeps their service order too.
        const bool tie = place > 0 && k[by_name[place]].lower_name == k[by_name[place - 1]].lower_name;
        name_rank[by_name[place]] = tie ? name_rank[by_name[place - 1]] : place;
    }
    std::map<std::string_view, std::uint32_t> types;
    for (const ExchangeItemKeys& keys : k) types.emplace(keys.type, 0);
    std::uint32_t next_rank = 0;
    for (auto& [type, rank] : types) rank = next_rank++;
    std::vector<std::uint32_t> type_rank(list.size());
    for (std::size_t at = 0; at < list.size(); ++at) type_rank[at] = types.find(k[at].type)->second;
    index->ascending[at_key(SORT_TYPE)] = stable_sorted(index->loaded, [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(type_rank[a], name_rank[a]) < std::tie(type_rank[b], name_rank[b]);
    });
    index->ascending[at_key(SORT_SELL)] =
        stable_sorted_by_count(index->loaded, [&k](std::uint32_t at) { return k[at].sell; });
    index->ascending[at_key(SORT_BUY)] =
        stable_sorted_by_count(index->loaded, [&k](std::uint32_t at) { return k[at].buy; });
    index->ascending[at_key(SORT_ORDERS)] =
        stable_sorted_by_count(index->loaded, [&k](std::uint32_t at) { return k[at].orders; });
    index->ascending[at_key(SORT_MARKUP)] =
        stable_sorted(index->loaded, by([](const ExchangeItemKeys& i) { return i.markup; }));
    index->ascending[at_key(SORT_UPDATED)] = stable_sorted(
        index->loaded, by([](const ExchangeItemKeys& i) { return std::make_pair(i.has_orders, i.updated); }));
    for (std::size_t at = 0; at < SORT_KEYS.size(); ++at)
        index->descending[at].assign(index->ascending[at].rbegin(), index->ascending[at].rend());
    return index;
}

SortedItems::SortedItems() : SortedItems(build_item_index(Json::array()), nullptr) {}

SortedItems::SortedItems(std::shared_ptr<const ExchangeItemIndex> index, const std::vector<std::uint32_t>* order)
    : index_(std::move(index)), order_(order ? order : &index_->loaded) {}

SortedItems sorted_items(const std::shared_ptr<const ExchangeItemIndex>& index, std::string_view sort_key,
                         bool descending) {
    for (std::size_t at = 0; at < SORT_KEYS.size(); ++at) {
        if (SORT_KEYS[at] == sort_key)
            return SortedItems(index, descending ? &index->descending[at] : &index->ascending[at]);
    }
    return SortedItems(index, &index->loaded);
}

}  // namespace quillane
