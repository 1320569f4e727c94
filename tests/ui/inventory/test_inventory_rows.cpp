// The inventory's rows and tree made without widgets: display names, stacks, the tree's grouping
// and totals, and the summary.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/inventory/inventory_rows.h"

namespace quillane {
namespace {

Json entry(std::int64_t id, const std::string& name, std::int64_t quantity, double tt, double total,
           const std::string& container, const std::string& path) {
    return Json{{"item_id", id},         {"item_name", name},      {"quantity", quantity},  {"_tt_value", tt},
                {"_total_value", total}, {"container", container}, {"container_path", path}};
}

TEST(InventoryRows, DisplayNameDropsOnlyANumberedReference) {
    const std::vector<std::pair<std::string, std::string>> cases{{"Backpack#18", "Backpack"},
                                                                 {"Chest#1", "Chest"},
                                                                 {"#5", "#5"},
                                                                 {"Box#", "Box#"},
                                                                 {"Box#2a", "Box#2a"},
                                                                 {"A#B#7", "A#B"},
                                                                 {"STORAGE (Calypso)", "STORAGE (Calypso)"}};
    for (const auto& [segment, shown] : cases) EXPECT_EQ(display_name(segment), shown) << segment;
}

TEST(InventoryRows, TreeGroupsPathsAndTotalsEveryContainer) {
    std::vector<Json> list{
        entry(7, "Stone", 250, 2.5, 3.0, "Calypso", "Chest#1 > Box#22"),
        entry(8, "Ore", 1, 1.0, 1.0, "Calypso", "Chest#1 > Box#22"),
        entry(9, "Gem", 1, 4.0, 5.0, "Calypso", "Chest#1 > Box#3"),
        entry(1, "Rifle", 1, 8.0, 9.0, "Calypso", ""),
        entry(2, "Knife", 1, 2.0, 2.0, "Calypso", "STORAGE (Calypso)"),
        entry(3, "Pistol", 1, 1.0, 1.0, "Carried", ""),
    };
    const std::vector<int> kept{0, 1, 2, 3, 4, 5};
    const std::vector<TreeNode> roots = prepare_tree_data(list, kept);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].name, "Chest");
    EXPECT_EQ(roots[0].count, 3);
    EXPECT_DOUBLE_EQ(roots[0].tt, 7.5);
    ASSERT_EQ(roots[0].children.size(), 2u);  // Box#22 and Box#3 are two containers both shown "Box"
    EXPECT_EQ(roots[0].children[0].name, "Box");
    EXPECT_EQ(roots[0].children[0].count, 2);
    EXPECT_DOUBLE_EQ(roots[0].children[0].est, 4.0);
    ASSERT_EQ(roots[0].children[0].leaves.size(), 2u);
    EXPECT_EQ(roots[0].children[0].leaves[0].name, "Ore");
    EXPECT_EQ(roots[0].children[0].leaves[1].name, "Stone (x250)");
    // A path naming the planet's storage joins the entries stored there without a path.
    EXPECT_EQ(roots[1].name, "STORAGE (Calypso)");
    EXPECT_EQ(roots[1].count, 2);
    ASSERT_EQ(roots[1].leaves.size(), 2u);
    EXPECT_EQ(roots[1].leaves[0].name, "Knife");
    EXPECT_EQ(roots[2].name, "STORAGE (Carried)");
}

TEST(InventoryRows, TreeTrimsSegmentsSoBlanksNeverSplitAContainer) {
    std::vector<Json> list{
        entry(7, "Stone", 1, 1.0, 1.0, "Calypso", "Chest#1 >  Box#22 "),
        entry(8, "Ore", 1, 2.0, 2.0, "Calypso", " Chest#1 > Box#22"),
        entry(9, "Gem", 1, 4.0, 4.0, "Calypso", "Chest#1"),
    };
    const std::vector<TreeNode> roots = prepare_tree_data(list, {0, 1, 2});
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].count, 3);
    ASSERT_EQ(roots[0].leaves.size(), 1u);
    ASSERT_EQ(roots[0].children.size(), 1u);
    EXPECT_EQ(roots[0].children[0].key, "Box#22");
    EXPECT_EQ(roots[0].children[0].count, 2);
    EXPECT_DOUBLE_EQ(roots[0].children[0].tt, 3.0);
}

TEST(InventoryRows, SummaryCountsUnknownOnlyAboveZero) {
    std::vector<Json> list{entry(1, "Rifle", 1, 8.0, 9.0, "Calypso", ""), entry(0, "Junk", 1, 1.5, 1.5, "Calypso", ""),
                           entry(0, "Free", 1, 0, 0, "Calypso", "")};
    EXPECT_EQ(summary_text(list, {0, 1}), "2 items  |  TT: 9.50 PED  |  Est: 10.50 PED  |  Unknown: 1.50 PED");
    EXPECT_EQ(summary_text(list, {0, 2}), "2 items  |  TT: 8.00 PED  |  Est: 9.00 PED");
}

TEST(InventoryRows, TableRowsKeyMissingPricesAsMinusOne) {
    Json priced = entry(1, "Rifle", 1250, 8.0, 9.0, "Calypso", "");
    priced["_market_price"] = 0;
    Json custom = entry(2, "Knife", 1, 2.0, 4.0, "Calypso", "");
    custom["_markup"] = 0;
    custom["_value_source"] = "custom";
    const std::vector<TableRow> rows = prepare_table_rows({priced, custom}, {0, 1});
    EXPECT_EQ(rows[0].texts[COL_QTY], "1,250");
    EXPECT_EQ(std::get<double>(rows[0].keys[COL_MARKUP]), -1.0);
    EXPECT_FALSE(rows[0].markup_accent);
    EXPECT_EQ(std::get<double>(rows[1].keys[COL_MARKUP]), 0.0);
    EXPECT_TRUE(rows[1].markup_accent);
    EXPECT_TRUE(rows[1].total_accent);
    EXPECT_EQ(rows[1].texts[COL_TYPE], "Other");
}

// The Markup column shows the markup that the total used, and where it came from: the user's
// own, else the in-game one when the in-game source valued the entry, else the exchange's.
TEST(InventoryRows, TheMarkupColumnShowsTheMarkupTheTotalUsed) {
    const auto valued = [](Json members) {
        Json record = entry(1, "Animal Oil Residue", 1200, 12.0, 14.52, "Calypso", "");
        record["_is_absolute"] = false;
        for (const auto& [key, value] : members.items()) record[key] = value;
        return record;
    };
    const struct {
        const char* name;
        Json record;
        const char* text;
        double key;
        const char* source;
    } cases[] = {
        {"in-game", valued({{"_market_price", 104}, {"_ingame_markup", 121}, {"_value_source", "ingame"}}),
         "121.00% (in-game)", 121, "in-game"},
        {"exchange", valued({{"_market_price", 104}, {"_value_source", "exchange"}}), "104.00%", 104, "exchange"},
        {"custom", valued({{"_markup", 130}, {"_market_price", 104}, {"_value_source", "custom"}}), "130.00%", 130,
         "custom"},
        {"none", valued(Json::object()), "\u2014", -1, ""},
    };
    for (const auto& c : cases) {
        const std::vector<TableRow> rows = prepare_table_rows({c.record}, {0});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].texts[COL_MARKUP], c.text) << c.name;
        EXPECT_EQ(std::get<double>(rows[0].keys[COL_MARKUP]), c.key) << c.name;
        EXPECT_EQ(rows[0].markup_source, c.source) << c.name;
    }
}

TEST(InventoryRows, FilterTestsEveryValue) {
    auto list = std::make_shared<std::vector<Json>>();
    list->push_back(entry(1, "Shotgun", 1, 8, 9, "Calypso", ""));
    list->push_back(entry(2, "Knife", 1, 2, 2, "Arkadia", ""));
    (*list)[1]["_markup"] = 110;
    InventoryFilter filter;
    filter.search = "shot";
    EXPECT_EQ(run_filter(list, filter).kept, std::vector<int>{0});
    filter = {};
    filter.planet = "Arkadia";
    EXPECT_EQ(run_filter(list, filter).kept, std::vector<int>{1});
    filter = {};
    filter.markup = "no-markup";
    EXPECT_EQ(run_filter(list, filter).kept, std::vector<int>{0});
}

}  // namespace
}  // namespace quillane
