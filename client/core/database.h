#pragma once
// The program's one local store: a single SQLite file shared by every thread through one connection
// and one re-entrant lock. Start-up creates it from database_path before any worker starts and
// hands it by reference to every component that stores or reads data; shutdown closes it last.
//
// Every named operation takes the lock for all of its statements and reads its results before it
// lets go; an operation of several statements runs as one unit (all or none). `transaction` groups
// several operations into one unit that keeps the lock until it ends. The lock is innermost: the
// store never calls out while holding it, except into the consumer of a streaming reader.
//
// Engine errors are not caught: they reach the caller as IntegrityError or OperationalError.
//
// The operations are grouped by the tables they serve, one source file per group:
//   database.cpp             opening, transactions, batch runs, general statements
//   database_schema.cpp      schema script, migrations, post-migration indexes
//   database_chat.cpp        chat records and the chat-log position
//   database_upload.cpp      upload queue (globals, trade messages, pending buffers)
//   database_skills.cpp      skill gains, rollups, local values and goals
//   database_tracker.cpp     tracked missions and custom dailies
//   database_hunt.cpp        hunt sessions, hunts, encounters and their details
//   database_markup.cpp      markups, gear overrides, queued inventory imports
//   database_capture.cpp     the capture register
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chat_rows.h"
#include "core/database_error.h"
#include "core/database_records.h"
#include "core/iso_time.h"
#include "core/json.h"

namespace quillane {

namespace sqlite {
class Connection;
}

// The one line that tells a user why the store at path could not be opened, from the error the
// opening raised, and what to do about it. The store's file is never changed by a failed opening.
std::string store_open_failure_text(const std::string& path, const std::exception& error);

class Database {
public:
    using Clock = std::function<WallClock::time_point()>;

    // Opens the store: creates the folder, opens the file, applies WAL, a 5 s busy timeout and
    // foreign keys, runs the schema script and the migrations. Any failure propagates.
    explicit Database(const std::string& db_path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }

    // The clock behind the store's own stamps and age limits (tests set a fixed one).
    void set_clock(Clock clock);

    // ---- General -------------------------------------------------------------------------------
    // One statement under the lock; its rows are read before the lock is released.
    std::vector<Json> execute(std::string_view sql, const std::vector<Json>& params = {});
    // One statement once per parameter list, all or none.
    void executemany(std::string_view sql, const std::vector<std::vector<Json>>& param_lists);
    // A commit request: inside a unit or a batch run it does nothing; outside, every statement has
    // already committed itself.
    void commit();
    // Closes the connection; every later operation fails with OperationalError. Writes of an open
    // held run that were not committed are discarded.
    void close();

    // Runs body as one unit of work: a transaction at the outermost level, a savepoint "tx_sp_<d>"
    // inside another unit. Commits when body returns, rolls back and rethrows when it throws. The
    // calling thread holds the lock throughout.
    void transaction(const std::function<void()>& body);
    // Open transaction levels (0 when idle).
    int transaction_depth() const;

    // Marks a bulk run of writes (a historical import): its chat-record writes are committed in
    // groups of BATCH_GROUP_WRITES. The flag is one for the whole store; every write is durable
    // when end_batch returns, unless a held run is open (its owner's next commit takes them along).
    void begin_batch();
    void end_batch();
    bool in_batch() const { return batch_.load(); }

    // A held run, for a reader that keeps its reading position in the store (the chat-log
    // watcher): the writes gather in one engine transaction that commits only at commit_batch,
    // which the owner calls after writing the position that covers them, so the rows and the
    // position they cover are durable together or not at all. Statements of other threads in
    // the meantime join the same transaction (the store has one connection).
    void begin_held_batch();
    // Commits every write since the last commit. Raises when the engine ended the transaction
    // itself after a failed statement: those writes are gone, and the owner must read again from
    // its last committed position.
    void commit_batch();
    // Discards every write since the last commit.
    void rollback_batch();
    // Ends the held run; writes not committed by then are discarded, as by rollback_batch.
    void end_held_batch();

    // ---- Chat records and the chat-log position (database_chat.cpp) ------------------------------
    // The position saved for file_path exactly; a position of another file gives absent.
    std::optional<ParserState> get_parser_state(const std::string& file_path);
    // The one position row, replaced whole (absent arguments store null).
    void save_parser_state(const std::string& file_path, std::int64_t byte_offset, std::int64_t last_line_number,
                           const std::optional<std::string>& last_timestamp = std::nullopt,
                           const std::optional<std::string>& file_hash = std::nullopt);
    // A global equal in timestamp, type, player, target and value to a stored one is ignored.
    void insert_global(const std::string& timestamp, std::string_view global_type, const std::string& player_name,
                       const std::string& target_name, double value, const std::string& value_unit,
                       const std::optional<std::string>& location = std::nullopt, bool is_hof = false,
                       bool is_ath = false);
    // A message equal in all four columns to a stored one is ignored.
    void insert_trade_message(const std::string& timestamp, const std::string& channel, const std::string& username,
                              const std::string& message);
    // All rows or none; an empty list issues no statement.
    void insert_loot_events(const std::vector<LootEventRow>& rows);
    void insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier);
    void insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                               const std::string& item_name, std::int64_t remaining, double shrapnel_ped,
                               const std::optional<std::string>& session_id = std::nullopt);
    // Legacy tables; nothing in the program writes them any more.
    void insert_combat_event(const std::string& timestamp, const std::string& event_type,
                             std::optional<double> amount = std::nullopt,
                             const std::optional<std::string>& session_id = std::nullopt);
    std::int64_t insert_loot_group(const std::string& timestamp, double total_value,
                                   const std::vector<LootGroupItemRow>& items,
                                   const std::optional<std::string>& session_id = std::nullopt);
    // loot_events rows with from_ts <= timestamp <= to_ts (texts), by timestamp then id.
    std::vector<RowRecord> get_loot_events_in_range(const std::string& from_ts, const std::string& to_ts);
    // Globals newer than the local time less the given minutes, by timestamp.
    std::vector<GlobalRecord> get_recent_globals(int minutes = 5);

    // ---- Pruning, clearing and compaction (database_prune.cpp) ----------------------------------
    // As one unit: trade messages older than two days, then every row of the legacy combat_events,
    // loot_items and loot_groups. Rows deleted per table, in that order, only tables with deletions.
    std::vector<std::pair<std::string, std::int64_t>> prune_old_data();
    // Rebuilds the file to give back the space of deleted rows; never inside an open transaction.
    void vacuum();
    // Before a full reparse, as one unit: every row the chat log fills (loot, tiers, enhancer breaks,
    // skill gains with their hourly and daily sums and rollup mark, globals, trade messages and the
    // legacy chat tables). Globals that a capture shows stay (the re-read line is then ignored as
    // a duplicate); hunt history, which the reparse does not re-create, is kept.
    void clear_parsed_data();

    // ---- Upload queue (database_upload.cpp) ------------------------------------------------------
    // The stored globals and trade messages are the queue, oldest row id first. A global that a
    // capture shows is not deleted once uploaded but marked (is_uploaded): it leaves the queue and
    // the capture keeps its details. max_age_hours > 0 keeps only trade messages stamped at or after
    // now less that many hours (local chat time); 0 means no limit.

    // The uploader's memory buffer of one kind ("global" or "trade"), replaced as one unit.
    void save_pending_ingestion(const std::string& event_type, const std::vector<Json>& items);
    // Raises a JSON parse error when a stored item is not valid JSON.
    std::vector<Json> load_pending_ingestion(const std::string& event_type);
    void clear_pending_ingestion(const std::string& event_type);

    std::int64_t count_globals();
    std::int64_t count_trades(int max_age_hours = 0);
    std::vector<GlobalRecord> fetch_globals_batch(int limit = 500);
    std::vector<TradeRecord> fetch_trades_batch(int limit = 500, int max_age_hours = 0);
    std::vector<GlobalRecord> get_all_globals();
    std::vector<TradeRecord> get_all_trades(int max_age_hours = 0);
    // Streams the queue batch_size rows at a time, holding the lock until the last row or until the
    // consumer returns false. The consumer must not wait for another thread that uses the store.
    void iter_globals(const std::function<bool(const GlobalRecord&)>& consumer, int batch_size = 2000);
    void iter_trades(const std::function<bool(const TradeRecord&)>& consumer, int max_age_hours = 0,
                     int batch_size = 2000);
    // Removes uploaded rows matched on timestamp, type, player, target and value (trades: all four
    // texts) with one statement; returns how many rows left the queue.
    std::int64_t delete_ingested_globals(const std::vector<GlobalRecord>& globals);
    std::int64_t delete_ingested_trades(const std::vector<TradeRecord>& trades);

    // ---- Skills (database_skills.cpp) -----------------------------------------------------------
    // Gains and their hourly and daily sums use Unix seconds; days are UTC days.

    void insert_skill_gain(std::int64_t ts, std::int64_t skill_id, double amount);
    std::map<std::int64_t, double> get_skill_gains_since(std::int64_t since_ts);
    std::map<std::int64_t, double> get_skill_gains_before(std::int64_t before_ts);
    std::vector<SkillGainPoint> get_skill_gains_raw(std::int64_t since_ts = 0);
    // Adds the gains above the saved mark to the hourly sums and re-sums the days from the last
    // rolled-up day on.
    void refresh_skill_rollups();
    // Spans below a day read raw gains, below a week hourly sums, longer spans daily sums. An absent
    // or empty skill list means every skill; to_ts absent means now.
    std::vector<SkillGainPoint> get_skill_gains_timeseries(const std::optional<std::vector<std::int64_t>>& skill_ids,
                                                           std::int64_t from_ts,
                                                           std::optional<std::int64_t> to_ts = std::nullopt);
    std::vector<TopSkillEntry> get_top_gaining_skills(std::int64_t from_ts,
                                                      std::optional<std::int64_t> to_ts = std::nullopt,
                                                      int limit = 10);
    std::optional<std::int64_t> get_last_scan_timestamp();
    std::optional<std::int64_t> get_last_sync_timestamp();

    // Merges values into the local skill values (map order), writing history rows for new and
    // changed values; returns how many were new or changed. Values are numbers (or numeric text);
    // others are skipped.
    std::int64_t upsert_local_skill_values(const Json& values, const std::string& source = "local",
                                           bool dirty = false,
                                           const std::optional<std::string>& imported_at = std::nullopt);
    std::map<std::string, double> get_local_skill_values();
    std::map<std::string, double> get_latest_skill_values();
    std::map<std::string, double> get_dirty_local_skill_values();
    void mark_local_skill_values_clean(const std::optional<std::vector<std::string>>& skill_names = std::nullopt);
    // {imported_at, skill_name, new_value}, newest first.
    std::vector<Json> get_local_skill_history(const std::optional<std::vector<std::string>>& skill_names = std::nullopt,
                                              const std::optional<std::string>& from_date = std::nullopt,
                                              const std::optional<std::string>& to_date = std::nullopt);

    // Goals: {id, goal_type, target_name, target_value, start_value, created_at, completed_at,
    // sort_order}.
    std::vector<Json> get_active_goals();
    std::int64_t add_goal(const std::string& goal_type, const std::string& target_name, double target_value,
                          std::optional<double> start_value = std::nullopt);
    // Applies only is_active, sort_order, start_value, completed_at and target_value.
    void update_goal(std::int64_t goal_id, const Json& values);
    void delete_goal(std::int64_t goal_id);
    void complete_goal(std::int64_t goal_id);

    // ---- Tracker (database_tracker.cpp) ---------------------------------------------------------
    // Entries are TrackedMission maps: missions keyed by their integer mission id, custom dailies by
    // the text "c_" and their row id.

    std::vector<Json> get_tracked_missions();
    // Replaces every mission with the list, as one unit.
    void save_tracked_missions(const std::vector<Json>& missions);
    void upsert_tracked_mission(const Json& mission);
    void delete_tracked_mission(std::int64_t mission_id);
    std::vector<Json> get_custom_dailies();
    // Replaces every custom daily with the list, as one unit.
    void save_custom_dailies(const std::vector<Json>& dailies);
    void delete_custom_daily(std::int64_t row_id);

    // ---- Hunts (database_hunt.cpp) --------------------------------------------------------------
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
    // Moves each source's encounters to the target and deletes the source, as one unit.
    void merge_hunts(const std::string& target_hunt_id, const std::vector<std::string>& source_hunt_ids);
    // A new hunt in the session of hunt_id holding the listed encounters, as one unit.
    void split_hunt(const std::string& hunt_id, const std::string& new_hunt_id, const std::string& new_hunt_start_time,
                    const std::vector<std::string>& encounter_ids,
                    const std::optional<std::string>& primary_mob = std::nullopt);
    void update_encounter_hunt(const std::string& encounter_id, const std::string& hunt_id);

    void insert_mob_encounter(const std::string& encounter_id, const std::string& session_id,
                              const std::string& mob_name, const std::string& mob_name_source,
                              const std::string& start_time, const std::optional<std::string>& hunt_id = std::nullopt);
    void update_mob_encounter(const std::string& encounter_id, const Json& values);
    std::vector<RowRecord> get_session_encounters(const std::string& session_id);
    // Removes the session's encounters without an end time and what they own; returns how many.
    std::int64_t delete_partial_encounters(const std::string& session_id);
    // Adds the deltas to the (encounter, tool) totals, or starts them, under one lock hold.
    void upsert_encounter_tool_stat(const std::string& encounter_id, const std::string& tool_name,
                                    std::int64_t shots_delta = 0, double damage_delta = 0.0,
                                    std::int64_t crits_delta = 0);
    std::vector<RowRecord> get_encounter_tool_stats(const std::string& encounter_id);
    void insert_combat_event_detail(const std::string& event_id, const std::string& encounter_id,
                                    const std::string& timestamp, const std::string& event_type, double amount = 0.0,
                                    const std::optional<std::string>& tool_name = std::nullopt,
                                    const std::optional<std::string>& tool_source = std::nullopt,
                                    double confidence = 0.0);
    void update_combat_event_tool(const std::string& event_id, const std::optional<std::string>& tool_name,
                                  const std::optional<std::string>& tool_source, double confidence);
    std::vector<RowRecord> get_encounter_combat_events(const std::string& encounter_id);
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

    // ---- Markups, gear overrides, inventory imports (database_markup.cpp) -----------------------
    // Item names fold to lower case (ASCII letters) where the operation says so.

    std::optional<RowRecord> get_custom_markup(const std::string& item_name);
    void set_custom_markup(const std::string& item_name, double markup_value, const std::string& markup_type,
                           const std::string& updated_at);
    void remove_custom_markup(const std::string& item_name);
    std::vector<RowRecord> get_all_custom_markups();
    // {lower-cased name: {"value", "type", "display_name"}}; empty when missing or unreadable.
    Json get_session_item_markups(const std::string& session_id);
    // Sets (or, with an absent value, removes) one item's markup for the session under one lock hold.
    void set_session_item_markup(const std::string& session_id, const std::string& item_name,
                                 std::optional<double> markup_value, const std::string& markup_type = "percentage");

    std::optional<RowRecord> get_gear_override(const std::string& item_name);
    std::map<std::string, RowRecord> get_all_gear_overrides();
    void set_gear_override(const std::string& item_name, const GearOverride& values);
    void delete_gear_override(const std::string& item_name);

    std::int64_t save_pending_inventory_import(const Json& items, const Json& unresolved, std::int64_t raw_count);
    // Unsynced imports, newest first, with items and unresolved decoded.
    std::vector<RowRecord> get_pending_inventory_imports();
    void mark_pending_inventory_synced(std::int64_t import_id);
    void discard_pending_inventory_imports();

    // ---- Capture register (database_capture.cpp) ------------------------------------------------

    // The new row's id, or absent when the path is registered already.
    std::optional<std::int64_t> insert_screenshot(const std::string& file_path, const std::string& file_type,
                                                  const std::string& created_at,
                                                  std::optional<std::int64_t> global_id = std::nullopt,
                                                  const std::optional<std::string>& file_hash = std::nullopt);
    void update_screenshot_notes(std::int64_t capture_id, const std::string& notes);
    void update_screenshot_notes_by_path(const std::string& file_path, const std::string& notes);
    // With a server id also stamps uploaded_at.
    void update_screenshot_upload(std::int64_t capture_id, const std::string& status,
                                  std::optional<std::int64_t> server_global_id = std::nullopt);
    void update_screenshot_video_url(std::int64_t capture_id, const std::string& video_url);
    void update_screenshot_hash(std::int64_t capture_id, const std::string& file_hash);
    std::optional<UploadedCapture> get_uploaded_screenshot_by_hash(const std::optional<std::string>& file_hash);
    std::optional<ScreenshotRecord> get_screenshot_by_path(const std::string& file_path);
    std::map<std::string, ScreenshotInfo> get_screenshot_info_batch(const std::vector<std::string>& paths);
    // The global of that player and target nearest to timestamp and less than window_seconds away.
    std::optional<std::int64_t> find_recent_own_global(const std::string& timestamp, const std::string& player_name,
                                                       const std::string& target_name, int window_seconds = 30);
    // Removes the row, and with it a global that was kept only because this capture showed it.
    void delete_screenshot_by_path(const std::string& file_path);

private:
    void create_schema();
    void run_migrations();
    void rewrite_legacy_skill_gains();
    void update_columns(std::string_view table, std::string_view key_column, const Json& key, const Json& values);
    WallClock::time_point now() const;
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }
    // A write of a batch run: the chat-log writes of a run are grouped into engine transactions of
    // at most BATCH_GROUP_WRITES writes (one commit each instead of one per row). Called under the
    // lock around the write's statements.
    void begin_batched_write();
    void end_batched_write();
    // Commits the open group, if any.
    void commit_batch_group();
    // Rolls the open group back, if any.
    void rollback_batch_group();
    void update_batch_flag() { batch_.store(plain_run_ || held_runs_ > 0); }

    static constexpr int BATCH_GROUP_WRITES = 500;

    std::string path_;
    mutable std::recursive_mutex mutex_;  // guards conn_, depth_ and clock_: every use of the connection
    std::unique_ptr<sqlite::Connection> conn_;
    int depth_ = 0;  // open transaction levels
    std::atomic<bool> batch_{false};  // some bulk run, plain or held, is open
    bool plain_run_ = false;          // begin_batch was called and end_batch not yet (under the lock)
    int held_runs_ = 0;               // open held runs (under the lock)
    bool batch_group_open_ = false;  // an engine transaction of batched writes is open (under the lock)
    int batch_group_writes_ = 0;     // writes in it so far
    Clock clock_;
};

}  // namespace quillane
