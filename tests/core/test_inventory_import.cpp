// Reading pasted or loaded inventories: the account site's table and JSON, the container chains,
// name resolution, stacks and instance keys, the limits, and the comparison with the stored
// inventory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/inventory_import.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Without QUILLANE_TEST_DATA the fixtures are looked up under "data", relative to the working
// directory, so running the tests from another directory needs the variable. The inventory_import
// subdirectory is added in both cases; the variable names its parent.
std::filesystem::path import_data_dir() {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    return (dir ? std::filesystem::path(dir) : std::filesystem::path("data")) / "inventory_import";
}

std::string import_fixture(const std::string& name) { return testing::read_file(import_data_dir() / name); }

class InventoryImport : public ::testing::Test {
protected:
    // items_ holds addresses of elements inside exchange_, so exchange_ must not be reassigned,
    // grown or reordered after this loop. GoogleTest builds a new fixture object for each test, so
    // the list starts empty and needs no clearing.
    void SetUp() override {
        exchange_ = Json::parse(import_fixture("exchange_items.json"));
        for (const Json& item : exchange_) items_.push_back(&item);
    }

    // With compare left false, the stored entries in current have no effect on the result, as the
    // last case of the comparison test shows.
    ImportParse parse(const std::string& text, const std::vector<Json>& current = {}, bool compare = false) const {
        return parse_inventory_import(text, items_, current, compare);
    }

    // The item of a list by name; fails the test when there is none.
    static const Json& named(const Json& list, const std::string& name, int nth = 1) {
        // The name is tested first, so nth goes down only on a match. With nth = 2 the first
        // "Example Gun" brings it to 1 and is passed over, and the second brings it to 0 and is
        // returned.
        for (const Json& item : list) {
            if (item["item_name"] == name && --nth == 0) return item;
        }
        // ADD_FAILURE records the failure but does not leave the function, so a reference must
        // still be returned. The static object outlives the call; a local one would leave the
        // caller with a dangling reference.
        ADD_FAILURE() << "no item " << name;
        static const Json none = Json::object();
        return none;
    }

    // Owns the items that items_ points into; the two must be kept together.
    Json exchange_;
    std::vector<const Json*> items_;
};

TEST_F(InventoryImport, ReadsTheAccountSiteTableWithItsContainerChains) {
    const ImportParse result = parse(import_fixture("inventory.tsv"));
    ASSERT_FALSE(result.error) << *result.error;

    const Json& rifle = named(result.resolved, "Example Rifle");
    EXPECT_EQ(rifle["item_id"], 101);
    EXPECT_EQ(rifle["container"], "Calypso");
    EXPECT_EQ(rifle["container_path"], "STORAGE (Calypso) > Backpack#1 > Pouch#2");
    // A condition item's key is built from its planet and value, not from its id. The ingot below
    // is a stack, and its key has the item id and the full storage text instead.
    EXPECT_EQ(rifle["instance_key"], "stack:Calypso:12.5");

    const Json& sword = named(result.resolved, "Sword \"Edge\" Mk. 2");  // doubled quotes inside quotes
    EXPECT_EQ(sword["item_id"], 111);
    EXPECT_EQ(sword["instance_key"], "stack:Arkadia:4.0");

    // Two rows of one material in one place are one stack: "abc" counts 1, an empty value adds none.
    const Json& ingot = result.resolved.front();
    EXPECT_EQ(ingot["item_name"], "Lysterium Ingot");
    // The total leaves 250 units for the other row once "abc" has counted as 1.
    EXPECT_EQ(ingot["quantity"], 251);
    EXPECT_EQ(ingot["value"], 25.0);
    EXPECT_EQ(ingot["instance_key"], "stack:102:STORAGE (Calypso)");

    // Auction, volumes and blueprint books are left out; unknown containers stay, unresolved.
    std::vector<std::string> unresolved;
    // Names are collected in result order, so the comparison below checks the order of the
    // unresolved items as well as which ones are there.
    for (const Json& item : result.unresolved) unresolved.push_back(item["item_name"]);
    EXPECT_EQ(unresolved, (std::vector<std::string>{"Backpack", "Pouch", "Loop A", "Loop B", "Looped Gem"}));
    EXPECT_EQ(result.resolved.size(), 3u);
    // The 3 resolved and 5 unresolved items together: without a comparison each one counts as
    // added.
    EXPECT_EQ(result.diff.added, 8);

    // References in a circle give no storage, and the path stops where it comes back.
    const Json& loop = named(result.unresolved, "Loop A");
    EXPECT_TRUE(loop["container"].is_null());
    // Paths run from the outermost container to the innermost, so this one is followed from the
    // right: Loop A lies in Loop B#11, which lies in Loop A#10. The next step would be Loop B#11
    // again, and the walk ends there.
    EXPECT_EQ(loop["container_path"], "Loop A#10 > Loop B#11");
    const Json& gem = named(result.unresolved, "Looped Gem");
    EXPECT_EQ(gem["container"], "Cyrene");  // its own container text stands in
    EXPECT_EQ(gem["container_path"], "Loop B#11 > Loop A#10");

    // Every record has exactly the eight members, in order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : rifle.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"item_id", "item_name", "quantity", "value", "instance_key", "details",
                                              "container", "container_path"}));
}

TEST_F(InventoryImport, TwoHeaderCellsAreNoTable) {
    // Text that is not recognised as a table is next tried as JSON, so the message expected below
    // is the JSON reader's. Only its prefix is compared, which leaves the parser's own wording
    // free to change.
    EXPECT_FALSE(detect_and_parse_tsv(import_fixture("two_cell_header.tsv")));
    const ImportParse result = parse(import_fixture("two_cell_header.tsv"));
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->starts_with("Could not parse input: ")) << *result.error;
}

TEST_F(InventoryImport, ResolvesNamesAndMakesOneKeyPerEntry) {
    const ImportParse result = parse(import_fixture("rows.json"));
    ASSERT_FALSE(result.error) << *result.error;
    const struct {
        const char* name;
        int nth;
        std::int64_t item_id;
        std::int64_t quantity;
        // A key already in use gets a counter. Both guns and the pistol are in Calypso with value
        // 12.5, so the first keeps the plain key and the others end in ":2" and ":3". The counter
        // runs across different items because the item id is not part of this key.
        const char* instance_key;
    } cases[] = {
        {"Example Boots (M, L)", 1, 103, 1, "stack:Calypso:5.0"},             // only through its unisex alias
        {"Example Armor (F)", 1, 104, 1, "stack:Calypso:30.0"},               // by stripping the mark
        {"mulgan PET", 1, 106, 1, "stack:Calypso:0"},                         // " pet" in any case; quotes cleaned
        {"Ocean Lord's Boots", 1, 107, 1, "stack:inventory:0"},               // without the apostrophe
        {"Example Blueprint", 1, 108, 1, "stack:Calypso:0.253"},              // quality 253
        {"Example Blueprint (L)", 1, 109, 4, "stack:109:STORAGE (Calypso)"},  // limited: a stack
        {"Example Gun", 1, 112, 1, "stack:Calypso:12.5"},
        {"Example Gun", 2, 112, 1, "stack:Calypso:12.5:2"},
        {"Example Pistol", 1, 110, 1, "stack:Calypso:12.5:3"},  // another item, same place and value
    };
    for (const auto& c : cases) {
        const Json& item = named(result.resolved, c.name, c.nth);
        EXPECT_EQ(item["item_id"], c.item_id) << c.name;
        EXPECT_EQ(item["quantity"], c.quantity) << c.name;
        EXPECT_EQ(item["instance_key"], c.instance_key) << c.name;
    }
    const Json& blueprint = named(result.resolved, "Example Blueprint");
    // Quality 253 is stored as a thousandth in the value (0.253) and as a tenth in QualityRating
    // (25.3). Neither has an exact binary form, hence the comparison that allows a few units in
    // the last place; values such as 1.5 are exact and use EXPECT_EQ.
    EXPECT_DOUBLE_EQ(blueprint["value"].get<double>(), 0.253);
    EXPECT_DOUBLE_EQ(blueprint["details"]["QualityRating"].get<double>(), 25.3);

    // Unresolved names that differ only in case are one item holding every unit and the value; a
    // quantity given as digits counts 1, and -3 keeps no unit.
    ASSERT_EQ(result.unresolved.size(), 3u);
    EXPECT_EQ(result.unresolved[0]["item_name"], "Odd Stone");
    EXPECT_EQ(result.unresolved[0]["quantity"], 3);
    EXPECT_EQ(result.unresolved[0]["value"], 1.5);
    EXPECT_EQ(named(result.unresolved, "Keyed Thing")["quantity"], 0);
    EXPECT_EQ(named(result.unresolved, "Keyed Thing")["instance_key"], "abc-1");
    // An unresolved item can go down to 0 units, while the next test shows resolved ones raised to
    // 1.
    EXPECT_EQ(named(result.unresolved, "Lost Thing")["quantity"], 0);
}

TEST_F(InventoryImport, QuantitiesAndFailures) {
    const struct {
        const char* input;
        // The message depends on how far the input gets. An object with "rows" has no array the
        // reader accepts, while "Inventory" is accepted and fails only because it is empty.
        const char* error;      // nullptr: parses
        // Fractions are cut off, not rounded: 2.9 gives 2. Rows that expect an error put 0 here,
        // and it is not read.
        std::int64_t quantity;  // of the first item
    } cases[] = {
        {R"([{"item_name": "Lysterium Ingot", "quantity": -3}])", nullptr, 1},  // a stack counts at least 1
        {R"([{"item_name": "Example Rifle", "quantity": -3}])", nullptr, 1},
        {R"([{"item_name": "Example Rifle", "quantity": 0}])", nullptr, 1},
        {R"([{"item_name": "Lost Thing", "quantity": 2.9}])", nullptr, 2},
        {R"([{"item_name": "Example Rifle", "quantity": 3}])",
         "\"Example Rifle\" has quantity 3 but is a condition item that should not be stacked. Please uncheck "
         "\"Group Items by Container\" on the Entropia Universe Inventory page before copying.",
         0},
        {"  \n ", "Please paste or load some data.", 0},
        {R"({"rows": []})", "JSON must be an array or an object with an \"items\" array.", 0},
        {R"({"Inventory": []})", "No items found in the pasted data.", 0},
        {R"("text")", "No items found in the pasted data.", 0},
        {R"([{"item_name": "Blueprints: Guns"}, {"name": ""}])", "No valid items found after parsing.", 0},
        {R"([{"item_name": "Auction Gun", "container": "auction"}])", "No valid items found after parsing.", 0},
        {R"([7])", "Error processing items: an item is 7 rather than an object", 0},
        {R"([{"item_name": "Lost Thing", "value": "lots"}])",
         "Error processing items: the value \"lots\" of \"Lost Thing\" is not a number", 0},
        {R"([{"item_name": "Example Blueprint", "quantity": 9, "details": [1]}])",
         "Error processing items: the details of \"Example Blueprint\" are not an object", 0},
    };
    for (const auto& c : cases) {
        const ImportParse result = parse(c.input);
        if (c.error) {
            // An input that parses against expectation shows up as "(parsed)" in the failure text,
            // and the empty optional is not dereferenced.
            EXPECT_EQ(result.error.value_or("(parsed)"), c.error) << c.input;
            continue;
        }
        ASSERT_FALSE(result.error) << c.input << ": " << *result.error;
        // Each parsing case holds a single item, which lands in one of the two lists depending on
        // whether its name resolves.
        const Json& first = result.resolved.empty() ? result.unresolved.front() : result.resolved.front();
        EXPECT_EQ(first["quantity"], c.quantity) << c.input;
    }
}

TEST_F(InventoryImport, RowLimitCountsEveryRowAndHostileInputFailsCleanly) {
    // Makes rows + 1 data rows: the book rows, which processing drops, and one item that stays. So
    // 29'999 gives exactly 30,000 and 30'000 goes one over.
    auto table = [](int rows) {
        std::string text = "Item Name\tQty\tValue (PED)\n";
        for (int i = 0; i < rows; ++i) text += "Blueprints: Book " + std::to_string(i) + "\t1\t0\n";
        text += "Lost Thing\t1\t0\n";
        return text;
    };
    // The limit counts the rows that processing drops: 29,999 book rows and one item pass.
    const ImportParse full = parse(table(29'999));
    ASSERT_FALSE(full.error) << *full.error;
    EXPECT_EQ(full.unresolved.size(), 1u);
    EXPECT_EQ(parse(table(30'000)).error.value_or(""), "Too many items (30,001). Maximum 30,000.");

    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_EQ(parse(nested(200)).error.value_or(""), "Could not parse input: JSON nested deeper than 64 levels");
    // 64 levels are read; the inner lists are no items.
    EXPECT_TRUE(parse(nested(64)).error.value_or("").starts_with("Error processing items: ")) << nested(64);

    // One byte over 50 * 1024 * 1024. The text is all spaces, so this also fixes the order of the
    // checks: if blank input were tested first, the answer would be "Please paste or load some
    // data."
    std::string huge(MAX_IMPORT_TEXT_BYTES + 1, ' ');
    EXPECT_EQ(parse(huge).error.value_or(""), "Input too large (52,428,801 bytes). Maximum 50 MB.");
}

TEST_F(InventoryImport, ComparisonPairsByIdAndKeyOrPlanet) {
    const std::vector<Json> current{
        {{"item_id", 101}, {"quantity", 1}, {"instance_key", "stack:Calypso:12.5"}, {"container", "Calypso"}},
        {{"item_id", 102}, {"quantity", 5}, {"instance_key", "stack:102:STORAGE (Calypso)"}},
        {{"item_id", 7}, {"quantity", 1}, {"container", "Carried"}},  // "Carried" is no planet
        {{"item_id", 300}, {"quantity", 1}, {"container", "Arkadia"}},
    };
    // The raw string needs the x delimiter because "STORAGE (Calypso)" contains a parenthesis
    // followed by a quote, which would end a plain one.
    const ImportParse result = parse(R"x([
        {"item_name": "Example Rifle", "quantity": 1, "value": 12.5, "container": "STORAGE (Calypso)"},
        {"item_name": "Lysterium Ingot", "quantity": 3, "container": "STORAGE (Calypso)"},
        {"item_name": "Lost Thing", "quantity": 1}])x",
                                     current, true);
    ASSERT_FALSE(result.error) << *result.error;
    // Lost Thing is new, the ingot went from 5 to 3, and the rifle matches in key and quantity.
    // Stored items 7 and 300 have no partner and count as removed.
    EXPECT_EQ(result.diff.added, 1);
    EXPECT_EQ(result.diff.changed, 1);
    EXPECT_EQ(result.diff.unchanged, 1);
    EXPECT_EQ(result.diff.removed, 2);
    EXPECT_EQ(named(result.resolved, "Lysterium Ingot")["_status"], "changed");
    EXPECT_EQ(named(result.resolved, "Lysterium Ingot")["_old_qty"], 5);
    EXPECT_EQ(named(result.resolved, "Example Rifle")["_status"], "same");
    EXPECT_EQ(named(result.unresolved, "Lost Thing")["_status"], "new");

    // A stored entry without a key in "Carried" is the new entry without a key or planet.
    Json resolved = Json::array({{{"item_id", 7}, {"quantity", 1}, {"instance_key", nullptr}, {"container", nullptr}}});
    Json unresolved = Json::array();
    const ImportDiff diff = compute_diff(resolved, unresolved, current);
    EXPECT_EQ(diff.unchanged, 1);
    // Entry 7 has found its partner by id, which leaves 101, 102 and 300.
    EXPECT_EQ(diff.removed, 3);
    // Without a comparison every item is new and nothing is marked.
    const ImportParse offline = parse(R"([{"item_name": "Lost Thing"}])", current, false);
    EXPECT_EQ(offline.diff.added, 1);
    EXPECT_FALSE(offline.unresolved[0].contains("_status"));
}

TEST(InventoryImportSteps, SmallStepsFollowTheFormats) {
    // An existing "(L)" is merged into the same parentheses after the gender mark. A name that
    // already has a mark, in whatever order or spacing, gives no aliases.
    EXPECT_EQ(generate_gender_aliases("Example Boots (L)"),
              (std::vector<std::string>{"Example Boots (M, L)", "Example Boots (F, L)"}));
    EXPECT_EQ(generate_gender_aliases("Example Boots"),
              (std::vector<std::string>{"Example Boots (M)", "Example Boots (F)"}));
    for (const char* marked : {"Boots (M)", "Boots (F, L)", "Boots (L, M)", "Boots (L,F)"})
        EXPECT_TRUE(generate_gender_aliases(marked).empty()) << marked;

    // The word is matched in any case and the planet is trimmed, but the space before the
    // parenthesis is required, the planet may not be empty, and a second group rules the text out.
    const std::vector<std::pair<std::string, std::optional<std::string>>> planets{
        {"STORAGE (Calypso)", "Calypso"},   {"storage ( Next Island )", "Next Island"},
        {"STORAGE(Calypso)", std::nullopt}, {"STORAGE ()", std::nullopt},
        {"CARRIED", std::nullopt},          {"STORAGE (A) (B)", std::nullopt}};
    for (const auto& [storage, planet] : planets) EXPECT_EQ(extract_planet(storage), planet) << storage;

    EXPECT_EQ(parse_tsv_field(R"(  "Say ""hi"" now"  )"), R"(Say "hi" now)");
    EXPECT_EQ(parse_tsv_field(R"("")"), "");
    EXPECT_EQ(clean_container(R"x( "STORAGE (Calypso)" )x"), "STORAGE (Calypso)");
    // Nothing left after unquoting means no container at all, whereas parse_tsv_field returns an
    // empty string for an empty quoted cell.
    EXPECT_EQ(clean_container(R"( "" )"), std::nullopt);
    EXPECT_EQ(normalize_name("  Big \t Gun  "), "big gun");

    // These texts become part of instance keys, so a change in format would give the same item a
    // different key. Whole numbers keep ".0", the digits are the fewest that read back as the same
    // double, and exponents appear at 1e-05 and 1e16 but not yet at 0.0001.
    const std::vector<std::pair<double, std::string>> values{{12.5, "12.5"},
                                                             {100, "100.0"},
                                                             {0.253, "0.253"},
                                                             {0.0001, "0.0001"},
                                                             {1e-05, "1e-05"},
                                                             {1e16, "1e+16"},
                                                             {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& [value, text] : values) EXPECT_EQ(instance_value_text(value), text) << value;
}

}  // namespace
}  // namespace quillane
