// The calculator facade: the empty template, the defaults of nothing evaluated, and the record
// forms other components read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "loadout/formula_bootstrap.h"
#include "loadout/loadout_calculator.h"
#include "support/environment.h"
#include "support/log_capture.h"

using namespace quillane;
using namespace quillane::loadout;

// Covers the template record, the stats that evaluation yields together with their JSON form, and
// the regeneration step that runs once per process. The evaluation cases pass a loadout and an
// EntityCatalog to evaluate() and compare the LoadoutStats that come back. The JSON cases convert
// between LoadoutStats and Json without evaluating anything. The bootstrap cases work on state
// shared by the whole process, namely an environment switch, an installed loader and the memory of
// having run, so each row resets that state first and the test clears it at the end.
TEST(LoadoutRecord, EmptyTemplateIsFreshEachTime) {
    LoadoutRecord a = create_empty_loadout();
    LoadoutRecord b = create_empty_loadout();
    // Both records exist before this write, so a nested object shared between them would show the
    // change in b.
    a["Gear"]["Weapon"]["Name"] = "Opalo";
    a["Markup"]["Armors"]["Head"] = 150;
    EXPECT_TRUE(b["Gear"]["Weapon"]["Name"].is_null());
    EXPECT_EQ(b["Markup"]["Armors"]["Head"], 100);
    EXPECT_EQ(b["Name"], "New Loadout");
    EXPECT_TRUE(b["Id"].is_null());
    EXPECT_EQ(b["Skill"], (Json{{"Hit", 200}, {"Dmg", 200}, {"Heal", 200}}));
    EXPECT_EQ(b["Gear"]["Armor"]["Feet"], (Json{{"Name", nullptr}, {"Plate", nullptr}}));
    EXPECT_EQ(b["Gear"]["Armor"]["ManageIndividual"], false);
    EXPECT_EQ(b["Gear"]["Weapon"]["Enhancers"]["SkillMod"], 0);
    // Nested objects such as Armors count as one entry each, so a markup key added to or dropped
    // from the template fails here.
    EXPECT_EQ(b["Markup"].size(), 14u);
    EXPECT_TRUE(b["Gear"]["Clothing"].is_array());
    EXPECT_EQ(b["Sets"].size(), 4u);
}

TEST(LoadoutCalculator, EmptyTemplateGivesTheDocumentedDefaults) {
    // The catalog holds a weapon that the loadout does not name, so the zeros below come from
    // nothing being selected and not from an empty catalog.
    EntityCatalog catalog(Json{{"weapons", Json::array({{{"Name", "Unused"}}})}});
    LoadoutStats stats = LoadoutCalculator().evaluate(create_empty_loadout(), catalog);
    EXPECT_EQ(stats.total_damage, 0);
    EXPECT_EQ(stats.effective_damage, 0);
    EXPECT_EQ(stats.hit_ability, 0);
    EXPECT_DOUBLE_EQ(stats.crit_chance, 0.01);  // the formulas' floor without a weapon
    EXPECT_EQ(stats.crit_damage, 1.0);
    EXPECT_EQ(stats.heal_multiplier, 1.0);
    // An evaluated loadout without defenses gives a dash, while a blank one leaves the text empty,
    // as the next test expects.
    EXPECT_EQ(stats.top_defense_types, "-");
    EXPECT_EQ(stats.cost, 0);
    EXPECT_EQ(stats.lowest_total_uses, 0);
    // These four are optionals and the check is for absence: a present figure of 0 would fail
    // here.
    EXPECT_FALSE(stats.heal_ammo_burn);
    EXPECT_FALSE(stats.heal_cost);
    EXPECT_FALSE(stats.hot_breakdown);
    EXPECT_FALSE(stats.lifesteal_hps);
    EXPECT_TRUE(stats.active_effects.empty());
    EXPECT_TRUE(stats.offensive_effects.empty());
    EXPECT_EQ(stats.offensive_totals, (Json{{"damage", 0}, {"reload", 0}, {"critChance", 0}, {"critDamage", 0}}));
    EXPECT_FALSE(stats.is_mining_weapon);
}

TEST(LoadoutCalculator, BlankLoadoutsGiveEmptyStats) {
    EntityCatalog catalog;
    // Null, false, 0 and empty text all count as no loadout. The crit chance tells the two paths
    // apart: 0 when nothing is evaluated, 0.01 for an evaluated record without a weapon.
    for (const Json& blank : {Json(nullptr), Json(false), Json(0), Json("")}) {
        LoadoutStats stats = LoadoutCalculator().evaluate(blank, catalog);
        EXPECT_EQ(stats.crit_chance, 0);  // nothing evaluated: the stats record is empty
        EXPECT_EQ(stats.crit_damage, 1.0);
        EXPECT_EQ(stats.top_defense_types, "");
        // A missing key would read as null, which does not equal 0, so the totals must carry a
        // damage entry even when nothing was evaluated.
        EXPECT_EQ(stats.offensive_totals["damage"], 0);
        EXPECT_TRUE(stats.active_effects.empty());
    }
    // An empty record is evaluated normally.
    EXPECT_DOUBLE_EQ(LoadoutCalculator().evaluate(Json::object(), catalog).crit_chance, 0.01);
}

TEST(LoadoutCalculator, BonusesBecomeEffects) {
    LoadoutRecord loadout = create_empty_loadout();
    loadout["Properties"]["BonusDamage"] = 10;
    loadout["Properties"]["BonusCritChance"] = "abc";  // NaN becomes 0 and is left out
    loadout["Properties"]["BonusReload"] = 5;
    LoadoutStats stats = LoadoutCalculator().evaluate(loadout, EntityCatalog());
    // Three properties are set but two effects come out, as the unreadable crit chance gets no
    // entry, not even one with a zero bonus. That puts reload at index 1. The assertion stops the
    // test before the indexed reads if the count is off.
    ASSERT_EQ(stats.active_effects.size(), 2u);
    EXPECT_EQ(stats.active_effects[0].name, "Damage Done Increased");
    EXPECT_EQ(stats.active_effects[0].rawBonus, 10);
    EXPECT_EQ(stats.active_effects[1].name, "Reload Speed Increased");
    EXPECT_EQ(stats.offensive_totals["damage"], 10);
    EXPECT_EQ(stats.offensive_effects.size(), 2u);
}

TEST(LoadoutStats, JsonFormRoundTrips) {
    LoadoutStats stats;
    stats.total_damage = 35.7;
    stats.heal_cost = 1.5;
    // The values are positional: hotHeal is the fourth member, which the 20 read back below
    // confirms. Reordering the struct's members would change what this line means.
    stats.hot_breakdown = HotBreakdown{40, 10, 30, 20, 2};
    EffectSummary summary;
    summary.name = "Damage Done Increased";
    summary.prefix = EffectPrefix{"mult", "Damage Done"};
    // Only the item cap is set. The other caps have to travel as null and come back absent,
    // because a cap of 0 would mean something different from no cap.
    summary.caps = EffectCaps{8.0, std::nullopt, std::nullopt};
    summary.capped.item = true;
    summary.cappedAny = true;
    summary.signedTotal = 8;
    stats.active_effects.push_back(summary);
    Json j = stats;
    EXPECT_EQ(j["heal_cost"], 1.5);
    EXPECT_TRUE(j["heal_ammo_burn"].is_null());
    EXPECT_EQ(j["active_effects"][0]["caps"]["action"], nullptr);
    LoadoutStats back = j.get<LoadoutStats>();
    EXPECT_EQ(back.total_damage, 35.7);
    EXPECT_EQ(back.heal_cost, 1.5);
    EXPECT_FALSE(back.heal_ammo_burn);
    ASSERT_TRUE(back.hot_breakdown);
    EXPECT_EQ(back.hot_breakdown->hotHeal, 20);
    ASSERT_EQ(back.active_effects.size(), 1u);
    EXPECT_EQ(back.active_effects[0].prefix->base, "Damage Done");
    EXPECT_EQ(back.active_effects[0].caps->item, 8.0);
    EXPECT_FALSE(back.active_effects[0].caps->action);
    EXPECT_TRUE(back.active_effects[0].capped.item);
}

// The JSON form is read leniently: what is missing, null or of another type keeps the default.
TEST(LoadoutStats, JsonFormKeepsDefaultsForMissingNullAndMistypedFields) {
    // A case carries a predicate and not an expected value, since the cases look at fields of
    // different types and some look at two fields at once.
    struct Case {
        const char* what;
        Json form;
        std::function<bool(const LoadoutStats&)> holds;
    };
    // Numbers convert where they can: 120.9 read into a whole-number field is cut to 120, not
    // rounded to 121, while 1e300 fits no integer and leaves the default 0. Kinds do not convert
    // into each other: the text "35" is no number and the number 1 is no flag.
    const std::vector<Case> cases = {
        {"not an object", Json::array({1, 2}), [](const LoadoutStats& s) { return s.total_damage == 0; }},
        {"missing figure", Json{{"dps", 3.0}},
         [](const LoadoutStats& s) { return s.dps == 3.0 && s.total_damage == 0 && !s.heal_cost; }},
        {"null figure", Json{{"total_damage", nullptr}}, [](const LoadoutStats& s) { return s.total_damage == 0; }},
        {"text for a number", Json{{"total_damage", "35"}}, [](const LoadoutStats& s) { return s.total_damage == 0; }},
        {"whole number given as a real", Json{{"lowest_total_uses", 120.9}},
         [](const LoadoutStats& s) { return s.lowest_total_uses == 120; }},
        {"whole number out of range", Json{{"heal_total_uses", 1e300}},
         [](const LoadoutStats& s) { return s.heal_total_uses == 0; }},
        {"number for a flag", Json{{"is_mining_weapon", 1}}, [](const LoadoutStats& s) { return !s.is_mining_weapon; }},
        {"flag", Json{{"is_mining_weapon", true}}, [](const LoadoutStats& s) { return s.is_mining_weapon; }},
        {"text for an absent-able figure", Json{{"heal_cost", "1.5"}, {"lifesteal_hps", 2}},
         [](const LoadoutStats& s) { return !s.heal_cost && s.lifesteal_hps == 2.0; }},
        {"number for a text", Json{{"top_defense_types", 5}},
         [](const LoadoutStats& s) { return s.top_defense_types.empty(); }},
        {"effects that are not a list", Json{{"active_effects", Json::object()}, {"utility_effects", nullptr}},
         [](const LoadoutStats& s) { return s.active_effects.empty() && s.utility_effects.empty(); }},
        {"heal-over-time split with a text figure", Json{{"hot_breakdown", {{"hotHeal", "x"}, {"hotHPS", 2}}}},
         [](const LoadoutStats& s) {
             // Leniency works member by member: the split is kept, its text figure falls back to 0
             // and its valid neighbour is still read. The next case, a bare 4, leaves the whole
             // split absent.
             return s.hot_breakdown && s.hot_breakdown->hotHeal == 0 && s.hot_breakdown->hotHPS == 2;
         }},
        {"heal-over-time split that is not an object", Json{{"hot_breakdown", 4}},
         [](const LoadoutStats& s) { return !s.hot_breakdown; }},
        {"totals that are not an object", Json{{"offensive_totals", Json::array()}},
         [](const LoadoutStats& s) { return s.offensive_totals == Json::object(); }},
    };
    // The description is streamed because a failed predicate would otherwise report only false,
    // without saying which form was read.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(c.form.get<LoadoutStats>())) << c.what;
}

namespace {

// One row of the bootstrap table: skip_switch, loader and step arrange the run, written and runs
// are what it must leave behind. Loader and step are separate because the installed function only
// hands back the step, so a loader that fails means no step exists to be counted.
struct BootstrapCase {
    const char* name;
    const char* skip_switch;  // the environment switch's value, or none
    int loader;               // 0: none installed, 1: loads, 2: cannot be loaded
    int step;                 // 0: works, 1: parser unavailable, 2: fails
    const char* written;      // what reaches the error stream
    int runs;                 // how often the step ran
};

}  // namespace

// The first calculator of a process runs the regeneration step once; every failure is reported on
// the error stream and the engine goes on.
TEST(FormulaBootstrap, RunsOnceHonoursTheSkipSwitchAndReportsFailures) {
    using namespace quillane::loadout;
    // The failure rows differ in where the throw happens. A failing loader leaves the run count at
    // 0, a failing step leaves it at 1. A missing outside parser also counts as a run but is
    // expected to write nothing.
    const BootstrapCase cases[] = {
        {"regenerates", nullptr, 1, 0, "", 1},
        {"skipped by the switch", "1", 1, 0, "", 0},
        {"a switch other than 1 runs it", "0", 1, 0, "", 1},
        {"no tooling in this program", nullptr, 0, 0, "", 0},
        {"tooling cannot be loaded", nullptr, 2, 0, "[loadout] transpile bootstrap skipped: no tooling here\n", 0},
        {"outside parser missing", nullptr, 1, 1, "", 1},
        {"regeneration fails", nullptr, 1, 2, "[loadout] transpile failed at startup: bad script\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The step runs once per process, so without this reset only the first row that gets that
        // far would run it.
        reset_formula_bootstrap_for_tests();
        // Both branches set the variable, so neither the previous row's value nor one from the
        // surrounding environment reaches this row.
        if (c.skip_switch) quillane::testing::set_env(SKIP_FORMULA_REGENERATION_ENV, c.skip_switch);
        else quillane::testing::set_env(SKIP_FORMULA_REGENERATION_ENV, std::nullopt);
        int runs = 0;
        if (c.loader == 0) {
            // An empty function stands for a program without the tooling: nothing runs and nothing
            // is reported.
            set_formula_regeneration({});
        } else {
            // The installed function is the loader and its result is the step. Both capture loop
            // variables by reference, which holds because they are called within this iteration
            // and the next row installs its own or none.
            set_formula_regeneration([&c, &runs]() -> std::function<void()> {
                if (c.loader == 2) throw std::runtime_error("no tooling here");
                return [&c, &runs] {
                    // Counted before the throws, so a step that fails still shows as one run.
                    ++runs;
                    if (c.step == 1) throw FormulaParserUnavailable("node not found");
                    if (c.step == 2) throw std::runtime_error("bad script");
                };
            });
        }
        std::ostringstream err;
        run_formula_bootstrap(err);
        // The second call must add neither a run nor text; a repeat would double the count and the
        // message compared below.
        run_formula_bootstrap(err);  // once per process
        EXPECT_EQ(err.str(), c.written);
        EXPECT_EQ(runs, c.runs);
    }
    quillane::testing::set_env(SKIP_FORMULA_REGENERATION_ENV, std::nullopt);
    // The last loader refers to loop variables that no longer exist, so it must be removed before
    // anything can call it again.
    set_formula_regeneration({});
    // A calculator made after all this only evaluates.
    reset_formula_bootstrap_for_tests();
    // The check is that construction completes with the state reset and no loader installed.
    LoadoutCalculator calculator;
    (void)calculator;
}
