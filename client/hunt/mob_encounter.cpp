/*
 * Totals the loot of an encounter that counts and builds the JSON form of the encounter, which
 * reports that total in place of the raw field.
 */
#include "hunt/mob_encounter.h"

namespace quillane {

namespace {

// An absent value is written as null, so its key is still present in the output.
template <class T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// The raw total is used only when there are no item lines at all. With lines of 2.5 and 1.0 where
// the second is blacklisted the result is 2.5, and if both were excluded it would be 0.
double MobEncounter::effective_loot_ped() const {
    if (loot_items.empty()) return loot_total_ped;
    double total = 0.0;
    for (const auto& item : loot_items)
        if (counts_as_loot(item)) total += item.value_ped;
    return total;
}

Json MobEncounter::to_dict() const {
    // Every line is listed with its flags, including those that do not count, so the listed values
    // can add up to more than loot_total_ped.
    Json items = Json::array();
    for (const auto& item : loot_items) {
        items.push_back({{"item_name", item.item_name},
                         {"quantity", item.quantity},
                         {"value_ped", item.value_ped},
                         {"is_blacklisted", item.is_blacklisted},
                         {"is_refining_output", item.is_refining_output},
                         {"is_in_loot_table", item.is_in_loot_table},
                         {"is_enhancer_shrapnel", item.is_enhancer_shrapnel}});
    }
    // Starts as an object so that an encounter without tools gives {} and not null.
    Json tools = Json::object();
    for (const auto& [name, stats] : tool_stats)
        tools[name] = {{"shots", stats.shots_fired}, {"damage", stats.damage_dealt}, {"crits", stats.critical_hits}};
    // The avoid, miss, deflect and block counters are not part of this form.
    return Json{{"id", id},
                {"session_id", session_id},
                {"hunt_id", optional_json(hunt_id)},
                {"mob_name", mob_name},
                {"mob_id", optional_json(mob_id)},
                {"mob_name_source", mob_name_source},
                {"start_time", to_iso(start_time)},
                {"end_time", end_time ? Json(to_iso(*end_time)) : Json(nullptr)},
                {"damage_dealt", damage_dealt},
                {"damage_taken", damage_taken},
                {"heals_received", heals_received},
                {"shots_fired", shots_fired},
                {"critical_hits", critical_hits},
                {"loot_total_ped", effective_loot_ped()},
                {"loot_items", std::move(items)},
                {"cost", cost},
                {"confidence", confidence},
                {"is_global", is_global},
                {"is_hof", is_hof},
                {"tool_stats", std::move(tools)},
                {"outcome", outcome},
                {"death_count", death_count},
                {"killed_by_mob", optional_json(killed_by_mob)},
                {"is_open_ended", is_open_ended},
                {"is_shared_loot", optional_json(is_shared_loot)},
                {"merged_into", optional_json(merged_into)},
                {"merged_from", merged_from}};
}

}  // namespace quillane
