#pragma once
// A hunt session (one stretch of play) and the hunts inside it (runs against one kind of mob),
// with the totals derived from their encounters and their event forms. The session owns its
// closed encounters; a hunt shares the same encounter objects.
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
    Json to_dict() const;
    // The same form from totals kept elsewhere (the running summary's).
    Json to_dict(const EncounterTotals& totals) const;
};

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
    // The session form: session_id, kills, deaths, damage, loot_total, total_cost, hunt_count, hunts.
    Json to_summary() const;
    // The same form from totals and hunt forms kept elsewhere (the running summary's).
    Json to_summary(const EncounterTotals& totals, Json hunt_forms) const;
};

// One unresolved open-ended encounter, element of the open-encounter event's list.
Json open_encounter_info(const MobEncounter& encounter);

// The payload of the hunt-split event.
struct HuntSplitInfo {
    std::string reason;
    std::optional<std::string> old_mob;
    std::optional<std::string> new_mob;
};
void to_json(Json& json, const HuntSplitInfo& info);

}  // namespace quillane
