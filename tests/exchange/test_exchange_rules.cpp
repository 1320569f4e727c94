// The exchange's markup kind of an item and its markup text.
#include <gtest/gtest.h>

#include <limits>

#include "exchange/exchange_rules.h"

namespace quillane {
namespace {

// The parentheses need not belong together: "(a) Long (b)" passes with the "(" of "(a)", the L of
// "Long" and the ")" of "(b)". A line break in between stops the match.
TEST(ExchangeRules, LimitedTagNeedsAnOpeningParenthesisACapitalLAndAClosingOneOnOneLine) {
    const struct {
        const char* name;
        bool limited;
    } cases[] = {
        {"Opalo (L)", true},         {"Sword (C,L)", true}, {"Ring (Level 5)", true},
        {"(a) Long (b)", true},      {"Opalo", false},      {"Opalo (l)", false},
        {"Sword (C)\nLong)", false}, {"L (x)", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_limited(c.name), c.limited) << c.name;
}

// Deed and Share subtypes turn an otherwise percent type into an absolute one. A blueprint or
// weapon is percent only with the limited tag, while furniture stays absolute even with it.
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
    // The two predicates must be exact opposites, also for an item without a type and for a null
    // value.
    for (const auto& c : cases) {
        EXPECT_EQ(is_percent_markup(c.slim), c.percent) << c.slim.dump();
        EXPECT_EQ(is_absolute_markup(c.slim), !c.percent) << c.slim.dump();
    }
}

// Null reads as negotiable, and text that is no number or an infinite value as N/A. Numeric text
// such as "101.25" is formatted like a number. 104.567 keeps its third decimal, while 112.3456 is
// rounded to 112.35.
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
    };
    // The value and its mode go into the failure message, since the same number reads differently
    // as percent and as absolute.
    for (const auto& c : cases)
        EXPECT_EQ(format_markup(c.value, c.absolute), c.text) << c.value.dump() << (c.absolute ? " absolute" : "");
}

}  // namespace
}  // namespace quillane
