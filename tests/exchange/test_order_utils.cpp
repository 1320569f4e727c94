// The exchange's order rules and texts: markup kind and texts, PED and age texts, order states,
// undercut steps and the enrichment of order lists.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/iso_time.h"
#include "exchange/order_utils.h"
#include "exchange_data.h"

namespace quillane {
namespace {

// Runs the order rules and texts over tables of inputs and expected results, where the streamed
// name or value tells which row failed. The current time is a fixed moment handed to each call
// that needs one, so ages and states don't depend on the machine's clock. The single rules come
// first; the last test then joins them, building an item lookup from one fixture and enriching the
// orders of another with state, category, prices and name.
TEST(ExchangeRules, LimitedTagNeedsAnOpeningParenthesisACapitalLAndAClosingOneOnOneLine) {
    const struct {
        const char* name;
        bool limited;
    } cases[] = {
        {"Opalo (L)", true},         {"Sword (C,L)", true}, {"Ring (Level 5)", true},
        {"(a) Long (b)", true},      {"Opalo", false},      {"Opalo (l)", false},
        {"Sword (C)\nLong)", false}, {"L (x)", false},      {"", false},
    };
    // The three characters need only follow each other in order, not share one pair: "(a) Long
    // (b)" counts because "(", "L" and ")" appear in turn. "Sword (C)\nLong)" fails since its "L"
    // comes after the line break, with no "(" on its own line.
    for (const auto& c : cases) EXPECT_EQ(is_limited(c.name), c.limited) << c.name;
}

// The type decides before the name does: a Material is percent without any tag, unless its subtype
// is Deed, while a Chair stays absolute despite its "(L)". Weapons and blueprints turn percent
// only when limited. A missing type or a null item falls back to absolute.
TEST(ExchangeRules, MarkupKindOfAnItem) {
    const struct {
        Json slim;
        bool percent;
    } cases[] = {
        {{{"t", "Material"}, {"n", "Animal Oil Residue"}}, true},
        {{{"t", "Enhancer"}, {"n", "Weapon Damage Enhancer I"}}, true},
        {{{"t", "Material"}, {"st", "Deed"}, {"n", "Deed"}}, false},
        {{{"t", "Consumable"}, {"st", "Share"}}, false},
        {{{"t", "Blueprint"}, {"n", "Opalo Blueprint (L)"}}, true},
        {{{"t", "Blueprint"}, {"n", "Opalo Blueprint"}}, false},
        {{{"t", "Weapon"}, {"n", "Opalo (L)"}}, true},
        {{{"t", "Weapon"}, {"n", "Opalo"}}, false},
        {{{"t", "Furniture"}, {"n", "Chair (L)"}}, false},
        {{{"n", "No type (L)"}}, false},
        {Json(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_percent_markup(c.slim), c.percent) << c.slim.dump();
        // The two rules must stay exact opposites, also for a null item, so no item has both kinds
        // or neither.
        EXPECT_EQ(is_absolute_markup(c.slim), !c.percent) << c.slim.dump();
    }
}

// Null means the price is open, which differs from a value that can't be read as a finite number.
// Two decimals are the minimum; 104.567 keeps its third, but 112.3456 is rounded to 112.35.
// Absolute markups below ten may keep four, as 1.2345 does, while 12.3456 becomes +12.35.
TEST(ExchangeRules, MarkupTexts) {
    const struct {
        Json value;
        bool absolute;
        const char* text;
    } cases[] = {
        {nullptr, false, "Negotiable"},
        {"cheap", false, "N/A"},
        {std::numeric_limits<double>::infinity(), true, "N/A"},
        {104.567, false, "104.567%"},
        {104.5, false, "104.50%"},
        {150, false, "150.00%"},
        {112.3456, false, "112.35%"},
        {1234.5, false, "1,234.50%"},
        {99999999, false, "1.00e+08%"},
        {12345678, false, "1.23e+07%"},
        {"101.25", false, "101.25%"},
        {12.3456, true, "+12.35"},
        {1.2345, true, "+1.2345"},
        {0.005, true, "+0.005"},
        {0.00099, true, "+0.0010"},
        {0.00005, true, "+5.00e-05"},
        {0, true, "+0.00"},
        {"+2", true, "+2.00"},
        {true, false, "N/A"},
    };
    // Infinity is dumped as "null", just like the null row, so the " absolute" suffix is what
    // tells those two apart in a failure.
    for (const auto& c : cases)
        EXPECT_EQ(format_markup(c.value, c.absolute), c.text) << c.value.dump() << (c.absolute ? " absolute" : "");
}

TEST(ExchangeTexts, PedAmounts) {
    const struct {
        Json value;
        const char* ped;
        const char* ped_value;
    } cases[] = {
        {0, "0.00", "0.00 PED"},           {0.00005, "5.00e-05", "5.00e-05 PED"},
        {0.00099, "0.0010", "0.0010 PED"}, {-0.005, "-0.005", "-0.005 PED"},
        {0.005, "0.005", "0.005 PED"},     {1.2345, "1.2345", "1.2345 PED"},
        {12.3456, "12.35", "12.35 PED"},   {1234.5, "1,234.50", "1,234.50 PED"},
        {-4.125, "-4.125", "-4.125 PED"},  {1234567.891, "1,234,567.89", "1,234,567.89 PED"},
        {"12.5", "12.50", "N/A"},          {"much", "N/A", "N/A"},
        {nullptr, "N/A", "N/A"},           {std::numeric_limits<double>::infinity(), "N/A", "N/A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_ped(c.value), c.ped) << c.value.dump();
        // Only a JSON number reaches the second formatter, so the text "12.5" gives "12.50" from
        // the first and "N/A" from the second. Infinity is a number here and is passed on, so that
        // formatter has to turn it down itself.
        const std::optional<double> number =
            c.value.is_number() ? std::optional<double>(c.value.get<double>()) : std::nullopt;
        EXPECT_EQ(format_ped_value(number), c.ped_value) << c.value.dump();
    }
}

// Months count 30 days and years 365, which leaves a gap: 360 to 364 days read "12mo", because 360
// / 30 is 12 but a year isn't full yet. 800 days hold two full years and read "2y".
TEST(ExchangeTexts, AgesRoundDownToTheirUnit) {
    const auto now = testing::exchange_time("2024-06-01T12:00:00Z");
    constexpr std::int64_t DAY = 86400;
    const struct {
        std::int64_t seconds_ago;
        const char* age;
    } cases[] = {
        {30, "0m"},          {59 * 60 + 59, "59m"},   {3600, "1h"},      {DAY - 1, "23h"},    {DAY, "1d"},
        {29 * DAY, "29d"},   {30 * DAY, "1mo"},       {45 * DAY, "1mo"}, {359 * DAY, "11mo"}, {360 * DAY, "12mo"},
        {362 * DAY, "12mo"}, {365 * DAY - 1, "12mo"}, {365 * DAY, "1y"}, {800 * DAY, "2y"},   {-5, "now"},
    };
    for (const auto& c : cases) {
        // A negative count puts the moment ahead of now, which is how the -5 row reaches "now".
        const auto then = now - std::chrono::seconds(c.seconds_ago);
        EXPECT_EQ(format_age(Json(format_utc_stamp_z(then)), now), c.age) << c.seconds_ago;
    }
    // Null, a number and unreadable text give an empty age rather than an error.
    EXPECT_EQ(format_age(Json(), now), "");
    EXPECT_EQ(format_age(Json(12), now), "");
    EXPECT_EQ(format_age("yesterday", now), "");
}

// All five texts name 10:30 UTC: 12:30 less two hours, 05:30 plus five, and a text without an
// offset taken as UTC. Ninety minutes before noon rounds down to "1h".
TEST(ExchangeTexts, TimesWithZAnOffsetOrNoneReadAlike) {
    const auto now = testing::exchange_time("2024-06-01T12:00:00Z");
    for (const char* text : {"2024-06-01T10:30:00Z", "2024-06-01T12:30:00+02:00", "2024-06-01T05:30:00-0500",
                             "2024-06-01T10:30:00", "2024-06-01T10:30:00.000000+00:00"}) {
        EXPECT_EQ(format_age(text, now), "1h") << text;
        EXPECT_EQ(compute_state(Json(text), now), "active") << text;
    }
    // The fraction counts: half a second ahead is still ahead.
    EXPECT_EQ(format_age("2024-06-01T12:00:00.5Z", now), "now");
}

// The steps lie at 3, 7 and 30 days, and an order exactly that old already has the later state:
// from June 10, June 7 at midnight is stale, one second later still active. A time ahead is
// active, while one that can't be read is terminated.
TEST(ExchangeRulesOrders, AgeStatesAtTheirEdges) {
    const auto now = testing::exchange_time("2024-06-10T00:00:00Z");
    const struct {
        Json bumped_at;
        const char* state;
    } cases[] = {
        {"2024-06-07T00:00:01Z", "active"},
        {"2024-06-07T00:00:00Z", "stale"},
        {"2024-06-03T00:00:01Z", "stale"},
        {"2024-06-03T00:00:00Z", "expired"},
        {"2024-05-11T00:00:01Z", "expired"},
        {"2024-05-11T00:00:00Z", "terminated"},
        {"2030-01-01T00:00:00Z", "active"},
        {nullptr, "terminated"},
        {"", "terminated"},
        {42, "terminated"},
        {"soon", "terminated"},
    };
    for (const auto& c : cases) EXPECT_EQ(compute_state(c.bumped_at, now), c.state) << c.bumped_at.dump();
    // A time point may be passed instead of JSON and meets the same edge at exactly three days.
    EXPECT_EQ(compute_state(now - std::chrono::hours(24 * 3), now), "stale");
    EXPECT_EQ(compute_state(now + std::chrono::hours(1), now), "active");
}

// The figures fit two percent, taken of the part above 100 for percent markups and of the whole
// markup for absolute ones: 125 gives 25 * 0.02 = 0.5 and 125 * 0.02 = 2.5. The step never falls
// below 0.01, so 0.2, whose share would be 0.004, still undercuts by a hundredth.
TEST(ExchangeRulesOrders, UndercutStepsInWholeHundredths) {
    const struct {
        double markup;
        double percent, absolute;
    } cases[] = {
        {125, 0.5, 2.5},
        // 0.025 lies just above a half in binary: it still rounds to the even 0.02.
        {101.25, 0.02, 2.02},
        {100, 0.01, 2.0},
        {80, 0.01, 1.6},
        {50, 0.01, 1.0},
        {1.25, 0.01, 0.02},
        {0.2, 0.01, 0.01},
        {0, 0.01, 0.01},
        {103.75, 0.08, 2.08},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(get_percent_undercut(c.markup), c.percent) << c.markup;
        EXPECT_DOUBLE_EQ(get_absolute_undercut(c.markup), c.absolute) << c.markup;
    }
}

TEST(ExchangeRulesOrders, EnrichedOrdersKeepTheReceivedListAndAddTheirMembers) {
    const Json items = testing::exchange_data("slim_items.json");
    Json list = Json::array();
    for (const auto& [name, item] : items.items()) list.push_back(item);
    const ItemLookup lookup = make_item_lookup(list);
    const Json fixture = testing::exchange_data("orders.json");
    Json orders = Json::array();
    for (const auto& [name, order] : fixture.items()) orders.push_back(order);
    // A full copy taken before the call, so the comparison after it shows that enriching left the
    // caller's list alone.
    const Json received = orders;
    const auto now = testing::exchange_time("2024-06-01T12:00:00Z");

    const Json enriched = enrich_orders(orders, lookup, now);
    EXPECT_EQ(orders, received);
    // Stops the test on a wrong count, because the loop below indexes a const array, where reading
    // past the end is undefined.
    ASSERT_EQ(enriched.size(), 5u);
    // Rows match the fixture by position, so both must keep the same order. A percent markup
    // scales the value (1.0 at 104.5 percent is 1.045), an absolute one is added to it, and with
    // no value the markup alone is the unit price, as for the blueprint.
    const struct {
        const char* name;
        const char* state;
        const char* category;
        int category_order;
        Json value, unit_price, total;
        bool absolute;
        const char* item_name;
    } cases[] = {
        {"current_tt", "active", "Weapons", 0, 1.75, 6.75, 6.75, true, "Opalo"},
        // Bumped five days before, written without an offset (UTC); "2" reads as a number.
        {"range_qr", "stale", "Blueprints", 5, nullptr, 2.0, 2.0, true, "Opalo Blueprint"},
        // Closed whatever its bump; quantity 0 counts one unit of the stack.
        {"closed", "closed", "Materials", 6, 1.0, 1.045, 1.045, false, "Animal Oil Residue"},
        {"unknown_item", "expired", "Other", 13, 3.2, nullptr, nullptr, true, "Item #999"},
        {"armor_set", "terminated", "Armor", 1, 40.0, nullptr, nullptr, true, "Ghost Armor Set  [Set]"},
    };
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        const auto& c = cases[at];
        const Json& order = enriched[at];
        EXPECT_EQ(order["_state"], c.state) << c.name;
        EXPECT_EQ(order["_category"], c.category) << c.name;
        EXPECT_EQ(order["_category_order"], c.category_order) << c.name;
        EXPECT_EQ(order["_value"], c.value) << c.name;
        // Null is checked apart, since reading it as a double would throw; the prices allow a tiny
        // difference for binary rounding.
        if (c.unit_price.is_null()) {
            EXPECT_TRUE(order["_unit_price"].is_null()) << c.name;
        } else {
            EXPECT_NEAR(order["_unit_price"].get<double>(), c.unit_price.get<double>(), 1e-9) << c.name;
        }
        if (c.total.is_null()) {
            EXPECT_TRUE(order["_total"].is_null()) << c.name;
        } else {
            EXPECT_NEAR(order["_total"].get<double>(), c.total.get<double>(), 1e-9) << c.name;
        }
        EXPECT_EQ(order["_is_absolute"], c.absolute) << c.name;
        EXPECT_EQ(order["_item_name"], c.item_name) << c.name;
    }
    // The enriched copy holds the markup as a number, though the order came with text.
    EXPECT_EQ(enriched[1]["markup"], 2.0);
    EXPECT_EQ(enriched[0]["_slim"], items["weapon"]);
    EXPECT_TRUE(enriched[3]["_slim"].is_null());
    EXPECT_TRUE(enriched[4]["markup"].is_null());

    // A stack's total is its unit price times its quantity.
    const Json stack = enrich_orders(Json::array({{{"item_id", 101}, {"quantity", 10}, {"markup", 120}}}), lookup, now);
    // At 120 percent a unit worth 1.00 costs 1.20, and ten of them 12.00. The order has no bump
    // time and is still priced.
    EXPECT_NEAR(stack[0]["_total"].get<double>(), 12.0, 1e-9);
    // What is not a list of orders enriches to nothing.
    EXPECT_TRUE(enrich_orders(Json::object(), lookup, now).empty());
    // The number and the text are dropped, but an empty object still counts as an order.
    EXPECT_EQ(enrich_orders(Json::array({1, "x", Json::object()}), lookup, now).size(), 1u);
}

}  // namespace
}  // namespace quillane
