/*
 * Sums encounter figures and turns sessions, hunts and their event payloads into JSON.
 * add_to_totals puts one encounter into running sums, totals_of folds a list with it, and the info
 * and summary records carry the result to the to_json overloads. Nothing is cached here, so a
 * totals() call walks the encounters again; the overloads that take totals let a caller pass sums
 * it already holds. Loot stays in PED and cost in PEC right into the JSON, and return_pct_of
 * bridges the two units.
 */
#include "hunt/hunt_session.h"

namespace quillane {

namespace {

// An absent value becomes an explicit null, so the key itself stays in the form.
template <class T>
Json session_optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optional_time(const std::optional<HuntTime>& time) { return time ? Json(to_iso(*time)) : Json(nullptr); }

}  // namespace

// Only kill_count asks for the outcome "kill". Deaths, damage, loot and cost are added for any
// outcome but "merged", so a mob that got away still weighs on the cost.
void add_to_totals(EncounterTotals& totals, const MobEncounter& encounter) {
    if (encounter.outcome == "merged") return;
    if (encounter.outcome == "kill") ++totals.kill_count;
    totals.death_count += encounter.death_count;
    totals.damage_dealt += encounter.damage_dealt;
    totals.damage_taken += encounter.damage_taken;
    totals.loot_total += encounter.effective_loot_ped();
    totals.cost += encounter.cost;
    if (encounter.is_global) ++totals.global_count;
    if (encounter.is_hof) ++totals.hof_count;
}

EncounterTotals totals_of(const std::vector<EncounterPtr>& encounters) {
    EncounterTotals totals;
    for (const auto& encounter : encounters)
        if (encounter) add_to_totals(totals, *encounter);
    return totals;
}

std::optional<double> return_pct_of(const EncounterTotals& totals) {
    // Keeps the division below away from zero. Worked through: loot 4.5 PED and cost 500 PEC give
    // 4.5 / 5.0 * 100 = 90 percent.
    if (totals.cost <= 0.0) return std::nullopt;
    return totals.loot_total / (totals.cost / 100.0) * 100.0;
}

std::vector<EncounterLootItem> loot_items_of(const std::vector<EncounterPtr>& encounters) {
    std::vector<EncounterLootItem> items;
    for (const auto& encounter : encounters) {
        // The same filter as in add_to_totals, so the items listed come from the encounters the
        // totals cover.
        if (!encounter || encounter->outcome == "merged") continue;
        for (const auto& item : encounter->loot_items)
            if (counts_as_loot(item)) items.push_back(item);
    }
    return items;
}

std::optional<double> Hunt::return_pct() const { return return_pct_of(totals()); }

HuntInfo Hunt::info(const EncounterTotals& t) const {
    return HuntInfo{id, session_id, primary_mob, location_label, start_time, end_time, t};
}

void to_json(Json& json, const HuntInfo& info) {
    const auto& t = info.totals;
    json = Json{{"id", info.id},
                {"session_id", info.session_id},
                {"primary_mob", session_optional_json(info.primary_mob)},
                {"location_label", session_optional_json(info.location_label)},
                {"start_time", to_iso(info.start_time)},
                {"end_time", optional_time(info.end_time)},
                {"kill_count", t.kill_count},
                {"death_count", t.death_count},
                {"damage_dealt", t.damage_dealt},
                {"damage_taken", t.damage_taken},
                {"loot_total", t.loot_total},
                {"cost", t.cost},
                {"return_pct", session_optional_json(return_pct_of(t))},
                {"global_count", t.global_count},
                {"hof_count", t.hof_count}};
}

HuntSessionSummary HuntSession::to_summary() const {
    std::vector<HuntInfo> hunt_infos;
    hunt_infos.reserve(hunts.size());
    for (const auto& hunt : hunts)
        if (hunt) hunt_infos.push_back(hunt->info());
    return to_summary(totals(), std::move(hunt_infos));
}

HuntSessionSummary HuntSession::to_summary(const EncounterTotals& t, std::vector<HuntInfo> hunt_infos) const {
    // The initializer is positional and must follow the field order of HuntSessionSummary;
    // repriced_costs, which is not given, starts empty.
    return HuntSessionSummary{id, t, static_cast<std::int64_t>(hunts.size()), std::move(hunt_infos), std::nullopt};
}

void to_json(Json& json, const HuntSessionSummary& summary) {
    const auto& t = summary.totals;
    json = Json{{"session_id", summary.session_id},
                {"kills", t.kill_count},
                {"deaths", t.death_count},
                {"damage_dealt", t.damage_dealt},
                {"damage_taken", t.damage_taken},
                {"loot_total", t.loot_total},
                {"total_cost", t.cost},
                {"hunt_count", summary.hunt_count},
                {"hunts", summary.hunts}};
    // Unlike the optional fields of a hunt, an absent list leaves its key out instead of writing
    // null. A present but empty list still writes an empty array.
    if (summary.alive_encounters) json["alive_encounters"] = *summary.alive_encounters;
}

OpenEncounterInfo open_encounter_info(const MobEncounter& encounter) {
    // Also positional: cost and damage_dealt are both doubles, so swapping them would compile and
    // go unnoticed.
    return OpenEncounterInfo{encounter.id,          encounter.mob_name,   encounter.cost,    encounter.damage_dealt,
                             encounter.death_count, encounter.start_time, encounter.end_time};
}

void to_json(Json& json, const OpenEncounterInfo& info) {
    json = Json{{"id", info.id},
                {"mob_name", info.mob_name},
                {"cost", info.cost},
                {"damage_dealt", info.damage_dealt},
                {"death_count", info.death_count},
                {"start_time", to_iso(info.start_time)},
                {"end_time", optional_time(info.end_time)}};
}

void to_json(Json& json, const HuntSplitInfo& info) {
    json = Json{{"reason", info.reason},
                {"old_mob", session_optional_json(info.old_mob)},
                {"new_mob", session_optional_json(info.new_mob)}};
}

}  // namespace quillane
