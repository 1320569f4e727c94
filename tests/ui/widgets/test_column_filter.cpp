#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/widgets/column_filter.h"

namespace quillane {
namespace {

struct FilterCell {
    char name;
    Json raw;
    QString text;
};

// A: 12.5 shown as 12.50; B and C texts; D null shown empty; E true shown as Yes.
const std::vector<FilterCell>& filter_cells() {
    static const std::vector<FilterCell> cells{
        {'A', Json(12.5), QStringLiteral("12.50")},
        {'B', Json("ArMatrix LR-30 (L)"), QStringLiteral("ArMatrix LR-30 (L)")},
        {'C', Json("Lysterium Ingot"), QStringLiteral("Lysterium Ingot")},
        {'D', Json(), QString()},
        {'E', Json(true), QStringLiteral("Yes")},
    };
    return cells;
}

std::string cells_matching(const QString& filter) {
    std::string names;
    for (const auto& cell : filter_cells()) {
        if (matches_filter(cell.raw, cell.text, filter)) names += cell.name;
    }
    return names;
}

TEST(ColumnFilter, FiveCellsAgainstEveryKindOfExpression) {
    const struct {
        const char* filter;
        const char* cells;
    } cases[] = {
        {">10", "A"},
        {"<=12.5", "AE"},  // true counts as 1
        {">0", "AE"},
        {">abc", "ABCDE"},  // operand is no number: every cell
        {">", ""},          // plain text ">"
        {"=12.50", "A"},
        {"=12.5", ""},  // the display text is compared, not the number
        {"=yes", "E"},
        {"12", "A"},
        {"!12", "BCDE"},
        {"(l)", "B"},  // no logic: plain text
        {"!(l)", "ACDE"},
        {"armatrix | ingot", "BC"},
        {"ingot or armatrix", "BC"},
        {"/armatrix|ingot/", "BC"},
        {"armatrix & !(l)", ""},
        {"! (armatrix | ingot)", "ADE"},
        {">=10 & <20", "A"},
        {">= 10 & <20", "ABCDE"},  // ">=" alone is ">" against "=", the rest is ignored
        {"armatrix lr", "B"},
        {"armatrix lr & x", "B"},  // with logic only "armatrix" counts
        {"a |", "ABCDE"},          // an atom at the end of the tokens is true
        {"\\>5", ""},
        {"/[/", ""},  // not a valid pattern
        {"   ", "ABCDE"},
        {"ARMATRIX", "B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cells_matching(QString::fromUtf8(c.filter)), c.cells) << "filter: " << c.filter;
    }
}

TEST(ColumnFilter, NumbersComeOnlyFromNumericRawValues) {
    const struct {
        Json raw;
        const char* text;
        const char* filter;
        bool match;
    } cases[] = {
        {Json("12"), "12", ">10", false},  // a text that looks like a number has no number
        {Json(12), "12", ">10", true},
        {Json(false), "False", "<1", true},
        {Json(std::numeric_limits<double>::quiet_NaN()), "nan", ">0", false},
        {Json(-3), "-3", "<-2.5e0", true},
        {Json(5), "5", ">+4.", true},
        {Json(5), "5", ">.5", true},
        {Json(5), "5", "> 6", false},  // the operand is trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_filter(c.raw, QString::fromUtf8(c.text), QString::fromUtf8(c.filter)), c.match)
            << c.raw.dump() << " " << c.filter;
    }
}

TEST(ColumnFilter, LogicWordsEscapesAndPatterns) {
    const struct {
        const char* text;
        const char* filter;
        bool match;
    } cases[] = {
        {"sandstone", "sand", true},       // "sand" holds no logic word
        {"rock", "rock and roll", false},  // whole word "and": rock & roll
        {"rock n roll", "rock and roll", true},
        {"a&b", "a\\&b", true},  // escaped: one plain term
        {"ab", "a\\&b", false},
        {"=5", "\\=5", true},  // escaped operator searches for itself
        {"5", "\\=5", false},
        {"x (y)", "\\(y\\) | zzz", true},  // escaped parentheses inside a logic word
        {"&", "\\& | zzz", true},          // an escape alone is the token "&"
        {"99", "/\\D\\d/", true},          // \D reads as \d after lower-casing
        {"Item42", "/item\\d+/", true},    // without i, m or s the search ignores case
        {"line1\nline2", "/^line2/m", true},
        {"line1\nline2", "/^line2/", false},
        {"a\nb", "/a.b/s", true},
        {"a\nb", "/a.b/", false},
        {"armatrix", "/arm/gu", true},
        {"anything", "/unclosed", false},  // no closing slash: a plain term
        {"ion", "! (a | b) & ion", true},
        {"abc", "((b) | zzz", true},  // a missing ")" is accepted
        {"abc", "x or", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_filter(Json(c.text), QString::fromUtf8(c.text), QString::fromUtf8(c.filter)), c.match)
            << c.text << " / " << c.filter;
    }
}

TEST(ColumnFilter, ParsedOnceAndReusedAcrossCells) {
    ColumnFilter filter(QStringLiteral("/ingot|matrix/ & !lr"));
    EXPECT_FALSE(filter.blank());
    EXPECT_TRUE(filter.matches(Json("Lysterium Ingot"), QStringLiteral("lysterium ingot")));
    EXPECT_FALSE(filter.matches(Json("ArMatrix LR-30"), QStringLiteral("armatrix lr-30")));
    EXPECT_TRUE(ColumnFilter(QStringLiteral(" \t ")).blank());
}

}  // namespace
}  // namespace quillane
