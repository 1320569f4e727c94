// The cell formatters over every kind of value a record can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/wiki_formatters.h"

namespace quillane::wiki {
namespace {

// Runs the cell formatters over JSON values of many kinds and compares the text they give. The
// table holds each value as JSON text, parsed just before the call, because the kind decides the
// result: 15 and 15.0 give different cells. A value that a formatter can't use gives a dash and
// not an error, apart from fmt_exportable, which answers No.
struct FormatterCase {
    const char* name;
    // Some entries are plain functions and others, such as fmt(2), are calls that return a
    // formatter with its number of decimals fixed.
    Formatter format;
    const char* raw;  // JSON text of the raw value
    const char* text;
};

TEST(WikiFormatters, WriteEachValueAsTheCellShowsIt) {
    // Neighbouring entries mark the limits between formatters. fmt_str takes 0, false and an empty
    // text as absent, while fmt_plain writes 0.0 as it is. fmt_trim(1) rounds first and trims
    // after: 0.04 becomes 0.0 and then 0, while 150 keeps its last zero, which isn't a decimal.
    // fmt_percent turns 0.125 into 12.5 and rounds the half to the even 12, where 0.135 goes up to
    // 14. fmt_bool accepts 1 and 1.0 as yes but not 2.
    const std::vector<FormatterCase> cases = {
        // Whole numbers and reals keep their form; reals in their shortest digits, positional
        // from 1e-4 to below 1e16.
        {"fmt_int", fmt_int, "15", "15"},
        {"fmt_int", fmt_int, "15.0", "15.0"},
        {"fmt_int", fmt_int, "2.5", "2.5"},
        {"fmt_int", fmt_int, "100000.0", "100000.0"},
        {"fmt_int", fmt_int, "0.0001", "0.0001"},
        {"fmt_int", fmt_int, "0.00001", "1e-05"},
        {"fmt_int", fmt_int, "1e16", "1e+16"},
        {"fmt_int", fmt_int, "9999999999999998.0", "9999999999999998.0"},
        {"fmt_int", fmt_int, "-3", "-3"},
        {"fmt_int", fmt_int, "18446744073709551615", "18446744073709551615"},
        {"fmt_int", fmt_int, "null", "-"},
        {"fmt_int", fmt_int, "\"12\"", "-"},
        {"fmt_int", fmt_int, "[1]", "-"},
        // Fixed decimals from the exact binary value, halves to even.
        {"fmt(2)", fmt(2), "1.005", "1.00"},
        {"fmt(2)", fmt(2), "0", "0.00"},
        {"fmt(2)", fmt(2), "0.125", "0.12"},
        {"fmt(2)", fmt(2), "0.375", "0.38"},
        {"fmt(2)", fmt(2), "true", "1.00"},
        {"fmt(1)", fmt(1), "12", "12.0"},
        {"fmt(4)", fmt(4), "2.5", "2.5000"},
        {"fmt(2)", fmt(2), "null", "-"},
        {"fmt(2)", fmt(2), "\"abc\"", "-"},
        {"fmt(2)", fmt(2), "{}", "-"},
        {"fmt_str", fmt_str, "\"Rifle\"", "Rifle"},
        {"fmt_str", fmt_str, "\"\"", "-"},
        {"fmt_str", fmt_str, "0", "-"},
        {"fmt_str", fmt_str, "0.0", "-"},
        {"fmt_str", fmt_str, "false", "-"},
        {"fmt_str", fmt_str, "[]", "-"},
        {"fmt_str", fmt_str, "3", "3"},
        {"fmt_str", fmt_str, "2.5", "2.5"},
        {"fmt_str", fmt_str, "null", "-"},
        {"fmt_str", fmt_str, "{\"a\": 1}", "-"},
        {"fmt_bool", fmt_bool, "true", "Yes"},
        {"fmt_bool", fmt_bool, "1", "Yes"},
        {"fmt_bool", fmt_bool, "1.0", "Yes"},
        {"fmt_bool", fmt_bool, "false", "No"},
        {"fmt_bool", fmt_bool, "0.0", "No"},
        {"fmt_bool", fmt_bool, "2", "-"},
        {"fmt_bool", fmt_bool, "\"yes\"", "-"},
        {"fmt_bool", fmt_bool, "null", "-"},
        {"fmt_trim(1)", fmt_trim(1), "2.0", "2"},
        {"fmt_trim(1)", fmt_trim(1), "2.25", "2.2"},
        {"fmt_trim(1)", fmt_trim(1), "0.04", "0"},
        {"fmt_trim(1)", fmt_trim(1), "0", "0"},
        {"fmt_trim(1)", fmt_trim(1), "150", "150"},
        {"fmt_trim(1)", fmt_trim(1), "null", "-"},
        {"fmt_cooldown", fmt_cooldown, "2.5", "2.5s"},
        {"fmt_cooldown", fmt_cooldown, "3", "3s"},
        {"fmt_cooldown", fmt_cooldown, "1.3333333333333333", "1.3333333333333333s"},
        {"fmt_cooldown", fmt_cooldown, "null", "-"},
        {"fmt_exportable", fmt_exportable, "5", "Lvl 5"},
        {"fmt_exportable", fmt_exportable, "0", "No"},
        {"fmt_exportable", fmt_exportable, "-1", "No"},
        {"fmt_exportable", fmt_exportable, "null", "No"},
        {"fmt_exportable", fmt_exportable, "\"high\"", "No"},
        {"fmt_nutrio", fmt_nutrio, "2500", "25.00 PED"},
        {"fmt_nutrio", fmt_nutrio, "null", "-"},
        {"fmt_percent", fmt_percent, "0.15", "15%"},
        {"fmt_percent", fmt_percent, "0.125", "12%"},
        {"fmt_percent", fmt_percent, "0.135", "14%"},
        {"fmt_percent", fmt_percent, "null", "-"},
        {"fmt_zoom", fmt_zoom, "4", "4.0x"},
        {"fmt_zoom", fmt_zoom, "null", "-"},
        {"fmt_skill_pct", fmt_skill_pct, "5", "5%"},
        {"fmt_skill_pct", fmt_skill_pct, "2.5", "2.5%"},
        {"fmt_skill_pct", fmt_skill_pct, "null", "-"},
        {"fmt_plain", fmt_plain, "0.0", "0.0"},
        {"fmt_plain", fmt_plain, "null", "-"},
    };
    for (const FormatterCase& c : cases) {
        // The name serves the failure message only, since a formatter can't print itself.
        EXPECT_EQ(c.format(Json::parse(c.raw)), c.text) << c.name << " of " << c.raw;
    }
}

TEST(WikiFormatters, SixtyOverFortyFiveReadsAsPythonPrintsIt) {
    // Dividing the real 60.0 matters, since 60 / 45 in whole numbers would be 1. The text has as
    // many digits as are needed to read the same real back.
    EXPECT_EQ(fmt_cooldown(Json(60.0 / 45)), "1.3333333333333333s");
    // A computed real, not a parsed one: 0.15 × 100 is 15.000000000000002.
    EXPECT_EQ(fmt_percent(Json(0.1 + 0.05)), "15%");
}

}  // namespace
}  // namespace quillane::wiki
