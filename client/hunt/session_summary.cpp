#include "hunt/session_summary.h"

#include "hunt/encounter_manager.h"
#include "hunt/hunt_session.h"

namespace quillane {

namespace {

void fold_alive(Json& summary, const EncounterManager* manager) {
    Json alive = Json::array();
    if (manager) {
        const auto active = manager->current_encounter();
        for (const auto& [encounter, state] : manager->alive_encounters()) {
            // A looted encounter waiting for its last lines is already a kill.
            if (encounter->loot_total_ped > 0.0) summary["kills"] = summary["kills"].get<std::int64_t>() + 1;
            summary["damage_dealt"] = summary["damage_dealt"].get<double>() + encounter->damage_dealt;
            summary["damage_taken"] = summary["damage_taken"].get<double>() + encounter->damage_taken;
            summary["total_cost"] = summary["total_cost"].get<double>() + encounter->cost;
            summary["loot_total"] = summary["loot_total"].get<double>() + encounter->effective_loot_ped();
            alive.push_back(Json{{"id", encounter->id},
                                 {"mob_name", encounter->mob_name},
                                 {"state", state_name(state)},
                                 {"damage_dealt", encounter->damage_dealt},
                                 {"cost", encounter->cost},
                                 {"is_active", encounter == active}});
        }
    }
    summary["alive_encounters"] = std::move(alive);
}

}  // namespace

Json build_session_summary(const HuntSession& session, const EncounterManager* manager) {
    Json summary = session.to_summary();
    fold_alive(summary, manager);
    return summary;
}

void SessionSummaryTotals::invalidate() { valid_ = false; }

void SessionSummaryTotals::catch_up(Counted& counted, const void* owner, const std::vector<EncounterPtr>& encounters) {
    if (counted.list != owner || counted.count > encounters.size()) counted = Counted{owner, 0, {}};
    for (; counted.count < encounters.size(); ++counted.count)
        if (const auto& encounter = encounters[counted.count]) add_to_totals(counted.totals, *encounter);
}

Json SessionSummaryTotals::build(const HuntSession& session, const EncounterManager* manager) {
    if (!valid_ || session_id_ != session.id) {
        session_ = {};
        hunts_.clear();
        session_id_ = session.id;
        valid_ = true;
    }
    catch_up(session_, &session, session.encounters);
    hunts_.resize(session.hunts.size());
    Json hunt_forms = Json::array();
    for (std::size_t i = 0; i < session.hunts.size(); ++i) {
        const auto& hunt = session.hunts[i];
        if (!hunt) continue;
        catch_up(hunts_[i], hunt.get(), hunt->encounters);
        hunt_forms.push_back(hunt->to_dict(hunts_[i].totals));
    }
    Json summary = session.to_summary(session_.totals, std::move(hunt_forms));
    fold_alive(summary, manager);
    return summary;
}

}  // namespace quillane
