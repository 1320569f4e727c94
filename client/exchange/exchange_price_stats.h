#pragma once
// The exchange's price statistics of one item, as the web service sends them: the period's
// median, 10th percentile and weighted average price (WAP), and the best buy and sell markups.
// Every figure is a markup of the item's kind, or absent; the whole object stays in raw.
#include <optional>

#include "core/json.h"

namespace quillane {

struct ExchangePriceStats {
    std::optional<double> median;            // period.median
    std::optional<double> p10;               // period.p10
    std::optional<double> wap;               // period.wap
    std::optional<double> best_buy_markup;   // buy.best_markup
    std::optional<double> best_sell_markup;  // sell.best_markup
    Json raw = Json::object();

    // The reply's figures; a missing object counts as empty and a missing, null or non-number
    // figure as absent.
    static ExchangePriceStats from_reply(const Json& reply);
};

}  // namespace quillane
