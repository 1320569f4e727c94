// Replies of the exchange: the category tree of the item list (flattened and indexed as the
// browser shows it), an item's price statistics, the order lists with their ages and markups, and
// the favourites file beside them.
#include <chrono>
#include <cstdint>
#include <utility>

#include "api/quillane_client.h"
#include "exchange/exchange_item_index.h"
#include "exchange/exchange_price_stats.h"
#include "exchange/favourites_store.h"
#include "exchange/order_utils.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const auto now = ExchangeClock::time_point(std::chrono::seconds(1767225600));
    const std::string text = fuzz::input_text(data, size);
    const Json reply = fuzz::input_json(text);
    if (reply.is_discarded()) return 0;

    Json flat = QuillaneClient::flatten_exchange_tree(reply);
    const auto index = build_item_index(flat.is_array() ? std::move(flat) : Json::array(), now);
    if (index->keys.size() != index->items.size()) __builtin_trap();
    for (const auto& order : index->ascending)
        if (order.size() != index->items.size()) __builtin_trap();

    ExchangePriceStats::from_reply(reply);
    const Json orders = enrich_orders(reply, index->lookup, now);
    if (reply.is_array()) {
        for (const Json& order : reply) {
            compute_state(order.is_object() ? order.value("bumped_at", Json()) : order, now);
            format_ped(order);
            format_markup(order, true);
            format_markup(order, false);
            format_age(order, now);
        }
    }
    int dropped = 0;
    FavouritesRecord::from_json(reply, dropped);
    if (dropped < 0) __builtin_trap();
    return 0;
}
