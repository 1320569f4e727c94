/*
 * Picks five markup figures out of a service reply by member name, each absent on its own when it
 * is not there, and keeps the reply in raw only when it is an object.
 */
#include "exchange/exchange_price_stats.h"

#include "core/json_field.h"

namespace quillane {

ExchangePriceStats ExchangePriceStats::from_reply(const Json& reply) {
    ExchangePriceStats stats;
    if (reply.is_object()) stats.raw = reply;
    const Json& period = json_member(reply, "period");
    stats.median = json_field<double>(period, "median");
    stats.p10 = json_field<double>(period, "p10");
    stats.wap = json_field<double>(period, "wap");
    stats.best_buy_markup = json_field<double>(json_member(reply, "buy"), "best_markup");
    stats.best_sell_markup = json_field<double>(json_member(reply, "sell"), "best_markup");
    return stats;
}

}  // namespace quillane
