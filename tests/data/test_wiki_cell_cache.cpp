// The cell caches over weapons-like records with whole, real, yes/no and absent values.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/wiki_cell_cache.h"
#include "data/wiki_columns.h"

namespace quillane::wiki {
namespace {

// Three weapons: whole and real numbers, a yes/no SiB, absent values, and no cooldown anywhere.
Json weapons_like() {
    // The gaps differ on purpose: Rifle B has a null class, Blade has no class type, uses per
    // minute or decay, and its empty Skill leaves SiB absent and not false.
    return Json::parse(R"json([
        {"Name": "Rifle A", "Properties": {"Class": "Rifle", "Type": "Laser", "UsesPerMinute": 60,
            "Skill": {"IsSiB": true}, "Economy": {"Decay": 2, "MaxTT": 100.5}}},
        {"Name": "Rifle B", "DisplayName": "Rifle B (L)", "Properties": {"Class": null, "UsesPerMinute": 40.5,
            "Skill": {"IsSiB": false}, "Economy": {"Decay": 1.25}}},
        {"Name": "Blade", "Properties": {"Class": "Sword", "Skill": {}, "Economy": {"MaxTT": 3}}}
    ])json");
}

// Gives a column's index within a cached row. The 1 is added because the name takes index 0. The
// key must be one of the weapons columns: an unknown one would yield an index just past the end of
// the row.
std::size_t position_of(const std::string& key) {
    const auto keys = column_keys(column_defs("weapons"));
    return static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin()) + 1;
}

TEST(WikiCellCache, FullCacheHoldsTheNameThenEveryColumnInOrder) {
    const WikiColumns& defs = column_defs("weapons");
    const WikiCache cache = build_column_cache(weapons_like(), defs);
    ASSERT_EQ(cache.rows.size(), 3u);
    ASSERT_EQ(cache.numeric.size(), defs.size() + 1);
    for (const auto& row : cache.rows) EXPECT_EQ(row.size(), defs.size() + 1);
    // The display name wins over the name, and it is used for both the shown text and the raw
    // value.
    EXPECT_EQ(cache.rows[1][0].text, "Rifle B (L)");
    EXPECT_EQ(cache.rows[1][0].raw, "Rifle B (L)");
    EXPECT_EQ(cache.rows[0][position_of("class")].text, "Rifle");
    // A null class shows a dash while its raw value stays null, so code using raw values can still
    // tell it from a real text.
    EXPECT_EQ(cache.rows[1][position_of("class")].text, "-");
    EXPECT_TRUE(cache.rows[1][position_of("class")].raw.is_null());
    // A whole number is shown without decimals, and a real one in the same column keeps its
    // fraction.
    EXPECT_EQ(cache.rows[0][position_of("upm")].text, "60");
    EXPECT_EQ(cache.rows[1][position_of("upm")].text, "40.5");
    // Rifle B has no ammunition figures, so its cost is the decay of 1.25 alone, written with four
    // decimals.
    EXPECT_EQ(cache.rows[1][position_of("costPerUse")].text, "1.2500");

    struct Flag {
        const char* key;
        bool numeric;
    };
    const std::vector<Flag> flags = {
        {"class", false},                       // texts
        {"upm", true},                          // whole then real
        {"sib", true},                          // yes/no values count as numbers
        {"maxtt", true},  {"cooldown", false},  // absent in every record
        {"dps", false},                         // no damage anywhere: absent
    };
    EXPECT_FALSE(cache.numeric[0]);  // names are texts
    for (const Flag& flag : flags) EXPECT_EQ(cache.numeric[position_of(flag.key)], flag.numeric) << flag.key;
    // An all-absent column shows the formatter's text for absent.
    for (const auto& row : cache.rows) EXPECT_EQ(row[position_of("cooldown")].text, "-");
}

TEST(WikiCellCache, FirstPresentValueDecidesANumericFlag) {
    const WikiColumns columns = {
        WikiColumn{"v", "V", [](const Json& r) { return r.value("v", Json()); }, fmt_str},
    };
    // Index 1 is the tested column, because the name takes index 0 here as well.
    const auto numeric = [&](const char* records) -> bool {
        return build_column_cache(Json::parse(records), columns).numeric.at(1);
    };
    // The null is passed over and 3 decides; the later "x" changes nothing. In the next case the
    // text "3" comes first and makes the column a text column, although a number follows.
    EXPECT_TRUE(numeric(R"([{"v": null}, {"v": 3}, {"v": "x"}])"));
    EXPECT_FALSE(numeric(R"([{}, {"v": "3"}, {"v": 3}])"));
    // With no records there is no value to decide by, and the flag stays false.
    EXPECT_FALSE(numeric("[]"));
    // Anything but an array of records, here an object, gives a cache without rows.
    EXPECT_TRUE(build_column_cache(Json::object(), columns).rows.empty());
}

TEST(WikiCellCache, AThrowingColumnLeavesItsCellAbsent) {
    // The throwing column stands before the good one, which shows that the failure is kept to its
    // own cell and the rest of the row is still filled.
    const WikiColumns columns = {
        WikiColumn{"bad", "Bad", [](const Json&) -> Json { throw std::runtime_error("odd record"); }, fmt_int},
        WikiColumn{"good", "Good", [](const Json&) { return Json(1); }, fmt_int},
    };
    const WikiCache cache = build_column_cache(Json::parse(R"([{"Name": "a"}])"), columns);
    EXPECT_TRUE(cache.rows[0][1].raw.is_null());
    // The cell gets the formatter's text for null, just as if the record lacked the value.
    EXPECT_EQ(cache.rows[0][1].text, "-");
    EXPECT_EQ(cache.rows[0][2].text, "1");
}

TEST(WikiCellCache, SubsetPicksTheActiveKeysAndSharesTheCells) {
    const WikiColumns& defs = column_defs("weapons");
    // The subset stores pointers to the full cache's cells, so the full cache is held by a shared
    // pointer and not passed as a temporary.
    auto full = std::make_shared<const WikiCache>(build_column_cache(weapons_like(), defs));
    const WikiSubset subset = build_subset_cache(full, column_keys(defs), {"upm", "no-such-key", "class", "upm"}, defs);
    // An unknown key is skipped; a key listed twice gives two columns; the name column leads.
    std::vector<std::string> keys;
    for (const WikiColumn& column : subset.columns) keys.push_back(column.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"_name", "upm", "class", "upm"}));
    EXPECT_EQ(subset.columns[0].header, "Name");
    // The flags are picked along with the columns: false for the name and the class, true for both
    // uses of upm.
    EXPECT_EQ(subset.numeric, (std::vector<bool>{false, true, false, true}));
    ASSERT_EQ(subset.rows.size(), 3u);
    EXPECT_EQ(subset.rows[2][0]->text, "Blade");
    EXPECT_EQ(subset.rows[0][2]->text, "Rifle");
    // The cells are the full cache's own.
    EXPECT_EQ(subset.rows[0][1], &full->rows[0][position_of("upm")]);
    // A repeated key points at the same cell again and makes no second copy.
    EXPECT_EQ(subset.rows[0][3], subset.rows[0][1]);
    // The subset holds a share of the full cache, which keeps its cell pointers valid after the
    // caller drops its own.
    EXPECT_EQ(subset.source, full);

    // With no active keys the name column remains, and so do the rows, one cell wide.
    const WikiSubset none = build_subset_cache(full, column_keys(defs), {}, defs);
    EXPECT_EQ(none.columns.size(), 1u);
    EXPECT_EQ(none.rows[1].size(), 1u);
}

}  // namespace
}  // namespace quillane::wiki
