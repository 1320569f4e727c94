// The crafting engine's figures against the service's: the generator, z values, condition
// multipliers, success rates, weighted averages, attempt estimates and refunds, compared as
// "%.17g" text so that a difference in the last bit shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <limits>
#include <string>

#include "tools/construction_calc.h"

namespace quillane::tools {
namespace {

// Checks the crafting engine's arithmetic from its smallest parts upward: random numbers, lookup
// tables and rates first, then the attempt estimates and refund simulations. The helpers build
// JSON items and blueprints, which the tests hand to the engine as they are or with a field
// changed to reach another branch. Figures that must match to the last bit are compared as text
// with 17 significant digits, enough to tell two different doubles apart, so the order of the
// engine's floating-point operations matters as much as its formulas.
std::string g17(double value) {
    // The longest finite double in this format has a sign, 17 digits, a point and a four-character
    // exponent after the e, 24 characters in all, so 40 also holds the terminator.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

Json item(const std::string& name, double tt, const std::string& type = "Material") {
    return {{"Name", name}, {"Properties", {{"Type", type}, {"Economy", {{"MaxTT", tt}}}}}};
}

// Materials worth 1.00 PED, a product of 0.50 PED that carries no condition.
Json example_blueprint(const std::string& product_type = "Component") {
    return {{"Id", 1},
            {"Name", "Example Blueprint"},
            {"Properties", {{"Skill", {{"IsSiB", false}}}}},
            {"Product", item("Example Product", 0.5, product_type)},
            {"Materials", Json::array({{{"Amount", 2}, {"Item", item("Ore", 0.5)}}})}};
}

TEST(ConstructionCalcTest, TheGeneratorGivesTheServicesSequence) {
    struct Case {
        std::int64_t seed;
        const char* first[3];
    };
    for (const Case& c : {Case{1, {"0.6270739405881613", "0.002735721180215478", "0.5274470399599522"}},
                          Case{0, {"0.26642920868471265", "0.0003297457005828619", "0.2232720274478197"}}}) {
        // Each call advances the generator's state, so it is made once per case; made inside the
        // inner loop, it would give the first value three times.
        SeededRandom random = make_seeded_random(c.seed);
        // Some literals have fewer digits than %.17g prints, so they too pass through a double and
        // g17; their raw text could differ for an equal value.
        for (const char* expected : c.first) EXPECT_EQ(g17(random()), g17(std::stod(expected))) << c.seed;
    }
    // The seed is taken modulo 2^32.
    SeededRandom wrapped = make_seeded_random((std::int64_t{1} << 32) + 1);
    // 2^32 + 1 leaves 1, so this is the first value of seed 1.
    EXPECT_EQ(g17(wrapped()), g17(0.6270739405881613));
}

TEST(ConstructionCalcTest, ZValuesConditionsAndRatesFollowTheTables) {
    struct Case {
        double got;
        double expected;
    };
    // The multiplier rows fit 1 + 0.065 x condition, with the condition held to 0..100: 50 gives
    // 4.25, and 140 counts as 100 and gives 7.5. The average weights each whole number by the part
    // of the range that rounds down to it: from 1.0 to 2.5, 1 covers 1.0 and 2 covers 0.5, so (1 +
    // 2 x 0.5) / 1.5 = 1.333. A range of no width gives its own value. The fail rate is written 1
    // - 0.9 because in doubles that is not 0.1.
    const Case cases[] = {
        {get_z_score(55), 0.125},
        {get_z_score(62), 0.304},
        {get_z_score(62.5), 0.304},  // to the even neighbour, 62
        {get_z_score(63.5), 0.358},  // 64
        {get_z_score(77), 0.738},
        {get_z_score(49), 0.0},
        {get_z_score(100), 2.33},
        {get_z_score(90), 1.28},
        {get_condition_multiplier(0), 1.0},
        {get_condition_multiplier(1), 1.065},
        {get_condition_multiplier(50), 4.25},
        {get_condition_multiplier(-5), 1.0},
        {get_condition_multiplier(140), 7.5},
        {calculate_success_rates(90).successRate, 0.39174393028846155},
        {calculate_success_rates(90).nearSuccessRate, 0.5082560697115385},
        {calculate_success_rates(90).failRate, 1 - 0.9},
        {calculate_success_rates(100).successRate, 0.4352710336538462},
        {calculate_success_rates(100).failRate, 0.0},
        {calculate_weighted_integer_average(1.0, 2.5), 1.3333333333333333},
        {calculate_weighted_integer_average(0.99, 1.21), 0.95454545454545447},
        {calculate_weighted_integer_average(2, 2), 2.0},
    };
    int index = 0;
    for (const Case& c : cases) EXPECT_EQ(g17(c.got), g17(c.expected)) << "case " << index++;
    const HotspotBreakdown& breakdown = get_hotspot_breakdown();
    // The weights add up to 0.9984, not 1, so the rates divide by the total: at 90, success is 0.9
    // x 0.4345746 / 0.9984 = 0.39174 and near success 0.9 x 0.5638254 / 0.9984 = 0.50826. Without
    // the division, the three rates would not add up to 1.
    EXPECT_NEAR(breakdown.totalNearSuccessWeight, 0.5638254, 1e-15);
    EXPECT_NEAR(breakdown.totalSuccessWeight, 0.4345746, 1e-15);
    EXPECT_NEAR(breakdown.totalWeight, 0.9984, 1e-15);
    EXPECT_EQ(g17(breakdown.nearSuccess[3].weight), g17(0.4282 * 0.047));
    EXPECT_EQ(get_hotspot_breakdown().nearSuccess.size(), 4u);
    EXPECT_EQ(get_hotspot_breakdown().success.back().multiplier, 15);
}

TEST(ConstructionCalcTest, TheExampleBlueprintNeedsTheServicesAttempts) {
    const Json blueprint = example_blueprint();
    // With no chance given, the blueprint's maximum applies: 90 here, 95 for a SiB blueprint.
    const AttemptEstimate base = calculate_craft_attempts(blueprint, 10, std::nullopt, std::nullopt);
    EXPECT_EQ(g17(base.avgOutput), g17(2.219757791977384));
    EXPECT_EQ(g17(calculate_hotspot_avg_output(blueprint, 14)), g17(2.219757791977384));
    EXPECT_EQ(base.nonFailChance, 90);
    struct Case {
        std::optional<double> certainty;
        double condition;
        std::int64_t attempts;
    };
    // The counts fit whole successes, rounded up twice. Ten units at 2.22 per success need 5
    // successes, and 5 / 0.39174 = 12.76 gives 13 attempts. At condition 50 each success makes
    // more but comes less often: 2 successes at 0.0922 take 21.7, so 22. No certainty gives the
    // same count as 50.
    for (const Case& c :
         {Case{std::nullopt, 0, 13}, Case{50, 0, 13}, Case{90, 0, 19}, Case{50, 10, 17}, Case{50, 50, 22}})
        EXPECT_EQ(calculate_craft_attempts(blueprint, 10, std::nullopt, c.certainty, c.condition).estimatedAttempts,
                  c.attempts)
            << c.condition;
    // Condition 10 has the multiplier 1 + 0.065 x 10 = 1.65, which divides the chance: 90 / 1.65 =
    // 54.5.
    EXPECT_EQ(g17(calculate_craft_attempts(blueprint, 10, std::nullopt, 50, 10).effectiveNonFailChance),
              g17(90 / 1.65));
    EXPECT_EQ(find_optimal_condition(blueprint, 10, std::nullopt, 50), 0);
    EXPECT_EQ(find_optimal_output_condition(blueprint, std::nullopt, 50), 0);
    // A chance above the blueprint's maximum is lowered to it.
    EXPECT_EQ(calculate_craft_attempts(blueprint, 10, 99, 50).nonFailChance, 90);

    // A product with a condition makes one unit per success.
    const AttemptEstimate condition = calculate_craft_attempts(example_blueprint("Weapon"), 10, 90, 50);
    EXPECT_EQ(condition.avgOutput, 1);
    // Ten units now need ten successes, and 10 / 0.39174 = 25.5 rounds up to 26.
    EXPECT_EQ(condition.estimatedAttempts, 26);

    // MaximumCraftAmount caps the output; a blueprint without cost makes 1 and needs q attempts
    // only when nothing comes out.
    Json capped = blueprint;
    capped["Properties"]["MaximumCraftAmount"] = 1;
    EXPECT_EQ(calculate_craft_attempts(capped, 10, std::nullopt, 50).avgOutput, 1);
    Json sib = blueprint;
    sib["Properties"]["Skill"]["IsSiB"] = true;
    EXPECT_EQ(calculate_craft_attempts(sib, 10, 99, 50).nonFailChance, 95);
    // A chance of 0.0 is a real setting here, unlike std::nullopt. No output can be expected, so
    // the estimate falls back to the quantity asked for instead of dividing by zero.
    const AttemptEstimate none = calculate_craft_attempts(blueprint, 7, 0.0, 50);
    EXPECT_EQ(none.estimatedAttempts, 7);
    EXPECT_EQ(none.avgOutputPerAttempt, 0.0);
    // More attempts than any count holds stop at the largest count instead of wrapping round.
    EXPECT_EQ(calculate_craft_attempts(example_blueprint("Weapon"), std::numeric_limits<std::int64_t>::max(), 1, 99)
                  .estimatedAttempts,
              std::numeric_limits<std::int64_t>::max());
}

TEST(ConstructionCalcTest, ItemTestsReadTagsTypesAndResidue) {
    struct Case {
        const char* name;
        bool limited;
    };
    // The tag counts only in closing brackets with a space before them: "Thing(L)" lacks the space
    // and "Thing (L) x" goes on after the brackets.
    for (const Case& c : {Case{"Thing (L)", true}, Case{"Thing (L,T)", true}, Case{"Thing (T, L)", false},
                          Case{"Thing(L)", false}, Case{"Thing (L) x", false}, Case{"", false}})
        EXPECT_EQ(has_item_tag(std::string_view(c.name), "L"), c.limited) << c.name;
    EXPECT_FALSE(has_item_tag(std::nullopt, "L"));
    EXPECT_EQ(item_type({{"Properties", {{"Type", "Weapon"}}}, {"t", "Deed"}}), "Weapon");
    EXPECT_EQ(item_type({{"t", "Deed"}}), "Deed");
    // A null type under Properties ends the search with an empty string; the top-level Type is not
    // tried.
    EXPECT_EQ(item_type({{"Properties", {{"Type", nullptr}}}, {"Type", "Armor"}}), "");
    EXPECT_TRUE(has_condition({{"type", "Share"}}));
    EXPECT_FALSE(has_condition(Json()));

    Json residue = example_blueprint("Weapon");
    residue["Product"]["Properties"]["Economy"]["MaxTT"] = 5.0;
    EXPECT_TRUE(product_needs_residue(residue));
    // Residue fills the gap between the product's value and its materials: 5.00 - 2 x 0.50 = 4.00
    // per click. A limited blueprint needs none, and neither does a product without condition.
    EXPECT_EQ(calculate_residue_per_click(residue), 4.0);
    residue["Name"] = "Example Blueprint (L)";
    EXPECT_FALSE(product_needs_residue(residue));
    EXPECT_EQ(calculate_residue_per_click(residue), 0.0);
    EXPECT_EQ(calculate_residue_per_click(example_blueprint()), 0.0);
}

TEST(ConstructionCalcTest, RefundsComeOutAsTheServicesOnAnyThread) {
    const std::vector<RefundRow> rows = {{"A", 100, 0.01}, {"B", 5, 0.1}};
    struct Case {
        double roll;
        double a, b;
    };
    // A fraction is (refunded units / iterations) / amount, in this order: B's 5129 units at roll
    // chance 80 give 0.5128999999999999, not the double nearest 0.5129.
    const auto fraction = [](double units, double amount) { return (units / 2000) / amount; };
    for (const Case& c :
         {Case{80, 0.51619, fraction(5129, 5)}, Case{100, 0.597755, fraction(5648, 5)}, Case{0, 0.0, 0.0}}) {
        const std::map<std::string, double> fractions = simulate_refund_rates(rows, c.roll);
        EXPECT_EQ(g17(fractions.at("A")), g17(c.a)) << c.roll;
        EXPECT_EQ(g17(fractions.at("B")), g17(c.b)) << c.roll;
    }
    // The two maps must be equal to the last bit, so the simulation may not depend on the calling
    // thread or on random numbers drawn by earlier calls.
    auto on_thread = std::async(std::launch::async, [&] { return simulate_refund_rates(rows, 80); });
    EXPECT_EQ(on_thread.get(), simulate_refund_rates(rows, 80));

    // Units worth nothing count as refunded in full.
    EXPECT_EQ(simulate_refund_rates({{"X", 3, 0}, {"Y", 1, 0}}, 80),
              (std::map<std::string, double>{{"X", 1.0}, {"Y", 1.0}}));
    EXPECT_TRUE(calculate_per_material_multipliers(Json::array(), 90, 80).empty());
    const Json materials = Json::array({{{"Amount", 100}, {"Item", item("A", 0.01)}},
                                        {{"Amount", 5}, {"Item", item("B", 0.1)}},
                                        {{"Amount", 1}, {"Item", {{"Properties", Json::object()}}}}});
    const auto multipliers = calculate_per_material_multipliers(materials, 90, 80);
    const double near = calculate_success_rates(90).nearSuccessRate;
    // A refund comes only with a near success, so the multiplier is 1 - 0.50826 x 0.51619 = 0.7376
    // of the amount put in.
    EXPECT_EQ(g17(multipliers.at("A").multiplier), g17(1 - near * 0.51619));
    EXPECT_EQ(multipliers.at("B").refundFraction, fraction(5129, 5));
    EXPECT_EQ(multipliers.at("Unknown").refundFraction, 1.0);  // no TT value: taken as fully refunded
}

TEST(ConstructionCalcTest, TruncatedSamplesStayBelowTheBound) {
    SeededRandom random = make_seeded_random(7);
    for (int i = 0; i < 200; ++i) {
        // Samples start at 0.9 x 1.1 = 0.99, and the bound of 1.0 cuts the range off above.
        const double value = sample_truncated_hotspot_multiplier(1.1, 1.0, random);
        EXPECT_GE(value, 0.99);
        EXPECT_LE(value, 1.0);
    }
    SeededRandom untouched = make_seeded_random(7);
    SeededRandom probe = make_seeded_random(7);
    // The range would start at 0.9 x 2.0 = 1.8, above the bound, so that lower end is returned as
    // it is. The second generator with the same seed shows that the first has not moved.
    EXPECT_EQ(sample_truncated_hotspot_multiplier(2.0, 1.0, untouched), 1.8);  // nothing below the bound
    EXPECT_EQ(untouched(), probe());                                           // and nothing drawn
}

}  // namespace
}  // namespace quillane::tools
