// The derived figures over the records the data API delivers, odd ones included, and the
// flattening of mobs into maturity rows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/wiki_formulas.h"
#include "data/wiki_values.h"
#include "wiki_fixtures.h"

namespace quillane::wiki {
namespace {

// Whole numbers and reals are told apart: 15 and 15.0 differ here.
bool same_number(const Json& a, const Json& b) {
    // Two absent values match, but absent doesn't match 0, a difference that many of the cases
    // below turn on.
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
    // JSON equality alone calls 15 and 15.0 equal, so the kind is compared first. Signed and
    // unsigned whole numbers still count as one kind.
    if (a.is_number_float() != b.is_number_float()) return false;
    // There is no tolerance: an expected real must carry enough digits to parse to the very same
    // value, as 2.316666666666667 does.
    return a == b;
}

// One formula with one small record. Formulas over weapons, armour, mobs and blueprints can share
// a table because they have the same form, a record in and a JSON number or null out.
struct FormulaCase {
    const char* what;
    std::function<Json(const Json&)> formula;
    const char* record;
    const char* expected;  // JSON text; "null" for absent
};

// Zero and absent part ways here. Damage of all zeros still totals 0, but the figures built on it
// are null. A UsesPerMinute of 0 removes the reload and DPS and leaves cost, DPP and uses, which
// don't depend on the rate. Decay 0 leaves a cost of 2.5 from AmmoBurn 250 yet gives no uses, as
// uses divide by Decay. Text in a damage entry counts 0 beside the other entries, while text in
// MaxTT makes the uses absent.
TEST(WikiFormulas, ComputeOrLeaveAbsentAtTheirEdges) {
    // Cost is Decay plus a hundredth of AmmoBurn: 2 + 100 / 100 = 3.0. DPP is then 10 × 0.695 / 3,
    // about 2.3167. Uses leave AmmoBurn out: 10 × 100 / 3 is cut to 333. Absorption takes MaxTT
    // less MinTT, (10 − 0.5) × 100 / 2 = 475, times the defence of 20, giving 9500.0. Healing
    // averages both ends, (20 + 10) / 2 = 15, so 30 uses a minute give 7.5 per second. For the
    // blueprint 0.5 × 4 = 2.0, and the null Amount adds nothing.
    const std::vector<FormulaCase> cases = {
        {"all-zero damage totals 0", weapon_total_damage, R"({"Properties":{"Damage":{"Impact":0,"Cut":0.0}}})", "0"},
        {"all-zero damage has no effective damage", weapon_effective_damage,
         R"({"Properties":{"Damage":{"Impact":0}}})", "null"},
        {"all-zero damage has no DPS", weapon_dps, R"({"Properties":{"Damage":{"Impact":0},"UsesPerMinute":60}})",
         "null"},
        {"all-zero damage has no DPP", weapon_dpp, R"({"Properties":{"Damage":{"Impact":0},"Economy":{"Decay":1}}})",
         "null"},
        {"an empty damage map is absent", weapon_total_damage, R"({"Properties":{"Damage":{}}})", "null"},
        {"whole damage stays whole", weapon_total_damage, R"({"Properties":{"Damage":{"Impact":10,"Stab":5}}})", "15"},
        {"a real term makes the total real", weapon_total_damage,
         R"({"Properties":{"Damage":{"Impact":10,"Burn":5.0}}})", "15.0"},
        {"keys beyond the nine are ignored", weapon_total_damage,
         R"({"Properties":{"Damage":{"Impact":1,"Sonic":100}}})", "1"},
        {"text damage counts 0", weapon_total_damage, R"({"Properties":{"Damage":{"Impact":"ten","Cut":2}}})", "2"},
        {"a damage list reads as absent", weapon_total_damage, R"({"Properties":{"Damage":[10]}})", "null"},
        {"effective damage", weapon_effective_damage, R"({"Properties":{"Damage":{"Impact":10,"Burn":5.0}}})",
         "10.425"},
        {"UPM 0 gives no reload", weapon_reload, R"({"Properties":{"UsesPerMinute":0}})", "null"},
        {"UPM 0 gives no DPS", weapon_dps, R"({"Properties":{"Damage":{"Impact":10},"UsesPerMinute":0}})", "null"},
        {"UPM 0 still has a cost", weapon_cost_per_use,
         R"({"Properties":{"UsesPerMinute":0,"Economy":{"Decay":2,"AmmoBurn":100}}})", "3.0"},
        {"UPM 0 still has DPP", weapon_dpp,
         R"({"Properties":{"UsesPerMinute":0,"Damage":{"Impact":10},"Economy":{"Decay":2,"AmmoBurn":100}}})",
         "2.316666666666667"},
        {"UPM 0 still has uses", weapon_total_uses,
         R"({"Properties":{"UsesPerMinute":0,"Economy":{"Decay":2,"MaxTT":10}}})", "500"},
        {"text UPM reads as absent", weapon_reload, R"({"Properties":{"UsesPerMinute":"fast"}})", "null"},
        {"reload", weapon_reload, R"({"Properties":{"UsesPerMinute":45}})", "1.3333333333333333"},
        {"Decay 0 with Burn 250 costs 2.5", weapon_cost_per_use,
         R"({"Properties":{"Economy":{"Decay":0,"AmmoBurn":250,"MaxTT":10}}})", "2.5"},
        {"Decay 0 has no uses", weapon_total_uses,
         R"({"Properties":{"Economy":{"Decay":0,"AmmoBurn":250,"MaxTT":10}}})", "null"},
        {"no Decay, no cost", weapon_cost_per_use, R"({"Properties":{"Economy":{"AmmoBurn":250}}})", "null"},
        {"Decay alone keeps its kind", weapon_cost_per_use, R"({"Properties":{"Economy":{"Decay":2}}})", "2"},
        {"333 uses", weapon_total_uses, R"({"Properties":{"Economy":{"MaxTT":10,"Decay":3}}})", "333"},
        {"uses without MaxTT", weapon_total_uses, R"({"Properties":{"Economy":{"Decay":3}}})", "null"},
        {"text MaxTT gives no uses", weapon_total_uses, R"({"Properties":{"Economy":{"MaxTT":"ten","Decay":3}}})",
         "null"},
        {"absorption of 9500.0", armor_total_absorption,
         R"({"Properties":{"Defense":{"Impact":10,"Cut":10},"Economy":{"MaxTT":10,"MinTT":0.5,"Decay":2}}})", "9500.0"},
        {"absorption without Decay", armor_total_absorption,
         R"({"Properties":{"Defense":{"Impact":10},"Economy":{"MaxTT":10}}})", "null"},
        {"defence total", armor_total_defense, R"({"Properties":{"Defense":{"Impact":3,"Penetration":2}}})", "5"},
        {"min level: the larger start", get_min_level,
         R"({"Properties":{"Skill":{"Hit":{"LearningIntervalStart":5},"Dmg":{"LearningIntervalStart":8}}}})", "8"},
        {"max level: the larger end", get_max_level,
         R"({"Properties":{"Skill":{"Hit":{"LearningIntervalEnd":40},"Dmg":{"LearningIntervalEnd":30.5}}}})", "40"},
        {"min level of one interval", get_min_level,
         R"({"Properties":{"Skill":{"Dmg":{"LearningIntervalStart":2.5}}}})", "2.5"},
        {"min level of an empty skill", get_min_level, R"({"Properties":{"Skill":{}}})", "null"},
        {"min level of a skill list", get_min_level, R"({"Properties":{"Skill":[1]}})", "null"},
        {"efficiency per PED", excavator_eff_per_ped, R"({"Properties":{"Efficiency":12,"Economy":{"Decay":4}}})",
         "300.0"},
        {"efficiency per PED with Decay 0", excavator_eff_per_ped,
         R"({"Properties":{"Efficiency":12,"Economy":{"Decay":0}}})", "null"},
        {"effective healing", medical_effective_healing, R"({"Properties":{"MaxHeal":20,"MinHeal":10}})", "15.0"},
        {"healing needs both ends", medical_effective_healing, R"({"Properties":{"MaxHeal":20}})", "null"},
        {"healing per second", medical_hps, R"({"Properties":{"MaxHeal":20,"MinHeal":10,"UsesPerMinute":30}})", "7.5"},
        {"healing per PEC with cost 0", medical_hpp,
         R"({"Properties":{"MaxHeal":20,"MinHeal":10,"Economy":{"Decay":0}}})", "null"},
        {"healing per PEC", medical_hpp, R"({"Properties":{"MaxHeal":20,"MinHeal":10,"Economy":{"Decay":3}}})", "5.0"},
        {"an all-absent blueprint cost is absent", blueprint_cost,
         R"({"Materials":[{"Item":{"Properties":{}},"Amount":3},{"Amount":1}]})", "null"},
        {"blueprint cost", blueprint_cost,
         R"({"Materials":[{"Item":{"Properties":{"Economy":{"MaxTT":0.5}}},"Amount":4},)"
         R"({"Item":{"Properties":{"Economy":{"MaxTT":2}}},"Amount":null}]})",
         "2.0"},
        {"a blueprint without materials", blueprint_cost, R"({"Materials":[]})", "null"},
        {"cat 4 of a looter", is_cat4_mob, R"({"Species":{"Properties":{"CodexType":"MobLooter"}}})", "1"},
        {"cat 4 of another mob", is_cat4_mob, R"({"Species":{"Properties":{"CodexType":"Regular"}}})", "0"},
        {"cat 4 of no record", is_cat4_mob, "[]", "0"},
        {"mob level of an empty list", mob_level_max, R"({"Maturities":[]})", "null"},
        {"mob health of an empty list", mob_health_max, R"({"Maturities":[]})", "null"},
        {"mob HP per level of an empty list", mob_smallest_hp_per_level, R"({"Maturities":[]})", "null"},
        {"mob damage of an empty list", mob_damage_max, R"({"Maturities":[]})", "null"},
        {"mob level of a list record", mob_level_max, R"([{"Maturities":[]}])", "null"},
    };
    for (const FormulaCase& c : cases) {
        const Json result = c.formula(Json::parse(c.record));
        const Json expected = Json::parse(c.expected);
        EXPECT_TRUE(same_number(result, expected))
            << c.what << ": got " << result.dump() << ", expected " << expected.dump();
    }
}

TEST(WikiFormulas, EffectiveDamageUsesTheFactorJustAbove0695) {
    // The factor is the next double above 0.695, so a plain 0.695 in its place fails this check.
    // The formulas are compared without tolerance, and one step in the factor can move their last
    // digit.
    EXPECT_EQ(EFFECTIVE_DAMAGE_FACTOR, std::nextafter(0.695, 1.0));
}

TEST(WikiFormulas, MobMaximaReadOnlyTheMaturitiesThatHaveTheValue) {
    const Json mobs = testing::wiki_fixture("mobs.json");
    // The figures for the whole mob needn't agree with its rows: the damage maximum here is 15,
    // while flattening the same mob gives a first row with a PrimaryDamage of 25. The two are read
    // from different values.
    const Json& atrox = mobs[0];
    // The maturity without an Id still counts for the maxima; a level written as text does not.
    EXPECT_TRUE(same_number(mob_level_max(atrox), Json(99)));
    EXPECT_TRUE(same_number(mob_health_max(atrox), Json(900.0)));
    // Health 0 at level 5 gives 0; level 0 is passed over.
    EXPECT_TRUE(same_number(mob_smallest_hp_per_level(atrox), Json(0.0)));
    // Whole damage values give a whole maximum; a damage list is passed over.
    EXPECT_TRUE(same_number(mob_damage_max(atrox), Json(15)));
    // The answer is the number 1, not true. JSON holds a boolean and a number to be different, so
    // returning true would fail.
    EXPECT_TRUE(same_number(is_cat4_mob(atrox), Json(1)));
}

TEST(WikiFormulas, FlatteningMakesOneRowPerMaturityWithAnId) {
    const Json rows = flatten_mobs_to_maturities(testing::wiki_fixture("mobs.json"));
    // A wrong count stops the test, because the rows are picked by index below.
    ASSERT_EQ(rows.size(), 5u);  // Atrox 11, 12, 13, 14 and Spider 21
    const Json& young = rows[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : young.items()) keys.push_back(key);
    // The keys are compared in the order they come out of the row, which isn't alphabetical, so
    // Json has to keep insertion order, and moving a field in the flattening breaks this.
    EXPECT_EQ(keys, (std::vector<std::string>{"Id", "Name", "DisplayName", "MobName", "MaturityName", "Level", "HP",
                                              "HpPerLevel", "PrimaryDamage", "Defense", "Boss", "Type", "Planet",
                                              "Sweatable", "APM", "AttackRange", "_parent_mob_name"}));
    EXPECT_EQ(young["Name"], "Atrox - Young");
    EXPECT_EQ(young["DisplayName"], "Atrox - Young");
    EXPECT_EQ(young["_parent_mob_name"], "Atrox");
    // The last attack named "Primary" wins over the Secondary before it.
    EXPECT_TRUE(same_number(young["PrimaryDamage"], Json(25)));
    // Every numeric defence value counts, whatever its key; a text does not.
    EXPECT_TRUE(same_number(young["Defense"], Json(5.5)));
    // The ratio is a real even when it comes out whole; same_number would turn down a plain 20.
    EXPECT_TRUE(same_number(young["HpPerLevel"], Json(20.0)));
    // Flattened rows hold booleans. The boss column turns them into 0 and 1 when it reads the row.
    EXPECT_EQ(young["Boss"], false);
    EXPECT_EQ(young["Type"], "Animal");
    EXPECT_EQ(young["Planet"], "Calypso");
    EXPECT_EQ(young["Sweatable"], true);

    const Json& blank = rows[1];
    EXPECT_EQ(blank["MaturityName"], "Single Maturity");
    EXPECT_EQ(blank["Name"], "Atrox - Single Maturity");
    // Without a Primary the first attack with a total counts.
    EXPECT_TRUE(same_number(blank["PrimaryDamage"], Json(40)));
    EXPECT_TRUE(blank["HpPerLevel"].is_null());
    EXPECT_TRUE(blank["Defense"].is_null());
    EXPECT_EQ(blank["Boss"], true);

    // Flattening is stricter than mob_smallest_hp_per_level, where health 0 at level 5 gives 0.0;
    // in a row, health 0 leaves the ratio absent.
    const Json& old = rows[2];
    // Health 0: no HP per level. A defence that sums to 0 is absent, and so is a Boss that is no
    // yes/no value true.
    EXPECT_TRUE(old["HpPerLevel"].is_null());
    EXPECT_TRUE(old["Defense"].is_null());
    EXPECT_TRUE(old["PrimaryDamage"].is_null());
    EXPECT_EQ(old["Boss"], false);

    const Json& elder = rows[3];
    // An Id is enough for a row. This maturity has its level as the text "30", so no ratio can be
    // formed, and the row is kept with nulls.
    EXPECT_EQ(elder["Id"], 14);
    EXPECT_TRUE(elder["HpPerLevel"].is_null());
    EXPECT_TRUE(elder["PrimaryDamage"].is_null());

    const Json& spider = rows[4];
    // An empty EntityType gives way to Type.
    EXPECT_EQ(spider["Type"], "Animal");
    EXPECT_TRUE(same_number(spider["HpPerLevel"], Json(15.0)));
    EXPECT_TRUE(spider["Planet"].is_null());

    // A map in place of the list of mobs gives no rows and no exception.
    EXPECT_TRUE(flatten_mobs_to_maturities(Json::object()).empty());
}

// The default steps in when a key is missing, when the value found is null, or when a step meets
// something other than a map.
TEST(WikiValues, DeepGetWalksMapsOnly) {
    const Json record = Json::parse(R"({"a":{"b":0,"c":false,"d":null,"list":[{"x":1}],"n":5}})");
    EXPECT_EQ(deep_get(record, {"a", "b"}), 0);
    // 0 and false are values in their own right, so the default of 7 stays out.
    EXPECT_EQ(deep_get(record, {"a", "c"}, 7), false);
    EXPECT_EQ(deep_get(record, {"a", "d"}, 7), 7);
    EXPECT_EQ(deep_get(record, {"a", "missing"}, 7), 7);
    // The list does hold a map with x, but the path doesn't step into a list.
    EXPECT_EQ(deep_get(record, {"a", "list", "x"}, 7), 7);
    EXPECT_EQ(deep_get(record, {"a", "n", "x"}, 7), 7);
    EXPECT_TRUE(deep_get(record, {"a", "n", "x"}).is_null());
    EXPECT_EQ(deep_get(record, {}), record);
}

TEST(WikiValues, ItemNamesAndTags) {
    // An empty DisplayName gives way to Name, and a DisplayName that is a number isn't written out
    // as text.
    EXPECT_EQ(get_item_name(Json::parse(R"({"DisplayName":"","Name":"Rifle"})")), "Rifle");
    EXPECT_EQ(get_item_name(Json::parse(R"({"DisplayName":"Atrox - Young","Name":"x"})")), "Atrox - Young");
    EXPECT_EQ(get_item_name(Json::parse(R"({"DisplayName":3})")), "");
    EXPECT_EQ(get_item_name(Json::array()), "");
    // The tag is passed bare and matched with its parentheses, at either end of the name and with
    // its letter case, so a lone L doesn't count.
    EXPECT_TRUE(has_item_tag(Json("Rifle A (L)"), "L"));
    EXPECT_TRUE(has_item_tag(Json("(L) Rifle"), "L"));
    EXPECT_FALSE(has_item_tag(Json("Rifle A (l)"), "L"));
    EXPECT_FALSE(has_item_tag(Json("Rifle L"), "L"));
    EXPECT_FALSE(has_item_tag(Json(), "L"));
}

}  // namespace
}  // namespace quillane::wiki
