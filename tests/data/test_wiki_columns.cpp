// The column model: its size, its defaults and leaves, and every page type's cells over the
// fixture records, odd values included.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/data_client.h"
#include "data/wiki_columns.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"
#include "wiki_fixtures.h"

namespace quillane::wiki {
namespace {

// Checks the tables that turn wiki records into cells. A column works in two steps: get_value
// pulls a raw JSON value out of a record, then format turns it into text. The tests first pin the
// shape of the tables with their defaults, leaves and toggles, then run both steps over fixture
// records, once for every column in general and once against exact texts. Both of those runs draw
// on fixture_records, so changing one fixture record can alter expected cells far from it.
TEST(WikiColumns, HoldEveryPageTypeAndColumnOnce) {
    // The 43 are the 40 page types that leaves point to, plus mobs-maturities, missionchains and
    // items. A new page type must raise this count and the one for the defaults together.
    EXPECT_EQ(COLUMN_DEFS.size(), 43u);
    EXPECT_EQ(DEFAULT_COLUMNS.size(), 43u);
    std::size_t columns = 0;
    for (const auto& [page_type, defs] : COLUMN_DEFS) {
        std::set<std::string> keys;
        for (const WikiColumn& column : defs) {
            // A set refuses a key it already holds, so second is false on a repeat. find_column
            // hands back one column for a page type and key, and a repeat would leave the other
            // out of its reach.
            EXPECT_TRUE(keys.insert(column.key).second) << page_type << " repeats " << column.key;
            EXPECT_FALSE(column.header.empty()) << page_type << "." << column.key;
            EXPECT_TRUE(column.get_value && column.format) << page_type << "." << column.key;
        }
        columns += defs.size();
        // Defaults are a subsequence of the page type's columns.
        std::size_t next = 0;
        // The cursor isn't reset between defaults, which makes this an order check. With columns
        // a, b, c the defaults a, c move it to 0 and then 2, while c, a move it to 2 and then off
        // the end at 3. Once there, the page type's remaining defaults fail too.
        for (const std::string& key : default_columns(page_type)) {
            while (next < defs.size() && defs[next].key != key) ++next;
            EXPECT_LT(next, defs.size()) << page_type << " default " << key << " out of order or unknown";
        }
    }
    EXPECT_EQ(columns, 325u);
    EXPECT_TRUE(column_defs("no-such-page").empty());
    EXPECT_TRUE(default_columns("no-such-page").empty());
    EXPECT_EQ(find_column("no-such-page", "weight"), nullptr);
    // Letter case is part of a key.
    ASSERT_NE(find_column("armorplatings", "maxTT"), nullptr);
    // Page types differ in spelling: weapons use maxtt where armorplatings use maxTT, so a key
    // can't be carried over from one to the other.
    EXPECT_EQ(find_column("armorplatings", "maxtt"), nullptr);
}

TEST(WikiColumns, DefaultListsLeaveOutTheHiddenColumns) {
    // The comparison covers order as well as content. Columns such as damage, uses, weight and
    // mintt exist for weapons, as the cell cases below show, but stay out of this list.
    EXPECT_EQ(default_columns("weapons"),
              (std::vector<std::string>{"class", "type", "dps", "dpp", "eff", "costPerUse", "maxtt", "effectiveDmg",
                                        "range", "upm", "sib", "minLevel", "maxLevel", "cooldown", "cooldownGroup"}));
    EXPECT_EQ(default_columns("mobs-maturities"),
              (std::vector<std::string>{"mob", "maturity", "level", "hp", "hpPerLevel", "damage", "defense", "type",
                                        "planet"}));
    EXPECT_EQ(default_columns("skills").size(), column_defs("skills").size());
}

TEST(WikiColumns, LeavesNameTheDataClientsGettersAndKnownPageTypes) {
    ASSERT_EQ(LEAF_DATA_MAP.size(), 42u);
    EXPECT_EQ(LEAF_DATA_MAP.front().title, "Weapons");
    EXPECT_EQ(LEAF_DATA_MAP.back().title, "Locations");
    // A leaf names its getter as a string, which the compiler can't check against the client's
    // methods. The set makes the client's own list a lookup for the leaves and, further down, for
    // the toggle's method_name.
    const std::vector<std::string>& getters = DataClient::list_getter_names();
    const std::set<std::string> known(getters.begin(), getters.end());
    std::set<std::string> page_types;
    for (const LeafData& leaf : LEAF_DATA_MAP) {
        EXPECT_TRUE(known.count(leaf.getter)) << leaf.title << ": " << leaf.getter;
        EXPECT_TRUE(COLUMN_DEFS.count(leaf.page_type_id)) << leaf.title;
        page_types.insert(leaf.page_type_id);
    }
    // Forty page types have a leaf of their own; the two alternate tables and "items" have none.
    EXPECT_EQ(page_types.size(), 40u);
    EXPECT_EQ(find_leaf("Effect Chips")->page_type_id, "teleportationchips");
    EXPECT_EQ(find_leaf("Decorations")->page_type_id, "furniture");
    EXPECT_EQ(find_leaf("Guides"), nullptr);

    // A toggle gives a leaf a second table and gets its rows in one of two ways. Mobs computes
    // them from mob records through derive_fn, and Missions names another getter in method_name;
    // in both, the other way is left empty.
    const LeafToggle* mobs = find_toggle("Mobs");
    ASSERT_NE(mobs, nullptr);
    EXPECT_EQ(mobs->label_b, "Maturities");
    EXPECT_FALSE(mobs->method_name);
    // This is the key under which flatten_mobs_to_maturities stores the mob's name in a row, so
    // the two spellings must change together.
    EXPECT_EQ(mobs->parent_key, "_parent_mob_name");
    EXPECT_EQ(mobs->derive_fn(testing::wiki_fixture("mobs.json")).size(), 5u);
    const LeafToggle* missions = find_toggle("Missions");
    ASSERT_NE(missions, nullptr);
    EXPECT_EQ(missions->method_name, "get_mission_chains");
    EXPECT_TRUE(known.count(*missions->method_name));
    EXPECT_EQ(missions->page_type_id, "missionchains");
    EXPECT_FALSE(missions->derive_fn);
    EXPECT_EQ(find_toggle("Weapons"), nullptr);
}

// The fixture records of a page type: records.json, with the mobs and their flattened
// maturities from mobs.json.
Json fixture_records(const std::string& page_type) {
    // Static, so the files are read on the first call and kept for later ones. The function still
    // returns a Json by value, which callers hold while they index into it.
    static const Json records = testing::wiki_fixture("records.json");
    static const Json mobs = testing::wiki_fixture("mobs.json");
    if (page_type == "mobs") return mobs;
    if (page_type == "mobs-maturities") return flatten_mobs_to_maturities(mobs);
    // A page type with no entry gives an empty list instead of an exception, and the rendering
    // test reports that as missing records.
    return records.value(page_type, Json::array());
}

TEST(WikiColumns, EveryColumnRendersEveryFixtureRecord) {
    for (const auto& [page_type, defs] : COLUMN_DEFS) {
        const Json records = fixture_records(page_type);
        EXPECT_FALSE(records.empty()) << "no fixture records for " << page_type;
        for (const Json& record : records) {
            for (const WikiColumn& column : defs) {
                Json raw;
                std::string text;
                // Both steps run inside the check, so a throw is reported with the page type and
                // column that caused it. Being an assertion, it also ends the test, and later
                // columns go unchecked until it passes.
                ASSERT_NO_THROW({
                    raw = column.get_value(record);
                    text = column.format(raw);
                }) << page_type
                   << "." << column.key;
                // A raw value must be a scalar. Formatters such as fmt_int write a list as a dash,
                // so a list that slipped through would look like an absent value. Fishes show the
                // way round it: their biomes are joined into one text.
                EXPECT_FALSE(raw.is_array() || raw.is_object()) << page_type << "." << column.key;
                EXPECT_FALSE(text.empty()) << page_type << "." << column.key;
            }
        }
    }
}

struct CellCase {
    const char* page_type;
    std::size_t record;
    const char* key;
    const char* text;
    const char* raw = nullptr;  // JSON text of the raw value where its kind matters
};

TEST(WikiColumns, CellsReadAndWriteTheirValues) {
    // The expected texts hang together. For weapon 0, damage 15.0 times the factor 0.695 gives
    // 10.425, shown as 10.4, and dividing that by the cost of 3.5 gives the dpp of 2.98. For
    // medical tool 0, 7.5 healing per second over an interval of 2.0 seconds is 15, which at a
    // cost of 1 is also the hpp. Weapon 1 shows where bad input is caught: the text "lots"
    // survives as the raw maxtt, and the formatter turns it into a dash.
    const std::vector<CellCase> cases = {
        {"weapons", 0, "class", "Rifle"},
        {"weapons", 0, "dps", "10.4"},
        {"weapons", 0, "dpp", "2.98"},
        {"weapons", 0, "eff", "55.5"},
        {"weapons", 0, "costPerUse", "3.5000"},
        {"weapons", 0, "effectiveDmg", "10.4"},
        {"weapons", 0, "damage", "15.0", "15.0"},
        {"weapons", 0, "sib", "Yes", "true"},
        {"weapons", 0, "minLevel", "8"},
        {"weapons", 0, "maxLevel", "40"},
        {"weapons", 0, "cooldown", "-"},
        {"weapons", 0, "uses", "4925", "4925"},
        {"weapons", 0, "weight", "2.5"},
        {"weapons", 0, "mintt", "1.50"},
        {"weapons", 1, "type", "-"},
        {"weapons", 1, "class", "-"},
        {"weapons", 1, "damage", "0.0", "0"},
        {"weapons", 1, "dps", "-"},
        {"weapons", 1, "costPerUse", "2.5000"},
        {"weapons", 1, "uses", "-"},
        {"weapons", 1, "maxtt", "-", "\"lots\""},
        {"weapons", 1, "weight", "-", "\"heavy\""},
        {"weapons", 1, "upm", "0"},
        {"weapons", 1, "sib", "-"},
        {"weapons", 1, "cooldown", "1.3333333333333333s"},
        {"weapons", 1, "cooldownGroup", "3"},
        {"materials", 0, "value", "0.10"},
        {"materials", 1, "type", "-"},
        {"materials", 1, "weight", "0"},
        {"blueprints", 0, "cost", "2.00"},
        {"blueprints", 0, "limited", "Yes", "true"},
        {"blueprints", 0, "sib", "Yes"},
        {"blueprints", 0, "boosted", "No"},
        {"blueprints", 1, "cost", "-"},
        {"blueprints", 1, "limited", "No", "false"},
        {"blueprints", 1, "boosted", "-"},
        {"armorsets", 0, "defense", "20.0"},
        {"armorsets", 0, "absorption", "9500.0"},
        {"armorsets", 0, "stab", "-"},
        {"armorsets", 0, "acid", "0.0"},
        {"armorsets", 1, "defense", "-"},
        {"armorsets", 1, "durability", "-"},
        {"clothing", 0, "effects", "Yes", "true"},
        {"clothing", 1, "effects", "No", "false"},
        {"clothing", 1, "set", "-"},
        // The fuel falls back to the passive consumption when the active one is 0.
        {"vehicles", 0, "fuel", "0.25"},
        {"vehicles", 1, "fuel", "1.50"},
        {"pets", 0, "exportable", "Lvl 5"},
        {"pets", 0, "nutrioCapacity", "25.00 PED"},
        {"pets", 0, "effects", "2"},
        {"pets", 1, "exportable", "No"},
        {"skills", 0, "hpIncrease", "2.2"},
        {"skills", 1, "hpIncrease", "0", "0"},
        {"skills", 1, "hidden", "Yes"},
        {"skills", 1, "professions", "0"},
        {"professions", 0, "totalWeight", "12.5"},
        {"professions", 1, "skills", "0"},
        {"professions", 1, "totalWeight", "0.0"},
        {"vendors", 0, "offers", "4"},
        {"vendors", 0, "limited", "2", "2"},
        {"vendors", 1, "offers", "0"},
        {"vendors", 1, "limited", "0", "0"},
        {"missions", 0, "chain", "Atrox Chain"},
        {"missionchains", 0, "missionCount", "2"},
        {"missionchains", 1, "missionCount", "0"},
        // Coords is the longitude alone.
        {"locations", 0, "coordinates", "61234"},
        {"locations", 1, "coordinates", "100.5"},
        {"locations", 0, "parent", "Eudoria"},
        {"weaponamplifiers", 0, "dps", "1.7"},
        {"weaponamplifiers", 0, "dpp", "2.32"},
        {"weaponamplifiers", 0, "totalUses", "4000"},
        {"weaponamplifiers", 1, "cost", "-"},
        {"strongboxes", 0, "loots", "3"},
        {"medicaltools", 0, "hps", "7.5"},
        {"medicaltools", 0, "hpp", "15.0"},
        {"medicaltools", 0, "interval", "2.0s"},
        {"medicaltools", 0, "cost", "1.0000"},
        {"medicaltools", 0, "minLevel", "0"},
        {"medicaltools", 0, "maxLevel", "-"},
        {"medicaltools", 1, "interval", "-"},
        {"medicaltools", 1, "cost", "0.0000"},
        {"medicalchips", 0, "hps", "8.3"},
        {"medicalchips", 0, "hpp", "6.2"},
        {"medicalchips", 0, "cooldown", "3s"},
        {"finders", 0, "totalUses", "333"},
        {"scanners", 0, "totalUses", "4500"},
        {"scanners", 1, "totalUses", "-"},
        {"refiners", 0, "totalUses", "39600"},
        {"refiners", 1, "upm", "-"},
        {"excavators", 0, "effPerPed", "300.0"},
        {"excavators", 1, "effPerPed", "-"},
        {"teleportationchips", 0, "cost", "10.0000"},
        {"teleportationchips", 1, "cooldown", "-"},
        {"misctools", 0, "totalUses", "200"},
        {"enhancers", 0, "tier", "3"},
        {"enhancers", 0, "value", "1.00"},
        {"enhancers", 1, "tier", "2"},
        {"mindforceimplants", 0, "abs", "15%"},
        {"mindforceimplants", 0, "lvl", "7"},
        {"mindforceimplants", 1, "abs", "12%"},
        {"mindforceimplants", 1, "lvl", "4"},
        {"sightsscopes", 0, "zoom", "4.0x"},
        {"sightsscopes", 0, "skillMod", "2.5%"},
        {"sightsscopes", 0, "skillBonus", "5"},
        {"sightsscopes", 1, "skillBonus", "0.0"},
        {"absorbers", 1, "abs", "-"},
        {"finderamplifiers", 0, "totalUses", "950"},
        {"armorplatings", 0, "defense", "5.0"},
        {"armorplatings", 1, "defense", "-"},
        {"capsules", 0, "minLevel", "4"},
        {"capsules", 1, "mob", "-"},
        {"storagecontainers", 0, "weightCap", "250.0"},
        {"signs", 0, "ratio", "16:9"},
        {"fishingrods", 0, "minLevel", "1"},
        {"fishingrods", 0, "weight", "1.25"},
        {"fishingreels", 0, "speed", "1.50"},
        {"fishinglures", 0, "quality", "0.75"},
        // Biomes and planets are joined; none give "-".
        {"fishes", 0, "biomes", "Sea, Ocean"},
        {"fishes", 0, "planets", "Calypso, Arkadia"},
        {"fishes", 1, "biomes", "-"},
        {"fishes", 1, "planets", "-"},
        {"mobs", 0, "cat4", "Yes", "1"},
        {"mobs", 1, "cat4", "No", "0"},
        {"mobs", 0, "level", "99"},
        {"mobs", 0, "hp", "900.0"},
        {"mobs", 0, "damage", "15", "15"},
        {"mobs", 0, "hpPerLevel", "0.0"},
        {"mobs", 0, "type", "Animal"},
        {"mobs", 1, "type", "-"},
        {"mobs", 0, "sweatable", "Yes"},
        {"mobs-maturities", 0, "maturity", "Young"},
        {"mobs-maturities", 0, "hpPerLevel", "20.00"},
        {"mobs-maturities", 0, "damage", "25.0"},
        {"mobs-maturities", 0, "defense", "5.5"},
        {"mobs-maturities", 0, "boss", "No", "0"},
        {"mobs-maturities", 1, "boss", "Yes", "1"},
        {"mobs-maturities", 1, "maturity", "Single Maturity"},
        {"mobs-maturities", 0, "sweatable", "Yes", "1"},
        {"mobs-maturities", 4, "sweatable", "No", "0"},
        {"mobs-maturities", 0, "apm", "40.0"},
        {"mobs-maturities", 0, "atkRange", "3.5"},
        {"mobs-maturities", 3, "level", "-", "\"30\""},
    };
    for (const CellCase& c : cases) {
        const Json records = fixture_records(c.page_type);
        ASSERT_LT(c.record, records.size()) << c.page_type;
        const WikiColumn* column = find_column(c.page_type, c.key);
        ASSERT_NE(column, nullptr) << c.page_type << "." << c.key;
        const Json raw = column->get_value(records[c.record]);
        EXPECT_EQ(column->format(raw), c.text) << c.page_type << "[" << c.record << "]." << c.key;
        // Text alone can't tell some raw values apart. Weapon 1 has a whole 0 as its damage though
        // the cell reads 0.0, and mobs give cat4 as 1 where weapons give sib as true, yet both
        // cells read Yes.
        if (c.raw != nullptr) {
            const Json expected = Json::parse(c.raw);
            // JSON equality treats 0 and 0.0 as equal, so the kind is compared on its own. A
            // parsed whole number that isn't negative is stored as unsigned while a computed one
            // may be signed, and the second half lets those two count as one kind.
            const bool same_kind =
                raw.type() == expected.type() || (raw.is_number_integer() && expected.is_number_integer());
            EXPECT_TRUE(same_kind && raw == expected)
                << c.page_type << "[" << c.record << "]." << c.key << ": raw " << raw.dump();
        }
    }
}

}  // namespace
}  // namespace quillane::wiki
