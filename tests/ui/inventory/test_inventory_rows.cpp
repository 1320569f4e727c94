// The inventory's rows and tree made without widgets: display names, stacks, the tree's grouping
// and totals, and the summary.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ui/inventory/inventory_rows.h"

namespace quillane {
namespace {

// Checks the steps from inventory entries to what the views show, using hand-made records and no
// widgets. This helper makes a record that is already valued, which the tree, table and summary
// functions take together with a list of kept indexes. run_filter joins these steps: it picks the
// indexes and returns them with the rows or tree and the summary. The longest test feeds it the
// same inventory in two forms, raw entries with their lookups and finished records, and compares
// the results as text made by shown. The smaller tests pin down the exact values which that
// comparison alone cannot.
Json entry(std::int64_t id, const std::string& name, std::int64_t quantity, double tt, double total,
           const std::string& container, const std::string& path) {
    return Json{{"item_id", id},         {"item_name", name},      {"quantity", quantity},  {"_tt_value", tt},
                {"_total_value", total}, {"container", container}, {"container_path", path}};
}

// Only a last "#" followed by nothing but digits is cut, and only when a name remains before it.
// So "A#B#7" loses just "#7", while "#5", "Box#" and "Box#2a" stay whole.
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
    // These are positions in the list, not item ids; here every entry is kept.
    const std::vector<int> kept{0, 1, 2, 3, 4, 5};
    const std::vector<TreeNode> roots = prepare_tree_data(list, kept);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].name, "Chest");
    // Counts entries at any depth below the container, not pieces: the 250 stones are one of the
    // three.
    EXPECT_EQ(roots[0].count, 3);
    // The sum over both boxes: 2.5 + 1.0 in Box#22 and 4.0 in Box#3.
    EXPECT_DOUBLE_EQ(roots[0].tt, 7.5);
    ASSERT_EQ(roots[0].children.size(), 2u);  // Box#22 and Box#3 are two containers both shown "Box"
    EXPECT_EQ(roots[0].children[0].name, "Box");
    EXPECT_EQ(roots[0].children[0].count, 2);
    // The estimate adds up the total values, 3.0 + 1.0, apart from the TT sum of the same box.
    EXPECT_DOUBLE_EQ(roots[0].children[0].est, 4.0);
    ASSERT_EQ(roots[0].children[0].leaves.size(), 2u);
    // Ore comes before Stone although the list has them the other way round, so leaves are ordered
    // by name. Only a quantity above 1 is added to the name.
    EXPECT_EQ(roots[0].children[0].leaves[0].name, "Ore");
    EXPECT_EQ(roots[0].children[0].leaves[1].name, "Stone (x250)");
    // A path naming the planet's storage joins the entries stored there without a path.
    EXPECT_EQ(roots[1].name, "STORAGE (Calypso)");
    EXPECT_EQ(roots[1].count, 2);
    ASSERT_EQ(roots[1].leaves.size(), 2u);
    EXPECT_EQ(roots[1].leaves[0].name, "Knife");
    // An entry with no path goes under a storage root made from its container, so nothing kept is
    // missing from the tree.
    EXPECT_EQ(roots[2].name, "STORAGE (Carried)");
}

TEST(InventoryRows, TreeTrimsSegmentsSoBlanksNeverSplitAContainer) {
    // The first two paths name the same box with blanks in different places. Taken literally they
    // would make two chests and two boxes; with each segment trimmed there is one of each.
    std::vector<Json> list{
        entry(7, "Stone", 1, 1.0, 1.0, "Calypso", "Chest#1 >  Box#22 "),
        entry(8, "Ore", 1, 2.0, 2.0, "Calypso", " Chest#1 > Box#22"),
        entry(9, "Gem", 1, 4.0, 4.0, "Calypso", "Chest#1"),
    };
    const std::vector<TreeNode> roots = prepare_tree_data(list, {0, 1, 2});
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].count, 3);
    // The Gem's path ends at the chest, so it is a leaf there, beside the box, while the chest's
    // count of 3 takes in the box's two entries as well.
    ASSERT_EQ(roots[0].leaves.size(), 1u);
    ASSERT_EQ(roots[0].children.size(), 1u);
    // The key keeps the number that the shown name drops, which is how two boxes with the same
    // shown name stay apart.
    EXPECT_EQ(roots[0].children[0].key, "Box#22");
    EXPECT_EQ(roots[0].children[0].count, 2);
    EXPECT_DOUBLE_EQ(roots[0].children[0].tt, 3.0);
}

TEST(InventoryRows, SummaryCountsUnknownOnlyAboveZero) {
    // Item id 0 marks an entry as unknown. Junk is one worth 1.50 and Free one worth nothing.
    std::vector<Json> list{entry(1, "Rifle", 1, 8.0, 9.0, "Calypso", ""), entry(0, "Junk", 1, 1.5, 1.5, "Calypso", ""),
                           entry(0, "Free", 1, 0, 0, "Calypso", "")};
    // Rifle and Junk: 8.00 + 1.50 TT and 9.00 + 1.50 estimated, with Junk's 1.50 named again as
    // the unknown part.
    EXPECT_EQ(summary_text(list, {0, 1}), "2 items  |  TT: 9.50 PED  |  Est: 10.50 PED  |  Unknown: 1.50 PED");
    // Free is unknown too and still counts as an item, but with 0 to report the last part is left
    // out.
    EXPECT_EQ(summary_text(list, {0, 2}), "2 items  |  TT: 8.00 PED  |  Est: 9.00 PED");
}

TEST(InventoryRows, TableRowsKeyMissingPricesAsMinusOne) {
    Json priced = entry(1, "Rifle", 1250, 8.0, 9.0, "Calypso", "");
    // A market price of 0 counts as no price, so the key is -1 and the row sorts below every real
    // markup from 0 up.
    priced["_market_price"] = 0;
    Json custom = entry(2, "Knife", 1, 2.0, 4.0, "Calypso", "");
    // The user's own 0 is a real value, unlike the price of 0 above: it keeps its key of 0 and is
    // accented in both the markup and the total column.
    custom["_markup"] = 0;
    custom["_value_source"] = "custom";
    const std::vector<TableRow> rows = prepare_table_rows({priced, custom}, {0, 1});
    EXPECT_EQ(rows[0].texts[COL_QTY], "1,250");
    EXPECT_EQ(std::get<double>(rows[0].keys[COL_MARKUP]), -1.0);
    EXPECT_FALSE(rows[0].markup_accent);
    EXPECT_EQ(std::get<double>(rows[1].keys[COL_MARKUP]), 0.0);
    EXPECT_TRUE(rows[1].markup_accent);
    EXPECT_TRUE(rows[1].total_accent);
    // The records have no type, which shows as "Other" and not as an empty cell.
    EXPECT_EQ(rows[1].texts[COL_TYPE], "Other");
}

// The Markup column shows the markup that the total used, and where it came from: the user's
// own, else the in-game one when the in-game source valued the entry, else the exchange's.
TEST(InventoryRows, TheMarkupColumnShowsTheMarkupTheTotalUsed) {
    // Each case starts from the same record and adds its own members. The total fits the in-game
    // case: 12.00 at 121% is 14.52, whereas the exchange's 104% would give 12.48.
    const auto valued = [](Json members) {
        Json record = entry(1, "Animal Oil Residue", 1200, 12.0, 14.52, "Calypso", "");
        record["_is_absolute"] = false;
        for (const auto& [key, value] : members.items()) record[key] = value;
        return record;
    };
    // The in-game and custom cases carry the market price of 104 as well, so a column that simply
    // took the exchange's number would fail both. The last case has no markup at all and gets the
    // dash, the key -1 and no source.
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
        // Asserted, because the checks below read the first row without looking.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].texts[COL_MARKUP], c.text) << c.name;
        EXPECT_EQ(std::get<double>(rows[0].keys[COL_MARKUP]), c.key) << c.name;
        EXPECT_EQ(rows[0].markup_source, c.source) << c.name;
    }
}

// What a filter run shows of one result, as text: the kept entries, the summary, every row and
// every node of the tree.
std::string shown(const FilterResult& result) {
    std::string out = result.summary + "\n";
    for (int index : result.kept) out += std::to_string(index) + " ";
    out += "\n";
    // The prefix keeps a number and a text that look alike from comparing equal, and a key holding
    // neither becomes a dash. Numbers are written with six decimals, so smaller rounding
    // differences do not show.
    const auto key_text = [](const SortKey& key) {
        if (const auto* number = std::get_if<double>(&key)) return "#" + std::to_string(*number);
        if (const auto* text = std::get_if<std::string>(&key)) return "'" + *text;
        return std::string("-");
    };
    for (const TableRow& row : result.rows) {
        // Each flag has a fixed place and its own sign when unset, so two rows with different
        // flags cannot give the same text.
        out += std::to_string(row.index) + (row.markup_accent ? " a" : " -") + (row.markup_unsaved ? "u" : "-") +
               (row.total_accent ? "t " : "- ") + row.markup_source;
        // Texts and keys are read by the same index, so every column must have its key.
        for (std::size_t at = 0; at < row.texts.size(); ++at)
            out += " | " + row.texts[at] + " " + key_text(row.keys[at]);
        out += "\n";
    }
    // A std::function because the lambda calls itself by name for the children. The indent grows
    // by one for each level, so a node that moved to another parent changes the text even if its
    // values do not.
    const std::function<void(const TreeNode&, int)> node_text = [&](const TreeNode& node, int depth) {
        out += std::string(static_cast<std::size_t>(depth), ' ') + node.key + " / " + node.name + " " +
               std::to_string(node.count) + " " + std::to_string(node.tt) + " " + std::to_string(node.est) + "\n";
        for (const TreeLeaf& leaf : node.leaves) {
            out += std::string(static_cast<std::size_t>(depth + 1), ' ') + std::to_string(leaf.index) + " " +
                   leaf.name + " " + leaf.name_key + " " + leaf.tt + " " + leaf.est + " " +
                   std::to_string(leaf.tt_key) + " " + std::to_string(leaf.est_key) + (leaf.est_accent ? " a" : "") +
                   "\n";
        }
        for (const TreeNode& child : node.children) node_text(child, depth + 1);
    };
    for (const TreeNode& root : result.roots) node_text(root, 0);
    return out;
}

// The stored entries valued in place give the records enrich_item makes, and every filter run over
// them shows what it shows over those records: the views are read from the entries and the
// valuation, not from the records.
TEST(InventoryRows, EntriesValuedInPlaceShowWhatTheirRecordsShow) {
    // The exchange items are deliberately uneven: some have no value, one has an empty type, one a
    // number as its type. Both ways of valuing must treat such gaps alike.
    const auto slims = std::make_shared<const Json>(Json::parse(R"json([
        {"i": 1, "n": "Shotgun", "t": "Weapon", "v": 8, "w": 115},
        {"i": 2, "n": "Lysterium Stone", "t": "Material", "v": 0.01, "w": 104.5},
        {"i": 3, "n": "Opalo (L)", "t": "Weapon", "v": 2, "m": 130},
        {"i": 4, "n": "Basic Blueprint", "t": "Blueprint"},
        {"i": 5, "n": "Plain Thing", "t": ""},
        {"i": 6, "n": "Odd Type", "t": 12, "w": 0}])json"));
    const ItemLookup lookup = make_item_lookup(*slims);
    // Keyed by item id, so the 140 applies to each entry with id 1, while the in-game markups
    // below are keyed by name.
    const MarkupLookup markups{{1, 140}, {4, 2}};
    const IngameLookup ingame{{"Lysterium Stone", 121}, {"Plain Thing", 300}};
    // Beyond plain entries there are a null value, numbers given as text, a container that is a
    // number, an id unknown to the exchange, one item in two entries, an entry that already
    // carries markup members, an id written 1.0 and a string in place of an entry.
    const auto entries = std::make_shared<const Json>(Json::parse(R"json([
        {"item_id": 1, "item_name": "Shotgun", "quantity": 1, "value": 6.5, "container": "Calypso",
         "container_path": "STORAGE (Calypso) > Chest#1"},
        {"item_id": 2, "item_name": "Lysterium Stone", "quantity": 2500, "value": null, "container": "Arkadia",
         "container_path": " Chest#1 >  Box#22 "},
        {"item_id": 3, "item_name": "Opalo (L)", "quantity": 1, "container": ""},
        {"item_id": 4, "item_name": "Basic Blueprint", "quantity": 1, "details": {"QualityRating": 40}},
        {"item_id": 5, "item_name": "Plain Thing", "quantity": "3", "container": 7},
        {"item_id": 6, "item_name": "Odd Type", "quantity": 0, "value": "2.5", "container": "Cyrene"},
        {"item_id": 0, "item_name": "Mystery Thing", "quantity": 1, "value": 1.5, "container": "Calypso"},
        {"item_id": 99, "item_name": "Gone Item", "value": 3},
        {"item_id": 2, "item_name": "Held Stone", "quantity": 5, "_markup": 5, "_value_source": "custom",
         "container": "Calypso"},
        {"item_id": 1.0, "item_name": "Second Shotgun", "container_path": "Box#4"},
        "not an entry"])json"));
    // Holds item ids, not positions, so it marks both the first entry and the one whose id is
    // written 1.0.
    const std::unordered_set<std::int64_t> unsaved{1};
    const ValuedEntries valued(entries, slims, lookup, markups, &ingame, unsaved);

    std::vector<Json> records;
    for (const Json& entry : *entries) {
        // The expected side: each record is made on its own by enrich_item, and the unsaved mark
        // is added by hand below, since this call is not given the set of unsaved ids.
        Json record = enrich_item(entry, lookup, markups, &ingame);
        // Read as a number first, so that 1.0 finds the id 1. value() throws on anything but an
        // object, so enrich_item has to return one even for the string entry.
        const std::optional<double> id = json_number(record.value("item_id", Json()));
        if (id && unsaved.contains(static_cast<std::int64_t>(*id))) record["_markup_unsaved"] = true;
        records.push_back(std::move(record));
    }
    // Must hold before the loop reads both sides by the same index.
    ASSERT_EQ(valued.size(), records.size());
    // Compared one by one so that a failure names the entry; the whole list from records() is
    // compared after that.
    for (std::size_t at = 0; at < records.size(); ++at) EXPECT_EQ(valued.record(at), records[at]) << at;
    EXPECT_EQ(valued.records(), records);

    // The same inputs again, this time under shared ownership, which is how run_filter takes its
    // list.
    const auto in_place = std::make_shared<const ValuedEntries>(entries, slims, lookup, markups, &ingame, unsaved);
    const auto from_records = std::make_shared<const ValuedEntries>(records);
    const struct {
        const char* planet;
        const char* category;
        const char* markup;
        const char* search;
    } filters[] = {
        {"all", "all", "all", ""},         {"Calypso", "all", "all", ""}, {"Carried", "all", "all", ""},
        {"all", "Weapons", "all", ""},     {"all", "Other", "all", ""},   {"all", "Materials", "has-markup", ""},
        {"all", "all", "no-markup", "st"}, {"all", "all", "all", "shot"},
    };
    for (const auto& f : filters) {
        // Eight filters in two views give sixteen comparisons. The list and the tree are built by
        // different code, so a filter has to agree in both.
        for (const int view : {VIEW_LIST, VIEW_TREE}) {
            InventoryFilter filter;
            filter.planet = f.planet;
            filter.category = f.category;
            filter.markup = f.markup;
            filter.search = f.search;
            filter.view = view;
            // This shows only that the two forms agree; an error common to both would pass here,
            // which is why other tests state exact values.
            EXPECT_EQ(shown(run_filter(in_place, filter)), shown(run_filter(from_records, filter)))
                << f.planet << " " << f.category << " " << f.markup << " " << f.search << " " << view;
        }
    }
    // All eleven positions, including the string entry at the end, so the two forms of
    // summary_text also have to agree on what that one adds.
    const std::vector<int> every{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(summary_text(*in_place, every), summary_text(records, every));
}

TEST(InventoryRows, FilterTestsEveryValue) {
    std::vector<Json> records{entry(1, "Shotgun", 1, 8, 9, "Calypso", ""), entry(2, "Knife", 1, 2, 2, "Arkadia", "")};
    // Only the Knife has a markup, so the "no-markup" filter at the end must leave just the
    // Shotgun.
    records[1]["_markup"] = 110;
    const auto list = std::make_shared<const ValuedEntries>(std::move(records));
    InventoryFilter filter;
    // The search ignores case: "shot" finds "Shotgun".
    filter.search = "shot";
    EXPECT_EQ(run_filter(list, filter).kept, std::vector<int>{0});
    // Back to the defaults before each new condition. With "shot" still set, the planet Arkadia
    // would leave nothing, as its only entry is the Knife.
    filter = {};
    filter.planet = "Arkadia";
    EXPECT_EQ(run_filter(list, filter).kept, std::vector<int>{1});
    filter = {};
    filter.markup = "no-markup";
    EXPECT_EQ(run_filter(list, filter).kept, std::vector<int>{0});
}

}  // namespace
}  // namespace quillane
