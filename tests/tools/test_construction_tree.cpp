// The crafting tree, its steps and its shopping list over small blueprint sets made by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/construction_calc.h"

namespace quillane::tools {
namespace {

// Runs small blueprint sets through the planning path: a cache indexes the blueprints,
// build_crafting_tree expands the targets into nodes, and the steps and the shopping list are both
// derived from that tree. Ownership and config shape the tree while it is built, and a null value
// for either leaves the defaults in force. Expected amounts are mostly read back from the tree's
// own nodes, so these tests check how the stages fit together, while the engine's figures are
// checked apart from them.
Json material_item(const std::string& name, double tt, const std::string& type = "Material") {
    return {{"Name", name}, {"Properties", {{"Type", type}, {"Economy", {{"MaxTT", tt}}}}}};
}

// A blueprint making `product` (worth product_tt) from materials {name, amount} worth 0.1 each.
Json blueprint(std::int64_t id, const std::string& name, const std::string& product, double product_tt,
               const std::vector<std::pair<std::string, int>>& materials, const std::string& type = "Material") {
    Json list = Json::array();
    // Each material is worth 0.1, so a blueprint's cost is a tenth of the sum of its amounts; the
    // residue figures below rest on this.
    for (const auto& [material, amount] : materials)
        list.push_back({{"Amount", amount}, {"Item", material_item(material, 0.1)}});
    return {{"Id", id},
            {"Name", name},
            {"Properties", {{"Skill", {{"IsSiB", false}}}}},
            {"Product", material_item(product, product_tt, type)},
            {"Materials", list}};
}

Json targets(std::initializer_list<std::pair<std::int64_t, int>> list) {
    Json out = Json::array();
    // Targets keep the order given here, and the tree's roots follow it, less the ids that are not
    // found.
    for (const auto& [id, quantity] : list) out.push_back({{"blueprintId", id}, {"quantity", quantity}});
    return out;
}

std::vector<std::string> names(const Json& rows, const char* record) {
    std::vector<std::string> out;
    // The record is the field that holds the named object: "blueprint" for steps, "item" for
    // shopping rows.
    for (const Json& row : rows) out.push_back(row[record]["Name"].get<std::string>());
    return out;
}

using Names = std::vector<std::string>;

TEST(ConstructionTreeTest, AChainIsCraftedLeafFirstAndCraftedMaterialsAreNeverBought) {
    const BlueprintCache cache(Json::array({blueprint(1, "Top Blueprint", "Top", 1.0, {{"Mid", 2}, {"Ore", 5}}),
                                            blueprint(2, "Mid Blueprint", "Mid", 0.3, {{"Low", 3}}),
                                            blueprint(3, "Low Blueprint", "Low", 0.4, {{"Ore", 4}})}));
    // Null ownership lets every blueprint in the chain be crafted, and null config lets each
    // material with a blueprint become a child node.
    const Json tree = build_crafting_tree(targets({{1, 4}}), Json(), cache, Json());
    ASSERT_EQ(tree.size(), 1u);
    const Json& root = tree[0];
    ASSERT_EQ(root["materialChildren"].size(), 1u);
    const Json& mid = root["materialChildren"][0];
    EXPECT_EQ(mid["parentMaterialName"], "Mid");
    EXPECT_EQ(mid["depth"], 1);
    // A child is asked for its parent's adjusted amount of the material, so a change to the refund
    // figures moves the quantities of all levels below.
    EXPECT_EQ(mid["quantityWanted"], root["materials"][0]["adjustedAmount"]);
    EXPECT_EQ(mid["materialChildren"][0]["blueprint"]["Id"], 3);
    // Limited is read from the (L) tag in the blueprint's name. Ore has no blueprint at all, which
    // gives null rather than two false flags.
    EXPECT_EQ(root["materials"][0]["craftableVersions"], Json({{"hasLimited", false}, {"hasUnlimited", true}}));
    EXPECT_TRUE(root["materials"][1]["craftableVersions"].is_null());

    const Json steps = generate_crafting_steps(tree);
    EXPECT_EQ(names(steps, "blueprint"), (Names{"Low Blueprint", "Mid Blueprint", "Top Blueprint"}));
    for (const Json& step : steps) EXPECT_EQ(step["action"], "craft");
    const Json shopping = generate_shopping_list(tree);
    EXPECT_EQ(names(shopping["materials"], "item"), Names{"Ore"});
    // Ore is used at two levels, by Top directly and by Low at the bottom, and both amounts must
    // land in one row. Mid and Low have child nodes of their own and so stay off the list.
    const double ore = root["materials"][1]["adjustedAmount"].get<double>() +
                       mid["materialChildren"][0]["materials"][0]["adjustedAmount"].get<double>();
    EXPECT_EQ(shopping["materials"][0]["adjustedAmount"], ore);
    EXPECT_EQ(shopping["adjustedTotalTT"], 0.1 * ore);
    EXPECT_EQ(get_all_blueprints_in_tree(tree).size(), 3u);
}

TEST(ConstructionTreeTest, ACycleEndsInACircularNodeAndRepeatsItsStep) {
    const BlueprintCache cache(Json::array({blueprint(10, "Alpha Blueprint", "Alpha", 0.5, {{"Beta", 2}}),
                                            blueprint(11, "Beta Blueprint", "Beta", 0.5, {{"Alpha", 2}})}));
    const Json tree = build_crafting_tree(targets({{10, 2}}), Json(), cache, Json());
    // Alpha needs Beta, which needs Alpha again. The second Alpha is marked circular and given no
    // materials, which is what ends the recursion.
    const Json& circular = tree[0]["materialChildren"][0]["materialChildren"][0];
    EXPECT_EQ(circular["circular"], true);
    EXPECT_EQ(circular["estimatedAttempts"], 0);
    EXPECT_EQ(circular["nonFailChance"], 90.0);
    EXPECT_TRUE(circular["materials"].empty());
    const Json steps = generate_crafting_steps(tree);
    // Children come before parents, so the circular Alpha, the deepest node, is first. It is not
    // merged with the real Alpha step at the end, unlike an ordinary blueprint that occurs twice.
    EXPECT_EQ(names(steps, "blueprint"), (Names{"Alpha Blueprint", "Beta Blueprint", "Alpha Blueprint"}));
    EXPECT_EQ(steps[0]["estimatedAttempts"], 0);
    // With 0 attempts nothing can succeed, so the step reports a fail rate of 1.
    EXPECT_EQ(steps[0]["failRate"], 1);
    EXPECT_GT(steps[2]["estimatedAttempts"].get<int>(), 0);
}

TEST(ConstructionTreeTest, ASharedSubBlueprintIsOneStepForTheSumOfItsOccurrences) {
    const BlueprintCache cache(Json::array({blueprint(20, "One Blueprint", "One", 0.5, {{"Shared", 3}}),
                                            blueprint(21, "Two Blueprint", "Two", 0.5, {{"Shared", 4}}),
                                            blueprint(22, "Shared Blueprint", "Shared", 0.2, {{"Ore", 3}})}));
    const Json config = {{"rollChance", 70}, {"certainty", 80}};
    const Json tree = build_crafting_tree(targets({{20, 5}, {21, 6}}), Json(), cache, config);
    // The same blueprint hangs under both roots as two separate nodes, each with its own quantity
    // and attempts.
    const Json& first = tree[0]["materialChildren"][0];
    const Json& second = tree[1]["materialChildren"][0];
    const auto sum = first["quantityWanted"].get<std::int64_t>() + second["quantityWanted"].get<std::int64_t>();

    const Json steps = generate_crafting_steps(tree, config);
    EXPECT_EQ(names(steps, "blueprint"), (Names{"Shared Blueprint", "One Blueprint", "Two Blueprint"}));
    const Json& shared = steps[0];
    EXPECT_EQ(shared["quantityWanted"], sum);
    const Json& blueprint_record = first["blueprint"];
    // The merged step is estimated afresh for the summed quantity. Adding the two nodes' attempts
    // could give another figure, since each estimate rounds up and carries its own margin for 80
    // percent certainty. The condition comes from the first occurrence.
    const AttemptEstimate estimate =
        calculate_craft_attempts(blueprint_record, sum, std::nullopt, 80, first["conditionPercent"].get<double>());
    EXPECT_EQ(shared["estimatedAttempts"], estimate.estimatedAttempts);
    // Materials follow the new attempts, at 3 Ore each, and not the amounts stored in the nodes.
    EXPECT_EQ(shared["materials"][0]["totalAmount"], 3.0 * static_cast<double>(estimate.estimatedAttempts));

    // The tree and the shopping list are as built: both occurrences' materials are summed.
    const Json shopping = generate_shopping_list(tree);
    ASSERT_EQ(names(shopping["materials"], "item"), Names{"Ore"});
    EXPECT_EQ(shopping["materials"][0]["totalAmount"],
              first["materials"][0]["totalAmount"].get<double>() + second["materials"][0]["totalAmount"].get<double>());
}

TEST(ConstructionTreeTest, BlueprintsNotOwnedAreBoughtOrListedAsLimited) {
    const BlueprintCache cache(Json::array({blueprint(30, "Gun Blueprint", "Gun", 2.0, {{"Barrel", 1}}),
                                            blueprint(31, "Barrel Blueprint", "Barrel", 0.1, {{"Ore", 1}}),
                                            blueprint(32, "Rare Blueprint (L)", "Rare", 1.0, {{"Ore", 8}}),
                                            blueprint(33, "Idle Blueprint (L)", "Idle", 1.0, {{"Ore", 8}})}));
    // Three cases in one plan: an ordinary blueprint, a limited one with work to do, and a limited
    // one with a quantity of 0.
    const Json ownership = {{"30", false}, {"32", false}, {"33", false}};
    const Json tree = build_crafting_tree(targets({{30, 3}, {32, 5}, {33, 0}, {99, 1}}), ownership, cache, Json());
    ASSERT_EQ(tree.size(), 3u);  // the unknown blueprint is skipped
    // The Gun is bought as a finished product, so its Barrel is never looked into and no material
    // of it reaches the list.
    EXPECT_TRUE(tree[0]["materialChildren"].empty());
    const Json steps = generate_crafting_steps(tree);
    EXPECT_EQ(steps[0]["action"], "buy_product");
    const Json shopping = generate_shopping_list(tree);
    EXPECT_TRUE(shopping["materials"].empty());
    ASSERT_EQ(shopping["productsToBuy"].size(), 2u);
    EXPECT_EQ(shopping["productsToBuy"][0]["item"]["Name"], "Gun");
    // The row counts units wanted, not attempts: 3 guns at 2.00 make 6.00.
    EXPECT_EQ(shopping["productsToBuy"][0]["totalAmount"], 3.0);
    EXPECT_EQ(shopping["productsToBuy"][0]["ttValue"], 6.0);
    EXPECT_EQ(shopping["productsToBuy"][0]["blueprintName"], "Gun Blueprint");
    EXPECT_EQ(shopping["productsToBuy"][1]["item"]["Name"], "Idle");  // limited, but 0 attempts
    ASSERT_EQ(shopping["limitedBlueprints"].size(), 1u);
    // For a limited blueprint that is not owned, the list asks for the blueprint itself, one for
    // each estimated attempt.
    EXPECT_EQ(shopping["limitedBlueprints"][0]["totalAmount"], tree[1]["estimatedAttempts"].get<double>());
    EXPECT_EQ(shopping["limitedBlueprints"][0]["reason"], "limited_blueprint");
}

TEST(ConstructionTreeTest, MaterialChoicesPickBuyOrTheBlueprintAsked) {
    // Three blueprints make the same Part, two unlimited and one limited, with the limited one
    // placed between the others so that the order of the cache alone cannot explain the results.
    const BlueprintCache cache(Json::array({blueprint(40, "Top Blueprint", "Top", 1.0, {{"Part", 2}}),
                                            blueprint(41, "Part Blueprint", "Part", 0.1, {{"Ore", 1}}),
                                            blueprint(42, "Part Blueprint (L)", "Part", 0.1, {{"Gem", 1}}),
                                            blueprint(43, "Other Part Blueprint", "Part", 0.1, {{"Sand", 1}})}));
    struct Case {
        Json choice;
        std::optional<std::int64_t> child;
    };
    // An explicit blueprint id comes first, then the limited preference, and with neither the
    // first unlimited blueprint is taken. Turning crafting off leaves the material without a
    // child.
    const Case cases[] = {
        {Json(), 41},
        {{{"craft", false}}, std::nullopt},
        {{{"preferLimited", true}}, 42},
        {{{"selectedBlueprintId", 43}}, 43},
        {{{"selectedBlueprintId", 777}, {"preferLimited", true}}, 42},  // unknown: the preference decides
    };
    for (const Case& c : cases) {
        // The choice is keyed by the material's name, so it would apply wherever Part occurs. The
        // null case passes no config at all, to show the default.
        const Json config = c.choice.is_null() ? Json() : Json{{"materialCraftConfig", {{"Part", c.choice}}}};
        const Json tree = build_crafting_tree(targets({{40, 2}}), Json(), cache, config);
        const Json& children = tree[0]["materialChildren"];
        if (!c.child) {
            EXPECT_TRUE(children.empty());
            // Without a child node the material itself is bought, so it appears on the list in
            // place of Ore, Gem or Sand.
            EXPECT_EQ(names(generate_shopping_list(tree)["materials"], "item"), Names{"Part"});
        } else {
            ASSERT_EQ(children.size(), 1u) << c.choice.dump();
            EXPECT_EQ(children[0]["blueprint"]["Id"], *c.child) << c.choice.dump();
        }
    }
    const ProductBlueprintMap map = build_product_to_blueprint_map(cache);
    EXPECT_EQ(get_all_material_blueprints("Part", map)->size(), 3u);
    // Unlimited blueprints are listed before limited ones: the order is 41, 43, 42, though 42
    // comes before 43 in the cache.
    EXPECT_EQ((*get_all_material_blueprints("Part", map))[2]->at("Id"), 42);
    // A material that nothing makes gives no list, rather than an empty one, so callers must test
    // the result before using it.
    EXPECT_FALSE(get_all_material_blueprints("Ore", map));
    EXPECT_EQ(get_material_craft_info("Part", map)["hasBoth"], true);
}

TEST(ConstructionTreeTest, SettingsKeyedByIdReadAsTextAndResidueIsCounted) {
    Json gun = blueprint(50, "Gun Blueprint", "Gun", 5.0, {{"Ore", 10}}, "Weapon");
    gun["Properties"]["Skill"]["IsSiB"] = true;
    const BlueprintCache cache(Json::array({gun}));
    // As the plan comes back from its JSON file: the ids are decimal text.
    const Json config = Json::parse(R"({"nonFailChances": {"50": 99}, "conditionPercents": {"50": 0}})");
    const Json tree = build_crafting_tree(targets({{50, 3}}), Json(), cache, config);
    const Json& node = tree[0];
    // The 99 asked for is lowered to 95, as the estimate itself would do.
    EXPECT_EQ(node["nonFailChance"], 95.0);  // a SiB blueprint's maximum
    EXPECT_EQ(node["conditionPercent"], 0.0);
    // The gun is worth 5.00 and its materials 10 x 0.1 = 1.00, which leaves 4.00 of residue for
    // each attempt.
    EXPECT_EQ(node["residuePerClick"], 4.0);
    EXPECT_EQ(node["totalResidue"], 4.0 * node["estimatedAttempts"].get<double>());
    const Json shopping = generate_shopping_list(tree);
    EXPECT_EQ(shopping["totalResidue"], node["totalResidue"]);
    EXPECT_EQ(shopping["adjustedTotalResidue"], node["adjustedResidue"]);

    // A non-fail chance of 0 is "not set", a condition of 0 is a setting.
    const Json zero = Json::parse(R"({"nonFailChances": {"50": 0}, "conditionPercents": {"50": 30}})");
    const Json other = build_crafting_tree(targets({{50, 3}}), Json(), cache, zero);
    // In a plan 0 falls back to the maximum, although calculate_craft_attempts takes a 0.0 passed
    // to it directly as a real chance; the plan reader must drop it before the call.
    EXPECT_EQ(other[0]["nonFailChance"], 95.0);
    EXPECT_EQ(other[0]["conditionPercent"], 30.0);
    const Json rows = get_all_blueprints_in_tree(tree);
    EXPECT_EQ(rows[0]["maxNonFailChance"], 95.0);
    EXPECT_EQ(rows[0]["isMaterialChild"], false);
}

TEST(ConstructionTreeTest, IdsThatNoWholeNumberHoldsFindNoBlueprint) {
    Json huge = blueprint(0, "Huge Blueprint", "Huge", 1.0, {{"Ore", 1}});
    // 1e20 is beyond the range of a 64-bit integer, and converting such a double is undefined in
    // C++, so the range has to be tested before the cast.
    huge["Id"] = 1e20;
    Json wrapped = blueprint(0, "Wrapped Blueprint", "Wrapped", 1.0, {{"Ore", 1}});
    // Cast to a signed 64-bit integer, the largest unsigned value becomes -1. The lookup of -1
    // below would then find this blueprint, so it must not be stored under a wrapped id.
    wrapped["Id"] = std::numeric_limits<std::uint64_t>::max();
    const BlueprintCache cache(Json::array({huge, wrapped, blueprint(7, "Gun Blueprint", "Gun", 1.0, {{"Ore", 1}})}));
    // A fraction is cut off, so 7.9 finds 7, and decimal text reads as a number. Ids out of range
    // find nothing, whether they are in the cache or in the target.
    const struct {
        Json id;
        const char* found;  // the blueprint's name, or none
    } cases[] = {
        {Json(7), "Gun Blueprint"},
        {Json(7.9), "Gun Blueprint"},
        {Json("7"), "Gun Blueprint"},
        {Json(1e20), nullptr},
        {Json(-1e20), nullptr},
        {Json(-1), nullptr},
        {Json(std::numeric_limits<std::uint64_t>::max()), nullptr},
        {Json(std::numeric_limits<double>::infinity()), nullptr},
    };
    for (const auto& c : cases) {
        // An id that finds nothing only drops its target, so the result is an empty tree and not
        // an exception.
        const Json tree =
            build_crafting_tree(Json::array({{{"blueprintId", c.id}, {"quantity", 1}}}), Json(), cache, Json());
        if (c.found == nullptr) {
            EXPECT_TRUE(tree.empty()) << c.id.dump();
        } else {
            ASSERT_EQ(tree.size(), 1U) << c.id.dump();
            EXPECT_EQ(tree[0]["blueprint"]["Name"], c.found) << c.id.dump();
        }
    }
}

TEST(ConstructionTreeTest, EmptyInputsGiveEmptyResults) {
    // The target asks for id 1 but the cache is empty, so the tree is empty too, and the later
    // stages must accept it.
    const Json tree = build_crafting_tree(targets({{1, 1}}), Json(), BlueprintCache(), Json());
    EXPECT_TRUE(tree.empty());
    EXPECT_TRUE(generate_crafting_steps(tree).empty());
    const Json shopping = generate_shopping_list(tree);
    EXPECT_TRUE(shopping["materials"].empty());
    // The total is still present as the number 0.0, so readers need not check for a missing field.
    EXPECT_EQ(shopping["totalTT"], 0.0);
    const Json plan = create_empty_plan();
    EXPECT_EQ(plan["name"], "New Plan");
    EXPECT_EQ(plan["id"].get<std::string>().size(), 36u);
    EXPECT_TRUE(plan["data"]["targets"].empty());
}

}  // namespace
}  // namespace quillane::tools
