#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/text_format.h"

namespace quillane {
namespace {

TEST(TextFormat, RealsAndThousands) {
    EXPECT_EQ(format_real(1.0), "1.0");
    EXPECT_EQ(format_real(0.85), "0.85");
    EXPECT_EQ(format_real(-0.5), "-0.5");
    EXPECT_EQ(format_thousands(0), "0");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_thousands(10001), "10,001");
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
    EXPECT_EQ(format_thousands(-1234), "-1,234");
    EXPECT_EQ(format_thousands(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
}

TEST(TextFormat, FixedDecimalsRoundTheExactValueHalfToEvenAndGroupThousands) {
    const struct {
        double value;
        int decimals;
        bool grouped;
        const char* text;
    } cases[] = {
        {3.14159, 2, false, "3.14"},
        {0.5, 4, false, "0.5000"},
        {999.996, 2, false, "1000.00"},
        {0.125, 2, false, "0.12"},  // an exact half goes to the even digit
        {0.375, 2, false, "0.38"},
        {2.5, 0, false, "2"},
        {-1.005, 2, false, "-1.00"},  // 1.005 is stored a little below the half
        {12345.678, 1, true, "12,345.7"},
        {-1234567.25, 1, true, "-1,234,567.2"},
        {999.95, 1, true, "1,000.0"},  // the carry makes a new group
        {999999.96, 1, true, "1,000,000.0"},
        {100.0, 2, true, "100.00"},
        {-0.5, 1, true, "-0.5"},
        {1234.0, 0, true, "1,234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.grouped ? format_grouped(c.value, c.decimals) : format_fixed(c.value, c.decimals), c.text)
            << c.value;
}

// The fast path writes what printf writes, halves, carries, signs, tiny and huge values included.
TEST(TextFormat, FixedTextIsPrintfsText) {
    std::vector<double> values{0.0,  -0.0,   0.005, 0.015,    0.125,  2.675, 1e-7,    -1e-7,
                               1e15, 1.5e22, 1e300, -1.7e308, 123.45, 0.045, 999.995, 4.35};
    for (int step = 0; step < 2000; ++step) values.push_back(step * 0.0137 - 11.0);
    // Halves of every size, and values of every size below 1e15 drawn from a fixed sequence.
    for (int step = 0; step < 4000; ++step) values.push_back((step * 2 + 1) * 0.00005 * (step % 3 == 0 ? -1 : 1));
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (int step = 0; step < 20000; ++step) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        values.push_back((step % 2 ? -1 : 1) * unit * std::pow(10.0, step % 19 - 4));
    }
    for (const double value : values) {
        for (const int decimals : {0, 1, 2, 3, 4, 8}) {
            char expected[400];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            ASSERT_EQ(format_fixed(value, decimals), expected) << value << " " << decimals;
        }
    }
}

// The Python-like text of every kind of value, as tables and labels show it.
TEST(TextFormat, ValueTextOfEveryKind) {
    struct Case {
        Json value;
        const char* text;
    };
    const std::vector<Case> cases{
        {Json(12), "12"},
        {Json(-7), "-7"},
        {Json(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
        {Json(100.0), "100.0"},
        {Json(12.5), "12.5"},
        {Json(0.1), "0.1"},
        {Json(-0.0), "-0.0"},
        {Json(1e15), "1000000000000000.0"},
        {Json(1e16), "1e+16"},
        {Json(1.5e-5), "1.5e-05"},
        {Json(0.0001), "0.0001"},
        {Json(123456789.125), "123456789.125"},
        {Json(2.5e100), "2.5e+100"},
        {Json(-0.00012), "-0.00012"},
        {Json(5e-324), "5e-324"},
        {Json(-1.7976931348623157e308), "-1.7976931348623157e+308"},
        {Json(std::numeric_limits<double>::quiet_NaN()), "nan"},
        {Json(-std::numeric_limits<double>::infinity()), "-inf"},
        {Json(true), "True"},
        {Json(false), "False"},
        {Json("Yes"), "Yes"},
        {Json(""), ""},
        {Json(nullptr), "None"},
        {Json::array({1, "a", 2.0, nullptr}), "[1, 'a', 2.0, None]"},
        {Json::parse(R"({"k": 2, "it's": "x"})"), R"({'k': 2, "it's": 'x'})"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text) << c.value.dump();
}

// Outside texts in messages: short ones whole, long ones as a prefix of whole characters and the length.
TEST(TextFormat, ExcerptQuotesAPrefixAndTheLength) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc\u2026 (4 characters)"},
        // Two-byte and four-byte characters count once and are never cut.
        {"\u00c4\u00c4\u00c4\u00c4", 2, "\u00c4\u00c4\u2026 (4 characters)"},
        {"a\U0001F600b", 2, "a\U0001F600\u2026 (3 characters)"},
        {std::string(1'000'000, 'x'), 200, std::string(200, 'x') + "\u2026 (1,000,000 characters)"},
    };
    for (const auto& c : cases) EXPECT_EQ(excerpt(c.text, c.limit), c.expected) << c.text.substr(0, 20);
    EXPECT_EQ(excerpt(std::string(201, 'y')).size(), 200 + std::string("\u2026 (201 characters)").size());
}

}  // namespace
}  // namespace quillane
