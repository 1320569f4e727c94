#pragma once
// The active loadout of the hunt and its evaluation with the running session's enhancer stacks.
// Every evaluation loads the weapon's damage range and cost into the tool inference engine. The
// manager records loadout snapshots and loadout events per session, follows enhancer breaks and
// manual slot adjustments, notes weapons that match no known damage range, and rebuilds all of
// it when an unfinished session is restored.
//
// No lock over the session, the active loadout and the enhancer state: the hunt tracker
// serialises every call. The warm-up thread "loadout-warmup" prepares the calculator and the
// catalogue (the part that reaches the network; ready_mutex_ guards what it writes), then calls
// the ready callback, through which the owner runs finish_warmup() under its serialisation.
// While the warm-up runs nothing waits for it: a session that starts or is restored meanwhile
// is attached at once and evaluated, snapshotted and priced when finish_warmup() runs. The
// manager owns the warm-up thread: its destruction asks the warm-up to stop after the list being
// fetched and waits for it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "hunt/enhancer_state.h"
#include "hunt/hunt_session.h"
#include "hunt/hunt_tables.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_calculator.h"
#include "loadout/loadout_figures.h"
#include "loadout/loadout_stats.h"

namespace quillane {

class Database;
class GameDataSource;
class SharedConfig;
class ToolInferenceEngine;

class SessionLoadoutManager {
public:
    // Unmatched hits that make the session's unknown-weapon entry.
    static constexpr std::size_t AUTO_DETECT_THRESHOLD = 3;
    static constexpr const char* UNKNOWN_WEAPON = "Unknown weapon";
    static constexpr std::chrono::seconds READY_WAIT{30};

    // loadouts_file is the loadout cache ("data/cache/loadouts.json" in the client folder).
    SessionLoadoutManager(const SharedConfig& config, Database& db, GameDataSource* data,
                          ToolInferenceEngine& tool_inference,
                          std::filesystem::path loadouts_file = loadouts_cache_file());

    const std::optional<Json>& active_loadout() const { return active_loadout_; }
    const std::optional<loadout::LoadoutStats>& active_stats() const { return active_stats_; }
    const EnhancerState& enhancer_state() const { return enhancer_state_; }
    // The active stats' damage per PEC (effective damage per PEC, as the Loadout Manager shows
    // it); absent without stats or cost.
    std::optional<double> expected_dpp() const;
    // The active loadout's weapon enhancers in use: its own outside a session, what the breaks
    // left of them in one; absent without an active loadout.
    std::optional<loadout::WeaponEnhancers> weapon_enhancers_in_use() const;

    ~SessionLoadoutManager();
    SessionLoadoutManager(const SessionLoadoutManager&) = delete;
    SessionLoadoutManager& operator=(const SessionLoadoutManager&) = delete;

    // Starts the warm-up once; on_ready runs on the warm-up thread when the calculator and the
    // catalogue are prepared (or their preparation failed).
    void warmup(std::function<void()> on_ready = {});
    // The rest of the warm-up, under the owner's serialisation: loads the active loadout when
    // there is none, evaluates it, and completes a session start or restore that came before
    // the calculator was ready. True when the active loadout has stats (cost tracking works).
    bool finish_warmup();
    // The data API's medical tools as the warm-up fetched them; absent until then.
    std::shared_ptr<const Json> medical_tools() const;
    // Stops the warm-up after the list being fetched and waits for its thread (the destructor does
    // the same).
    void join_warmup();
    // Whether a session start or restore waits for finish_warmup() to be evaluated.
    bool evaluation_pending() const { return pending_ != Pending::None; }
    // Whether the calculator and catalogue are prepared (an evaluation would not wait).
    bool is_ready() const;
    // Waits up to the timeout for a started warm-up to finish; true when an evaluation would no
    // longer wait. Returns at once when no warm-up was started.
    bool wait_until_ready(std::chrono::milliseconds timeout) const;
    // How long an evaluation may wait for the warm-up (READY_WAIT unless changed). A caller that
    // serialises other threads behind its own lock sets 0 and waits before locking instead.
    void set_ready_wait(std::chrono::milliseconds wait) { ready_wait_ = wait; }
    void load_active_loadout();
    // The loadout page's loadout and stats. Never evaluates, so it never waits for the warm-up.
    void on_active_loadout_changed(const Json& loadout, const std::optional<std::string>& weapon_name,
                                   const std::optional<loadout::LoadoutStats>& stats);
    void start_session(HuntSession& session);
    // Detaches the session. One whose start waited for the warm-up is remembered: its snapshot
    // and initial event are stored by finish_ended_session once the warm-up has ended.
    void end_session();
    // After finish_warmup(): stores what a session that ended before it is owed (its snapshot and
    // initial event, as its start would have with the loadout known); nothing when it owes none.
    void finish_ended_session(const std::string& session_id);
    void restore_session(HuntSession& session);

    void on_combat() { combat_since_snapshot_ = true; }
    void on_loot() { loot_since_snapshot_ = true; }
    void on_unmatched_damage(double amount);
    std::optional<EnhancerBreakDelta> on_enhancer_break(const std::string& enhancer_name, const std::string& item_name,
                                                        std::optional<std::int64_t> remaining,
                                                        double shrapnel_ped = 0.0);
    EnhancerBreakDelta on_enhancer_adjust(const std::string& category, const std::string& slot, std::int64_t slot_count,
                                          std::int64_t stack_size = MAX_STACK_SIZE);
    void on_tool_detected(const std::string& tool_name, double cost_per_shot = 0.0, double damage_min = 0.0,
                          double damage_max = 0.0);
    std::vector<Json> get_loadout_events();
    void delete_loadout_event(std::int64_t event_id);

private:
    enum class Pending { None, Start, Restore };
    using Evaluation = std::pair<std::optional<std::string>, std::optional<loadout::LoadoutStats>>;

    void prepare(std::stop_token stop = {});  // what the warm-up thread runs
    bool ensure_ready();
    // The warm-up is running and has not prepared the calculator: evaluations are deferred.
    bool deferring() const;
    void log_warm_result() const;
    Evaluation evaluate(const Json& loadout);
    void load_signature(const std::optional<std::string>& weapon, const loadout::LoadoutStats& stats);
    // The running session's snapshot and events; store_snapshot and write_event_for take any session.
    void take_snapshot(const std::string& source, const std::optional<Evaluation>& known = {});
    SessionLoadoutEntry store_snapshot(const std::string& session_id, const std::string& source,
                                       const std::optional<Evaluation>& known = {});
    void write_event(const std::string& type, const std::string& description, bool with_loadout,
                     const std::optional<std::string>& delta = {});
    void write_event_for(const std::string& session_id, const std::string& type, const std::string& description,
                         bool with_loadout, const std::optional<std::string>& delta = {});

    const SharedConfig& config_;
    HuntTables tables_;
    GameDataSource* data_;
    ToolInferenceEngine& tool_inference_;
    std::filesystem::path loadouts_file_;

    mutable std::mutex ready_mutex_;  // guards calculator_, catalog_, medical_tools_, ready_, warmup_started_
    mutable std::condition_variable ready_cv_;
    std::shared_ptr<const loadout::LoadoutCalculator> calculator_;
    std::shared_ptr<const loadout::EntityCatalog> catalog_;
    std::shared_ptr<const Json> medical_tools_;
    bool ready_ = false;
    bool warmup_started_ = false;
    std::chrono::milliseconds ready_wait_ = READY_WAIT;

    Pending pending_ = Pending::None;
    std::vector<std::string> ended_starts_;  // sessions that ended while their start waited for the warm-up

    std::optional<Json> active_loadout_;
    std::optional<loadout::LoadoutStats> active_stats_;
    HuntSession* session_ = nullptr;
    bool combat_since_snapshot_ = false;
    bool loot_since_snapshot_ = false;
    EnhancerState enhancer_state_;
    std::vector<double> unmatched_;  // until the unknown weapon's entry is made
    // The session's unknown-weapon entry (index into its loadout entries): one a session, its
    // damage range widened by later unmatched hits.
    std::optional<std::size_t> unknown_weapon_;
    // Last: stopped and joined before the members it writes go.
    std::jthread warmup_thread_;
};

}  // namespace quillane
