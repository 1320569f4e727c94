/*
 * Keeps one small share of figures per encounter and sums them on demand for a whole session or a
 * single hunt. Shares sit in a vector in order of arrival, and a map from encounter id to position
 * lets a correction or new cost overwrite the right one. Nothing is summed in advance, so a
 * replaced share needs no old figures subtracted. The summed shots per tool can then be fed to the
 * markup calculation.
 */
#include "ui/hunt/scope_totals.h"

#include <algorithm>
#include <unordered_map>

#include "hunt/running_stats.h"
#include "hunt/text_case.h"

namespace quillane {

// Both containers are cleared together because index_ holds positions in shares_.
void ScopeTotals::reset(std::optional<std::string> session_id) {
    session_id_ = std::move(session_id);
    shares_.clear();
    index_.clear();
}

ScopeTotals::Share ScopeTotals::share_of(const MobEncounter& encounter) {
    Share share;
    share.hunt_id = encounter.hunt_id;
    share.counted = encounter.outcome != "merged";
    share.kill = encounter.outcome == "kill";
    share.is_global = encounter.is_global;
    share.is_hof = encounter.is_hof;
    share.cost = encounter.cost;
    share.loot = encounter.effective_loot_ped();
    share.tools.reserve(encounter.tool_stats.size());
    for (const auto& [name, stats] : encounter.tool_stats)
        share.tools.push_back({name, stats.shots_fired, stats.damage_dealt, stats.critical_hits});
    return share;
}

bool ScopeTotals::take(const MobEncounter& encounter) {
    if (session_id_ != encounter.session_id) reset(encounter.session_id);
    // The position is the size before the push, which is where a new share lands. Shares are never
    // removed singly, so stored positions stay valid until a reset.
    const auto [it, inserted] = index_.try_emplace(encounter.id, shares_.size());
    if (inserted) shares_.push_back(share_of(encounter));
    else shares_[it->second] = share_of(encounter);
    return inserted;
}

void ScopeTotals::take_held(const std::vector<EncounterPtr>& encounters) {
    // Encounters of another session are filtered out first, since take() would answer one by
    // dropping all the shares.
    for (const EncounterPtr& encounter : encounters)
        if (encounter && encounter->session_id == session_id_) take(*encounter);
}

void ScopeTotals::reprice(const std::map<std::string, double>& costs) {
    // Ids without a share are ignored. Only the cost changes, and a later take() of the same
    // encounter overwrites it.
    for (const auto& [id, cost] : costs)
        if (auto it = index_.find(id); it != index_.end()) shares_[it->second].cost = cost;
}

ScopeFigures ScopeTotals::figures(const std::optional<std::string>& hunt_id) const {
    ScopeFigures figures;
    std::unordered_map<std::string, std::size_t> tool_index;
    for (const Share& share : shares_) {
        // An encounter without a hunt id matches no given hunt and shows up only in the session
        // scope.
        if (hunt_id && share.hunt_id != hunt_id) continue;
        ++figures.encounters;
        // Flags count for every closed encounter, as the scope's list would show them.
        if (share.is_global) ++figures.globals;
        if (share.is_hof) ++figures.hofs;
        // Merged encounters stop here, as their cost, loot and shots would otherwise be counted
        // twice.
        if (!share.counted) continue;
        figures.cost += share.cost;
        figures.loot += share.loot;
        if (share.kill) {
            ++figures.kills;
            figures.kill_cost += share.cost;
        }
        for (const ToolShare& tool : share.tools) {
            auto [at, added] = tool_index.try_emplace(tool.name, figures.tool_shots.size());
            if (added) figures.tool_shots.emplace_back(tool.name, 0);
            figures.tool_shots[at->second].second += tool.shots;
        }
    }
    return figures;
}

ToolAggregate ScopeTotals::tool(const std::string& tool_name, const std::optional<std::string>& hunt_id) const {
    ToolAggregate a;
    for (const Share& share : shares_) {
        if ((hunt_id && share.hunt_id != hunt_id) || !share.counted) continue;
        const auto it = std::find_if(share.tools.begin(), share.tools.end(),
                                     [&](const ToolShare& tool) { return tool.name == tool_name; });
        if (it == share.tools.end()) continue;
        a.shots += it->shots;
        a.damage += it->damage;
        a.crits += it->crits;
        a.encounters += 1;
    }
    // Must follow the summing, since it divides the totals; with no shots the average and rate
    // stay 0.
    a.settle();
    return a;
}

double markup_consumed(const std::vector<std::pair<std::string, std::int64_t>>& tool_shots,
                       const std::map<std::string, Json>& gear_overrides) {
    double total = 0.0;
    for (const auto& [name, shots] : tool_shots) {
        // Found by lower-cased name, so overrides have to be keyed in lower case.
        const auto row = gear_overrides.find(to_lower(name));
        if (row == gear_overrides.end() || !row->second.is_object()) continue;
        const auto markup = row->second.find("custom_markup");
        const auto decay = row->second.find("decay_pec_per_use");
        if (markup == row->second.end() || !markup->is_number() || decay == row->second.end() || !decay->is_number())
            continue;
        // A missing, empty or non-text type counts as a percentage.
        std::string type = "percentage";
        if (const auto t = row->second.find("custom_markup_type");
            t != row->second.end() && t->is_string() && !t->get<std::string>().empty())
            type = t->get<std::string>();
        if (type != "percentage") continue;  // an absolute markup adds nothing per use
        // With a decay of 2 PEC, 100 shots and a markup of 150, this adds 0.02 * 100 * 0.5 = 1.00
        // PED. A markup below 100 is clamped to add nothing rather than lower the total.
        total += decay->get<double>() / 100.0 * static_cast<double>(shots) *
                 std::max(0.0, markup->get<double>() - 100.0) / 100.0;
    }
    return round_to(total, 4);
}

}  // namespace quillane
