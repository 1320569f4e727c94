/*
 * Turns a market price window record into its published JSON and builds the key names used there.
 * Item name is written unconditionally, while the optional fields go through one helper that skips
 * absent ones. The per-period groups share one loop, so values, raw texts, confidences and worst
 * characters are visited in the same order.
 */
#include "ocr/detectors/market_price_scan.h"

#include <fmt/format.h>

namespace quillane {

std::string_view market_metric_name(MarketMetric metric) { return metric == MarketMetric::Markup ? "markup" : "sales"; }

std::string_view markup_mode_name(MarkupMode mode) { return mode == MarkupMode::Percent ? "percent" : "absolute"; }

std::string market_value_key(MarketMetric metric, std::size_t period) {
    // Here at() throws std::out_of_range for a period of 5 or more, whereas value() and cell()
    // index without a check.
    return fmt::format("{}_{}", market_metric_name(metric), MARKET_PERIODS.at(period));
}

Json MarketPriceScan::to_json() const {
    Json out = Json::object();
    // Tests presence, not the value itself, so a tier of 0 or a sales value of 0.0 is still
    // written.
    const auto put = [&out](std::string_view key, const auto& value) {
        if (value) out[std::string(key)] = *value;
    };
    // Reading order of the cells: per period, markup before sales.
    const auto each_cell = [](auto&& fn) {
        for (std::size_t p = 0; p < MARKET_PERIOD_COUNT; ++p) {
            fn(MarketMetric::Markup, p);
            fn(MarketMetric::Sales, p);
        }
    };

    out["item_name"] = item_name;
    put("tier", tier);
    each_cell([&](MarketMetric m, std::size_t p) { put(market_value_key(m, p), value(m, p)); });
    if (markup_mode) out["markup_mode"] = std::string(markup_mode_name(*markup_mode));
    put("ocr_confidence", ocr_confidence);
    put("heuristic_penalty", heuristic_penalty);
    put("timestamp", timestamp);
    put("confidence", confidence);
    put("item_name_ocr", item_name_ocr);
    put("item_name_conf", item_name_conf);
    put("item_name_edit_dist", item_name_edit_dist);
    put("item_name_raw", item_name_raw);
    each_cell([&](MarketMetric m, std::size_t p) {
        // A cell that was read but gave no text still writes "_raw" as an empty string, though its
        // value key is left out.
        if (const auto& c = cell(m, p)) out[market_value_key(m, p) + "_raw"] = c->raw;
    });
    each_cell([&](MarketMetric m, std::size_t p) {
        if (const auto& c = cell(m, p)) out[market_value_key(m, p) + "_conf"] = c->confidence;
    });
    each_cell([&](MarketMetric m, std::size_t p) {
        if (const auto& c = cell(m, p)) out[market_value_key(m, p) + "_worst_char"] = c->worst_char;
    });
    put("_agg_raw", agg_raw);
    put("_hp_raw", hp_raw);
    put("_cell_confs", cell_confs);
    put("_source", source);
    return out;
}

}  // namespace quillane
