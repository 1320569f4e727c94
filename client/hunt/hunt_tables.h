#pragma once
// The hunt engine's tables in the one store: sessions, hunts, mob encounters with their tool totals,
// combat lines and loot, loadout snapshots, gear-change events and per-session crash-recovery data.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/store/store_tables.h"
#include "hunt/hunt_records.h"

namespace quillane {

// A correction of the stored hunts that would leave them inconsistent; its text says why.
class HuntEditRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HuntTables : public StoreTables {
public:
    explicit HuntTables(Database& db) : StoreTables(db) {}
    // Tables whose every call runs inside a unit of work of the caller's that undoes all of it on
    // a failure (a write queue's unit): their calls of several statements open no savepoint of
    // their own (each savepoint copies the pages it changes into the engine's sub-journal).
    struct InsideCallersUnit {};
    HuntTables(Database& db, InsideCallersUnit) : StoreTables(db), own_units_(false) {}

    // Results are row records unless said otherwise. A session owns its hunts, encounters, loadout
    // snapshots and loadout events; an encounter owns its tool totals, combat lines and loot items.
    // Update operations take a Json object of column values; the column names come from our own
    // code, and one the table lacks fails in the engine.

    void insert_hunt_session(const std::string& session_id, const std::string& start_time,
                             const std::optional<std::string>& loadout_id = std::nullopt,
                             const std::optional<std::string>& primary_mob = std::nullopt);
    void end_hunt_session(const std::string& session_id, const std::string& end_time,
                          const std::optional<std::string>& notes = std::nullopt);
    // Sets only the given blobs; with none given, no statement.
    void save_session_recovery_state(const std::string& session_id, const SessionRecoveryState& state);
    // All four absent when the session does not exist.
    SessionRecoveryState get_session_recovery_state(const std::string& session_id);
    std::optional<RowRecord> get_hunt_session(const std::string& session_id);
    // The unfinished session with the latest start.
    std::optional<RowRecord> get_incomplete_session();
    // {id, start_time, end_time, primary_mob, kill_count, loot_total, cost_total}, newest first; the
    // sums include merged encounters.
    std::vector<Json> list_hunt_sessions(int limit = 100);
    // Session rows with kills, deaths, total_cost, total_loot over encounters with an outcome other
    // than "merged", newest first.
    std::vector<RowRecord> get_recent_sessions(int limit = 50);
    // The session and everything it owns, children first, as one unit.
    void delete_hunt_session(const std::string& session_id);

    void insert_hunt(const std::string& hunt_id, const std::string& session_id, const std::string& start_time,
                     const std::optional<std::string>& primary_mob = std::nullopt,
                     const std::optional<std::string>& location_label = std::nullopt);
    void end_hunt(const std::string& hunt_id, const std::string& end_time, double total_cost = 0.0);
    std::vector<RowRecord> get_session_hunts(const std::string& session_id);
    // Hunt rows with kills, total_cost, total_loot, oldest first.
    std::vector<RowRecord> get_session_hunts_with_stats(const std::string& session_id);
    std::vector<RowRecord> get_hunt_encounters(const std::string& hunt_id);
    // Moves each source's encounters to the target and deletes the source, as one unit, then
    // recomputes the target's cost, start, end and primary mob from its encounters. Hunts of
    // different sessions raise HuntEditRefused and change nothing.
    void merge_hunts(const std::string& target_hunt_id, const std::vector<std::string>& source_hunt_ids);
    // A new hunt in the session of hunt_id holding the listed encounters, as one unit; both hunts'
    // cost, start, end and primary mob are then recomputed from their encounters (the new hunt
    // ends when the old one had ended).
    void split_hunt(const std::string& hunt_id, const std::string& new_hunt_id, const std::string& new_hunt_start_time,
                    const std::vector<std::string>& encounter_ids,
                    const std::optional<std::string>& primary_mob = std::nullopt);
    void update_encounter_hunt(const std::string& encounter_id, const std::string& hunt_id);

    void insert_mob_encounter(const std::string& encounter_id, const std::string& session_id,
                              const std::string& mob_name, const std::string& mob_name_source,
                              const std::string& start_time, const std::optional<std::string>& hunt_id = std::nullopt);
    void update_mob_encounter(const std::string& encounter_id, const Json& values);
    // Sets every column the figures hold, as update_mob_encounter with all of them would.
    void write_encounter_figures(const std::string& encounter_id, const EncounterFigures& figures);
    // A new encounter's row holding the figures at once: the row insert_mob_encounter and then
    // write_encounter_figures leave, in one statement.
    void insert_mob_encounter_with_figures(const std::string& encounter_id, const std::string& session_id,
                                           const std::string& start_time, const EncounterFigures& figures);
    std::vector<RowRecord> get_session_encounters(const std::string& session_id);
    // Removes the session's encounters without an end time and what they own; returns how many.
    std::int64_t delete_partial_encounters(const std::string& session_id);
    // Adds the deltas to the (encounter, tool) totals, or starts them, under one lock hold.
    void upsert_encounter_tool_stat(const std::string& encounter_id, const std::string& tool_name,
                                    std::int64_t shots_delta = 0, double damage_delta = 0.0,
                                    std::int64_t crits_delta = 0);
    // Starts the (encounter, tool) totals, for an encounter known to have none stored yet (no
    // look for a row to add to first).
    void insert_encounter_tool_stat(const std::string& encounter_id, const std::string& tool_name,
                                    std::int64_t shots_fired, double damage_dealt, std::int64_t critical_hits);
    std::vector<RowRecord> get_encounter_tool_stats(const std::string& encounter_id);
    // Combat lines are kept packed, a stored row a write of an encounter's lines (core/store/
    // combat_lines.h); they read back as the rows of one table would, each with its id, encounter
    // id, timestamp, event_type, amount, tool_name, tool_source and inferred_confidence. A line
    // whose id the encounter holds already is refused (IntegrityError), as a line of an encounter
    // that does not exist is.
    void insert_combat_event_detail(const std::string& event_id, const std::string& encounter_id,
                                    const std::string& timestamp, const std::string& event_type, double amount = 0.0,
                                    const std::optional<std::string>& tool_name = std::nullopt,
                                    const std::optional<std::string>& tool_source = std::nullopt,
                                    double confidence = 0.0);
    // The encounter's combat lines in their order, after those it has. With first_lines the caller
    // knows it has none stored (its ids are not looked for among stored ones).
    void insert_combat_event_details(const std::string& encounter_id, const std::vector<CombatLine>& lines,
                                     bool first_lines = false);
    // Sets the tool, its source and the confidence of the encounter's line with the id; nothing
    // when the encounter has no such line stored (yet).
    void update_combat_event_tool(const std::string& encounter_id, const std::string& event_id,
                                  const std::optional<std::string>& tool_name,
                                  const std::optional<std::string>& tool_source, double confidence);
    // The encounter's lines ordered by their time text (lines of one time in the order stored).
    std::vector<RowRecord> get_encounter_combat_events(const std::string& encounter_id);
    // The same in the order stored.
    std::vector<CombatLine> get_encounter_combat_lines(const std::string& encounter_id);
    void insert_encounter_loot_items(const std::string& encounter_id, const std::vector<EncounterLootItem>& items);
    void replace_encounter_loot_items(const std::string& encounter_id, const std::vector<EncounterLootItem>& items);
    std::vector<RowRecord> get_encounter_loot_items(const std::string& encounter_id);

    std::int64_t insert_session_loadout(const std::string& session_id, const std::string& timestamp,
                                        const std::string& loadout_data,
                                        const std::optional<std::string>& weapon_name = std::nullopt,
                                        double cost_per_shot = 0.0, double damage_min = 0.0, double damage_max = 0.0,
                                        const std::string& source = "snapshot", double crit_damage = 1.0);
    void update_session_loadout(std::int64_t snapshot_id, const Json& values);
    std::vector<RowRecord> get_session_loadouts(const std::string& session_id);
    std::optional<RowRecord> get_latest_session_loadout(const std::string& session_id);
    std::int64_t insert_loadout_event(const std::string& session_id, const std::string& timestamp,
                                      const std::string& event_type, const LoadoutEventDetails& details = {});
    // anchor_kind: "session_start", "hunt_start", "encounter" or "loot_event" (not checked here).
    std::int64_t insert_anchored_loadout_event(const std::string& session_id, const std::string& timestamp,
                                               const std::string& event_type, const std::string& anchor_kind,
                                               const std::optional<std::string>& anchor_encounter_id = std::nullopt,
                                               const std::optional<std::string>& description = std::nullopt,
                                               const std::optional<std::string>& enhancer_delta = std::nullopt,
                                               const std::optional<std::string>& tool_name = std::nullopt);
    std::vector<RowRecord> get_session_loadout_events(const std::string& session_id);
    std::vector<RowRecord> get_anchored_loadout_events(const std::string& session_id);
    void update_loadout_event(std::int64_t event_id, const Json& values);
    void delete_loadout_event(std::int64_t event_id);

    // The damage lines ("damage_dealt", "critical_hit") of the listed encounters, grouped by
    // encounter in list order and in the order they were stored.
    std::vector<StoredShot> get_encounter_shots(const std::vector<std::string>& encounter_ids);
    // The session's hunts that ended take the summed cost of their encounters again (merged ones
    // left out, as the hunt's totals do).
    void refresh_hunt_costs(const std::string& session_id);
    // Whether the session's shots are stored without cost, its loadout never having been known.
    void set_session_no_cost_data(const std::string& session_id, bool no_cost_data);

private:
    // The body as one unit of work, or as part of the caller's one.
    void unit(const std::function<void()>& body) {
        if (own_units_) transaction(body);
        else body();
    }
    // Under the lock, inside a transaction.
    void recompute_hunt(const std::string& hunt_id);
    void update_columns(std::string_view table, std::string_view key_column, const Json& key, const Json& values);

    bool own_units_ = true;
};

}  // namespace quillane
