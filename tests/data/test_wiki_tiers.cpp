// Tier extrapolation against the worked example and its edge cases, the display classes, the
// money format, the three source lookups and the stored form of a kind's markups.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/wiki_tiers.h"

namespace quillane::wiki {

namespace {

// Builds the nesting that the tier code reads: name and TT value sit under Material, the amount
// beside it. The amount is Json so that a test can pass it on as any kind of number.
Json material(const std::string& name, double tt, Json amount) {
    return Json{{"Material", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}}, {"Amount", amount}};
}

// The only given tier of the worked example: a weapon's tier 1.
Json worked_example() {
    // The order of the materials matters to the tests below, which change them by index: 0 is the
    // component, 2 the blazars and 3 the ingots.
    return Json::array({Json{
        {"Name", "Sollomate Opalo Tier 1"},
        {"Properties", {{"Tier", 1}}},
        {"Materials", Json::array({material("Tier 1 Component", 0.1, 5), material("Pile of Garnets", 0.15, 4),
                                   material("Blazar Fragment", 0.00001, 10), material("Lysterium Ingot", 0.03, 100),
                                   material("Melchi Crystal", 0.04, 50)})}}});
}

// Name and amount of each material of a tier, in the record's order.
std::vector<std::pair<std::string, std::int64_t>> amounts(const Json& record) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    // Nothing is sorted here, so a comparison with the result also checks the order in which a
    // made tier lists its materials.
    for (const Json& entry : record["Materials"])
        out.emplace_back(entry["Material"]["Name"].get<std::string>(), entry["Amount"].get<std::int64_t>());
    return out;
}

// With no custom markups and no lookups, only TT values count. Tier 1 of the worked example gives
// 5 x 0.1 + 4 x 0.15 + 10 x 0.00001 + 100 x 0.03 + 50 x 0.04 = 6.1001.
double tier_tt(const Json& record) { return tier_cost(tier_materials(record), MarkupSource::Custom, {}, {}).tt; }

}  // namespace

// One given tier is enough to fill the map up to tier 10. The given record must stay without the
// IsExtrapolated mark, since that mark is what tells made tiers from given ones.
TEST(WikiTiers, TheWorkedExampleScalesEveryMissingTierFromTierOne) {
    const auto tiers = tier_map(extrapolate_tiers(worked_example(), "Weapon"));
    ASSERT_EQ(tiers.size(), 10U);
    EXPECT_FALSE(tiers.at(1)["Properties"].contains("IsExtrapolated"));
    // The made name is the given one with its tier number exchanged.
    EXPECT_EQ(tiers.at(2)["Name"], "Sollomate Opalo Tier 2");
    EXPECT_EQ(tiers.at(2)["Properties"]["IsExtrapolated"], true);
    using Amounts = std::vector<std::pair<std::string, std::int64_t>>;
    // Blazars grow in step with the tier, 10 at tier 1 becoming 20 here, and the component's 5 is
    // scaled by 1.4 to 7. The ingot and the last material change their names as well as their
    // amounts.
    EXPECT_EQ(amounts(tiers.at(2)), (Amounts{{"Tier 2 Component", 7},
                                             {"Pile of Garnets", 8},
                                             {"Blazar Fragment", 20},
                                             {"Ganganite Ingot", 17},
                                             {"Garcen Lubricant", 20}}));
    EXPECT_EQ(amounts(tiers.at(3)), (Amounts{{"Tier 3 Component", 8},
                                             {"Pile of Opals", 9},
                                             {"Blazar Fragment", 30},
                                             {"Caldorite Ingot", 18},
                                             {"Lytairian Powder", 16}}));
    // The last tier shows that amounts need not rise with the tier: the component falls to 2 and
    // the ingots to 10, while the blazars keep to 10 x 10 = 100.
    EXPECT_EQ(amounts(tiers.at(10)), (Amounts{{"Tier 10 Component", 2},
                                              {"Pile of Diamonds", 12},
                                              {"Blazar Fragment", 100},
                                              {"Gold Ingot", 10},
                                              {"Antimagnetic Oil", 10}}));
    EXPECT_EQ(fmt_ped(tier_tt(tiers.at(2))), "12.30");
    EXPECT_EQ(fmt_ped(tier_tt(tiers.at(3))), "18.66");
    EXPECT_EQ(fmt_ped(tier_tt(tiers.at(10))), "60.00");
    // The sum is formatted once, after adding: 6.10 + 12.30 + 18.66 gives 37.06.
    EXPECT_EQ(fmt_ped(tier_tt(tiers.at(1)) + tier_tt(tiers.at(2)) + tier_tt(tiers.at(3))), "37.06");
}

// Input that gives no usable base is handed back whole, with no made tiers beside it, so a caller
// can show what it was given.
TEST(WikiTiers, RecordsThatCannotBeScaledComeBackUnchanged) {
    // A tier 2 with only a component and blazars lacks the gem and the other two materials that a
    // full tier has.
    const Json thin = Json::array({Json{
        {"Properties", {{"Tier", 2}}},
        {"Materials", Json::array({material("Tier 2 Component", 0.14, 3), material("Blazar Fragment", 0.00001, 4)})}}});
    EXPECT_EQ(extrapolate_tiers(thin, "Weapon"), thin);
    EXPECT_EQ(extrapolate_tiers(Json::array(), "Weapon"), Json::array());
    // A null value comes back as an empty array, so the result can be walked as a list even when
    // there was no tier data.
    EXPECT_EQ(extrapolate_tiers(Json(), "Weapon"), Json::array());

    Json no_blazars = worked_example();
    // A blazar entry that counts 0 at tier 1 stops the scaling. This differs from a tier 2 without
    // a blazar entry, which is still scaled in the next test.
    no_blazars[0]["Materials"][2]["Amount"] = 0;
    EXPECT_EQ(extrapolate_tiers(no_blazars, "Weapon"), no_blazars);
    Json tier_eleven = worked_example();
    // Tiers run from 1 to 10, so a record that claims tier 11 cannot serve as the base.
    tier_eleven[0]["Properties"]["Tier"] = 11;
    EXPECT_EQ(extrapolate_tiers(tier_eleven, "Weapon"), tier_eleven);

    // Amounts no count holds: the given tiers, not counts of garbage.
    const struct {
        const char* what;
        std::size_t entry;
        const char* field;
        Json value;
    } beyond[] = {
        {"a blazar amount of 1e25", 2, "Amount", 1e25},
        {"a component amount of 1e19, made 1.4e19 at tier 2", 0, "Amount", 1e19},
        {"an ingot amount of 1e300", 3, "Amount", 1e300},
        {"an ingot TT of 1e308", 3, "MaxTT", 1e308},
        {"a tier number of 1e20", 0, "Tier", 1e20},
    };
    // Each round starts from a fresh worked example and spoils one value, so a failure points at
    // that value alone. A 64-bit count ends near 9.2e18, which 1e19 already passes, and a TT of
    // 1e308 times 100 ingots overflows a double to infinity.
    for (const auto& c : beyond) {
        Json huge = worked_example();
        // The three fields sit at different depths of the record. The tier number belongs to the
        // record itself, so the entry index plays no part in that case.
        if (std::string(c.field) == "Tier") huge[0]["Properties"]["Tier"] = c.value;
        else if (std::string(c.field) == "MaxTT")
            huge[0]["Materials"][c.entry]["Material"]["Properties"]["Economy"]["MaxTT"] = c.value;
        else huge[0]["Materials"][c.entry][c.field] = c.value;
        EXPECT_EQ(extrapolate_tiers(huge, "Weapon"), huge) << c.what;
    }
}

TEST(WikiTiers, WithoutABlazarEntryAtTierTwoEveryMadeAmountIsZero) {
    // Two given tiers, neither of them complete: tier 2 has materials but no blazars, and tier 5
    // has an empty list and no name.
    Json tiers = Json::array(
        {Json{{"Name", "Finder F1 Tier 2"},
              {"Properties", {{"Tier", 2}}},
              {"Materials", Json::array({material("Tier 2 Component", 0.14, 5), material("Pile of Garnets", 0.15, 4),
                                         material("Simple 1 Plastic Springs", 0.4, 3)})}},
         Json{{"Properties", {{"Tier", 5}}}, {"Materials", Json::array()}}});
    // Eleven records come out: the 2 given ones and 9 made ones. Tier 5 is among the made ones
    // because its empty list counts as missing.
    const Json result = extrapolate_tiers(tiers, "Finder");
    // The given tier 5 without materials stays, followed by the made one, which the map keeps.
    ASSERT_EQ(result.size(), 11U);
    const auto map = tier_map(result);
    // The mark proves which of the two tier 5 records the map holds: the given one does not have
    // it.
    EXPECT_TRUE(map.at(5)["Properties"]["IsExtrapolated"].get<bool>());
    for (const auto& [name, amount] : amounts(map.at(7))) EXPECT_EQ(amount, 0) << name;
    // Index 3 is the place after component, gem and blazars. For a finder it holds a Simple
    // material where a weapon has an ingot.
    EXPECT_EQ(map.at(7)["Materials"][3]["Material"]["Name"], "Simple 3 Conductors");
    // The name comes from tier 2, the only record here that has one.
    EXPECT_EQ(map.at(7)["Name"], "Finder F1 Tier 7");
}

TEST(WikiTiers, MaterialsSortByClassAndMoneyNeverReadsMinusZero) {
    // Classes follow from the wording of the name. A component needs a number between "Tier" and
    // "Component", so "Tier 12 Component" is recognised and "Tier X Component" is not.
    const struct {
        const char* name;
        int sort_class;
    } cases[] = {
        {"Ganganite Ingot", SORT_MAT1},
        {"Simple 2 Conductors", SORT_MAT1},
        {"Melchi Crystal", SORT_MAT2},
        {"Oil", SORT_MAT2},
        {"Pile of Opals", SORT_GEM},
        {"Blazar Fragment", SORT_BLAZAR},
        {"Tier 12 Component", SORT_COMPONENT},
        {"Tier X Component", SORT_UNKNOWN},
        {"<Unknown Material>", SORT_UNKNOWN},
        {"", SORT_UNKNOWN},
        {"Wool", SORT_UNKNOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_material(c.name), c.sort_class) << c.name;
    EXPECT_EQ(MAT_VALUES.size(), 63U);
    // Comparing addresses shows that a vehicle uses the weapon arrays themselves and not an equal
    // copy.
    EXPECT_EQ(&get_material_arrays("Vehicle"), &WEAPON_MATS);
    // The difference is a tiny negative number, about -1e-16, which two-decimal formatting alone
    // would turn into "-0.00". The -0.004 below rounds to zero from further away.
    EXPECT_EQ(fmt_ped(0.7 - 0.7000000000000001), "0.00");
    EXPECT_EQ(fmt_ped(-0.004), "0.00");
    EXPECT_EQ(fmt_ped(12.345), "12.35");

    // The rows are given out of class order, with an empty object last. They must come back as
    // ingot, oil, component, and the nameless one after them as an unknown material.
    const Json record{{"Materials", Json::array({material("Tier 1 Component", 0.1, 1), material("Oil", 0.02, 2),
                                                 material("Lysterium Ingot", 0.03, 3), Json::object()})}};
    std::vector<std::string> order;
    for (const TierMaterial& row : tier_materials(record)) order.push_back(row.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Lysterium Ingot", "Oil", "Tier 1 Component", ""}));
}

TEST(WikiTiers, SourceLookupsTakeWhatEachListCanTell) {
    // A later entry replaces an earlier one of the same name in both maps, so Oil ends with 106
    // and id 12. Wool's markup of 0 and Gem's missing one are left out, yet both names keep their
    // ids. The entry without a name and the one that is no object are skipped.
    const ExchangeLookup exchange = build_exchange_lookup(Json::parse(R"([
        {"n": "Oil", "w": 104.5, "i": 11}, {"n": "Oil", "w": 106, "i": 12}, {"n": "Wool", "w": 0, "i": 13},
        {"n": "Gem", "i": 14}, {"w": 120, "i": 15}, "junk"])"));
    EXPECT_EQ(exchange.markup_by_name, (NameMarkups{{"Oil", 106}}));
    EXPECT_EQ(exchange.id_by_name.at("Oil"), 12);
    EXPECT_EQ(exchange.id_by_name.at("Wool"), 13);
    EXPECT_EQ(exchange.id_by_name.size(), 3U);

    // The shortest period with a markup other than 0 wins: A has 0 for one day, so its 7-day 103
    // is taken before the 30-day 101. C has only a zero and keeps it as 0, D has no markup at all
    // and is left out, and so is the entry without a name.
    const NameMarkups ingame = build_ingame_lookup(Json::parse(R"([
        {"item_name": "A", "markup_1d": 0, "markup_7d": 103, "markup_30d": 101},
        {"item_name": "B", "markup_30d": 0, "markup_365d": 110},
        {"item_name": "C", "markup_3650d": 0},
        {"item_name": "D"},
        {"markup_1d": 150}])"));
    EXPECT_EQ(ingame, (NameMarkups{{"A", 103}, {"B", 110}, {"C", 0}}));

    // An entry needs both its item id and its markup to be taken.
    const IdMarkups inventory =
        build_inventory_lookup(Json::parse(R"([{"item_id": 12, "markup": 130}, {"item_id": 13}, {"markup": 5}])"));
    EXPECT_EQ(inventory, (IdMarkups{{12, 130}}));

    // Inventory markups are keyed by id while materials have only names, so the inventory source
    // also needs the exchange lookup to get from one to the other.
    const MarkupLookups lookups{std::make_shared<const ExchangeLookup>(exchange),
                                std::make_shared<const NameMarkups>(ingame),
                                std::make_shared<const IdMarkups>(inventory)};
    // Own markups go by the material's position in the tier, here position 2 only.
    const TierCustomMarkups own{{2, 150}};
    EXPECT_EQ(resolved_markup(MarkupSource::Exchange, "Oil", 0, own, lookups), 106);
    // The exchange has no markup for Wool, so the own one at position 2 steps in. At a position
    // without one the result is 100, as for Wool from the inventory below.
    EXPECT_EQ(resolved_markup(MarkupSource::Exchange, "Wool", 2, own, lookups), 150);
    // A stored 0 is an answer and not a gap: it does not fall back to 100.
    EXPECT_EQ(resolved_markup(MarkupSource::InGame, "C", 0, own, lookups), 0);
    // Oil leads to id 12 in the exchange lookup, and id 12 to 130 in the inventory.
    EXPECT_EQ(resolved_markup(MarkupSource::Inventory, "Oil", 0, own, lookups), 130);
    EXPECT_EQ(resolved_markup(MarkupSource::Inventory, "Wool", 0, own, lookups), 100);
    EXPECT_EQ(resolved_markup(MarkupSource::Custom, "Oil", 2, own, lookups), 150);
    EXPECT_EQ(resolved_markup(MarkupSource::Exchange, "Oil", 0, own, {}), 100);
}

TEST(WikiTiers, AKindsMarkupsReadNumbersByPositionAndWriteGapsAsOneHundred) {
    // Only keys that are tier numbers and hold an array are read: "_note" and "x2" fail on the
    // key, "3" on its value. Within tier 1 the null and the "x" are skipped without moving what
    // follows, so 130 stays at position 3.
    const auto read = read_tier_markups(Json::parse(R"({
        "1": [110, null, "x", 130], "_note": [1], "x2": [5], "3": "no", "10": []})"));
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read.at(1), (TierCustomMarkups{{0, 110}, {3, 130}}));
    // An empty array still makes an entry for its tier, unlike an unusable value.
    EXPECT_TRUE(read.at(10).empty());
    EXPECT_TRUE(read_tier_markups(Json::array()).empty());

    // An array cannot leave out a position, so 100 fills positions 0 and 1 before the 125.5 at 2.
    // Read again, those two would be markups of 100 and no longer gaps. Tier 6 has nothing to
    // store and is not written.
    const Json written = write_tier_markups({{4, {{2, 125.5}}}, {6, {}}});
    EXPECT_EQ(written, Json::parse(R"({"4": [100, 100, 125.5]})"));
    // The stored word for the exchange is "market", so the text and the enumerator's name must not
    // be taken for the same thing.
    EXPECT_EQ(markup_source_from_text("market"), MarkupSource::Exchange);
    EXPECT_EQ(markup_source_from_text("ingame"), MarkupSource::InGame);
    EXPECT_EQ(markup_source_from_text("best"), std::nullopt);
}

}  // namespace quillane::wiki
