#pragma once
// Whether the ten values of one market price record make sense together, as a factor in 0..1 by
// which the record's confidence is multiplied (1.0: consistent). A misread digit usually breaks one
// of two regularities of the game's market data: sales over a longer period are never smaller than
// over a shorter one, and the markup does not jump wildly between neighbouring periods that both
// had real sales. Shared by the screen reader and the clipboard monitor; a pure function.
#include <array>

#include "ocr/detectors/market_price_scan.h"

namespace quillane {

// A shorter period may sell this much more than the longer one without penalty (PED).
inline constexpr double SALES_TOLERANCE = 0.01;
// Markup pairs are judged only when both periods sold at least this much (PED).
inline constexpr double HEURISTIC_MIN_SALES = 0.1;
// Per neighbouring pair: 1d-7d, 7d-30d, 30d-365d, 365d-3650d. The daily pair tolerates the largest
// swings, because one expensive sale can move a day's markup.
inline constexpr std::array<double, 4> MARKUP_SUSPECT_RATIO{20.0, 10.0, 5.0, 5.0};
inline constexpr std::array<double, 4> MARKUP_STRONG_RATIO{100.0, 50.0, 20.0, 20.0};
// Sales (PED) at which a markup penalty reaches its full weight.
inline constexpr double MARKUP_VOLUME_SCALE = 10.0;

// Reads the markup and sales values and markup_mode (percent when absent); a negative markup (the
// overflow value) counts as absent.
double heuristic_confidence_penalty(const MarketPriceScan& scan);

}  // namespace quillane
