#pragma once
// One market price window as read from the screen or from copied market data: the record that the
// screen detector and the clipboard monitor build and publish (as its JSON form) with
// EVENT_MARKET_PRICE_SCAN, and that the ingestion uploader sends on. Readings that were not taken
// are absent, never zero, and absent values are left out of the JSON form. Keys beginning with "_"
// are private to the program: subscribers inside it may read them, nothing uploads them.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

inline constexpr std::size_t MARKET_PERIOD_COUNT = 5;
// Period keys, top row of the window to bottom row.
inline constexpr std::array<std::string_view, MARKET_PERIOD_COUNT> MARKET_PERIODS{"1d", "7d", "30d", "365d", "3650d"};
// The markup value of a cell that overflows (">999999%").
inline constexpr double MARKUP_OVERFLOW = -1.0;

enum class MarketMetric { Markup, Sales };
// "markup" or "sales".
std::string_view market_metric_name(MarketMetric metric);

enum class MarkupMode { Percent, Absolute };
// "percent" or "absolute".
std::string_view markup_mode_name(MarkupMode mode);

// What the screen reader saw in one value cell.
struct MarketCellText {
    std::string raw;  // recognised text; empty for an empty or unreadable cell
    double confidence = 0.0;
    std::string worst_char;  // the recognised token with the lowest score; empty when none
};

struct MarketPriceScan {
    std::string item_name;  // always written; empty when nothing was read
    std::optional<int> tier;
    // Per period, MARKET_PERIODS order. Markup: a percentage in percent mode, PED in absolute
    // mode, MARKUP_OVERFLOW for an overflowing cell. Sales in PED.
    std::array<std::optional<double>, MARKET_PERIOD_COUNT> markup{};
    std::array<std::optional<double>, MARKET_PERIOD_COUNT> sales{};
    std::optional<MarkupMode> markup_mode;
    std::optional<double> ocr_confidence;
    std::optional<double> heuristic_penalty;  // only when below 1
    std::optional<std::string> timestamp;     // UTC, ISO-8601
    // Screen reads only.
    std::optional<double> confidence;  // correlation score of the window's label
    std::optional<std::string> item_name_ocr;
    std::optional<double> item_name_conf;
    std::optional<int> item_name_edit_dist;  // only when above 0
    std::optional<std::string> item_name_raw;
    // The cells that were read, per period.
    std::array<std::optional<MarketCellText>, MARKET_PERIOD_COUNT> markup_cells{};
    std::array<std::optional<MarketCellText>, MARKET_PERIOD_COUNT> sales_cells{};
    // Private to the program.
    std::optional<double> agg_raw;                  // "_agg_raw"
    std::optional<double> hp_raw;                   // "_hp_raw"
    std::optional<std::vector<double>> cell_confs;  // "_cell_confs"
    std::optional<std::string> source;              // "_source" ("clipboard")

    std::optional<double>& value(MarketMetric metric, std::size_t period) {
        return metric == MarketMetric::Markup ? markup[period] : sales[period];
    }
    const std::optional<double>& value(MarketMetric metric, std::size_t period) const {
        return metric == MarketMetric::Markup ? markup[period] : sales[period];
    }
    std::optional<MarketCellText>& cell(MarketMetric metric, std::size_t period) {
        return metric == MarketMetric::Markup ? markup_cells[period] : sales_cells[period];
    }
    const std::optional<MarketCellText>& cell(MarketMetric metric, std::size_t period) const {
        return metric == MarketMetric::Markup ? markup_cells[period] : sales_cells[period];
    }

    // The published form. Keys in this order, each only when present: item_name, tier, the values
    // (markup_<p>, sales_<p> per period), markup_mode, ocr_confidence, heuristic_penalty,
    // timestamp, confidence, item_name_ocr, item_name_conf, item_name_edit_dist, item_name_raw,
    // then <m>_<p>_raw, <m>_<p>_conf and <m>_<p>_worst_char (each group in reading order: per
    // period, markup before sales), then the private _agg_raw, _hp_raw, _cell_confs, _source.
    Json to_json() const;
};

// "markup_1d", "sales_3650d", ...
std::string market_value_key(MarketMetric metric, std::size_t period);

}  // namespace quillane
