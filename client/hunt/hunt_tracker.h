#pragma once
// The hunt engine's spine: follows the chat records, on-screen readings and the user's edits on
// the bus and drives one hunt session at a time with its hunts and mob encounters, prices every
// shot, persists every closed encounter with the session's recovery state, and publishes the hunt
// events the views show.
//
// Handlers run on the threads of their publishers (chat watcher, detectors, GUI thread, the
// timeout timer). mutex_ serialises all of them and every public operation; it is recursive
// because a handler publishes synchronously and some subscribers re-enter the tracker. It is
// always taken before the store's lock. No handler waits for a warm-up (they fetch over the
// network): records are handled at once with what is known, and when the loadout warm-up has
// prepared the calculator its thread applies the result under mutex_ (the active loadout is
// evaluated and the running session's shots are priced again).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chat_parser/chat_records.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/subscriber_watch.h"
#include "core/worker.h"
#include "hunt/enhancer_inference_engine.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_session.h"
#include "hunt/hunt_tables.h"
#include "hunt/hunt_tracker_timer.h"
#include "hunt/hunt_write_queue.h"
#include "hunt/mob_encounter.h"
#include "hunt/session_summary.h"

namespace quillane {

class CombatActionLog;
class Database;
class EncounterManager;
class EntityResolver;
class GameDataSource;
class HuntDetector;
class LootFilter;
class OCRStateTracker;
class ReloadCorrelator;
class SessionLoadoutManager;
class SessionRunningStats;
class SharedConfig;
class ToolFilter;
class ToolInferenceEngine;
class TrackingLog;

// What tests and tools may replace; start-up uses the defaults.
struct HuntTrackerOptions {
    HuntClock clock = system_hunt_clock();
    // Schedules the 1 s timeout check; absent: a timer on a thread of its own.
    std::shared_ptr<TimeoutScheduler> scheduler;
    std::filesystem::path loadouts_file = loadouts_cache_file();
    // How many of the newest ended encounters stay in the session's and hunts' lists however old
    // they are (older ones leave memory ENDED_ENCOUNTER_HOLD after they ended; the store has them).
    std::size_t ended_encounters_held = 200;
};

// What the live dashboard reads of the engine, copied by value under the tracker's lock: the views
// never walk the engine's own lists while the chat watcher and the timer change them.
struct HuntViewSnapshot {
    std::optional<std::string> session_id;  // absent without a running session
    std::optional<HuntTime> session_start;
    std::optional<HuntTime> hunt_start;  // the current hunt's, when there is one
    // The scope's closed encounters in closing order; the pointers are the snapshot's own copies.
    std::vector<EncounterPtr> encounters;
    std::optional<MobEncounter> current_encounter;
    std::vector<MobEncounter> open_encounters;
    std::optional<Json> active_loadout;
    std::optional<double> expected_dpp;                        // the active loadout's damage per PEC, when evaluated
    std::optional<loadout::WeaponEnhancers> enhancers_in_use;  // the active loadout's weapon's

    // The scope's start: the current hunt's in the hunt scope when there is one, else the session's.
    std::optional<HuntTime> scope_start(bool hunt_scope) const {
        return hunt_scope && hunt_start ? hunt_start : session_start;
    }
};

// Brings the encounter's per-tool rows to these totals (from the stored rows, when it has any).
void write_encounter_tool_rows(HuntTables& tables, const std::string& encounter_id, const ToolStatsMap& tools,
                               bool tools_stored);

class HuntTracker : public Worker {
public:
    static constexpr std::chrono::milliseconds TIMEOUT_CHECK_INTERVAL{1000};
    static constexpr std::chrono::seconds GLOBAL_CORRELATION_WINDOW{10};
    static constexpr std::chrono::seconds ENHANCER_SHRAPNEL_WINDOW{2};
    static constexpr std::chrono::minutes BUFF_DURATION{5};
    // An enhancer re-detection prompt nobody answers resolves as "redetect" after this long, so
    // the tool is sampled again.
    static constexpr std::chrono::seconds REDETECT_PROMPT_TIMEOUT{60};
    static constexpr const char* ACTIVE_TOOL_GEAR_SLOTS[] = {"Weapon", "Healing", "Consumables"};
    // How long an ended encounter's combat actions stay in memory: past the window in which a
    // reload drop can still attribute its last shots (half a second), with room for a late reading.
    static constexpr std::chrono::seconds ACTIONS_HELD_AFTER_END{2};
    // How long an ended encounter stays in memory at least: past every window in which a record
    // can still change it without the user (late loot, a refunded shrapnel, a global).
    static constexpr std::chrono::seconds ENDED_ENCOUNTER_HOLD{15};

    HuntTracker(SharedConfig& config, EventBus& bus, Database& db, GameDataSource* data = nullptr);
    HuntTracker(SharedConfig& config, EventBus& bus, Database& db, GameDataSource* data, HuntTrackerOptions options);
    ~HuntTracker() override;
    HuntTracker(const HuntTracker&) = delete;
    HuntTracker& operator=(const HuntTracker&) = delete;

    std::string worker_name() const override { return "HuntTracker"; }
    // Stops the running session as a stop request would, then cancels the timeout timer and
    // unsubscribes. Safe twice and on two threads at once.
    void stop() override;

    // ---- Read access for the hunt views (copies or shared pointers; call on any thread) -------
    // The session's and its hunts' lists hold the ended encounters still in memory: the newest
    // ones (see HuntTrackerOptions::ended_encounters_held). The summaries count every one; the
    // store has them all (HuntTables reads them back).
    ToolInferenceEngine& tool_inference() { return *tool_inference_; }
    std::vector<EncounterPtr> open_encounters() const;
    std::shared_ptr<const HuntSession> session() const;
    std::shared_ptr<const Hunt> current_hunt() const;
    EncounterPtr current_encounter() const;
    std::optional<Json> active_loadout() const;
    // The hunt scope takes the current hunt's encounters when there is a hunt, else the session's.
    HuntViewSnapshot view_snapshot(bool hunt_scope) const;
    EnhancerInferenceEngine enhancer_inference() const;
    std::shared_ptr<const CombatActionLog> combat_log() const;
    const TrackingLog& tracking_log() const { return *tracking_log_; }
    // The running session's statistics per mob (an empty map without a session).
    Json running_stats() const;
    bool is_live() const;
    bool is_active() const;
    // Waits until the loadout warm-up's result has been applied (for tests and tools); false
    // when the timeout passed first.
    bool wait_until_warm(std::chrono::milliseconds timeout) const;

    // The running session's summary (requires a session; a null Json without one).
    Json build_summary() const;
    // The same as the record the session-updated event carries; absent without a session.
    std::optional<HuntSessionSummary> session_summary() const;
    // The summary plus "loadout_events".
    Json build_summary_with_history();

    // ---- Operations of the hunt views ---------------------------------------------------------
    void recalculate_session();
    std::int64_t replay_enhancer_timeline(const std::optional<std::string>& encounter_id = {});
    bool merge_open_encounter(const std::string& open_id, const std::string& target_id);
    bool split_merged_encounter(const std::string& target_id, const std::string& source_id);
    bool abandon_open_encounter(const std::string& open_id);
    bool resolve_open_encounter_as_kill(const std::string& open_id, std::optional<double> loot_ped = {});
    bool reopen_encounter(const std::string& encounter_id);
    // The user's correction of an ended encounter's loot. `write` stores the total and the items
    // (the caller's one transaction) while the tracker holds its lock; only when it returns does
    // the encounter in memory, when the running session holds it, take them, and the summary
    // counts them from then on, and the encounter is announced again (EVENT_HUNT_ENCOUNTER_ENDED).
    // A write that throws changes nothing here and reaches the caller. False when the running
    // session does not hold the encounter (the store alone changed).
    bool edit_encounter_loot(const std::string& encounter_id, double loot_total_ped,
                             std::vector<EncounterLootItem> items, const std::function<void()>& write);

    // One run of the timeout check (what the timer runs every second).
    void check_timeouts();

private:
    using Lock = std::unique_lock<std::recursive_mutex>;
    struct RecentBreak {
        HuntTime time;
        double shrapnel_ped;
    };
    struct BufferedShrapnel {
        HuntTime time;
        EncounterPtr encounter;
        std::size_t item_index;
        double value_ped;
    };
    // What the store holds of an encounter with a row; the rest is read back when needed.
    struct EncounterBook {
        bool finalized = false;         // persisted once: joined its hunt and the running statistics
        bool tools_stored = false;      // it has per-tool rows
        std::uint32_t stored_loot = 0;  // loot items already stored
        bool lines_stored = false;      // it may have stored combat lines
    };
    struct BreakValidation {
        std::string tool_name;
        HuntTime time;
        std::string enhancer_name;
    };

    void subscribe_all();
    void unsubscribe_all();
    // The loadout warm-up's callback, under mutex_.
    void on_loadout_ready();

    // lifecycle (hunt_tracker.cpp)
    void on_catchup_complete();
    void on_start_request(const HuntSessionStarted& request);
    void on_stop_request();
    void on_hunt_end_request();
    void start_session(std::optional<std::string> id = {}, std::optional<std::string> primary_mob = {},
                       std::optional<std::string> loadout_id = {});
    void create_session_components();
    void stop_session();
    void drop_session();
    void end_current_hunt(HuntTime at);
    void start_timer();
    void cancel_timer();
    void publish_summary();
    // Tells the Loadout Manager the weapon enhancers in use, so it shows the hunt's figures.
    void publish_enhancers_in_use();
    void publish_open_encounters();
    void publish_encounter_ended(const MobEncounter& encounter);
    // An ended encounter changed, and with it the open ones: its event, the open encounters and the
    // summary, in that order.
    void publish_ended_change(const MobEncounter& encounter);
    void expire_redetect_prompts(HuntTime now);

    // combat (hunt_tracker_combat.cpp)
    void on_combat(const CombatEvent& event);
    void on_target_changed(const MobTargetChange& change);
    void on_tool_changed(const ActiveToolChange& change);
    // The tool last seen on screen becomes the running session's current tool.
    void take_screen_tool(HuntTime now);
    void on_reload_drop(const std::optional<std::string>& tool_name, HuntTime time);
    void on_tool_filter_changed();
    void on_gear_override_changed();
    void on_active_loadout_changed(const ActiveLoadoutEvent& event);
    void handle_damage(double amount, bool critical, HuntTime now);
    void record_non_damage(const std::string& type, double amount, HuntTime now);
    void ensure_encounter_row(const MobEncounter& encounter);
    void attach_orphans(const EncounterPtr& encounter);
    void finish_closed(const EncounterPtr& closed);
    // From the combat log while it holds the encounter's actions, else from its stored lines.
    void recalculate_encounter(MobEncounter& encounter);
    // The tool figures and cost of the encounter from its shots (damage actions), in order.
    template <class Shots>
    void price_shots(MobEncounter& encounter, const Shots& shots);
    void recalculate_all();
    // The ended encounters' actions held past ACTIONS_HELD_AFTER_END leave the combat log.
    void release_ended_actions(HuntTime now);
    // Ended encounters past ENDED_ENCOUNTER_HOLD, beyond the newest ones held, leave memory.
    void release_ended_encounters(HuntTime now);
    void drop_released();
    // An ended encounter of the session: from memory, else read back from the store (with a
    // book, outside the lists). Null when neither has it.
    std::pair<EncounterPtr, bool> find_ended(const std::string& encounter_id);
    // A read-back encounter that stays in memory (it became open-ended again): followed by the
    // summary's totals and released again later.
    void hold_read_back(const EncounterPtr& encounter, const MobEncounter& as_stored);
    // A read-back encounter's change is counted and its object let go.
    void settle_read_back(const EncounterPtr& encounter, const MobEncounter& as_stored);
    // Prices the session's released encounters again from their stored lines; writes those whose
    // cost changed. Returns how many it priced.
    // Adds those to the repriced costs.
    std::int64_t recalculate_released(const std::unordered_set<std::string>& in_memory,
                                      std::map<std::string, double>& repriced);

    // loot, globals, deaths, effects (hunt_tracker_loot.cpp)
    void on_loot_group(const LootGroup& group);
    void on_global(const GlobalEvent& global);
    void on_death(const PlayerDeathEvent& death);
    void on_revived();
    void on_effect(const EffectReceivedEvent& effect);
    void on_loot_blacklist_changed();
    // Its loot items classified again with the loot filter as it is now.
    void reclassify_loot(MobEncounter& encounter) const;
    void on_session_markup_changed();
    bool match_break_for_loot(const std::string& item_name, double value, HuntTime time);
    void buffer_shrapnel(const EncounterPtr& encounter, std::size_t item_index, HuntTime time);
    bool match_loot_for_break(HuntTime time, double shrapnel_ped);
    std::vector<std::string> equipped_active_tools() const;
    static bool can_merge(const MobEncounter& source, const MobEncounter& target);
    static void apply_merge(MobEncounter& source, MobEncounter& target);
    // The fight figures of source (damage, shots, cost, deaths, heals and the tool breakdown) added
    // to target (sign 1) or taken back out of it (sign -1, a split); a tool that a take-back leaves
    // with nothing leaves the breakdown.
    static void combine_figures(MobEncounter& target, const MobEncounter& source, int sign);

    // enhancers (hunt_tracker_enhancers.cpp)
    void on_enhancer_break(const EnhancerBreakEvent& event);
    void on_redetect_decision(const EnhancerRedetectDecision& answer);
    void apply_redetect_decision(const std::string& tool, RedetectDecision decision, const std::string& reason);
    void damage_sample(double amount, bool critical, HuntTime time);
    void heal_sample(double amount, HuntTime time);
    void buff_pause(const std::string& effect_name, HuntTime time);
    void handle_transition(const std::optional<InferenceTransition>& transition);
    void confirmed_present(const InferenceTransition& transition);
    void restart_prompt(const InferenceTransition& transition);
    std::optional<std::pair<double, double>> heal_range(const std::string& tool_name);

    // persistence and restore (hunt_tracker_persistence.cpp, hunt_tracker_restore.cpp)
    void persist_encounter(const EncounterPtr& encounter);
    // The unit that writes the encounter as it is now: its row's figures and its new details; with
    // whole_row, it inserts the row itself with its figures (its row unit is still kept).
    HuntWriteQueue::Unit encounter_unit(const MobEncounter& encounter, bool whole_row = false);
    // Brings the encounter's per-tool rows to these totals (from the stored rows, when it has any).
    void write_tool_rows(const std::string& encounter_id, const ToolStatsMap& tools, bool tools_stored);
    void hunt_boundaries(const EncounterPtr& encounter);
    void split_hunt(const EncounterPtr& encounter, const std::string& reason,
                    const std::optional<std::string>& new_mob);
    void start_hunt_with(const EncounterPtr& encounter);
    // The write of the session's recovery state as it is now (the inference engine, the recent
    // breaks, the settings' signature), made into text when it is written; empty without a session.
    HuntWriteQueue::Unit recovery_unit();
    EncounterBook* book_of(const MobEncounter& encounter);
    // The hunt tables, once the units kept for the chat watcher's commit are written: every
    // statement the tracker runs on its own sees what it handed over before.
    HuntTables& tables();
    // The warm-up's result for the sessions that ended before it: their stored shots priced (one
    // transaction a session), or the sessions marked as without cost data.
    void settle_ended_sessions(bool priced);
    void reprice_stored_session(const std::string& session_id);
    void mark_without_cost_data(const std::string& session_id);
    std::string config_signature() const;
    void restore_incomplete_session();
    void restore_recovery_state();
    // An ended encounter as its stored rows have it (its tool rows and loot rows with it, the
    // loot as it came or, for a restore, by value).
    EncounterPtr read_back(const Json& row, bool by_value = false);

    SharedConfig& config_;
    EventBus& bus_;
    Database& db_;
    HuntTables tables_;  // through tables(), which writes the kept units first
    HuntWriteQueue writes_;
    GameDataSource* data_;
    HuntClock clock_;
    std::shared_ptr<TimeoutScheduler> scheduler_;

    mutable std::recursive_mutex mutex_;  // serialises handlers, operations and timer runs; guards all below

    // Components kept for the tracker's life.
    std::unique_ptr<ToolInferenceEngine> tool_inference_;
    std::unique_ptr<SessionLoadoutManager> loadout_;
    std::unique_ptr<LootFilter> loot_filter_;
    std::unique_ptr<EntityResolver> entity_resolver_;
    std::unique_ptr<OCRStateTracker> ocr_;
    std::unique_ptr<ToolFilter> tool_filter_;
    std::unique_ptr<TrackingLog> tracking_log_;
    EnhancerInferenceEngine inference_;

    // The running session and its per-session components.
    std::shared_ptr<HuntSession> session_;
    std::unique_ptr<EncounterManager> encounters_;
    std::unique_ptr<HuntDetector> hunts_;
    std::unique_ptr<SessionRunningStats> stats_;
    std::shared_ptr<CombatActionLog> combat_log_;
    std::unique_ptr<ReloadCorrelator> reload_;

    bool active_ = false;
    bool live_ = false;
    bool stopped_ = false;
    bool loadout_warm_ = false;                    // the loadout warm-up's result was applied
    mutable std::condition_variable_any warm_cv_;  // with mutex_, for wait_until_warm
    // The running session has had a loadout with figures, so its shots were priced.
    bool session_priced_ = false;
    // Sessions that ended before the loadout warm-up's result: priced from their stored rows, or
    // marked as without cost data, when it comes.
    std::vector<std::string> ended_before_warm_;
    // What the store holds of each encounter that has a row (ended ones stay for the session).
    std::unordered_map<const MobEncounter*, EncounterBook> books_;
    // encounter id -> its combat actions whose rows are not stored yet (written with the encounter)
    std::map<std::string, std::vector<std::string>> unstored_actions_;
    // Ended encounters whose combat actions are still held, oldest end first: past
    // ACTIONS_HELD_AFTER_END their actions leave memory (their rows are read back when needed).
    std::deque<std::pair<HuntTime, std::string>> held_actions_;
    // Ended encounters in memory, in the order they were first persisted, with when that was;
    // and those past their hold, leaving the lists at the next drop_released().
    std::deque<std::pair<HuntTime, EncounterPtr>> ended_held_;
    std::unordered_set<const MobEncounter*> released_;
    std::size_t ended_encounters_held_;
    // Read-back encounters held again outside the lists.
    std::vector<EncounterPtr> held_read_back_;
    // The loot blacklist changed in this session: the stored loot rows keep their first
    // classification, so a read-back encounter's items are classified again.
    bool loot_reclassified_ = false;
    std::vector<EncounterPtr> open_;
    std::optional<HuntTime> last_activity_;
    std::optional<std::string> screen_tool_;  // the last on-screen tool, absent when none shows
    std::optional<HuntTime> last_encounter_end_;
    HuntTime::duration auto_timeout_;
    std::vector<RecentBreak> recent_breaks_;
    std::optional<std::string> break_buffer_text_;  // recent_breaks_ as saved, until they change
    std::deque<BufferedShrapnel> recent_shrapnel_;  // arrival order, which is time order
    std::map<std::string, HuntTime> damage_buffs_;
    std::map<std::string, HuntTime> heal_buffs_;
    std::map<std::string, std::pair<double, double>> heal_ranges_;
    std::optional<BreakValidation> last_break_;
    std::map<std::string, HuntTime> pending_prompts_;  // tool -> when its re-detection prompt went out
    mutable std::optional<std::string> config_signature_;
    mutable SessionSummaryTotals summary_totals_;  // running totals of the published summary
    // The summary is built at every combat line for whoever shows it, and not at all for nobody.
    SubscriberWatch summary_heard_{bus_, EVENT_HUNT_SESSION_UPDATED};

    std::mutex subscriptions_mutex_;  // guards subscriptions_
    std::vector<std::pair<std::string_view, SubscriptionId>> subscriptions_;
};

}  // namespace quillane
