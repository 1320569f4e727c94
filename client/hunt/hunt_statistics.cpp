/*
 * Folds encounters or running per-mob stats into JSON reports and rounded economy figures, keeping
 * no state between calls. The functions that walk encounters share one filter, counted(), so null
 * and merged entries drop out the same way everywhere. Grouped reports work in two passes: sums
 * are gathered under a name first, and rates are derived once the sums are complete.
 * encounters_economy and session_economy_from_stats reach the same form through economy_form,
 * while session_economy prices the shots itself and works in PED throughout.
 */
#include "hunt/hunt_statistics.h"

#include <algorithm>

#include "hunt/combat_action_log.h"
#include "hunt/markup_resolver.h"
#include "hunt/text_case.h"

namespace quillane {

namespace {

// Tests the pointer before the outcome, so callers may dereference whatever passes.
bool counted(const EncounterPtr& e) { return e && e->outcome != "merged"; }

// A zero denominator gives 0.0, which keeps infinities and NaN out of the reports.
double ratio_or_zero(double numerator, double denominator) {
    return denominator != 0.0 ? numerator / denominator : 0.0;
}

// The starting record is copied in only on first sight of the key. Callers can then read and add
// to its fields without checking whether they exist.
Json& entry_for(Json& map, const std::string& key, const Json& initial) {
    if (!map.contains(key)) map[key] = initial;
    return map[key];
}

// The economy keys shared by encounters_economy and session_economy_from_stats.
Json economy_form(std::int64_t shots, double cost, double loot, std::int64_t kills, std::int64_t deaths,
                  double cost_for_kills) {
    // Cost arrives in PEC and loot in PED, so profit and return use the converted cost, while
    // total_cost and cost_per_kill stay in PEC. With cost 250 and loot 2.0, cost_ped is 2.5,
    // profit_loss is -0.5 and return_pct is 80. cost_for_kills is a separate argument because a
    // caller may want to spread only part of the cost over the kills.
    const double cost_ped = cost / 100.0;
    return Json{{"total_shots", shots},
                {"total_cost", round_to(cost, 4)},
                {"total_loot", round_to(loot, 4)},
                {"total_kills", kills},
                {"total_deaths", deaths},
                {"profit_loss", round_to(loot - cost_ped, 4)},
                {"return_pct", cost > 0.0 ? round_to(loot / cost_ped * 100.0, 2) : 0.0},
                {"cost_per_kill", kills > 0 ? round_to(cost_for_kills / static_cast<double>(kills), 4) : 0.0},
                {"loot_per_kill", kills > 0 ? round_to(loot / static_cast<double>(kills), 4) : 0.0}};
}

}  // namespace

Json aggregate_by_mob(const HuntSession& session) {
    Json mobs = Json::object();
    // The integer and floating zeros match the types read back below, so counts stay integers
    // through the additions.
    const Json initial{{"kills", 0},        {"damage_dealt", 0.0}, {"damage_taken", 0.0}, {"heals_received", 0.0},
                       {"loot_total", 0.0}, {"shots_fired", 0},    {"critical_hits", 0},  {"target_avoids", 0}};
    for (const auto& e : session.encounters) {
        if (!counted(e)) continue;
        auto& m = entry_for(mobs, e->mob_name, initial);
        m["kills"] = m["kills"].get<std::int64_t>() + 1;
        m["damage_dealt"] = m["damage_dealt"].get<double>() + e->damage_dealt;
        m["damage_taken"] = m["damage_taken"].get<double>() + e->damage_taken;
        m["heals_received"] = m["heals_received"].get<double>() + e->heals_received;
        m["loot_total"] = m["loot_total"].get<double>() + e->loot_total_ped;
        m["shots_fired"] = m["shots_fired"].get<std::int64_t>() + e->shots_fired;
        m["critical_hits"] = m["critical_hits"].get<std::int64_t>() + e->critical_hits;
        m["target_avoids"] = m["target_avoids"].get<std::int64_t>() + e->target_avoids;
    }
    // Rates have to wait for this second pass: averaging each encounter's own rate would give a
    // short encounter the same weight as a long one.
    for (auto& [name, m] : mobs.items()) {
        const auto kills = static_cast<double>(m["kills"].get<std::int64_t>());
        const auto shots = static_cast<double>(m["shots_fired"].get<std::int64_t>());
        const auto avoids = static_cast<double>(m["target_avoids"].get<std::int64_t>());
        m["avg_damage_per_kill"] = ratio_or_zero(m["damage_dealt"].get<double>(), kills);
        m["avg_loot_per_kill"] = ratio_or_zero(m["loot_total"].get<double>(), kills);
        m["crit_rate"] = shots > 0 ? static_cast<double>(m["critical_hits"].get<std::int64_t>()) / shots : 0.0;
        // Avoided shots are added to shots_fired to get the attempts. With 80 shots and 20 avoids
        // the rate is 80 / 100 = 0.8.
        m["hit_rate"] = shots > 0 ? shots / (shots + avoids) : 0.0;
    }
    return mobs;
}

Json aggregate_by_tool(const std::vector<EncounterPtr>& encounters) {
    Json tools = Json::object();
    const Json initial{{"shots_fired", 0}, {"damage_dealt", 0.0}, {"critical_hits", 0}, {"encounters_used", 0}};
    for (const auto& e : encounters) {
        if (!counted(e)) continue;
        // One encounter can add to several tools, so encounters_used summed over the tools may
        // exceed the number of encounters.
        for (const auto& [name, stats] : e->tool_stats) {
            auto& t = entry_for(tools, name, initial);
            t["shots_fired"] = t["shots_fired"].get<std::int64_t>() + stats.shots_fired;
            t["damage_dealt"] = t["damage_dealt"].get<double>() + stats.damage_dealt;
            t["critical_hits"] = t["critical_hits"].get<std::int64_t>() + stats.critical_hits;
            t["encounters_used"] = t["encounters_used"].get<std::int64_t>() + 1;
        }
    }
    for (auto& [name, t] : tools.items()) {
        const auto shots = static_cast<double>(t["shots_fired"].get<std::int64_t>());
        // A tool can have an entry without a shot, in which case both rates stay at 0.0.
        t["avg_damage_per_shot"] = shots > 0 ? t["damage_dealt"].get<double>() / shots : 0.0;
        t["crit_rate"] = shots > 0 ? static_cast<double>(t["critical_hits"].get<std::int64_t>()) / shots : 0.0;
    }
    return tools;
}

Json aggregate_by_tool(const HuntSession& session) { return aggregate_by_tool(session.encounters); }

Json aggregate_loot(const std::vector<EncounterPtr>& encounters, MarkupResolver* resolver) {
    struct Group {
        std::string name;
        std::int64_t quantity = 0;
        double tt = 0.0;
    };
    // A vector, not a map, keeps the order in which names first appear, which the stable sort
    // below then uses for ties. The search is linear in the number of distinct item names.
    std::vector<Group> groups;
    for (const auto& e : encounters) {
        if (!counted(e)) continue;
        for (const auto& item : e->loot_items) {
            if (!counts_as_loot(item)) continue;
            // Names must match exactly, so two spellings that differ in case form two groups.
            auto it =
                std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == item.item_name; });
            if (it == groups.end()) {
                groups.push_back({item.item_name});
                it = std::prev(groups.end());
            }
            it->quantity += item.quantity;
            it->tt += item.value_ped;
        }
    }
    // Highest TT value first; groups of equal value keep their first-seen order.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.tt > b.tt; });
    Json result = Json::array();
    for (const auto& g : groups) {
        // Without a resolver the item is valued at TT and reported with the source "default". With
        // one, both the value and the source are replaced together.
        double mu_value = g.tt;
        std::string source = "default";
        if (resolver) std::tie(mu_value, source) = resolver->compute_mu_value(g.name, g.tt);
        result.push_back(Json{{"item_name", g.name},
                              {"total_quantity", g.quantity},
                              {"tt_value", g.tt},
                              {"mu_value", mu_value},
                              {"markup_source", source},
                              {"is_custom", source == "custom"}});
    }
    return result;
}

Json aggregate_loot_for_hunt(const Hunt& hunt, MarkupResolver* resolver) {
    return aggregate_loot(hunt.encounters, resolver);
}

Json aggregate_loot_for_session(const HuntSession& session, MarkupResolver* resolver) {
    return aggregate_loot(session.encounters, resolver);
}

// The cost is estimated from the shot count and one price per use, not read from the encounters.
// For 200 shots at 0.05 PED the cost is 10 PED, and loot of 9 PED gives a profit_loss of -1 and a
// return_pct of 90. With the default price of 0 the cost is 0, profit_loss equals the loot and
// return_pct is 0. Nothing is rounded here.
Json session_economy(const HuntSession& session, double cost_per_use_ped) {
    std::int64_t shots = 0;
    for (const auto& e : session.encounters)
        if (counted(e)) shots += e->shots_fired;
    const auto totals = session.totals();
    const double cost = static_cast<double>(shots) * cost_per_use_ped;
    const auto kills = static_cast<double>(totals.kill_count);
    return Json{{"total_shots", shots},
                {"total_cost", cost},
                {"total_loot", totals.loot_total},
                {"profit_loss", totals.loot_total - cost},
                {"return_pct", cost != 0.0 ? totals.loot_total / cost * 100.0 : 0.0},
                {"cost_per_kill", ratio_or_zero(cost, kills)},
                {"loot_per_kill", ratio_or_zero(totals.loot_total, kills)}};
}

Json mob_efficiency_report(const SessionRunningStats& stats) {
    auto mobs = stats.get_all_mob_stats();
    // Sorts a local list, most kills first; mobs with equal kills keep the order the stats gave
    // them.
    std::stable_sort(mobs.begin(), mobs.end(),
                     [](const MobRunningStats& a, const MobRunningStats& b) { return a.kill_count > b.kill_count; });
    Json report = Json::array();
    for (const auto& mob : mobs) report.push_back(mob.to_dict());
    return report;
}

Json encounters_economy(const std::vector<EncounterPtr>& encounters) {
    std::int64_t shots = 0, kills = 0, deaths = 0;
    double cost = 0.0, loot = 0.0, kill_cost = 0.0;
    for (const auto& e : encounters) {
        if (!counted(e)) continue;
        shots += e->shots_fired;
        cost += e->cost;
        loot += e->effective_loot_ped();
        deaths += e->death_count;
        // Cost is also gathered for kills alone, so cost_per_kill leaves out what was spent on
        // mobs that were not killed. With 300 PEC on two kills and 100 PEC on an escape,
        // total_cost is 400 and cost_per_kill is 150.
        if (e->outcome == "kill") {
            ++kills;
            kill_cost += e->cost;
        }
    }
    return economy_form(shots, cost, loot, kills, deaths, kill_cost);
}

Json session_economy_from_stats(const SessionRunningStats& stats) {
    std::int64_t shots = 0, kills = 0, deaths = 0;
    double cost = 0.0, loot = 0.0;
    for (const auto& mob : stats.get_all_mob_stats()) {
        shots += mob.total_shots;
        kills += mob.kill_count;
        deaths += mob.death_count;
        cost += mob.total_cost;
        loot += mob.total_loot;
    }
    // The whole cost is passed as the kill cost, so cost_per_kill here is total_cost over kills. A
    // comparison with encounters_economy has to allow for that.
    return economy_form(shots, cost, loot, kills, deaths, cost);
}

std::optional<double> mu_consumed(const std::vector<EncounterPtr>& encounters, MarkupResolver* resolver,
                                  const GearOverrideMap& gear_overrides, const std::optional<std::string>& session_id) {
    // Absent means that no figure could be worked out, which differs from the 0.0 returned when no
    // tool qualifies.
    if (!resolver) return std::nullopt;
    // Ammunition markup is looked up but not added: encounters do not record how much each tool burned.
    for (const auto type : AMMO_MU_TYPES) resolver->resolve(std::string(type), session_id);
    double total = 0.0;
    for (const auto& e : encounters) {
        if (!counted(e)) continue;
        for (const auto& [name, stats] : e->tool_stats) {
            // The tool name is lowered before the lookup, so the override map has to be keyed by
            // lower-case names.
            auto row = gear_overrides.find(to_lower(name));
            if (row == gear_overrides.end() || !row->second.is_object()) continue;
            // Both numbers are needed for the product; a tool with only one of them, or with a
            // value that is not a number, is passed over.
            const auto markup = row->second.find("custom_markup");
            const auto decay = row->second.find("decay_pec_per_use");
            if (markup == row->second.end() || !markup->is_number() || decay == row->second.end() ||
                !decay->is_number())
                continue;
            std::string type = "percentage";
            if (auto t = row->second.find("custom_markup_type");
                t != row->second.end() && t->is_string() && !t->get<std::string>().empty())
                type = t->get<std::string>();
            if (type != "percentage") continue;  // an absolute markup adds nothing per use
            // Decay per use in PEC becomes PED, times uses, times the part of the markup above 100
            // percent. A decay of 2 PEC, 100 shots and a markup of 120 give 0.02 * 100 * 20 / 100
            // = 0.4 PED. A markup below 100 is held at zero, so it cannot lower the total.
            total += decay->get<double>() / 100.0 * static_cast<double>(stats.shots_fired) *
                     std::max(0.0, markup->get<double>() - 100.0) / 100.0;
        }
    }
    return round_to(total, 4);
}

}  // namespace quillane
