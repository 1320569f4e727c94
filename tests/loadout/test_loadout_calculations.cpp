// The weapon, economy, armor and healing formulas against their worked examples.
#include <gtest/gtest.h>

#include <cmath>

#include "loadout/generated/loadout_calculations.h"

using namespace quillane;
using namespace quillane::loadout;
using namespace quillane::loadout::loadout_calculations;

namespace {

Value calc_parse(const std::string& json) { return Value::from_json(Json::parse(json)); }

// The text is pasted in unquoted, so it must itself be a complete JSON object.
Value weapon_with(const std::string& properties) {
    return calc_parse(R"({"Name": "W", "Properties": )" + properties + "}");
}

Value economy(const std::string& fields) { return calc_parse(R"({"Properties": {"Economy": )" + fields + "}}"); }

Value defense(const std::string& fields) { return calc_parse(R"({"Properties": )" + fields + "}"); }

// Stands for an empty attachment slot, or for a missing item, in the long argument lists below.
const Value NONE;

}  // namespace

TEST(WeaponDamage, AmplifierCappedAtHalfWithEnhancersAndBonus) {
    Value weapon = weapon_with(R"({"Damage": {"Impact": 10, "Cut": 10}, "Skill": {"IsSiB": false}})");
    Value amp = calc_parse(R"({"Properties": {"Damage": {"Burn": 15}}})");
    // The weapon's base is 10 + 10 = 20, so the amplifier's 15 is cut to half of that, 10. Two
    // enhancers and a 5 % bonus give 10 * 1.2 * 1.05 = 12.6 for each weapon type. The amplifier's
    // share gets the bonus but not the enhancers: 10 * 1.05 = 10.5. The total is 12.6 + 12.6 +
    // 10.5 = 35.7.
    Value per_type = calculateDamagePerType(weapon, 2, 5, amp);
    EXPECT_NEAR(per_type["Impact"].num(), 12.6, 1e-9);
    EXPECT_NEAR(per_type["Cut"].num(), 12.6, 1e-9);
    EXPECT_NEAR(per_type["Burn"].num(), 10.5, 1e-9);
    EXPECT_EQ(per_type["Acid"].num(), 0);
    Value total = calculateTotalDamage(weapon, 2, 5, amp);
    EXPECT_NEAR(total.num(), 35.7, 1e-9);
    // At level 50 the lower end is 0.375 of the total, 35.7 * 0.375 = 13.3875; the upper end is
    // the total itself.
    Value interval = calculateDamageInterval(weapon, 50, 0, total);
    EXPECT_NEAR(interval["min"].num(), 13.3875, 1e-9);
    EXPECT_NEAR(interval["max"].num(), 35.7, 1e-9);
    // Spread in proportion over the amplifier's types; a zero amplifier adds nothing.
    Value split =
        calculateDamagePerType(weapon, 0, 0, calc_parse(R"({"Properties": {"Damage": {"Burn": 30, "Cold": 10}}})"));
    // The amplifier's 40 is capped at 10 and split 30 to 10, which gives 7.5 and 2.5.
    EXPECT_NEAR(split["Burn"].num(), 7.5, 1e-9);
    EXPECT_NEAR(split["Cold"].num(), 2.5, 1e-9);
    // Splitting an all-zero amplifier in proportion would divide 0 by 0, so the weapon's own 20
    // must come through unchanged.
    EXPECT_NEAR(calculateTotalDamage(weapon, 0, 0, calc_parse(R"({"Properties": {"Damage": {"Burn": 0}}})")).num(), 20,
                1e-9);
    EXPECT_TRUE(calculateDamagePerType(NONE, 0, 0, amp).is_null());
    // An empty damage record gives null, the same as no weapon, and not a record of zeros.
    EXPECT_TRUE(calculateDamagePerType(weapon_with(R"({"Damage": {}})"), 0, 0, amp).is_null());
}

TEST(WeaponDamage, EffectiveDamageAndCritical) {
    Value interval = Value::record({{"min", 10}, {"max", 30}});
    // The mean hit of 20 counts at 0.9, which is 18, and criticals add 0.02 * 1 * 30 = 0.6.
    EXPECT_NEAR(calculateEffectiveDamage(interval, 0.02, 1, 10).num(), 18.6, 1e-9);
    EXPECT_TRUE(calculateEffectiveDamage(interval, 0.02, 1, nullptr).is_null());
    // The floor of 0.01 rises by 0.01 at ability 10 and by 0.002 for each of the four enhancers:
    // 0.01 + 0.01 + 0.008 = 0.028.
    EXPECT_NEAR(calculateCritChance(10, 4, 0).num(), 0.028, 1e-12);
    EXPECT_NEAR(calculateCritChance(nullptr, 0, nullptr).num(), 0.01, 1e-12);
    // The bonus is in percent, so -50 would take the chance to -0.49 and 500 would take it above
    // 5. The result is held between 0.01 and 1.
    EXPECT_NEAR(calculateCritChance(0, 0, -50).num(), 0.01, 1e-12);  // never under the floor
    EXPECT_NEAR(calculateCritChance(10, 0, 500).num(), 1, 1e-12);
    EXPECT_NEAR(calculateCritDamage(50).num(), 1.5, 1e-12);
    Value weapon = weapon_with(R"({"Skill": {"IsSiB": false}, "Range": 100, "UsesPerMinute": 60})");
    EXPECT_NEAR(calculateHitAbility(weapon, 50, 0).num(), 7, 1e-9);
    // The critical ability follows the square root of the level, about 7.07 at 50, while the hit
    // ability is exactly 7. The two curves lie close together here but are not the same.
    EXPECT_NEAR(calculateCritAbility(weapon, 50, 0).num(), std::sqrt(50.0), 1e-9);
    EXPECT_NEAR(calculateHitAbility(weapon, 150, 0).num(), 10, 1e-9);
    EXPECT_NEAR(calculateRange(weapon, 100, 0, 0).num(), 100, 1e-9);
    // Level 0 keeps 94.5 % of the range and each enhancer adds 5 %, so the result is 100 * 0.945 *
    // 1.1 = 103.95.
    EXPECT_NEAR(calculateRange(weapon, 0, 0, 2).num(), 100 * 0.945 * 1.1, 1e-9);
}

TEST(WeaponDamage, SkillBasedReloadAndRange) {
    Value sib =
        weapon_with(R"({"Skill": {"IsSiB": true, "Hit": {"LearningIntervalStart": 0, "LearningIntervalEnd": 100},
                                           "Dmg": {"LearningIntervalStart": 0, "LearningIntervalEnd": 100}},
                                "UsesPerMinute": 60, "Range": 50})");
    // Halfway through the interval the weapon makes 52.8 of its 60 uses per minute. The last
    // argument is a speed bonus in percent and divides the time: 60 / 52.8 / 1.1 is about 1.033
    // seconds.
    EXPECT_NEAR(calculateReload(sib, 50, 0, 10).num(), 60 / 52.8 / 1.1, 1e-9);
    EXPECT_NEAR(calculateReload(sib, 40, 20, 10).num(), 60 / 52.8 / 1.1, 1e-9);  // enhancers add half a point
    Value below =
        weapon_with(R"({"Skill": {"IsSiB": true, "Hit": {"LearningIntervalStart": 20, "LearningIntervalEnd": 100}},
                                  "UsesPerMinute": 60, "Range": 50})");
    // Level 10 lies under the interval's start of 20. Both abilities drop to 0, while range and
    // reload below are still worked out, with a penalty.
    EXPECT_EQ(calculateHitAbility(below, 10, 0).num(), 0);
    EXPECT_EQ(calculateCritAbility(below, 10, 0).num(), 0);
    EXPECT_NEAR(calculateRange(below, 10, 0, 0).num(), 50.0 * 10 / 11, 1e-9);
    // Under the interval 45 % of the rate is left, 27 uses per minute, so a use takes 60 / 27 /
    // 1.25, about 1.78 seconds.
    EXPECT_NEAR(calculateReload(below, 10, 0, 25).num(), 60 / (60 * 0.45) / 1.25, 1e-9);
    Value melee = weapon_with(R"({"Class": "Melee", "Range": 3, "Skill": {"IsSiB": true}})");
    // A melee weapon loses no range at level 0; just the enhancers count, 3 * 1.1 = 3.3.
    EXPECT_NEAR(calculateRange(melee, 0, 0, 2).num(), 3.3, 1e-9);
}

// Without a Skill record the interval and both abilities are null, but range and reload must still
// give numbers, since they have a rule that needs no skill data.
TEST(WeaponDamage, WeaponWithoutSkillKeepsRangeAndReload) {
    Value weapon = weapon_with(R"({"Damage": {"Impact": 10}, "Range": 40, "UsesPerMinute": 30})");
    Value total = calculateTotalDamage(weapon, 0, 0, NONE);
    EXPECT_TRUE(calculateDamageInterval(weapon, 50, 0, total).is_null());
    EXPECT_TRUE(calculateHitAbility(weapon, 50, 0).is_null());
    EXPECT_TRUE(calculateCritAbility(weapon, 50, 0).is_null());
    EXPECT_TRUE(calculateEffectiveDamage(nullptr, 0.01, 1, nullptr).is_null());
    EXPECT_NEAR(calculateRange(weapon, 50, 0, 0).num(), 40 * (0.945 + 0.055 * 0.5), 1e-9);
    EXPECT_NEAR(calculateReload(weapon, 50, 0, 0).num(), 2, 1e-9);
    // A rate of 0 gives null; dividing by it would make the reload time infinite.
    EXPECT_TRUE(calculateReload(weapon_with(R"({"UsesPerMinute": 0})"), 50, 0, 0).is_null());
    // Range null reads as 0, an absent Range as NaN.
    EXPECT_EQ(calculateRange(weapon_with(R"({"Range": null})"), 50, 0, 0).num(), 0);
    EXPECT_TRUE(std::isnan(calculateRange(weapon_with(R"({"Class": "Laser"})"), 50, 0, 0).num()));
}

TEST(WeaponDamage, LerpProgressAndDps) {
    // Start and end are equal, so the division is by zero: 1 / 0 is clamped to 1, -1 / 0 to 0, and
    // 0 / 0 stays NaN because clamping does not catch it.
    EXPECT_EQ(getLerpProgress(5, 5, 6).num(), 1);
    EXPECT_EQ(getLerpProgress(5, 5, 4).num(), 0);
    EXPECT_TRUE(std::isnan(getLerpProgress(5, 5, 5).num()));
    // A null start counts as complete progress; read as 0 it would give 0.3.
    EXPECT_EQ(getLerpProgress(nullptr, 10, 3).num(), 1);
    EXPECT_TRUE(calculateDPS(10, 0).is_null());
    EXPECT_TRUE(calculateDPS(0, 2).is_null());
    EXPECT_EQ(calculateDPS(10, 2).num(), 5);
    Value scope = calc_parse(R"({"Properties": {"SkillModification": 1.5, "SkillBonus": 2}})");
    Value sight = calc_parse(R"({"Properties": {"SkillModification": 0.5}})");
    // The slots are added up, 1.5 + 0.5 = 2, with the empty one as 0. In the next check the sight
    // has no SkillBonus, and that counts as 0 too.
    EXPECT_EQ(calculateSkillModification(scope, NONE, sight).num(), 2);
    EXPECT_EQ(calculateSkillBonus(scope, NONE, sight).num(), 2);
}

TEST(WeaponDamage, SingleItemPreviews) {
    // Each damage type is spelled out because the preview treats null as 0 but an absent type as
    // unknown, which makes the whole total null, as the last check shows.
    Value full = weapon_with(R"({"Damage": {"Impact": 10, "Cut": 10, "Stab": null, "Penetration": 0, "Shrapnel": 0,
                                            "Burn": 0, "Cold": 0, "Acid": 0, "Electric": 0}, "UsesPerMinute": 60,
                                 "Economy": {"Decay": 1, "AmmoBurn": 100}})");
    EXPECT_EQ(calculateItemTotalDamage(full).num(), 20);
    // The factor is 0.75 * 0.9 + 0.02 = 0.695: the mean hit at 0.75 of the maximum, counted at
    // 0.9, plus the criticals. One use per second gives 13.9.
    EXPECT_NEAR(calculateItemDpsPreview(full).num(), 20 * 0.695, 1e-9);
    // A use costs its decay of 1 plus 100 / 100 for ammunition, so the same 13.9 is divided by 2.
    EXPECT_NEAR(calculateItemDppPreview(full).num(), 20 * 0.695 / 2, 1e-9);
    EXPECT_TRUE(calculateItemTotalDamage(weapon_with(R"({"Damage": {"Impact": 10}})")).is_null());
}

TEST(WeaponEconomy, DecayAndCostAtMarkup) {
    Value weapon = economy(R"({"Decay": 1.0, "AmmoBurn": 100})");
    Value absorber = economy(R"({"Absorption": 0.1, "Decay": 0.01})");
    Value amp = economy(R"({"Decay": 0.5, "AmmoBurn": 50})");
    Value markups = calc_parse(R"({"Weapon": 110, "Absorber": 120, "Amplifier": 105, "Ammo": 102})");
    // The absorber takes a tenth of the weapon's decay and adds its own, each part at its own
    // markup: 0.9 * 1.1 = 0.99 for the weapon, (0.1 + 0.01) * 1.2 = 0.132 for the absorber and 0.5
    // * 1.05 = 0.525 for the amplifier, 1.647 in all.
    Value decay = calculateDecay(weapon, 0, 0, absorber, NONE, amp, NONE, NONE, NONE, NONE, markups, nullptr);
    EXPECT_NEAR(decay.num(), 1.647, 1e-9);
    Value ammo = calculateAmmoBurn(weapon, 0, 0, amp);
    EXPECT_NEAR(ammo.num(), 150, 1e-9);
    // Decay already carries its markups, so just the ammunition is marked up here: 150 / 100 *
    // 1.02 = 1.53, added to 1.647.
    EXPECT_NEAR(calculateCost(decay, ammo, markups["Ammo"]).num(), 3.177, 1e-9);
    // Without markups everything is at TT value.
    EXPECT_NEAR(
        calculateDecay(weapon, 0, 0, absorber, NONE, amp, NONE, NONE, NONE, NONE, Value::record(), nullptr).num(), 1.51,
        1e-9);
    // Ten economy enhancers lower decay and ammunition by 11.11 %.
    EXPECT_NEAR(calculateAmmoBurn(weapon, 0, 10, NONE).num(), 88.89, 1e-9);
    EXPECT_TRUE(calculateDPP(10, 0).is_null());
    EXPECT_TRUE(calculateDPP(0, 1).is_null());
}

TEST(WeaponEconomy, ImplantOnlyForMindforceAndMiningAmpOnlyForMiningLasers) {
    Value implant = economy(R"({"Absorption": 0.5, "Decay": 9})");
    Value laser = economy(R"({"Decay": 1.0})");
    Value markups = Value::record();
    // The implant takes over half of the weapon's decay, but its own decay of 9 is not added.
    // Without markups the sum stays 1.
    EXPECT_NEAR(calculateDecay(laser, 0, 0, NONE, implant, NONE, NONE, NONE, NONE, NONE, markups, "Mindforce").num(), 1,
                1e-9);
    Value priced = calc_parse(R"({"Implant": 200})");
    // With the implant at 200 % the moved half costs 0.5 * 2 and the weapon's half 0.5, so 1.5.
    // For "Ranged" the implant is ignored and the sum is 1 again.
    EXPECT_NEAR(calculateDecay(laser, 0, 0, NONE, implant, NONE, NONE, NONE, NONE, NONE, priced, "Mindforce").num(),
                1.5, 1e-9);
    EXPECT_NEAR(calculateDecay(laser, 0, 0, NONE, implant, NONE, NONE, NONE, NONE, NONE, priced, "Ranged").num(), 1,
                1e-9);
    Value mining = calc_parse(R"({"Properties": {"Type": "Mining Laser", "Economy": {"Decay": 1.0}}})");
    Value mining_amp = economy(R"({"Absorption": 0.5, "Decay": 0.2})");
    Value amp_markup = calc_parse(R"({"Amplifier": 200})");
    // On a mining laser the amplifier absorbs half of the weapon's decay: 1.0 at its markup, 0.5
    // left for the weapon and 0.4 for its own wear. On the other weapon its absorption is ignored,
    // which gives 1 + 0.4.
    EXPECT_NEAR(calculateDecay(mining, 0, 0, NONE, NONE, mining_amp, NONE, NONE, NONE, NONE, amp_markup, nullptr).num(),
                0.5 * 2 + 0.5 + 0.2 * 2, 1e-9);
    EXPECT_NEAR(calculateDecay(laser, 0, 0, NONE, NONE, mining_amp, NONE, NONE, NONE, NONE, amp_markup, nullptr).num(),
                1 + 0.2 * 2, 1e-9);
}

TEST(WeaponEconomy, WeaponCostAndEfficiency) {
    Value weapon = economy(R"({"Efficiency": 50, "Decay": 1.0, "AmmoBurn": 100})");
    Value absorber = economy(R"({"Efficiency": 80, "Absorption": 0.1, "Decay": 0.01})");
    Value amp = economy(R"({"Efficiency": 60, "Decay": 0.5, "AmmoBurn": 50})");
    Value cost = calculateWeaponCost(weapon, 0, 0);
    EXPECT_NEAR(cost.num(), 2.0, 1e-12);
    // Efficiencies are averaged by cost. The absorber moves 0.1 off the weapon's 2.0 and adds
    // 0.01: (50 * 1.9 + 80 * 0.11) / 2.01 = 51.64. The amplifier costs 0.5 + 0.5 = 1, so the next
    // line is (103.8 + 60) / 3.01 = 54.42.
    EXPECT_NEAR(calculateEfficiency(weapon, cost, 0, 0, absorber, NONE, NONE, NONE, NONE, NONE).num(), 51.64, 0.005);
    EXPECT_NEAR(calculateEfficiency(weapon, cost, 0, 0, absorber, amp, NONE, NONE, NONE, NONE).num(), 54.42, 0.005);
    EXPECT_EQ(calculateEfficiency(weapon, cost, 0, 0, NONE, NONE, NONE, NONE, NONE, NONE).num(), 50);
    // A negative ammunition burn: no weapon cost, the efficiency starts from a cost of 0; such an
    // attachment is left out.
    Value odd = economy(R"({"Efficiency": 50, "Decay": 1.0, "AmmoBurn": -1})");
    EXPECT_TRUE(calculateWeaponCost(odd, 0, 0).is_null());
    // With a weapon cost of 0 the weapon has no weight, and the amplifier's 60 is the whole
    // average.
    EXPECT_NEAR(calculateEfficiency(odd, nullptr, 0, 0, NONE, amp, NONE, NONE, NONE, NONE).num(), 60, 1e-9);
    Value odd_amp = economy(R"({"Efficiency": 90, "Decay": 0.5, "AmmoBurn": -5})");
    EXPECT_EQ(calculateEfficiency(weapon, cost, 0, 0, NONE, odd_amp, NONE, NONE, NONE, NONE).num(), 50);
}

TEST(WeaponEconomy, LowestTotalUses) {
    Value weapon = economy(R"({"MaxTT": 100, "MinTT": 0, "Decay": 1.0})");
    Value absorber = economy(R"({"Absorption": 0.1, "Decay": 0.01, "MaxTT": 10})");
    // The part that wears out first decides. MaxTT counts a hundredfold against decay: the
    // absorber lasts 1000 / 0.11 = 9090.9 uses, rounded down, and the relieved weapon 10000 / 0.9,
    // about 11111.
    EXPECT_EQ(calculateLowestTotalUses(weapon, 0, 0, absorber, NONE, NONE, NONE, NONE, NONE, NONE, nullptr).num(),
              9090);
    EXPECT_EQ(calculateLowestTotalUses(weapon, 0, 0, NONE, NONE, NONE, NONE, NONE, NONE, NONE, nullptr).num(), 10000);
    Value worn_scope = economy(R"({"MaxTT": 0, "Decay": 0.1})");
    // A part without any value left is passed over; otherwise it would pull the result down to 0.
    EXPECT_EQ(calculateLowestTotalUses(weapon, 0, 0, NONE, NONE, NONE, worn_scope, NONE, NONE, NONE, nullptr).num(),
              10000);
    Value scope = economy(R"({"MaxTT": 1, "Decay": 0.1})");
    EXPECT_EQ(calculateLowestTotalUses(weapon, 0, 0, NONE, NONE, NONE, scope, NONE, NONE, NONE, nullptr).num(), 1000);
    // A null decay lasts forever; an absent decay gives NaN, which the facade turns into no value.
    EXPECT_TRUE(std::isinf(calculateLowestTotalUses(economy(R"({"MaxTT": 1, "Decay": null})"), 0, 0, NONE, NONE, NONE,
                                                    NONE, NONE, NONE, NONE, nullptr)
                               .num()));
    EXPECT_TRUE(std::isnan(
        calculateLowestTotalUses(economy(R"({"MaxTT": 1})"), 0, 0, NONE, NONE, NONE, NONE, NONE, NONE, NONE, nullptr)
            .num()));
    EXPECT_EQ(calculateItemTotalUses(economy(R"({"MaxTT": 1, "Decay": 0.5})")).num(), 200);
    // The absorber alone is reckoned on the absorbed decay without its own 0.01, 1000 / 0.1 =
    // 10000, hence not the 9090 above.
    EXPECT_EQ(calculateAbsorberTotalUses(absorber, weapon).num(), 10000);
}

TEST(ArmorDefense, RunningPairAverages) {
    auto piece = [](int total) { return defense(R"({"Defense": {"Impact": )" + std::to_string(total) + "}}"); };
    Value forward = Value::list({piece(10), piece(20), piece(30), nullptr});
    Value backward = Value::list({piece(30), nullptr, piece(20), piece(10)});
    // Each piece is averaged with the running result and empty slots are skipped: 10 and 20 give
    // 15, then 30 gives 22.5. Backwards, 30 and 20 give 25, then 10 gives 17.5. The order of the
    // pieces therefore matters, and sorting them would change the result.
    EXPECT_NEAR(calculateArmorDefense(forward, 0).num(), 22.5, 1e-12);
    EXPECT_NEAR(calculateArmorDefense(backward, 0).num(), 17.5, 1e-12);
    Value seven = Value::list({piece(12), piece(12), piece(12), piece(12), piece(12), piece(12), piece(12)});
    EXPECT_NEAR(calculateArmorDefense(seven, 2).num(), 12 * 1.1, 1e-12);
    EXPECT_NEAR(calculateArmorDefenseByType(seven, 2)["Impact"].num(), 12 * 1.1, 1e-12);
    EXPECT_EQ(calculateTotalDefense(3, 4).num(), 7);
    Value plates = Value::list({defense(R"({"Defense": {"Block": 10}})"), defense(R"({"Defense": {"Cut": 1}})")});
    // The plate without Block counts as 0 and still takes part in the average, so 10 and 0 give 5.
    EXPECT_EQ(calculateBlockChance(plates).num(), 5);
    // No armor at all.
    Value empty = Value::list({nullptr, nullptr});
    // With no armor the defense is 0 and its label a dash, but durability and block chance are
    // null, since there is nothing to average.
    EXPECT_EQ(calculateArmorDefense(empty, 0).num(), 0);
    EXPECT_EQ(formatTopDefenseTypesShort(calculateTotalDefenseByType(calculateArmorDefenseByType(empty, 0),
                                                                     calculatePlateDefenseByType(empty)))
                  .text(),
              "-");
    EXPECT_TRUE(calculateArmorDurability(empty, 0).is_null());
    EXPECT_TRUE(calculateBlockChance(empty).is_null());
    EXPECT_TRUE(calculateArmorDurability(Value::list({defense(R"({"Economy": {}})")}), 0).is_null());
    EXPECT_TRUE(calculateArmorDurability(Value::list({defense(R"({"Economy": {"Durability": null}})")}), 0).is_null());
}

TEST(ArmorDefense, TopTypesAbsorptionAndMarkupCost) {
    Value by_type = calc_parse(R"({"Impact": 12, "Cut": 12, "Stab": 8, "Burn": 15})");
    // Impact and Cut tie at 12 and keep that order. Three names is the default count, so Stab is
    // left out.
    EXPECT_EQ(formatTopDefenseTypesShort(by_type).text(), "Brn/Imp/Cut");
    EXPECT_EQ(formatTopDefenseTypesShort(by_type, 1).text(), "Brn");
    EXPECT_EQ(formatTopDefenseTypesShort(by_type, -2).text(), "-");
    Value piece =
        defense(R"({"Defense": {"Impact": 20}, "Economy": {"Durability": 2000, "MaxTT": 1.96, "MinTT": 0.98}})");
    EXPECT_NEAR(calculateItemMaxDefenseDecay(piece).num(), 0.98, 1e-12);
    // The usable value is 1.96 - 0.98 = 0.98, a hundredfold 98. At a decay of 0.98 per full hit
    // that covers 100 hits of 20, so 2000.
    EXPECT_NEAR(calculateTotalAbsorption(Value::list({piece}), Value::list(), 0, 0).num(), 2000, 1e-6);
    Value hollow = defense(R"({"Defense": {}, "Economy": {"Durability": 2000, "MaxTT": 1, "MinTT": 0}})");
    EXPECT_TRUE(std::isnan(calculateTotalAbsorption(Value::list({hollow}), Value::list(), 0, 0).num()));
    // Markup applies to the usable part, (5 - 1) * 1.5 = 6. If nothing is usable the result is
    // null, and a null markup counts as 100 %.
    EXPECT_EQ(calculateMarkupCost(economy(R"({"MaxTT": 5, "MinTT": 1})"), 150).num(), 6);
    EXPECT_TRUE(calculateMarkupCost(economy(R"({"MaxTT": 5, "MinTT": 5})"), 150).is_null());
    EXPECT_EQ(calculateMarkupCost(economy(R"({"MaxTT": 5})"), nullptr).num(), 5);
}

TEST(Healing, ToolWithoutSkillScaling) {
    Value tool = calc_parse(R"({"Properties": {"MaxHeal": 20, "MinHeal": 10, "UsesPerMinute": 30,
                                          "Economy": {"Decay": 0.5, "MaxTT": 10}}})");
    Value interval = calculateHealInterval(tool, 50, 0, 0);
    // The lower end grows with the level from half of MinHeal to all of it: 5 at level 0, 7.5 at
    // 50, 10 at 100. The upper end stays at 20.
    EXPECT_NEAR(interval["min"].num(), 7.5, 1e-12);
    EXPECT_NEAR(interval["max"].num(), 20, 1e-12);
    Value effective = calculateEffectiveHeal(interval);
    EXPECT_NEAR(effective.num(), 13.75, 1e-12);
    Value reload = calculateHealReload(tool, 50, 0);
    EXPECT_NEAR(reload.num(), 2, 1e-12);
    Value decay = calculateHealDecay(tool, 0, 0, 100);
    EXPECT_NEAR(calculateHPS(effective, reload).num(), 6.875, 1e-12);
    // The tool has no ammunition burn, and that null adds nothing to the cost: 13.75 / 0.5 = 27.5.
    EXPECT_NEAR(calculateHPP(effective, calculateHealCost(decay, calculateHealAmmoBurn(tool))).num(), 27.5, 1e-12);
    EXPECT_TRUE(calculateHealAmmoBurn(tool).is_null());
    EXPECT_EQ(calculateHealTotalUses(tool, 0, 0).num(), 2000);
    EXPECT_NEAR(calculateHealInterval(tool, 100, 0, 0)["min"].num(), 10, 1e-12);
    EXPECT_NEAR(calculateHealInterval(tool, 0, 0, 0)["min"].num(), 5, 1e-12);
    // The markup raises only the decay.
    Value priced = calculateHealDecay(tool, 0, 0, 150);
    EXPECT_NEAR(priced.num(), 0.75, 1e-12);
    EXPECT_NEAR(calculateHealCost(priced, 50).num(), 0.75 + 0.5, 1e-12);
}

TEST(Healing, ChipCooldownHotAndMultipliers) {
    Value chip = calc_parse(R"({"Properties": {"MaxHeal": 30, "UsesPerMinute": 60, "Mindforce": {"Cooldown": 2}}})");
    // The cooldown of 2 seconds replaces the 1 second that 60 uses per minute would give.
    EXPECT_EQ(calculateHealReload(chip, 0, 0).num(), 2);
    Value hot40 = calc_parse(
        R"({"EffectsOnUse": [{"Name": "Heal Over Time", "Values": {"Strength": 40}, "DurationSeconds": 10}]})");
    // Strength 40 moves 40 % of the 50 into the effect: 30 at once and 20 over 10 seconds, 2 per
    // second.
    Value split = calculateHotBreakdown(hot40, 50);
    EXPECT_NEAR(split["instantHeal"].num(), 30, 1e-12);
    EXPECT_NEAR(split["hotHeal"].num(), 20, 1e-12);
    EXPECT_NEAR(split["hotHPS"].num(), 2, 1e-12);
    Value hot100 = calc_parse(
        R"({"EffectsOnUse": [{"Name": "Heal Over Time", "Strength": 120, "Values": {"DurationSeconds": 5}}]})");
    // From a strength of 120 nothing is healed at once, and the effect heals 75, which is 1.5
    // times the 50 and not 1.2 times. Here strength and duration have swapped places between the
    // effect and its Values; both places are read.
    Value full = calculateHotBreakdown(hot100, 50);
    EXPECT_EQ(full["instantHeal"].num(), 0);
    EXPECT_NEAR(full["hotHeal"].num(), 75, 1e-12);
    EXPECT_EQ(full["hotDuration"].num(), 5);
    EXPECT_TRUE(
        calculateHotBreakdown(calc_parse(R"({"EffectsOnUse": [{"Name": "Heal Over Time", "Strength": 40}]})"), 50)
            .is_null());
    EXPECT_TRUE(
        calculateHotBreakdown(calc_parse(R"({"EffectsOnUse": [{"Name": "Heal Over Time", "DurationSeconds": 4}]})"), 50)
            .is_null());

    Value effects =
        calc_parse(R"([{"name": "Healing Increased", "prefix": {"type": "mult", "base": "Healing"}, "signedTotal": 10},
                              {"name": "Electrotherapy", "prefix": null, "signedTotal": 20},
                              {"name": "Lifesteal Added", "prefix": {"type": "add", "base": "Lifesteal"}, "signedTotal": 5}])");
    // The two healing effects multiply, 1.1 * 1.2 = 1.32, rather than add up to 1.3; lifesteal
    // takes no part.
    EXPECT_NEAR(calculateHealMultiplier(effects).num(), 1.32, 1e-12);
    // The exact comparison shows that so tiny a bonus is dropped, not multiplied in.
    EXPECT_EQ(calculateHealMultiplier(calc_parse(R"([{"name": "Electrotherapy", "signedTotal": 0.00001}])")).num(), 1);
    EXPECT_EQ(calculateHealMultiplier(Value()).num(), 1);
    // Lifesteal is a percentage of the damage per second, 100 * 5 %. Zero or null damage gives
    // null instead of 0.
    EXPECT_EQ(calculateLifestealHPS(100, effects).num(), 5);
    EXPECT_TRUE(calculateLifestealHPS(0, effects).is_null());
    EXPECT_TRUE(calculateLifestealHPS(nullptr, effects).is_null());
}
