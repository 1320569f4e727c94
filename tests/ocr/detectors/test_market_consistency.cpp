/*
 * Checks the factor by which a scan's confidence is lowered when its sales or markups contradict
 * each other across the five periods. Each case builds a scan from two value lists and compares
 * the factor, where 1.0 means no contradiction and several contradictions multiply.
 */
#include <gtest/gtest.h>

#include "ocr/detectors/market_consistency.h"

namespace quillane {
namespace {

using Values = std::array<std::optional<double>, MARKET_PERIOD_COUNT>;

MarketPriceScan consistency_scan(const Values& sales, const Values& markup,
                                 std::optional<MarkupMode> mode = std::nullopt) {
    MarketPriceScan scan;
    scan.sales = sales;
    scan.markup = markup;
    scan.markup_mode = mode;
    return scan;
}

TEST(MarketConsistencyPenalty, SalesAndMarkupCases) {
    constexpr auto none = std::nullopt;
    struct Case {
        const char* name;
        MarketPriceScan scan;
        double penalty;
    };
    // Markups 150 and 1100 have excesses 50 and 1000, a ratio of 20: suspect, 0.85. Markups 110
    // and 400 have 10 and 300, a ratio of 30: strong, 0.7. Low sales weaken the loss: a strong 0.3
    // at half volume is 0.15, hence 0.85, and a suspect 0.15 at a tenth is 0.015, hence 0.985.
    const std::vector<Case> cases{
        {"all absent", consistency_scan({}, {}), 1.0},
        {"all sales 0", consistency_scan({0.0, 0.0, 0.0, 0.0, 0.0}, {150.0, 150.0, 150.0, 150.0, 150.0}), 1.0},
        {"1d 5 over 7d 4 (ratio 1.25)", consistency_scan({5.0, 4.0, none, none, none}, {}), 0.6},
        {"1d 5 over 7d 0", consistency_scan({5.0, 0.0, none, none, none}, {}), 0.3},
        {"within the tolerance", consistency_scan({4.005, 4.0, none, none, none}, {}), 1.0},
        {"slightly over (ratio 1.05)", consistency_scan({4.2, 4.0, none, none, none}, {}), 0.85},
        {"violations multiply", consistency_scan({10.0, 4.0, 3.0, none, none}, {}), 0.24},
        {"30d-365d markups 150 and 1100: suspect, not strong",
         consistency_scan({none, none, 20.0, 30.0, none}, {none, none, 150.0, 1100.0, none}), 0.85},
        {"the same with 30d sales of 0.05: skipped",
         consistency_scan({none, none, 0.05, 30.0, none}, {none, none, 150.0, 1100.0, none}), 1.0},
        {"1d-7d markups 100 and 200: strong at half volume",
         consistency_scan({5.0, 5.0, none, none, none}, {100.0, 200.0, none, none, none}), 0.85},
        {"1d-7d markups 100 and 100.3: suspect at a tenth of the volume",
         consistency_scan({1.0, 5.0, none, none, none}, {100.0, 100.3, none, none, none}), 0.985},
        {"an overflow markup counts as absent",
         consistency_scan({5.0, 5.0, none, none, none}, {-1.0, 200.0, none, none, none}), 1.0},
        {"markup with sales absent on one side",
         consistency_scan({5.0, none, none, none, none}, {100.0, 200.0, none, none, none}), 1.0},
        {"absolute mode: the excess is the markup itself",
         consistency_scan({10.0, 10.0, none, none, none}, {2.0, 50.0, none, none, none}, MarkupMode::Absolute), 0.85},
        {"percent mode: both under 100 have the same excess",
         consistency_scan({10.0, 10.0, none, none, none}, {2.0, 50.0, none, none, none}, MarkupMode::Percent), 1.0},
        {"strong ratio of the long pair",
         consistency_scan({none, none, none, 20.0, 40.0}, {none, none, none, 110.0, 400.0}), 0.7},
    };
    for (const auto& c : cases) EXPECT_NEAR(heuristic_confidence_penalty(c.scan), c.penalty, 1e-9) << c.name;
}

TEST(MarketConsistencyPenalty, StaysWithinZeroAndOne) {
    // Every pair broken in both ways at once.
    const MarketPriceScan scan = consistency_scan({100.0, 10.0, 1.0, 0.5, 0.0}, {100.0, 5000.0, 101.0, 9000.0, 102.0});
    // A result under 0.05 needs the factors to pile up, as a single drop of sales to zero gives
    // 0.3.
    const double p = heuristic_confidence_penalty(scan);
    EXPECT_GE(p, 0.0);
    EXPECT_LT(p, 0.05);
}

}  // namespace
}  // namespace quillane
