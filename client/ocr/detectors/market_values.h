#pragma once
// The values of a market price window's cells: parsing a recognised text into a number (units
// converted to PED, "N/A" and overflow recognised), the format rule of markup cells, and the
// window's overall confidence from its cells' confidences, its consistency and its markup mode.
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/detectors/market_price_scan.h"

namespace quillane {

class OcrTracer;

// Sales suffixes and their factors to PED, in the order they are tried. Case-sensitive: "M" is
// millions and "k" thousands, and "mPEC" comes before "PEC".
inline constexpr std::array<std::pair<std::string_view, double>, 8> MARKET_SALES_SUFFIXES{{
    {"MPED", 1'000'000.0},
    {"kPED", 1000.0},
    {"PED", 1.0},
    {"mPEC", 0.00001},
    {"uPEC", 0.00000001},
    {"PEC", 0.01},
    {"M", 1'000'000.0},
    {"k", 1000.0},
}};

// Whether the text, trimmed and in upper case, is one of the forms of an empty reading: "N/A",
// "NA", "N" or "-".
bool is_market_na_text(std::string_view text);

// A plain decimal number: an optional sign, digits with an optional fraction (or a fraction
// alone); nothing else, not even blanks.
std::optional<double> parse_market_decimal(std::string_view text);

// The value of a cell's text: absent for an empty or "N/A" form, MARKUP_OVERFLOW for a text
// beginning with ">", else the number with a comma as the decimal point, leading "+" signs
// dropped and the first matching sales suffix applied (or trailing "%" signs dropped). A zero is
// positive zero.
std::optional<double> parse_cell_value(std::string_view text);

// The format rule of a markup cell's non-empty text: an "N/A" form, a text beginning with "+" or
// ">" or ending in "%", or a plain number once commas are stripped. A markup that ends in a unit
// suffix ("12.5PED") is misread and fails.
bool markup_format_ok(std::string_view text);

// The window's aggregate of its cells' confidences: the worst value carries half the weight and
// the geometric mean of the others the other half, so one unreadable cell makes the window 0.
// 0.0 for an empty list.
double aggregate_confidence(std::vector<double> confidences);

// The overall confidence of a window whose name, cells and tier are read: ocr_confidence (the
// aggregate of cell_confs times the consistency factor), heuristic_penalty (only below 1),
// _agg_raw, _hp_raw and _cell_confs, then the mode check: with a markup mode set and a positive
// confidence, the first sales text that contradicts the mode (no unit in percent mode, "PED" or
// "PEC" in absolute mode) sets ocr_confidence to 0. Trace lines go to the tracer when given.
void apply_window_confidence(MarketPriceScan& scan, const std::vector<double>& cell_confs, OcrTracer* tracer);

// The value rounded to the given number of decimals, halves to the even neighbour.
double round_decimals(double value, int decimals);

}  // namespace quillane
