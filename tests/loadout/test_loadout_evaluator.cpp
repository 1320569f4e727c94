// The evaluator over a hand-made catalogue: lookups, sets, stimulants, pets, healing multipliers,
// limited-armor markup and the facade's cleaning of its result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "loadout/generated/loadout_evaluator.h"
#include "loadout/loadout_calculator.h"

using namespace quillane;
using namespace quillane::loadout;

namespace {

// Without the environment variable the path is relative to the working directory, so a run started
// elsewhere must set it.
Json read_catalog() {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    std::ifstream in(std::string(dir ? dir : "data") + "/catalog.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

}  // namespace

// Outside the anonymous namespace: the fixture is the base of the test classes, which are not in it.
class LoadoutEvaluatorTest : public ::testing::Test {
protected:
    LoadoutEvaluatorTest() : catalog_json_(read_catalog()), catalog_(catalog_json_), loadout_(create_empty_loadout()) {}

    // Reads loadout_ as it stands at the call, so a test can change the loadout and evaluate
    // again.
    LoadoutStats evaluate() const { return LoadoutCalculator().evaluate(loadout_, catalog_); }

    // The evaluator's whole result, for figures the stats record does not carry.
    Json evaluate_full() const {
        // These keys are the names the evaluator looks up and differ from the catalogue's own list
        // names. Two lists serve twice: matrices are taken from the amplifiers, and scopes and
        // sights share one list.
        Value context = Value::record({
            {"weapons", catalog_.list("weapons")},
            {"amplifiers", catalog_.list("amplifiers")},
            {"matrices", catalog_.list("amplifiers")},
            {"scopes", catalog_.list("scopes_sights")},
            {"sights", catalog_.list("scopes_sights")},
            {"absorbers", catalog_.list("absorbers")},
            {"implants", catalog_.list("implants")},
            {"armors", catalog_.list("armors")},
            {"armorPlatings", catalog_.list("armor_platings")},
            {"armorSets", catalog_.list("armor_sets")},
            {"clothing", catalog_.list("clothing")},
            {"pets", catalog_.list("pets")},
            {"stimulants", catalog_.list("stimulants")},
            {"medicalTools", catalog_.list("medical_tools")},
            {"medicalChips", catalog_.list("medical_chips")},
        });
        Value options =
            Value::record({{"effectsCatalog", catalog_.list("effects")}, {"effectCaps", catalog_.effect_caps()}});
        // Calls the evaluator directly, without the calculator, so nulls in its result stay
        // visible to the tests.
        return loadout_evaluator::evaluateLoadout(Value::from_json(loadout_), context, options).to_json();
    }

    // The pointer refers into the given list and is valid only as long as that list lives. It is
    // null when no summary has the name.
    static const EffectSummary* find_effect(const std::vector<EffectSummary>& list, const std::string& name) {
        for (const auto& s : list)
            if (s.name == name) return &s;
        return nullptr;
    }

    // Sets names and enhancers only; damage, decay and effects are looked up in the catalogue by
    // these names. Other weapon fields keep what the empty loadout gave them.
    void wear_full_weapon() {
        Json& weapon = loadout_["Gear"]["Weapon"];
        weapon["Name"] = "Opalo";
        weapon["Amplifier"]["Name"] = "A-101";
        weapon["Absorber"]["Name"] = "Absorber 1";
        weapon["Scope"]["Name"] = "Scope S1";
        weapon["Sight"]["Name"] = "Sight V1";
        weapon["Enhancers"]["Damage"] = 2;
    }

    // Must stay declared before catalog_: members are initialised in declaration order, and
    // catalog_ is built from this one. It is also kept so that a test can copy it and remove a
    // list.
    Json catalog_json_;
    EntityCatalog catalog_;
    LoadoutRecord loadout_;
};

TEST_F(LoadoutEvaluatorTest, WholeWeaponCombination) {
    wear_full_weapon();
    LoadoutStats stats = evaluate();
    // The first "Opalo" wins; its own 2 % damage effect applies, the amplifier adds half the
    // weapon's 20 listed damage.
    EXPECT_NEAR(stats.total_damage, 34 * 1.02, 1e-9);
    EXPECT_DOUBLE_EQ(stats.hit_ability, 10);
    EXPECT_NEAR(stats.crit_chance, 0.02, 1e-12);
    // Each worn part adds its own decay, 1.81 in all.
    EXPECT_NEAR(stats.decay, 0.12 + 0.01 + 1.08 + 0.5 + 0.1, 1e-9);
    EXPECT_NEAR(stats.ammo_burn, 170, 1e-9);
    // Ammunition enters the cost at a hundredth of its count: 170 burnt adds 1.7, giving 1.81 +
    // 1.7 = 3.51.
    EXPECT_NEAR(stats.cost, stats.decay + 1.7, 1e-9);
    EXPECT_NEAR(stats.dpp, stats.effective_damage / stats.cost, 1e-9);
    EXPECT_NEAR(stats.reload, 1 / 1.01, 1e-9);  // the amplifier's 1 % reload effect
    // Reload is a time per use, so a reload bonus shortens it and raises the damage per second.
    EXPECT_NEAR(stats.dps, stats.effective_damage / stats.reload, 1e-9);
    EXPECT_EQ(stats.lowest_total_uses, 2000);  // the amplifier wears out first
    EXPECT_NEAR(stats.weapon_cost, 2.0 * 1.2, 1e-12);
    EXPECT_EQ(stats.offensive_totals["damage"], 2);
    EXPECT_EQ(stats.offensive_totals["reload"], 1);
    Json full = evaluate_full();
    EXPECT_EQ(full["stats"]["skillModification"], 2);
    EXPECT_EQ(full["stats"]["skillBonus"], 3);
    // The 2 % damage effect scales the figure per type as well as the total: 10 becomes 10.2.
    EXPECT_NEAR(full["stats"]["damagePerType"]["Burn"].get<double>(), 10 * 1.02, 1e-9);
}

TEST_F(LoadoutEvaluatorTest, MissingWeaponLeavesAttachmentsWithoutEffects) {
    wear_full_weapon();
    // The attachments stay in the loadout and exist in the catalogue; only the weapon's name fails
    // to resolve. That alone drops their effects and decay.
    loadout_["Gear"]["Weapon"]["Name"] = "Not In The List";
    LoadoutStats stats = evaluate();
    EXPECT_TRUE(stats.active_effects.empty());
    EXPECT_EQ(stats.total_damage, 0);
    EXPECT_EQ(stats.decay, 0);
    EXPECT_EQ(stats.lowest_total_uses, 0);
    // The base chance of 1 % remains even without a weapon or effects.
    EXPECT_DOUBLE_EQ(stats.crit_chance, 0.01);
    Json full = evaluate_full();
    // Figures that need a weapon are null in the raw result, not 0 or an empty record.
    EXPECT_TRUE(full["stats"]["damagePerType"].is_null());
    EXPECT_TRUE(full["stats"]["efficiency"].is_null());
    // The skill modification comes from the fitted parts and does not depend on finding the
    // weapon, so it is still 2.
    EXPECT_EQ(full["stats"]["skillModification"], 2);
}

TEST_F(LoadoutEvaluatorTest, StrongestStimulantCountsAndNegativesStaySeparate) {
    loadout_["Gear"]["Weapon"]["Name"] = "Opalo";
    // Two stimulants compete for the same effect and the third name is unknown, which is simply
    // passed over.
    loadout_["Gear"]["Consumables"] =
        Json::array({{{"Name", "Stim Five"}}, {{"Name", "Stim Ten"}}, {{"Name", "Nope"}}});
    LoadoutStats stats = evaluate();
    const EffectSummary* damage = find_effect(stats.active_effects, "Damage Done Increased");
    ASSERT_NE(damage, nullptr);
    // Stimulants do not stack: the stronger 10 counts, not a sum with the weaker one. The weapon's
    // own 2 belongs to the item source and is added afterwards, 2 + 10 = 12.
    EXPECT_EQ(damage->rawAction, 10);
    EXPECT_EQ(damage->rawItem, 2);
    EXPECT_EQ(damage->signedTotal, 12);
    EXPECT_EQ(stats.offensive_totals["damage"], 12);
    // A negative effect keeps its own summary and is not dropped by the choice of the strongest.
    const EffectSummary* clumsy = find_effect(stats.active_effects, "Clumsiness");
    ASSERT_NE(clumsy, nullptr);
    EXPECT_EQ(clumsy->polarity, "negative");
    EXPECT_EQ(clumsy->unit, "%");
    EXPECT_NE(find_effect(stats.utility_effects, "Clumsiness"), nullptr);
}

TEST_F(LoadoutEvaluatorTest, ArmorSetWornWholeWithoutPiecesCountsSeven) {
    // A set name with no piece named in any slot stands for the complete set of seven, so the top
    // tier applies.
    loadout_["Gear"]["Armor"]["SetName"] = "Guard";
    LoadoutStats stats = evaluate();
    const EffectSummary* health = find_effect(stats.active_effects, "Health Added");
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(health->signedTotal, 25);  // only the highest tier reached
    // caps is optional and must be checked before it is read. The cap of 30 is reported although
    // 25 stays below it.
    ASSERT_TRUE(health->caps);
    EXPECT_EQ(health->caps->item, 30.0);
    EXPECT_NE(find_effect(stats.defensive_effects, "Damage Taken Decreased"), nullptr);
}

TEST_F(LoadoutEvaluatorTest, ArmorSetWornWholeCountsItsPiecesInTheSlots) {
    Json& armor = loadout_["Gear"]["Armor"];
    armor["SetName"] = "Guard";
    // Once slots are named, the pieces in them are counted instead of assuming seven. Four pieces
    // reach the tier worth 10 but not the one that brings the damage reduction.
    armor["Head"]["Name"] = "Guard Helmet";
    armor["Torso"]["Name"] = "Guard Harness (L)";
    armor["Arms"]["Name"] = "Guard Arm Guards";
    armor["Hands"]["Name"] = "Guard Gloves";
    LoadoutStats stats = evaluate();
    const EffectSummary* health = find_effect(stats.active_effects, "Health Added");
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(health->signedTotal, 10);
    EXPECT_EQ(find_effect(stats.active_effects, "Damage Taken Decreased"), nullptr);
    EXPECT_NE(find_effect(stats.active_effects, "Agility Added"), nullptr);  // the gloves' own effect
    EXPECT_NEAR(stats.armor_defense, 10, 1e-12);
    EXPECT_EQ(stats.top_defense_types, "Imp/Cut/Stb");
}

TEST_F(LoadoutEvaluatorTest, IndividualArmorJudgesEachSetByItsOwnCount) {
    Json& armor = loadout_["Gear"]["Armor"];
    armor["ManageIndividual"] = true;
    armor["SetName"] = "Guard";  // ignored when pieces are managed one by one
    armor["Head"]["Name"] = "Guard Helmet";
    armor["Torso"]["Name"] = "Guard Harness (L)";
    armor["Arms"]["Name"] = "Guard Arm Guards";
    armor["Legs"]["Name"] = "Ranger Thigh Guards";
    armor["Shins"]["Name"] = "Ranger Shin Guards";
    LoadoutStats stats = evaluate();
    // The five pieces are not pooled: three Guard pieces earn Health 10, and two Ranger pieces
    // earn their own bonus of 1.
    EXPECT_EQ(find_effect(stats.active_effects, "Health Added")->signedTotal, 10);
    EXPECT_EQ(find_effect(stats.active_effects, "Damage Done Increased")->signedTotal, 1);
}

TEST_F(LoadoutEvaluatorTest, ClothingSetCountsEveryEntry) {
    // The same shirt listed twice counts as two set pieces; duplicates are not folded together.
    loadout_["Gear"]["Clothing"] =
        Json::array({{{"Name", "Duo Shirt"}}, {{"Name", "Duo Shirt"}}, {{"Name", "Plain Ring"}}});
    LoadoutStats stats = evaluate();
    EXPECT_EQ(find_effect(stats.active_effects, "Critical Chance Added")->signedTotal, 1);
    EXPECT_EQ(find_effect(stats.active_effects, "Focus Added")->signedTotal, 4);
    EXPECT_EQ(find_effect(stats.active_effects, "Critical Damage Added")->signedTotal, 2);
    loadout_["Gear"]["Clothing"].push_back({{"Name", "Duo Shirt"}});
    // The temporary result lives until the end of this statement, so the pointer into its list is
    // still valid when read. The third shirt raises the bonus from 1 to 3.
    EXPECT_EQ(find_effect(evaluate().active_effects, "Critical Chance Added")->signedTotal, 3);
}

TEST_F(LoadoutEvaluatorTest, PetEffectByKeyOrBareName) {
    // A choice is written as name, "::" and strength, and must match one of the pet's effects
    // exactly. A bare name also works and here resolves to 2.5. A strength the pet does not offer,
    // such as 7, gives no effect instead of falling back to the bare name.
    struct Case {
        const char* chosen;
        double crit_damage;  // 0: no pet effect
    } cases[] = {{"Critical Damage Added::5", 5},
                 {"Critical Damage Added::2.5", 2.5},
                 {"Critical Damage Added", 2.5},
                 {"Critical Damage Added::7", 0}};
    loadout_["Gear"]["Pet"]["Name"] = "Daikiba";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        loadout_["Gear"]["Pet"]["Effect"] = c.chosen;
        LoadoutStats stats = evaluate();
        const EffectSummary* s = find_effect(stats.active_effects, "Critical Damage Added");
        if (c.crit_damage == 0) {
            EXPECT_EQ(s, nullptr);
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->signedTotal, c.crit_damage);
            // Crit damage is a factor with a base of 1, so an effect of 5 % gives 1.05.
            EXPECT_NEAR(stats.crit_damage, 1 + c.crit_damage / 100, 1e-12);
        }
    }
}

TEST_F(LoadoutEvaluatorTest, HealOverTimeAndHealingEffects) {
    loadout_["Gear"]["Healing"]["Name"] = "Regen Kit";
    loadout_["Gear"]["Consumables"] = Json::array({{{"Name", "Vita Stim"}}});
    LoadoutStats stats = evaluate();
    EXPECT_NEAR(stats.heal_multiplier, 1.32, 1e-12);
    // Skill 200 heals between the listed minimum and maximum: effective 15 before the multiplier.
    ASSERT_TRUE(stats.hot_breakdown);
    // The multiplier and the further factor of 1.5 both apply: 15 × 1.32 × 1.5 = 29.7. This tool
    // heals entirely over time, so the instant part is 0.
    EXPECT_NEAR(stats.hot_breakdown->hotHeal, 15 * 1.32 * 1.5, 1e-9);
    EXPECT_EQ(stats.hot_breakdown->instantHeal, 0);
    EXPECT_NEAR(stats.total_heal, 20 * 1.32 * 1.5, 1e-9);
    EXPECT_NEAR(stats.effective_heal, 15 * 1.32 * 1.5, 1e-9);
    EXPECT_NEAR(stats.heal_reload, 2, 1e-12);
    // 29.7 per use over a reload of 2 gives 14.85 per second.
    EXPECT_NEAR(stats.hps, stats.effective_heal / 2, 1e-9);
    ASSERT_TRUE(stats.heal_ammo_burn);
    EXPECT_EQ(*stats.heal_ammo_burn, 20);
    ASSERT_TRUE(stats.heal_cost);
    // Ammunition is priced as for weapons: 20 burnt adds 0.2 to the decay of 0.5.
    EXPECT_NEAR(*stats.heal_cost, 0.5 + 0.2, 1e-12);
    EXPECT_NEAR(stats.hpp, stats.effective_heal / 0.7, 1e-9);
}

TEST_F(LoadoutEvaluatorTest, ToolWithoutAmmunitionCostsItsDecay) {
    loadout_["Gear"]["Healing"]["Name"] = "Vivo T1";
    loadout_["Markup"]["HealingTool"] = 150;
    LoadoutStats stats = evaluate();
    // A tool that burns nothing has an empty ammunition figure, not 0, while its cost is still
    // present and equals the decay of 0.75.
    EXPECT_FALSE(stats.heal_ammo_burn);
    ASSERT_TRUE(stats.heal_cost);
    EXPECT_NEAR(*stats.heal_cost, stats.heal_decay, 1e-12);
    EXPECT_NEAR(stats.heal_decay, 0.75, 1e-12);
    EXPECT_EQ(stats.heal_multiplier, 1.0);
    EXPECT_FALSE(stats.hot_breakdown);
    EXPECT_EQ(stats.heal_total_uses, 2000);
}

TEST_F(LoadoutEvaluatorTest, ChipTakesNoEnhancersAndNeedsItsList) {
    loadout_["Gear"]["Healing"]["Name"] = "Restoration Chip I";
    // The enhancers are set high on purpose: if a chip used them, the heal, reload or decay
    // checked below would shift.
    loadout_["Gear"]["Healing"]["Enhancers"] = {{"Heal", 5}, {"Economy", 5}, {"SkillMod", 5}};
    LoadoutStats stats = evaluate();
    EXPECT_NEAR(stats.total_heal, 30, 1e-12);
    EXPECT_EQ(stats.heal_reload, 2);
    EXPECT_NEAR(stats.heal_decay, 1.0, 1e-12);
    EXPECT_TRUE(evaluate_full()["stats"]["healingIsChip"].get<bool>());

    // Works on a copy so the fixture's catalogue stays whole. The chosen name is then found in no
    // list, and the figures fall to 0 while the cost becomes empty.
    Json without_chips = catalog_json_;
    without_chips.erase("medical_chips");
    LoadoutStats none = LoadoutCalculator().evaluate(loadout_, EntityCatalog(without_chips));
    EXPECT_EQ(none.total_heal, 0);
    EXPECT_EQ(none.heal_reload, 0);
    EXPECT_EQ(none.heal_decay, 0);
    EXPECT_FALSE(none.heal_cost);
    EXPECT_EQ(none.heal_total_uses, 0);
}

TEST_F(LoadoutEvaluatorTest, LimitedArmorAndPlateMarkupCosts) {
    Json& armor = loadout_["Gear"]["Armor"];
    armor["SetName"] = "Guard";
    armor["Head"] = {{"Name", "Guard Helmet"}, {"Plate", {{"Name", "Plate 5A (L)"}}}};
    armor["Torso"]["Name"] = "Guard Harness (L)";
    loadout_["Markup"]["ArmorSet"] = 120;
    loadout_["Markup"]["PlateSet"] = 150;
    loadout_["Markup"]["Armors"]["Torso"] = 200;
    // In set mode the markup of the whole set applies, 120 % on a cost of 2, giving 2.4. The 200
    // entered for the torso is ignored until pieces are managed one by one.
    Json set_mode = evaluate_full()["stats"];
    EXPECT_NEAR(set_mode["armorMarkupCost"].get<double>(), 2 * 1.2, 1e-12);  // only the limited harness
    EXPECT_NEAR(set_mode["plateMarkupCost"].get<double>(), 1 * 1.5, 1e-12);
    armor["ManageIndividual"] = true;
    Json individual = evaluate_full()["stats"];
    // Now the torso's own 200 % counts, giving 4, and the plate takes its slot's markup in place
    // of the 150 for the plate set.
    EXPECT_NEAR(individual["armorMarkupCost"].get<double>(), 2 * 2.0, 1e-12);
    EXPECT_NEAR(individual["plateMarkupCost"].get<double>(), 1.0, 1e-12);  // Markup.Plates.Head is 100
    // With no limited piece worn there is nothing to mark up, and the cost is null, not 0.
    armor["Torso"]["Name"] = "Guard Arm Guards";
    armor["Head"]["Plate"] = nullptr;
    EXPECT_TRUE(evaluate_full()["stats"]["armorMarkupCost"].is_null());
    // Without any Markup record the cost is null even though the limited harness is back.
    loadout_.erase("Markup");
    armor["Torso"]["Name"] = "Guard Harness (L)";
    EXPECT_TRUE(evaluate_full()["stats"]["armorMarkupCost"].is_null());
}

TEST_F(LoadoutEvaluatorTest, PlateWithoutArmorDefendsButGrantsNoEffects) {
    loadout_["Gear"]["Armor"]["Feet"]["Plate"] = {{"Name", "Plate 5A (L)"}};
    LoadoutStats stats = evaluate();
    // With no armor piece in the slot, the plate's 5 is the whole defence. Its effects, unlike its
    // defence, depend on armor beneath it.
    EXPECT_EQ(stats.plate_defense, 5);
    EXPECT_EQ(stats.total_defense, 5);
    EXPECT_EQ(stats.block_chance, 10);
    EXPECT_GT(stats.total_absorption, 0);
    EXPECT_EQ(find_effect(stats.active_effects, "Evade Chance Increased"), nullptr);
}

TEST_F(LoadoutEvaluatorTest, MiningLaserZeroesOffensiveTotalsButKeepsEffects) {
    loadout_["Gear"]["Weapon"]["Name"] = "Hedoc Ore Laser";
    loadout_["Properties"]["BonusDamage"] = 10;
    LoadoutStats stats = evaluate();
    EXPECT_TRUE(stats.is_mining_weapon);
    // The four totals stay present as zeros, so readers of the record find the same keys as for
    // other weapons.
    EXPECT_EQ(stats.offensive_totals, (Json{{"damage", 0}, {"reload", 0}, {"critChance", 0}, {"critDamage", 0}}));
    EXPECT_NE(find_effect(stats.active_effects, "Critical Chance Added"), nullptr);
    // The BonusDamage of 10 set above is ignored as well, leaving the damage at 5.
    EXPECT_NEAR(stats.total_damage, 5, 1e-12);  // no damage bonus for mining
}

TEST_F(LoadoutEvaluatorTest, LifestealFollowsDamagePerSecond) {
    loadout_["Gear"]["Weapon"]["Name"] = "Opalo";
    loadout_["Gear"]["Pet"] = {{"Name", "Daikiba"}, {"Effect", "Lifesteal Added::5"}};
    LoadoutStats stats = evaluate();
    EXPECT_EQ(stats.lifesteal_percent, 5);
    ASSERT_TRUE(stats.lifesteal_hps);
    // The percentage is taken from the final damage per second: 5 % of it returns as healing.
    EXPECT_NEAR(*stats.lifesteal_hps, stats.dps * 0.05, 1e-9);
    EXPECT_NE(find_effect(stats.defensive_effects, "Lifesteal Added"), nullptr);
}

TEST_F(LoadoutEvaluatorTest, ConcurrentEvaluationsShareOneCatalogue) {
    wear_full_weapon();
    loadout_["Gear"]["Armor"]["SetName"] = "Guard";
    loadout_["Gear"]["Consumables"] = Json::array({{{"Name", "Stim Ten"}}});
    // Stored as JSON so that whole results, not chosen fields, are compared.
    const Json expected = evaluate();
    const LoadoutCalculator calculator;
    // Sized before the threads start: each thread writes only its own slot, and the vector must
    // not grow while they run.
    std::vector<Json> results(4);
    {
        // The jthreads join when this vector is destroyed at the end of the block, so the results
        // are complete before they are compared. Moving the comparison inside the block would race
        // with the writers.
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < results.size(); ++t)
            workers.emplace_back([&, t] {
                // Each pass overwrites the last one, so the comparison sees the fiftieth result of
                // each thread.
                for (int i = 0; i < 50; ++i) results[t] = calculator.evaluate(loadout_, catalog_);
            });
    }
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

// Uses a suite name of its own because GoogleTest does not allow TEST and TEST_F to share one. The
// catalogue is built inline and holds a single weapon with neither decay nor ammunition.
TEST(LoadoutEvaluator, FreeWeaponHasNoDamagePerPec) {
    EntityCatalog catalog(Json{{"weapons", Json::array({{{"Name", "Fist"},
                                                         {"Properties",
                                                          {{"Damage", {{"Impact", 5}}},
                                                           {"UsesPerMinute", 60},
                                                           {"Skill", {{"IsSiB", false}}},
                                                           {"Economy", {{"Decay", 0}, {"AmmoBurn", 0}}}}}}})}});
    LoadoutRecord loadout = create_empty_loadout();
    loadout["Gear"]["Weapon"]["Name"] = "Fist";
    LoadoutStats stats = LoadoutCalculator().evaluate(loadout, catalog);
    EXPECT_EQ(stats.cost, 0);
    // Damage per cost would divide by zero here, so it is reported as 0. Damage per second does
    // not involve the cost and stays positive.
    EXPECT_EQ(stats.dpp, 0);
    EXPECT_GT(stats.dps, 0);
}
