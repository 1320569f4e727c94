// The Market Prices tab's request, period rows, age and confidence from a price snapshot.
#include <gtest/gtest.h>

#include "data/detail_prices.h"

namespace quillane::wiki {

TEST(DetailPrices, ARequestAsksForTheGivenPieceElseTheFirstPieceElseTheItemNumber) {
    const Json set = Json::parse(R"json({"Name": "Ghost", "Id": 7, "Armors": [
        [{"Name": "Ghost Helmet (M)", "Properties": {"Slot": "Head", "Gender": "Male"}},
         {"Name": "Ghost Helmet (F)", "Properties": {"Slot": "Head", "Gender": "Female"}}],
        [{"Name": "Ghost Harness", "Properties": {"Slot": "Torso"}}]]})json");
    // The armor list is nested, with one inner list per group of variants, and is flattened in
    // order: two helmets and one harness make three pieces. A piece without a gender counts as
    // "Both".
    const std::vector<ArmorPiece> pieces = price_pieces(set);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2], (ArmorPiece{"Ghost Harness", "Torso", "Both"}));

    // A piece name takes the place of the item number, so the set's Id 7 is not used. Without
    // pieces, ItemId is preferred to Id, and a record that has only a Name gives an empty request.
    EXPECT_EQ(price_request(set, pieces, ""), (PriceRequest{"Ghost Helmet (M)", std::nullopt}));
    EXPECT_EQ(price_request(set, pieces, "Ghost Harness"), (PriceRequest{"Ghost Harness", std::nullopt}));
    EXPECT_EQ(price_request(Json{{"Id", 7}, {"ItemId", 2000007}}, {}, ""), (PriceRequest{"", 2000007}));
    EXPECT_EQ(price_request(Json{{"Id", 7}}, {}, ""), (PriceRequest{"", 7}));
    EXPECT_EQ(price_request(Json{{"Name", "Opalo"}}, {}, ""), (PriceRequest{}));
}

TEST(DetailPrices, PeriodRowsTakeNumbersAndNumberTexts) {
    const Json snapshot = Json::parse(R"json({"markup_1d": 123.456, "sales_1d": "12345.9",
        "markup_7d": "101.5", "sales_7d": 1234567, "markup_30d": null, "sales_30d": null,
        "markup_365d": "n/a", "sales_3650d": 0})json");
    // Markups are rounded to two decimals, while sales are cut to whole numbers: "12345.9" gives
    // 12,345. Null, missing keys and texts such as "n/a" show a long dash, but sales of 0 show
    // "0". All five periods keep their row even with no data.
    const std::vector<PriceRow> rows = price_rows(snapshot);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (PriceRow{"1 Day", "123.46%", "12,345"}));
    EXPECT_EQ(rows[1], (PriceRow{"7 Days", "101.50%", "1,234,567"}));
    EXPECT_EQ(rows[2], (PriceRow{"30 Days", "\u2014", "\u2014"}));
    EXPECT_EQ(rows[3], (PriceRow{"1 Year", "\u2014", "\u2014"}));
    EXPECT_EQ(rows[4], (PriceRow{"10 Years", "\u2014", "0"}));
}

TEST(DetailPrices, TheAgeLineNeedsAZoneAndCutsTowardZero) {
    // A fixed clock keeps the ages stable. Units are cut, not rounded: 90 minutes is 1h, and 3,000
    // minutes, or 50 hours, is 2d. A time ahead of the clock reads as just now.
    const std::int64_t now = 1'700'000'000;  // 2023-11-14T22:13:20Z
    struct Case {
        const char* recorded_at;
        std::optional<std::string> text;
    };
    for (const Case& c : {
             Case{"2023-11-14T20:43:20Z", "Updated 1h ago"},       // 90 minutes
             Case{"2023-11-12T20:13:20Z", "Updated 2d ago"},       // 3,000 minutes
             Case{"2023-11-14T22:13:00Z", "Updated just now"},     // 20 s
             Case{"2023-11-14T22:12:20+00:00", "Updated 1m ago"},  //
             Case{"2023-11-14T23:13:20Z", "Updated just now"},     // ahead
             Case{"2023-11-14T20:43:20", std::nullopt},            // no zone
             Case{"yesterday", std::nullopt},
         })
        EXPECT_EQ(price_age_text(Json{{"recorded_at", c.recorded_at}}, now), c.text) << c.recorded_at;
    EXPECT_EQ(price_age_text(Json::object(), now), std::nullopt);
}

TEST(DetailPrices, LowConfidenceIsBelowOneHalf) {
    // The limit itself is not low. Number texts count as numbers; a missing or unreadable
    // confidence raises no warning.
    EXPECT_TRUE(price_low_confidence(Json{{"confidence", 0.49}}));
    EXPECT_TRUE(price_low_confidence(Json{{"confidence", "0.2"}}));
    EXPECT_FALSE(price_low_confidence(Json{{"confidence", 0.5}}));
    EXPECT_FALSE(price_low_confidence(Json{{"confidence", "low"}}));
    EXPECT_FALSE(price_low_confidence(Json::object()));
}

}  // namespace quillane::wiki
