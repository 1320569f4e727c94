/*
 * Checks the figures derived from encounters: running statistics, economy, breakdowns by mob and
 * tool, loot groups, and the markup consumed by tools. The tests build encounters, pass them to
 * free functions or feed them one at a time to the running statistics, and compare the results
 * with numbers worked out by hand. One test requires the two routes to agree on the same
 * encounters. Markup comes from a resolver on top of a small in-memory store, and a null resolver
 * means no markup is applied.
 */
#include <gtest/gtest.h>

#include "loot_item.h"

#include "hunt/hunt_statistics.h"
#include "hunt/markup_resolver.h"

namespace quillane {
namespace {

using testing::blacklisted;
using testing::loot;
using testing::refining;
using testing::shrapnel_refund;

// No loot items are added, so the stored loot total counts in full until a test fills the item
// list. Cost is in PEC, loot in PED.
EncounterPtr statistics_encounter(const std::string& mob, const std::string& outcome, double damage, double cost,
                                  double loot, std::int64_t shots = 10) {
    auto e = std::make_shared<MobEncounter>();
    e->mob_name = mob;
    e->outcome = outcome;
    e->damage_dealt = damage;
    e->cost = cost;
    e->loot_total_ped = loot;
    e->shots_fired = shots;
    return e;
}

TEST(RunningAggregate, WelfordFiguresAndForms) {
    RunningAggregate a;
    // With no values yet, the minimum and maximum are also 0 and not some extreme starting value.
    EXPECT_EQ(a.to_dict(), (Json{{"count", 0}, {"avg", 0}, {"min", 0}, {"max", 0}, {"total", 0}, {"std_dev", 0}}));
    for (double v : {2.0, 4.0, 9.0}) a.update(v);
    EXPECT_EQ(a.count(), 3);
    EXPECT_DOUBLE_EQ(a.total(), 15);
    EXPECT_DOUBLE_EQ(a.avg(), 5.0);
    EXPECT_DOUBLE_EQ(a.min_val(), 2);
    EXPECT_DOUBLE_EQ(a.max_val(), 9);
    // The mean is 5 and the squared deviations are 9 + 1 + 16 = 26. Divided by n - 1 = 2 that is
    // 13, whose root 3.60555 the form rounds to four decimals.
    EXPECT_DOUBLE_EQ(a.to_dict()["std_dev"].get<double>(), 3.6056);
    // A single value would divide by n - 1 = 0, so the deviation is defined as 0.
    RunningAggregate one;
    one.update(7);
    EXPECT_DOUBLE_EQ(one.std_dev(), 0.0);
}

TEST(RunningStats, EfficiencyComparesActualWithExpectedDamagePerPec) {
    SessionRunningStats stats(25.0);
    stats.on_encounter_finalized(*statistics_encounter("Atrox", "kill", 200, 10, 1));  // 20 dmg/PEC
    stats.on_encounter_finalized(*statistics_encounter("Atrox", "kill", 400, 20, 1));  // 20 dmg/PEC
    // The timeout enters the total damage, 200 + 400 + 50 = 650, but not the efficiency. At 10
    // damage per PEC it would pull the ratio below 0.8.
    stats.on_encounter_finalized(*statistics_encounter("Atrox", "timeout", 50, 5, 0));
    const auto mob = stats.get_mob_stats("Atrox");
    ASSERT_TRUE(mob);
    EXPECT_EQ(mob->kill_count, 2);
    EXPECT_DOUBLE_EQ(mob->total_damage, 650);
    const auto eff = mob->efficiency_metrics();
    // Actual over expected is 20 / 25 = 0.8. The overhead is the inverse view, 25 / 20 - 1 = 25 %.
    EXPECT_DOUBLE_EQ(eff["efficiency_ratio"].get<double>(), 0.8);
    EXPECT_DOUBLE_EQ(eff["overhead_pct"].get<double>(), 25.0);
    EXPECT_TRUE(mob->to_dict().contains("efficiency"));

    // The expected figure can be withdrawn after encounters were recorded. With nothing to compare
    // against, the metrics are empty rather than zero.
    stats.set_expected_dpp(std::nullopt);
    EXPECT_TRUE(stats.get_mob_stats("Atrox")->efficiency_metrics().empty());
    EXPECT_FALSE(stats.get_mob_stats("Nobody"));
}

TEST(HuntStatistics, EncounterEconomyFromCostAndLoot) {
    const std::vector<EncounterPtr> encounters = {statistics_encounter("A", "kill", 100, 300, 4.0),
                                                  statistics_encounter("A", "kill", 100, 200, 2.0),
                                                  statistics_encounter("A", "merged", 999, 999, 999)};
    const auto economy = encounters_economy(encounters);
    // Two kills cost 500 PEC = 5 PED and return 6 PED: a profit of 1 PED and a return of 120 %.
    // Cost per kill stays in PEC, while loot per kill is in PED.
    EXPECT_DOUBLE_EQ(economy["profit_loss"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(economy["return_pct"].get<double>(), 120.0);
    EXPECT_EQ(economy["total_kills"], 2);
    EXPECT_DOUBLE_EQ(economy["cost_per_kill"].get<double>(), 250.0);
    EXPECT_DOUBLE_EQ(economy["loot_per_kill"].get<double>(), 3.0);
    // An empty list gives a return of 0.0 here, whereas a hunt without cost has no return
    // percentage at all.
    EXPECT_DOUBLE_EQ(encounters_economy({})["return_pct"].get<double>(), 0.0);

    // The encounters fed one by one must give the same JSON as the batch above. The loop itself
    // keeps the merged one out of the running statistics.
    SessionRunningStats stats;
    for (const auto& e : encounters)
        if (e->outcome != "merged") stats.on_encounter_finalized(*e);
    EXPECT_EQ(session_economy_from_stats(stats), economy);
}

TEST(HuntStatistics, ByMobAndByToolKeepFirstAppearanceOrder) {
    HuntSession session;
    auto a1 = statistics_encounter("Zeta", "kill", 100, 1, 1, 4);
    // Used in reverse alphabetical order: the breakdowns keep the order of first use.
    a1->tool_stats["Opalo"] = {"Opalo", std::nullopt, 4, 100, 1};
    // A tool with no shots still gets its entry, so the breakdown has to cope with zero shots when
    // it works out averages.
    a1->tool_stats["Castorian"] = {"Castorian", std::nullopt, 0, 0, 0};
    auto b1 = statistics_encounter("Alpha", "death", 50, 1, 0, 2);
    b1->tool_stats["Opalo"] = {"Opalo", std::nullopt, 2, 50, 0};
    // Two shots beside two avoided ones give a hit rate of 2 / 4 = 0.5.
    b1->target_avoids = 2;
    session.encounters = {a1, b1, statistics_encounter("Zeta", "merged", 1, 1, 1)};
    const auto by_mob = aggregate_by_mob(session);
    EXPECT_EQ(by_mob.begin().key(), "Zeta");
    // Zeta has a second encounter that was merged; it is left out, so the count stays at one.
    EXPECT_EQ(by_mob["Zeta"]["kills"], 1);
    EXPECT_EQ(by_mob["Alpha"]["kills"], 1);  // every encounter counts here
    EXPECT_DOUBLE_EQ(by_mob["Alpha"]["hit_rate"].get<double>(), 0.5);
    const auto by_tool = aggregate_by_tool(session);
    std::vector<std::string> tool_order;
    for (const auto& [name, figures] : by_tool.items()) tool_order.push_back(name);
    EXPECT_EQ(tool_order, (std::vector<std::string>{"Opalo", "Castorian"}));
    std::vector<std::string> form_order;
    const Json form = a1->to_dict();
    for (const auto& [name, figures] : form["tool_stats"].items()) form_order.push_back(name);
    EXPECT_EQ(form_order, tool_order);
    EXPECT_EQ(by_tool["Opalo"]["encounters_used"], 2);
    // Opalo's figures are summed over both encounters before dividing: 150 damage over 4 + 2 shots
    // is 25, and one crit in six shots is 1/6.
    EXPECT_DOUBLE_EQ(by_tool["Opalo"]["avg_damage_per_shot"].get<double>(), 25.0);
    EXPECT_DOUBLE_EQ(by_tool["Opalo"]["crit_rate"].get<double>(), 1.0 / 6.0);
}

// A markup store that knows one custom markup, 150 % on Animal Hide, and nothing for other names.
// Writes are dropped, so each lookup gives the same answer whatever was set before.
class EmptyMarkupStore : public MarkupStore {
public:
    std::optional<Json> get_custom_markup(const std::string& name) override {
        if (name == "Animal Hide")
            return Json{{"item_name", name}, {"markup_value", 150.0}, {"markup_type", "percentage"}};
        return std::nullopt;
    }
    void set_custom_markup(const std::string&, double, const std::string&, const std::string&) override {}
    void remove_custom_markup(const std::string&) override {}
    std::vector<Json> get_all_custom_markups() override { return {}; }
    Json get_session_markups(const std::string&) override { return Json::object(); }
};

TEST(HuntStatistics, LootGroupsLeaveOutWhatIsNotLootAndValueAtMarkup) {
    auto e = statistics_encounter("A", "kill", 1, 1, 0);
    // Six items, of which three count: the two hides, 3 pieces worth 3.0 + 1.0, and the plain
    // shrapnel worth 0.5. The other three are a refund, a blacklisted item and a refining output.
    e->loot_items = {
        shrapnel_refund(loot("Shrapnel", 100, 1.0)), loot("Animal Hide", 2, 3.0), blacklisted(loot("Junk", 1, 9.0)),
        refining(loot("Refined Oil", 1, 8.0)),       loot("Animal Hide", 1, 1.0), loot("Shrapnel", 50, 0.5)};
    const auto plain = aggregate_loot({e});
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0]["item_name"], "Animal Hide");
    EXPECT_EQ(plain[0]["total_quantity"], 3);
    // Without a resolver the marked-up value is simply the TT value.
    EXPECT_DOUBLE_EQ(plain[0]["mu_value"].get<double>(), 4.0);
    // Shrapnel looted from the mob is loot; the enhancer's refund beside it is not.
    EXPECT_EQ(plain[1]["item_name"], "Shrapnel");
    EXPECT_EQ(plain[1]["total_quantity"], 50);
    EXPECT_DOUBLE_EQ(plain[1]["tt_value"].get<double>(), 0.5);

    EmptyMarkupStore store;
    MarkupResolver resolver(store, nullptr);
    const auto valued = aggregate_loot({e}, &resolver);
    // The hides' 4.0 at 150 % is 6.0. Shrapnel is unknown to the store, so its source is reported
    // as the default.
    EXPECT_DOUBLE_EQ(valued[0]["mu_value"].get<double>(), 6.0);
    EXPECT_EQ(valued[0]["markup_source"], "custom");
    EXPECT_TRUE(valued[0]["is_custom"].get<bool>());
    EXPECT_EQ(valued[1]["markup_source"], "default");
}

// The loot groups and the encounter's own loot are one definition of counted loot: whatever an
// item is, the groups' TT total is the loot the summaries add up.
TEST(HuntStatistics, LootGroupsTotalTheEncountersCountedLoot) {
    const std::vector<std::pair<std::string, EncounterLootItem>> cases{
        {"normal", loot("Animal Oil Residue", 7, 0.7)},
        {"blacklisted", blacklisted(loot("Universal Ammo", 400, 4.0))},
        {"refining output", refining(loot("Refined Oil", 3, 3.0))},
        {"enhancer shrapnel", shrapnel_refund(loot("Shrapnel", 8000, 0.8))},
    };
    for (const auto& [kind, item] : cases) {
        SCOPED_TRACE(kind);
        auto e = statistics_encounter("A", "kill", 1, 1, 0);
        // The hide counts in every case, so a group remains even when the item under test is left
        // out.
        e->loot_items = {loot("Animal Hide", 2, 1.25), item};
        // The stored total includes the item whatever its kind. In the blacklisted case it is
        // 5.25, and both the groups and the effective loot must come to 1.25.
        e->loot_total_ped = 1.25 + item.value_ped;
        double tt = 0.0;
        for (const auto& group : aggregate_loot({e})) tt += group["tt_value"].get<double>();
        EXPECT_NEAR(tt, e->effective_loot_ped(), 1e-9);
    }
}

TEST(HuntStatistics, MarkupConsumedThroughDecayOfMarkedUpTools) {
    auto e = statistics_encounter("A", "kill", 1, 1, 0, 50);
    e->tool_stats["Opalo (L)"] = {"Opalo (L)", std::nullopt, 50, 100, 0};
    e->tool_stats["Ghost"] = {"Ghost", std::nullopt, 50, 100, 0};
    // The keys are lower case while the tool names are not, so the lookup has to ignore case for
    // the first override to apply.
    const GearOverrideMap overrides = {
        {"opalo (l)", Json{{"custom_markup", 105.0}, {"decay_pec_per_use", 10.0}}},
        {"ghost", Json{{"custom_markup", 3.0}, {"custom_markup_type", "absolute"}, {"decay_pec_per_use", 10.0}}}};
    EmptyMarkupStore store;
    MarkupResolver resolver(store, nullptr);
    // Fifty shots at 10 PEC of decay are 500 PEC = 5 PED, and the 5 % above TT makes 0.25. The
    // tool with an absolute markup adds nothing to the sum.
    EXPECT_DOUBLE_EQ(*mu_consumed({e}, &resolver, overrides), 0.25);
    // No resolver gives no figure at all, which is distinct from a consumed markup of zero.
    EXPECT_FALSE(mu_consumed({e}, nullptr, overrides));
}

TEST(HuntStatistics, SessionEconomyPricesShotsAtCostPerUse) {
    HuntSession session;
    session.encounters = {statistics_encounter("A", "kill", 1, 0, 5.0, 100),
                          statistics_encounter("A", "timeout", 1, 0, 0.0, 100)};
    // The cost is derived from shots and not from the encounters' own cost, which is zero here:
    // 200 shots at 0.02 PED make 4.0. The timeout's shots are paid for too, so the single kill
    // bears the whole 4.0, and the return is 5.0 / 4.0 = 125 %.
    const auto economy = session_economy(session, 0.02);
    EXPECT_DOUBLE_EQ(economy["total_cost"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(economy["return_pct"].get<double>(), 125.0);
    EXPECT_DOUBLE_EQ(economy["cost_per_kill"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(session_economy(session)["return_pct"].get<double>(), 0.0);
}

}  // namespace
}  // namespace quillane
