#pragma once
// A hunt session (one stretch of play) and the hunts inside it (runs against one kind of mob),
// with the totals derived from their encounters and their event forms. The session owns its
// closed encounters; a hunt shares the same encounter objects.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "hunt/hunt_clock.h"
#include "hunt/mob_encounter.h"

namespace quillane {

using EncounterPtr = std::shared_ptr<MobEncounter>;

// A timestamped loadout snapshot inside a session.
struct SessionLoadoutEntry {
    std::optional<std::int64_t> id;  // the store's row id
    std::string session_id;
    HuntTime timestamp = hunt_now();
    Json loadout_data = Json::object();  // the loadout record
    std::optional<std::string> weapon_name;
    double cost_per_shot = 0.0;  // PEC
    double damage_min = 0.0;
    double damage_max = 0.0;
    double crit_damage = 1.0;
    std::string source = "snapshot";  // "snapshot", "external_update" or "auto_detected"
};

// Totals over a list of encounters. Merged encounters count in none of them: their figures
// were moved into the encounter they were merged into.
struct EncounterTotals {
    std::int64_t kill_count = 0;
    std::int64_t death_count = 0;
    double damage_dealt = 0.0;
    double damage_taken = 0.0;
    double loot_total = 0.0;  // PED, effective loot
    double cost = 0.0;        // PEC
    std::int64_t global_count = 0;
    std::int64_t hof_count = 0;
};

EncounterTotals totals_of(const std::vector<EncounterPtr>& encounters);
// Adds one encounter to running totals (nothing for a merged one), as totals_of does for each.
void add_to_totals(EncounterTotals& totals, const MobEncounter& encounter);
// Loot over cost in PED, as a percentage; absent when the cost is 0 or less.
std::optional<double> return_pct_of(const EncounterTotals& totals);

// Every loot item that counts as loot, in encounter and line order (merged encounters skipped).
std::vector<EncounterLootItem> loot_items_of(const std::vector<EncounterPtr>& encounters);

// A hunt as the hunt-started and hunt-ended events (and the session summary) announce it: its
// identity and its totals at that moment.
struct HuntInfo {
    std::string id;
    std::string session_id;
    std::optional<std::string> primary_mob;
    std::optional<std::string> location_label;
    HuntTime start_time{};
    std::optional<HuntTime> end_time;
    EncounterTotals totals;
};
// The hunt form: id, session_id, primary_mob, location_label, start_time, end_time, kill_count,
// death_count, damage_dealt, damage_taken, loot_total, cost, return_pct, global_count, hof_count.
void to_json(Json& json, const HuntInfo& info);

struct Hunt {
    std::string id;
    std::string session_id;
    HuntTime start_time{};
    std::optional<HuntTime> end_time;
    std::optional<std::string> primary_mob;
    std::optional<std::string> location_label;
    std::vector<EncounterPtr> encounters;  // in joining order, shared with the session

    EncounterTotals totals() const { return totals_of(encounters); }
    std::vector<EncounterLootItem> all_loot_items() const { return loot_items_of(encounters); }
    // Loot over cost in PED, as a percentage; absent when the cost is 0 or less.
    std::optional<double> return_pct() const;
    HuntInfo info() const { return info(totals()); }
    // The same record from totals kept elsewhere (the running summary's).
    HuntInfo info(const EncounterTotals& totals) const;
};

// One encounter still alive in the encounter manager, as the session summary lists it.
struct AliveEncounterInfo {
    std::string id;
    std::string mob_name;
    std::string state;  // the manager's state name ("ACTIVE", "CLOSING", ...)
    double damage_dealt = 0.0;
    double cost = 0.0;  // PEC
    bool is_active = false;
};
QUILLANE_JSON_FIELDS(AliveEncounterInfo, id, mob_name, state, damage_dealt, cost, is_active)

// The payload of the session-updated event: the session's totals and hunts, and, when built with
// the encounter manager (session_summary.h), the alive encounters folded into the totals.
struct HuntSessionSummary {
    std::string session_id;
    EncounterTotals totals;  // kills, deaths, damage, loot and cost of the form
    std::int64_t hunt_count = 0;
    std::vector<HuntInfo> hunts;
    std::optional<std::vector<AliveEncounterInfo>> alive_encounters;  // absent: left out of the form
    // Set only by a recalculation: the closed encounters whose cost it changed, by id, with the
    // new cost (PEC), for views that keep copies of ended encounters. Not part of the form.
    std::map<std::string, double> repriced_costs;
};
// The session form: session_id, kills, deaths, damage_dealt, damage_taken, loot_total, total_cost,
// hunt_count, hunts, then alive_encounters when present.
void to_json(Json& json, const HuntSessionSummary& summary);

struct HuntSession {
    std::string id;
    HuntTime start_time{};
    std::optional<HuntTime> end_time;
    std::optional<std::string> loadout_id;
    std::optional<std::string> primary_mob;
    std::optional<std::string> notes;
    std::vector<EncounterPtr> encounters;      // closed ones, in closing order
    std::vector<std::shared_ptr<Hunt>> hunts;  // in start order
    std::vector<std::string> expected_tools;
    std::vector<SessionLoadoutEntry> loadout_entries;  // in time order
    std::optional<HuntTime> last_event_time;

    EncounterTotals totals() const { return totals_of(encounters); }
    std::vector<EncounterLootItem> all_loot_items() const { return loot_items_of(encounters); }
    // The summary without alive encounters.
    HuntSessionSummary to_summary() const;
    // The same summary from totals and hunt records kept elsewhere (the running summary's).
    HuntSessionSummary to_summary(const EncounterTotals& totals, std::vector<HuntInfo> hunt_infos) const;
};

// One unresolved open-ended encounter, element of the open-encounter event's list.
struct OpenEncounterInfo {
    std::string id;
    std::string mob_name;
    double cost = 0.0;  // PEC
    double damage_dealt = 0.0;
    std::int64_t death_count = 0;
    HuntTime start_time{};
    std::optional<HuntTime> end_time;
};
void to_json(Json& json, const OpenEncounterInfo& info);
OpenEncounterInfo open_encounter_info(const MobEncounter& encounter);

// The payload of the open-encounter event: every open-ended encounter, its form a JSON list.
struct OpenEncounterList {
    std::vector<OpenEncounterInfo> encounters;
};
inline void to_json(Json& json, const OpenEncounterList& list) { json = list.encounters; }

// The payload of the hunt-split event.
struct HuntSplitInfo {
    std::string reason;
    std::optional<std::string> old_mob;
    std::optional<std::string> new_mob;
};
void to_json(Json& json, const HuntSplitInfo& info);

}  // namespace quillane
