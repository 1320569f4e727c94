/*
 * Checks how records are ordered by one column, how the cell cache turns raw values into text, and
 * how a column is read from a Json object. The sort tests pass bare values through value_records
 * and sorted_values, which wrap them as records, build a cache, ask for an order and map the
 * indices back to values. Expected results can therefore be written as plain lists, and stability
 * shows directly in them. The cache and column tests call build_fancy_cache and
 * column_def_from_dict themselves. Faults thrown by column functions are counted through a
 * LogCapture that has to exist before the sort or build starts.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "ui/widgets/fancy_cache.h"
#include "ui/widgets/fancy_sort.h"

namespace quillane {
namespace {

// Wraps each value in its own record under the key "v", so {3, 1} becomes {"v": 3} and {"v": 1}.
// The position in the input stays the record index.
std::vector<Json> value_records(const std::vector<Json>& values) {
    std::vector<Json> records;
    for (const auto& value : values) records.push_back(Json{{"v", value}});
    return records;
}

// Uses the same key "v" that value_records writes; a different key would make the column find
// nothing in the records.
ColumnDef value_column() {
    ColumnDef column;
    column.key = "v";
    column.header = "V";
    return column;
}

// The raw values of the records in sorted order.
std::vector<Json> sorted_values(const std::vector<Json>& values, const ColumnDef& column, const std::string& direction,
                                int phase = 0) {
    auto records = value_records(values);
    // The cache holds this single column, which is why the sort below is given column position 0.
    auto cache = build_fancy_cache(records, {column});
    std::vector<Json> out;
    // The sort yields record indices, not values, so each one is looked up in the unsorted
    // records.
    for (int index : fancy_sorted_order(records, cache, column, 0, direction, phase)) {
        out.push_back(records[static_cast<std::size_t>(index)]["v"]);
    }
    return out;
}

TEST(FancySort, EmptiesGoLastInBothDirectionsAndKeepDataOrder) {
    // The empties null, "-" and "" sit at indices 1, 3 and 5. They must keep that order in both
    // directions, so a descending sort cannot be the ascending result reversed.
    const std::vector<Json> values{3, nullptr, 1, "-", 2, ""};
    EXPECT_EQ(sorted_values(values, value_column(), "ASC"), (std::vector<Json>{1, 2, 3, nullptr, "-", ""}));
    EXPECT_EQ(sorted_values(values, value_column(), "DESC"), (std::vector<Json>{3, 2, 1, nullptr, "-", ""}));

    auto by_fn = value_column();
    // get<int>() throws on null and on texts, so the order expected here needs the empties set
    // apart before the comparison function is called.
    by_fn.sort_fn = [](const Json& a, const Json& b) { return a.get<int>() - b.get<int>(); };
    EXPECT_EQ(sorted_values(values, by_fn, "ASC"), (std::vector<Json>{1, 2, 3, nullptr, "-", ""}));
    EXPECT_EQ(sorted_values(values, by_fn, "DESC"), (std::vector<Json>{3, 2, 1, nullptr, "-", ""}));
}

TEST(FancySort, TextsInCodePointOrderAndEqualValuesStable) {
    // Capitals precede small letters because 'B' is 66 and 'a' is 97. "Ärger" comes after "zeta"
    // because Ä is U+00C4, above every ASCII letter; a locale-aware sort would place it
    // differently.
    EXPECT_EQ(sorted_values({"beta", "Alpha", "alpha", "Beta", "Ärger", "zeta"}, value_column(), "ASC"),
              (std::vector<Json>{"Alpha", "Beta", "alpha", "beta", "zeta", "Ärger"}));
    // Equal keys keep their data order in both directions: sort by a phase key of v's tens.
    auto column = value_column();
    // Integer division gives the keys 1, 2, 1, 2, 1. Descending must yield 25, 21, 11, 12, 13,
    // whereas reversing the ascending result would give 21, 25, 13, 12, 11 and break stability.
    column.sort_value = [](const Json& record) { return Json(record["v"].get<int>() / 10); };
    EXPECT_EQ(sorted_values({11, 25, 12, 21, 13}, column, "ASC"), (std::vector<Json>{11, 12, 13, 25, 21}));
    EXPECT_EQ(sorted_values({11, 25, 12, 21, 13}, column, "DESC"), (std::vector<Json>{25, 21, 11, 12, 13}));
}

TEST(FancySort, MixedKindsAndNanFormATotalOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two NaN values are included because NaN compares false with everything, itself included,
    // which would break the strict ordering a sort relies on if it reached a plain "<".
    const std::vector<Json> values{"b", 2.5, true, nan, Json::array({1}), "a", -1, Json::object(), nan, 0};
    auto ascending = sorted_values(values, value_column(), "ASC");
    ASSERT_EQ(ascending.size(), values.size());
    // Numbers and yes/no values first (true is 1), then texts, lists, objects; NaN is empty.
    EXPECT_EQ(ascending[0], -1);
    EXPECT_EQ(ascending[1], 0);
    // true ranks as 1 and so falls between 0 and 2.5.
    EXPECT_EQ(ascending[2], true);
    EXPECT_EQ(ascending[3], 2.5);
    EXPECT_EQ(ascending[4], "a");
    EXPECT_EQ(ascending[5], "b");
    EXPECT_TRUE(ascending[6].is_array());
    EXPECT_TRUE(ascending[7].is_object());
    EXPECT_TRUE(std::isnan(ascending[8].get<double>()));
    EXPECT_TRUE(std::isnan(ascending[9].get<double>()));
    // The comparison is antisymmetric and transitive over every pair of kinds.
    for (const auto& a : values) {
        for (const auto& b : values) {
            // Empty values are left out of the pairwise check because the sort places them last by
            // itself, whatever the direction.
            if (fancy_is_empty_sort_value(a) || fancy_is_empty_sort_value(b)) continue;
            // Pairs of a value with itself are included; there the equation can hold only if the
            // result is 0.
            EXPECT_EQ(fancy_compare_values(a, b), -fancy_compare_values(b, a)) << a.dump() << " " << b.dump();
            for (const auto& c : values) {
                if (fancy_is_empty_sort_value(c)) continue;
                if (fancy_compare_values(a, b) < 0 && fancy_compare_values(b, c) < 0) {
                    EXPECT_LT(fancy_compare_values(a, c), 0);
                }
            }
        }
    }
}

TEST(FancySort, PhasesAndSortValuesChooseTheKey) {
    auto column = value_column();
    // The null check has to come first: the replacement -1 is an ordinary number, so the record
    // sorts below 1 when ascending and ends up last when descending.
    column.sort_value = [](const Json& record) { return record["v"].is_null() ? Json(-1) : record["v"]; };
    SortPhase by_negative;
    by_negative.sort_value = [](const Json& record) { return Json(-record["v"].get<int>()); };
    // A sort_value giving -1 for missing values is no empty value: first ascending.
    EXPECT_EQ(sorted_values({2, nullptr, 1}, column, "ASC"), (std::vector<Json>{nullptr, 1, 2}));
    EXPECT_EQ(sorted_values({2, nullptr, 1}, column, "DESC"), (std::vector<Json>{2, 1, nullptr}));
    // The column keeps its own sort_value while phases are added, so the next call shows that the
    // phase's key is used instead. In phase 1 the values 2, 3, 1 have the keys -2, -3, -1, and
    // ascending order gives 3, 2, 1.
    column.sort_phases = {SortPhase{}, by_negative};
    column.sort_phases[0].sort_value = [](const Json& record) { return record["v"]; };
    EXPECT_EQ(sorted_values({2, 3, 1}, column, "ASC", 1), (std::vector<Json>{3, 2, 1}));
    EXPECT_EQ(sorted_values({2, 3, 1}, column, "ASC", 0), (std::vector<Json>{1, 2, 3}));
}

TEST(FancySort, ThrowingKeySourceOrComparisonIsContainedAndLoggedOnce) {
    testing::LogCapture logs;
    auto column = value_column();
    // Odd values throw. For 4, 1, 2, 3 the usable keys are 4 and 2, which sort to 2, 4; the
    // records 1 and 3 follow as empties.
    column.sort_value = [](const Json& record) -> Json {
        if (record["v"].get<int>() % 2) throw std::runtime_error("odd");
        return record["v"];
    };
    // Throwing keys count as empty: last, in data order.
    EXPECT_EQ(sorted_values({4, 1, 2, 3}, column, "ASC"), (std::vector<Json>{2, 4, 1, 3}));
    auto by_fn = value_column();
    // The explicit int result is needed: a body that only throws would be deduced as returning
    // void, which does not fit a comparison function.
    by_fn.sort_fn = [](const Json&, const Json&) -> int { throw std::runtime_error("compare"); };
    // When the comparison fails, the records stay in data order.
    EXPECT_EQ(sorted_values({3, 1, 2}, by_fn, "ASC"), (std::vector<Json>{3, 1, 2}));
    // One message for each of the two sorts, although two separate keys failed in the first one.
    EXPECT_EQ(logs.count("Sorting column 'v' failed"), 2);
}

TEST(FancyCache, TextFormsNumericFlagsAndContainedCellFaults) {
    testing::LogCapture logs;
    // The third record has only "r", so the other columns also meet a missing key, not just an
    // explicit null.
    std::vector<Json> records{
        Json{{"n", nullptr}, {"r", 100.0}, {"b", true}, {"t", "x"}},
        Json{{"n", 7}, {"r", 0.25}, {"b", false}, {"t", 5}},
        Json{{"r", 1e16}},
    };
    ColumnDef n{.key = "n", .header = "N"};
    ColumnDef r{.key = "r", .header = "R"};
    ColumnDef b{.key = "b", .header = "B"};
    ColumnDef t{.key = "t", .header = "T"};
    // Shares the key "n" with the first column, so the same raw value appears once plain and once
    // through a format function.
    ColumnDef formatted{.key = "n", .header = "F"};
    formatted.format = [](const Json& raw) { return raw.is_null() ? std::string("none") : "#" + raw.dump(); };
    ColumnDef failing{.key = "x", .header = "X"};
    failing.get_value = [](const Json&) -> Json { throw std::runtime_error("broken column"); };
    auto cache = build_fancy_cache(records, {n, r, b, t, formatted, failing});
    ASSERT_EQ(cache.rows.size(), 3u);
    // Nulls and missing values do not stop a column from being numeric, and booleans count as
    // numbers. "t" mixes a text with a number and is not numeric. The formatted column stays
    // numeric although its texts are "none" and "#7".
    EXPECT_EQ(cache.numeric, (std::vector<bool>{true, true, true, false, true, false}));
    // Whole floating-point numbers keep their ".0", booleans are capitalised, and null or missing
    // values give an empty text unless a format function supplies one.
    const std::vector<std::vector<const char*>> texts{
        {"", "100.0", "True", "x", "none", ""},
        {"7", "0.25", "False", "5", "#7", ""},
        {"", "1e+16", "", "", "none", ""},
    };
    for (std::size_t row = 0; row < texts.size(); ++row) {
        for (std::size_t c = 0; c < texts[row].size(); ++c) {
            EXPECT_EQ(cache.rows[row][c].text.toStdString(), texts[row][c]) << row << "," << c;
        }
    }
    EXPECT_TRUE(cache.rows[0][5].raw.is_null());
    EXPECT_EQ(logs.count("broken column"), 1);  // once per build, not per cell
}

TEST(FancyColumn, FromDictTakesKnownFieldsAndNeedsKeyAndHeader) {
    auto column = column_def_from_dict(Json::parse(
        R"({"key": "tt", "header": "TT", "width": "90px", "width_basis": "content", "main": true,
            "sortable": false, "searchable": false, "tooltip": "ignored"})"));
    ASSERT_TRUE(column.has_value());
    EXPECT_EQ(column->key, "tt");
    EXPECT_EQ(column->header, "TT");
    EXPECT_EQ(column->width, "90px");
    EXPECT_EQ(column->width_basis, "content");
    EXPECT_TRUE(column->main);
    EXPECT_FALSE(column->sortable);
    EXPECT_FALSE(column->searchable);
    auto plain = column_def_from_dict(Json::parse(R"({"key": "name", "header": "Name"})"));
    ASSERT_TRUE(plain.has_value());
    // Fields absent from the object take their defaults; width has none and stays unset.
    EXPECT_EQ(plain->width_basis, "both");
    EXPECT_TRUE(plain->sortable);
    EXPECT_FALSE(plain->width.has_value());
    EXPECT_FALSE(column_def_from_dict(Json::parse(R"({"key": "name"})")).has_value());
    EXPECT_FALSE(column_def_from_dict(Json::parse(R"({"header": "Name"})")).has_value());
    // A key that is present but not a string is refused just like a missing one.
    EXPECT_FALSE(column_def_from_dict(Json::parse(R"({"key": 3, "header": "Name"})")).has_value());
}

}  // namespace
}  // namespace quillane
