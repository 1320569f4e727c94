#include "hunt/session_summary.h"

#include "hunt/encounter_manager.h"
#include "hunt/hunt_session.h"

namespace quillane {

Json build_session_summary(const HuntSession& session, const EncounterManager* manager) {
    Json summary = session.to_summary();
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
    return summary;
}

}  // namespace quillane
