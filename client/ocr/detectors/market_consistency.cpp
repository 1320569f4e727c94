/*
 * Starts from a factor of 1 and multiplies it down for each pair of neighbouring periods that
 * breaks the expected pattern, first by sales, then by markup. The penalties compound, so several
 * mild contradictions can weigh like one strong one. A pair with a missing value is skipped and
 * costs nothing.
 */
#include "ocr/detectors/market_consistency.h"

#include <algorithm>

namespace quillane {

double heuristic_confidence_penalty(const MarketPriceScan& scan) {
    double p = 1.0;

    for (std::size_t i = 0; i + 1 < MARKET_PERIOD_COUNT; ++i) {
        const auto& shorter = scan.sales[i];
        const auto& longer = scan.sales[i + 1];
        if (!shorter || !longer || (*shorter <= 0 && *longer <= 0)) continue;
        const double s = *shorter;
        const double l = *longer;
        if (s <= l + SALES_TOLERANCE) continue;
        if (l <= 0) {
            p *= 0.3;
            continue;
        }
        const double r = s / l;
        // A day's 15 PED against a week's 10 gives r = 1.5 and so the factor 0.6.
        p *= r > 2.0 ? 0.4 : r > 1.1 ? 0.6 : 0.85;
    }

    const bool percent = scan.markup_mode.value_or(MarkupMode::Percent) == MarkupMode::Percent;
    const auto markup_of = [&](std::size_t i) -> std::optional<double> {
        const auto& m = scan.markup[i];
        if (!m || *m < 0) return std::nullopt;
        return m;
    };
    // Percent markups are compared by their part above 100; the floor of 0.01 keeps the divisor
    // below from being zero.
    const auto excess = [&](double m) { return percent ? std::max(m - 100.0, 0.01) : std::max(m, 0.01); };
    for (std::size_t i = 0; i + 1 < MARKET_PERIOD_COUNT; ++i) {
        const auto ms = markup_of(i);
        const auto ml = markup_of(i + 1);
        const auto& ss = scan.sales[i];
        const auto& sl = scan.sales[i + 1];
        if (!ms || !ml || !ss || !sl) continue;
        const double min_sales = std::min(*ss, *sl);
        if (min_sales < HEURISTIC_MIN_SALES) continue;
        const double es = excess(*ms);
        const double el = excess(*ml);
        const double ratio = std::max(es, el) / std::min(es, el);
        // With 5 PED sold v is 0.5, so a strong ratio multiplies p by 0.85, not 0.7.
        const double v = std::min(min_sales / MARKUP_VOLUME_SCALE, 1.0);
        if (ratio > MARKUP_STRONG_RATIO[i]) {
            p *= 1.0 - 0.3 * v;
        } else if (ratio > MARKUP_SUSPECT_RATIO[i]) {
            p *= 1.0 - 0.15 * v;
        }
    }
    return std::clamp(p, 0.0, 1.0);
}

}  // namespace quillane
