#include "hunt/session_summary.h"

#include "hunt/encounter_manager.h"
#include "hunt/hunt_session.h"

namespace quillane {

namespace {

void fold_alive(HuntSessionSummary& summary, const EncounterManager* manager) {
    auto& alive = summary.alive_encounters.emplace();
    if (!manager) return;
    auto& totals = summary.totals;
    const auto active = manager->current_encounter();
    for (const auto& [encounter, state] : manager->alive_encounters()) {
        // A looted encounter waiting for its last lines is already a kill.
        if (encounter->loot_total_ped > 0.0) ++totals.kill_count;
        totals.damage_dealt += encounter->damage_dealt;
        totals.damage_taken += encounter->damage_taken;
        totals.cost += encounter->cost;
        totals.loot_total += encounter->effective_loot_ped();
        alive.push_back(AliveEncounterInfo{encounter->id, encounter->mob_name, std::string(state_name(state)),
                                           encounter->damage_dealt, encounter->cost, encounter == active});
    }
}

}  // namespace

HuntSessionSummary build_session_summary(const HuntSession& session, const EncounterManager* manager) {
    HuntSessionSummary summary = session.to_summary();
    fold_alive(summary, manager);
    return summary;
}

void SessionSummaryTotals::invalidate() { valid_ = false; }

void SessionSummaryTotals::catch_up(Counted& counted, const void* owner, const std::vector<EncounterPtr>& encounters) {
    if (counted.list != owner || counted.count > encounters.size()) counted = Counted{owner, 0, {}};
    for (; counted.count < encounters.size(); ++counted.count)
        if (const auto& encounter = encounters[counted.count]) add_to_totals(counted.totals, *encounter);
}

HuntSessionSummary SessionSummaryTotals::build(const HuntSession& session, const EncounterManager* manager) {
    if (!valid_ || session_id_ != session.id) {
        session_ = {};
        hunts_.clear();
        session_id_ = session.id;
        valid_ = true;
    }
    catch_up(session_, &session, session.encounters);
    hunts_.resize(session.hunts.size());
    std::vector<HuntInfo> hunt_infos;
    hunt_infos.reserve(session.hunts.size());
    for (std::size_t i = 0; i < session.hunts.size(); ++i) {
        const auto& hunt = session.hunts[i];
        if (!hunt) continue;
        catch_up(hunts_[i], hunt.get(), hunt->encounters);
        hunt_infos.push_back(hunt->info(hunts_[i].totals));
    }
    HuntSessionSummary summary = session.to_summary(session_.totals, std::move(hunt_infos));
    fold_alive(summary, manager);
    return summary;
}

}  // namespace quillane
