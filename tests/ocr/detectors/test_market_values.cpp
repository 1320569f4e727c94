/*
 * Pins down how text read from market table cells turns into numbers, how per-cell confidences
 * combine into one figure for a scan, and how a scan is written as JSON. Parsing and the markup
 * format come first, then the bare aggregate, then apply_window_confidence, which stores that
 * aggregate and lowers it when the markup mode or the sales figures do not fit together.
 * window_with_sales fills its scans through parse_cell_value, so a parsing failure can surface in
 * the confidence tests too.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ocr/common/ocr_tracer.h"
#include "ocr/detectors/market_values.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Amounts come out in PED: one PEC is 0.01 PED and a k, M, m or u multiplies on top, so 0.3mPEC is
// 0.3 × 0.001 × 0.01 = 0.000003. A text such as >999999 gives the marker -1, while N/A and blanks
// give no value. The comma in 2,5PED counts as a decimal point, yet 1,234.5 is refused.
TEST(MarketCellValue, ParsesTheCellTexts) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const std::vector<Case> cases{
        {"125.50%", 125.5},
        {"+3469.54", 3469.54},
        {">999999%", -1.0},
        {">999999", -1.0},
        {"52.7PEC", 0.527},
        {"2.51PED", 2.51},
        {"7.22kPED", 7220.0},
        {"1.5MPED", 1'500'000.0},
        {"0.3mPEC", 0.000003},
        {"4uPEC", 0.00000004},
        {"2,5PED", 2.5},
        {"1.6k", 1600.0},
        {"2M", 2'000'000.0},
        {" 12.5 PED ", 12.5},
        {"++7", 7.0},
        {"100%%", 100.0},
        {"-0", 0.0},
        {"N/A", std::nullopt},
        {"n/a", std::nullopt},
        {"NA", std::nullopt},
        {"N", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        // The first suffix the text ends with decides, and no later one is tried.
        {"x.5PED", std::nullopt},
        {"12.5K", std::nullopt},
        {"5pec", std::nullopt},
        {"1,234.5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12a", std::nullopt},
        {"inf", std::nullopt},
        {"1e5", std::nullopt},
        {".", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = parse_cell_value(c.text);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (!value) continue;
        // The tolerance scales with the expected value, because a fixed one could accept nearly
        // anything for 0.00000004; for an expected 0 it shrinks to 0 and demands equality.
        EXPECT_NEAR(*value, *c.value, std::abs(*c.value) * 1e-12) << c.text;
        // Negative zero compares equal to 0.0, so the -0 case needs a look at the sign bit.
        if (*value == 0.0) {
            EXPECT_FALSE(std::signbit(*value)) << c.text << " must not be negative zero";
        }
    }
}

// Passing this rule is not the same as being parsable: 1,234.5 passes although parse_cell_value
// gives nothing for it, and 12.5PED fails although it parses to 12.5.
TEST(MarketCellValue, MarkupFormatRule) {
    struct Case {
        const char* text;
        bool ok;
    };
    const std::vector<Case> cases{
        {"125.5%", true}, {"+3469.54", true}, {">999999%", true}, {"N/A", true},      {"na", true},
        {"-", true},      {"3469.540", true}, {"1,234.5", true},  {"12.5PED", false}, {"52.7PEC", false},
        {"1.6k", false},  {"12a", false},     {" 100 ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(markup_format_ok(c.text), c.ok) << c.text;
}

TEST(MarketWindowConfidence, AggregateGivesTheWorstCellHalfTheWeight) {
    const auto with = [](int low_cells, double low, double rest, int total) {
        std::vector<double> list(static_cast<std::size_t>(total), rest);
        // Steps of three put the low values at positions 0, 3 and 6 of ten, so a result that
        // depended on position would show.
        for (int i = 0; i < low_cells; ++i) list[static_cast<std::size_t>(i * 3 % total)] = low;
        return list;
    };
    struct Case {
        const char* name;
        std::vector<double> confidences;
        double aggregate;
    };
    const std::vector<Case> cases{
        {"ten at 0.93", with(0, 0.0, 0.93, 10), 0.93},
        {"one at 0.30", with(1, 0.30, 0.93, 10), 0.528},
        {"two at 0.30", with(2, 0.30, 0.93, 10), 0.496},
        {"three at 0.30", with(3, 0.30, 0.93, 10), 0.466},
        {"0.5 and 1.0", {1.0, 0.5}, 0.707},
        {"a single value", {0.42}, 0.42},
        {"none", {}, 0.0},
        {"one unreadable cell", with(1, 0.0, 1.0, 10), 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(aggregate_confidence(c.confidences), c.aggregate, 5e-4) << c.name;
}

// The position picks the period: index 0 is sales_1d and index 1 sales_7d. The raw text is kept
// beside the parsed value because the mode check needs the unit, which parsing drops.
MarketPriceScan window_with_sales(MarkupMode mode, const std::vector<std::string>& sales_raw) {
    MarketPriceScan scan;
    scan.markup_mode = mode;
    for (std::size_t p = 0; p < sales_raw.size(); ++p) {
        scan.sales_cells[p] = MarketCellText{sales_raw[p], 0.9, {}};
        scan.sales[p] = parse_cell_value(sales_raw[p]);
    }
    return scan;
}

// A percent markup goes with sales in PED or PEC, an absolute one with sales without a unit; a
// mismatch sets the confidence to 0. N/A and the empty text do not count as lacking a unit, k is
// not a unit, and 52.7pec is recognised as one although parse_cell_value refuses lower-case units.
TEST(MarketWindowConfidence, StoresTheFiguresAndChecksTheMode) {
    const std::vector<double> confs{0.93, 0.9312, 0.95, 0.96};
    testing::TempDir home;
    OcrTracer tracer(home.path() / "ocr_trace", nullptr);
    tracer.set_enabled(true);
    struct Case {
        const char* name;
        MarketPriceScan scan;
        bool zeroed;
        const char* trace;
    };
    const std::vector<Case> cases{
        {"percent mode with units", window_with_sales(MarkupMode::Percent, {"3.00PEC", "N/A", "", "25.26PED"}), false,
         nullptr},
        {"percent mode, a sales cell without a unit",
         window_with_sales(MarkupMode::Percent, {"3.00PEC", "1.600", "25.26PED"}), true,
         "mode mismatch: % markup but sales_7d has no unit suffix: '1.600'"},
        {"absolute mode without units", window_with_sales(MarkupMode::Absolute, {"1.600", "2.5k"}), false, nullptr},
        {"absolute mode, a sales cell in PEC", window_with_sales(MarkupMode::Absolute, {"1.600", "52.7pec"}), true,
         "mode mismatch: + markup but sales_7d has unit suffix: '52.7pec'"},
    };
    for (const auto& c : cases) {
        MarketPriceScan scan = c.scan;
        apply_window_confidence(scan, confs, &tracer);
        ASSERT_TRUE(scan.ocr_confidence) << c.name;
        if (c.zeroed) {
            EXPECT_EQ(*scan.ocr_confidence, 0.0) << c.name;
        } else {
            EXPECT_NEAR(*scan.ocr_confidence, aggregate_confidence(confs), 1e-12) << c.name;
        }
        // The aggregate from before the zeroing is kept at four decimals and the cell figures at
        // three, so 0.9312 becomes 0.931.
        EXPECT_EQ(scan.agg_raw, round_decimals(aggregate_confidence(confs), 4)) << c.name;
        EXPECT_EQ(scan.cell_confs, (std::vector<double>{0.93, 0.931, 0.95, 0.96})) << c.name;
        if (c.trace) {
            EXPECT_NE(testing::read_file(tracer.log_path()).find(c.trace), std::string::npos) << c.name;
        }
    }
}

// Index 0 covers one day and index 1 seven, so 5 PED followed by 4 PED contradicts itself: the
// longer period sold less than the day inside it. The factor 0.6 turns 0.9 into 0.54.
TEST(MarketWindowConfidence, ConsistencyLowersTheConfidence) {
    MarketPriceScan scan = window_with_sales(MarkupMode::Percent, {"5PED", "4PED"});
    apply_window_confidence(scan, {0.9, 0.9}, nullptr);
    EXPECT_NEAR(*scan.ocr_confidence, 0.9 * 0.6, 1e-12);
    EXPECT_EQ(scan.heuristic_penalty, 0.6);
    EXPECT_EQ(scan.hp_raw, 0.6);

    MarketPriceScan consistent = window_with_sales(MarkupMode::Percent, {"4PED", "5PED"});
    apply_window_confidence(consistent, {0.9, 0.9}, nullptr);
    EXPECT_FALSE(consistent.heuristic_penalty) << "written only below 1";
    EXPECT_EQ(consistent.hp_raw, 1.0);

    // Without a markup mode the sales texts are not checked; a window already at 0 is left so.
    MarketPriceScan no_mode = window_with_sales(MarkupMode::Percent, {"1.600"});
    // With the mode still set, 1.600 would be a percent-mode mismatch and give 0.
    no_mode.markup_mode.reset();
    apply_window_confidence(no_mode, {0.9}, nullptr);
    EXPECT_NEAR(*no_mode.ocr_confidence, 0.9, 1e-12);
}

TEST(MarketPriceScanRecord, KeysInOrderAbsentLeftOutPrivateLast) {
    MarketPriceScan scan;
    scan.item_name = "Armax BP-18 (L)";
    scan.tier = 3;
    scan.markup[0] = 125.5;
    scan.sales[0] = 3.0;
    // Index 4 is the 3650-day period. Absence is told by an empty optional, so this 0 has to reach
    // the record.
    scan.sales[4] = 0.0;
    scan.markup_mode = MarkupMode::Percent;
    scan.ocr_confidence = 0.9;
    scan.timestamp = "2026-12-16T02:00:00.123456+00:00";
    scan.confidence = 0.97;
    scan.item_name_conf = 0.8;
    scan.markup_cells[0] = MarketCellText{"125.5%", 0.91, "5"};
    scan.sales_cells[0] = MarketCellText{"3.00PED", 0.92, "P"};
    scan.agg_raw = 0.9;
    scan.hp_raw = 1.0;
    scan.cell_confs = std::vector<double>{0.91, 0.92};

    const Json json = scan.to_json();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"item_name", "tier", "markup_1d", "sales_1d", "sales_3650d", "markup_mode",
                                        "ocr_confidence", "timestamp", "confidence", "item_name_conf", "markup_1d_raw",
                                        "sales_1d_raw", "markup_1d_conf", "sales_1d_conf", "markup_1d_worst_char",
                                        "sales_1d_worst_char", "_agg_raw", "_hp_raw", "_cell_confs"}));
    EXPECT_EQ(json["markup_mode"], "percent");
    EXPECT_EQ(json["sales_3650d"], 0.0) << "a zero is a reading, not an absence";

    MarketPriceScan empty;
    EXPECT_EQ(empty.to_json(), (Json{{"item_name", ""}})) << "nothing read: only the empty name";
    MarketPriceScan copied;
    copied.source = "clipboard";
    copied.markup_mode = MarkupMode::Absolute;
    EXPECT_EQ(copied.to_json().dump(), R"({"item_name":"","markup_mode":"absolute","_source":"clipboard"})");
}

}  // namespace
}  // namespace quillane
