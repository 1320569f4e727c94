// Wiring, session lifecycle, the timeout check and the manual end of a hunt.
#include "hunt/hunt_tracker.h"

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "hunt/combat_action_log.h"
#include "hunt/encounter_manager.h"
#include "hunt/entity_resolver.h"
#include "hunt/hunt_detector.h"
#include "hunt/hunt_id.h"
#include "hunt/loot_filter.h"
#include "hunt/markup_tables.h"
#include "hunt/ocr_state_tracker.h"
#include "hunt/reload_correlator.h"
#include "hunt/running_stats.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/session_summary.h"
#include "hunt/tool_filter.h"
#include "hunt/tool_inference_engine.h"
#include "hunt/tracking_log.h"

namespace quillane {

namespace {
const Logger& hunt_tracker_log() { return get_logger("HuntTracker"); }
}  // namespace

HuntTracker::HuntTracker(SharedConfig& config, EventBus& bus, Database& db, GameDataSource* data)
    : HuntTracker(config, bus, db, data, HuntTrackerOptions{}) {}

// Order matters in the body. The loadout manager takes a reference to the inference engine, so the
// engine is built first, and the bus is subscribed to only once every component exists, because a
// handler can run on its publisher's thread as soon as its subscription is made. An absent clock
// or scheduler in the options falls back to the system clock or a timer thread.
HuntTracker::HuntTracker(SharedConfig& config, EventBus& bus, Database& db, GameDataSource* data,
                         HuntTrackerOptions options)
    : config_(config),
      bus_(bus),
      db_(db),
      tables_(db),
      writes_(db),
      data_(data),
      clock_(options.clock ? options.clock : system_hunt_clock()),
      scheduler_(options.scheduler ? options.scheduler : std::make_shared<ThreadTimeoutScheduler>()),
      ended_encounters_held_(options.ended_encounters_held),
      auto_timeout_(configured_duration("session_auto_timeout_ms", config.get(&AppConfig::session_auto_timeout_ms))) {
    tool_inference_ = std::make_unique<ToolInferenceEngine>();
    loadout_ = std::make_unique<SessionLoadoutManager>(config_, db_, data_, *tool_inference_, options.loadouts_file);
    // Nothing of the tracker waits for the warm-up: what it owes is done when it has finished.
    loadout_->set_ready_wait(std::chrono::milliseconds(0));
    loot_filter_ = std::make_unique<LootFilter>(config_, data_);
    entity_resolver_ = std::make_unique<EntityResolver>(data_);
    ocr_ = std::make_unique<OCRStateTracker>(&bus_, clock_);
    tool_filter_ = std::make_unique<ToolFilter>(config_);
    tracking_log_ = std::make_unique<TrackingLog>(&bus_, clock_);

    ocr_->on_reload_drop([this](const std::optional<std::string>& tool, HuntTime time) { on_reload_drop(tool, time); });
    subscribe_all();
    try {
        // Each call builds the map afresh from the stored rows. start_session() and drop_session()
        // invalidate what the engine has taken from it, so an edit made between sessions counts in
        // the next one.
        tool_inference_->set_override_provider([this] {
            GearOverrideMap overrides;
            for (auto& [name, row] : MarkupTables(db_).get_all_gear_overrides()) overrides[name] = row;
            return overrides;
        });
    } catch (const std::exception& error) {
        hunt_tracker_log().warning("Failed to register gear override provider: {}", error.what());
    }
}

// Sources of new work go first (handlers, timer, screen readings), then the warm-up is joined.
// mutex_ must not be held across that join: the warm-up's callback takes it, and the two would
// wait for each other.
HuntTracker::~HuntTracker() {
    stop();
    scheduler_->shutdown();
    ocr_->stop();
    // Its callback reaches this tracker; after stop() it does nothing, and it ends before any member goes.
    loadout_->join_warmup();
    bool warmed = false;
    {
        // live_ is set only where the warm-ups are started, so a tracker that never got that far
        // has nothing to wait for. The lock covers just the read and is released before the wait.
        Lock lock(mutex_);
        warmed = live_;
    }
    if (warmed) {
        // The warm-up threads work on these components: let them finish before the components go.
        // (The loot filter stops and joins its own threads when it goes.)
        entity_resolver_->wait_until_ready(SessionLoadoutManager::READY_WAIT);
    }
    // The warm-up was stopped before its result: those sessions' loadout was never known.
    Lock lock(mutex_);
    // Empty when on_loadout_ready() has already settled these sessions. A moved-from vector has no
    // guaranteed content, hence the explicit clear. Failures are caught per session, since an
    // exception leaving a destructor would end the program and the remaining ids would go
    // unmarked.
    const auto ended = std::move(ended_before_warm_);
    ended_before_warm_.clear();
    for (const auto& id : ended) {
        try {
            mark_without_cost_data(id);
        } catch (const std::exception& error) {
            hunt_tracker_log().error("Failed to mark session {} as without cost data: {}", id, error.what());
        }
    }
}

// Every handler is wrapped so that it runs under mutex_, and its subscription is noted for
// unsubscribe_all(). A handler that needs tracker state must therefore be registered through
// track, not on the bus directly.
void HuntTracker::subscribe_all() {
    // No handler waits for a warm-up: records are handled at once with what is known, and the
    // warm-ups' results apply when they arrive (on_loadout_ready).
    auto track = [this]<class T, class F>(const Event<T>& event, F fn) {
        SubscriptionId id = 0;
        // Chosen at compile time from the handler's own signature: on_stop_request's lambda takes
        // nothing and gets the first form, on_combat's takes the record and gets the second.
        if constexpr (std::is_invocable_v<F&>) {
            id = bus_.subscribe(event, [this, fn] {
                Lock lock(mutex_);
                fn();
            });
        } else {
            id = bus_.subscribe(event, [this, fn](const T& record) {
                Lock lock(mutex_);
                fn(record);
            });
        }
        std::lock_guard lock(subscriptions_mutex_);
        // The list keeps a view of the event's name, not a copy, so the name has to outlive the
        // subscription.
        subscriptions_.emplace_back(event.name, id);
    };
    track(EVENT_CATCHUP_COMPLETE, [this] { on_catchup_complete(); });
    track(EVENT_HUNT_SESSION_STARTED, [this](const HuntSessionStarted& e) { on_start_request(e); });
    track(EVENT_HUNT_SESSION_STOPPED, [this] { on_stop_request(); });
    track(EVENT_COMBAT, [this](const CombatEvent& e) { on_combat(e); });
    track(EVENT_LOOT_GROUP, [this](const LootGroup& e) { on_loot_group(e); });
    track(EVENT_MOB_TARGET_CHANGED, [this](const MobTargetChange& e) { on_target_changed(e); });
    track(EVENT_ACTIVE_TOOL_CHANGED, [this](const ActiveToolChange& e) { on_tool_changed(e); });
    track(EVENT_HUNT_END_REQUESTED, [this] { on_hunt_end_request(); });
    track(EVENT_GLOBAL, [this](const GlobalEvent& e) { on_global(e); });
    track(EVENT_PLAYER_DEATH, [this](const PlayerDeathEvent& e) { on_death(e); });
    track(EVENT_PLAYER_REVIVED, [this] { on_revived(); });
    track(EVENT_ENHANCER_BREAK, [this](const EnhancerBreakEvent& e) { on_enhancer_break(e); });
    track(EVENT_EFFECT_RECEIVED, [this](const EffectReceivedEvent& e) { on_effect(e); });
    track(EVENT_ENHANCER_REDETECT_DECISION, [this](const EnhancerRedetectDecision& e) { on_redetect_decision(e); });
    track(EVENT_LOOT_BLACKLIST_CHANGED, [this] { on_loot_blacklist_changed(); });
    track(EVENT_TOOL_COST_FILTER_CHANGED, [this] { on_tool_filter_changed(); });
    track(EVENT_ACTIVE_LOADOUT_CHANGED, [this](const ActiveLoadoutEvent& e) { on_active_loadout_changed(e); });
    track(EVENT_GEAR_OVERRIDE_CHANGED, [this] { on_gear_override_changed(); });
    track(EVENT_SESSION_MARKUP_CHANGED, [this] { on_session_markup_changed(); });
}

// The list is swapped out under its lock and the bus is called without it. Whoever comes second
// finds an empty list, so each id is given back once even when two threads stop the tracker
// together.
void HuntTracker::unsubscribe_all() {
    std::vector<std::pair<std::string_view, SubscriptionId>> subscriptions;
    {
        std::lock_guard lock(subscriptions_mutex_);
        subscriptions.swap(subscriptions_);
    }
    for (const auto& [event, id] : subscriptions) bus_.unsubscribe(event, id);
}

// stopped_ lets the session end only once; a later call goes straight to unsubscribe_all(), which
// then finds nothing left. The flag is set before the session ends, and on_loadout_ready() reads
// it to leave the running session alone after a stop. mutex_ is released by this function before
// it unsubscribes.
void HuntTracker::stop() {
    {
        Lock lock(mutex_);
        if (!stopped_) {
            stopped_ = true;
            if (session_) stop_session();
            cancel_timer();
        }
    }
    unsubscribe_all();
}

// ---- Read access -------------------------------------------------------------------------------

std::vector<EncounterPtr> HuntTracker::open_encounters() const {
    Lock lock(mutex_);
    return open_;
}
std::shared_ptr<const HuntSession> HuntTracker::session() const {
    Lock lock(mutex_);
    return session_;
}
std::shared_ptr<const Hunt> HuntTracker::current_hunt() const {
    Lock lock(mutex_);
    return hunts_ ? hunts_->current_hunt() : nullptr;
}
EncounterPtr HuntTracker::current_encounter() const {
    Lock lock(mutex_);
    return encounters_ ? encounters_->current_encounter() : nullptr;
}
std::optional<Json> HuntTracker::active_loadout() const {
    Lock lock(mutex_);
    return loadout_->active_loadout();
}
// Publishes nothing unless both the counts and a loadout are known. A loadout that isn't an
// object, or whose Id isn't text, goes out with an empty id.
void HuntTracker::publish_enhancers_in_use() {
    const auto counts = loadout_->weapon_enhancers_in_use();
    const auto loadout = loadout_->active_loadout();
    if (!counts || !loadout) return;
    const Json* id = loadout->is_object() ? &(*loadout)["Id"] : nullptr;
    bus_.publish(EVENT_ENHANCERS_IN_USE,
                 EnhancersInUseEvent{id != nullptr && id->is_string() ? id->get<std::string>() : std::string(),
                                     loadout::counts_of(*counts)});
}
// Without a session the snapshot still carries the loadout figures, while the session fields and
// the closed encounters stay empty. Closed encounters are cloned one by one: copying the pointers
// alone would leave the views reading objects that handlers go on changing.
HuntViewSnapshot HuntTracker::view_snapshot(bool hunt_scope) const {
    Lock lock(mutex_);
    HuntViewSnapshot snapshot;
    if (encounters_)
        if (auto current = encounters_->current_encounter()) snapshot.current_encounter = *current;
    snapshot.open_encounters.reserve(open_.size());
    for (const auto& open : open_) snapshot.open_encounters.push_back(*open);
    snapshot.active_loadout = loadout_->active_loadout();
    snapshot.expected_dpp = loadout_->expected_dpp();
    snapshot.enhancers_in_use = loadout_->weapon_enhancers_in_use();
    if (!session_) return snapshot;
    snapshot.session_id = session_->id;
    snapshot.session_start = session_->start_time;
    const auto hunt = hunts_ ? hunts_->current_hunt() : nullptr;
    if (hunt) snapshot.hunt_start = hunt->start_time;
    // Asking for the hunt scope between two hunts gives the session's encounters, the same
    // fallback that HuntViewSnapshot::scope_start() makes for the start time.
    const auto& source = hunt_scope && hunt ? hunt->encounters : session_->encounters;
    snapshot.encounters.reserve(source.size());
    for (const auto& encounter : source) snapshot.encounters.push_back(std::make_shared<MobEncounter>(*encounter));
    return snapshot;
}
EnhancerInferenceEngine HuntTracker::enhancer_inference() const {
    Lock lock(mutex_);
    return inference_;
}
std::shared_ptr<const CombatActionLog> HuntTracker::combat_log() const {
    Lock lock(mutex_);
    return combat_log_;
}
Json HuntTracker::running_stats() const {
    Lock lock(mutex_);
    return stats_ ? stats_->to_dict() : Json::object();
}
bool HuntTracker::is_live() const {
    Lock lock(mutex_);
    return live_;
}
bool HuntTracker::is_active() const {
    Lock lock(mutex_);
    return active_;
}

Json HuntTracker::build_summary() const {
    Lock lock(mutex_);
    if (!session_) return Json();
    return Json(summary_totals_.build(*session_, encounters_.get()));
}

std::optional<HuntSessionSummary> HuntTracker::session_summary() const {
    Lock lock(mutex_);
    if (!session_) return std::nullopt;
    return summary_totals_.build(*session_, encounters_.get());
}

// Takes mutex_ again inside build_summary(), which the recursive mutex allows, so the summary and
// the events belong to the same moment. If reading the events fails, even halfway through, the
// summary is returned with an empty list instead of a partial one.
Json HuntTracker::build_summary_with_history() {
    Lock lock(mutex_);
    Json summary = build_summary();
    if (summary.is_null()) return summary;
    Json events = Json::array();
    try {
        for (auto& event : loadout_->get_loadout_events()) events.push_back(std::move(event));
    } catch (...) {
        events = Json::array();
    }
    summary["loadout_events"] = std::move(events);
    return summary;
}

// ---- Publications ------------------------------------------------------------------------------

void HuntTracker::publish_summary() {
    if (session_ && summary_heard_.any())
        bus_.publish(EVENT_HUNT_SESSION_UPDATED, summary_totals_.build(*session_, encounters_.get()));
}

// Sends the whole list each time, an empty one included, so a subscriber can replace what it shows
// without tracking single changes.
void HuntTracker::publish_open_encounters() {
    OpenEncounterList list;
    list.encounters.reserve(open_.size());
    for (const auto& encounter : open_) list.encounters.push_back(open_encounter_info(*encounter));
    bus_.publish(EVENT_OPEN_ENCOUNTER_UPDATED, std::move(list));
}

// The event carries a copy, so later changes to the encounter, such as a merge or late loot, don't
// alter what was published.
void HuntTracker::publish_encounter_ended(const MobEncounter& encounter) {
    bus_.publish(EVENT_HUNT_ENCOUNTER_ENDED, MobEncounter(encounter));
}

void HuntTracker::publish_ended_change(const MobEncounter& encounter) {
    publish_encounter_ended(encounter);
    publish_open_encounters();
    publish_summary();
}

// ---- Lifecycle ---------------------------------------------------------------------------------

void HuntTracker::on_catchup_complete() {
    // A repeated event must not start the warm-ups twice. Until this flag is set,
    // on_start_request() turns requests away.
    if (live_) return;
    live_ = true;
    // The callback runs on the warm-up's thread and so locks for itself. This handler holds mutex_
    // until it returns, which means that the result is applied only after the restore below, and a
    // restored session is priced like any other running one.
    loadout_->warmup([this] {
        Lock lock(mutex_);
        on_loadout_ready();
    });
    loot_filter_->warmup();
    entity_resolver_->warmup();
    if (!session_) restore_incomplete_session();
    tracking_log_->session_info("Chat log catchup complete — hunt tracking active");
    hunt_tracker_log().info("Catchup complete, hunt tracking active");
}

void HuntTracker::on_loadout_ready() {
    // Its destructor runs on every way out, early returns and exceptions included. Otherwise
    // wait_until_warm() could sleep through its whole timeout, and stop_session() would go on
    // queueing sessions for a result that has already come.
    struct Announce {
        HuntTracker& tracker;
        ~Announce() {
            tracker.loadout_warm_ = true;
            tracker.warm_cv_.notify_all();
        }
    } announce{*this};
    // After stop() only the sessions that ended before the warm-up still wait for its result.
    if (stopped_ && ended_before_warm_.empty()) return;
    const bool priced = loadout_->finish_warmup();
    if (!priced) tracking_log_->session_info("No active loadout or evaluation failed — cost tracking disabled");
    settle_ended_sessions(priced);
    if (stopped_ || !active_ || !session_) return;
    stats_->set_expected_dpp(loadout_->expected_dpp());
    if (!priced) return;
    // Without this, stop_session() would mark the session as having no cost data although its
    // shots are priced here.
    session_priced_ = true;
    // Shots fired before the loadout was known were recorded without a cost: price them from the
    // combat actions (the closed encounters whose cost changed are rewritten).
    recalculate_all();
    bus_.publish(EVENT_SESSION_LOADOUT_UPDATED, HuntSessionEvent{session_->id});
}

// The ids are taken out of the member first, so each session is tried once. One that fails is
// logged and does not keep the others from being settled.
void HuntTracker::settle_ended_sessions(bool priced) {
    const auto ended = std::move(ended_before_warm_);
    ended_before_warm_.clear();
    for (const auto& id : ended) {
        try {
            if (priced) {
                reprice_stored_session(id);
            } else {
                db_.transaction([&] { loadout_->finish_ended_session(id); });
                mark_without_cost_data(id);
            }
        } catch (const std::exception& error) {
            // The session keeps the mark it got when it ended.
            hunt_tracker_log().error("Pricing session {} after it ended failed: {}", id, error.what());
        }
    }
}

void HuntTracker::mark_without_cost_data(const std::string& session_id) {
    tables().set_session_no_cost_data(session_id, true);
    const auto text = fmt::format("Session {} has no cost data: its loadout was never known, its shots cost 0",
                                  session_id.substr(0, 8));
    hunt_tracker_log().warning("{}", text);
    tracking_log_->session_info(text);
}

// The wait gives up one level of the recursive mutex. A thread that already holds mutex_, such as
// a handler, must not call this: the warm-up's callback could not get in and the wait would run to
// its timeout. A result applied earlier returns true at once, even with a timeout of zero.
bool HuntTracker::wait_until_warm(std::chrono::milliseconds timeout) const {
    Lock lock(mutex_);
    return warm_cv_.wait_for(lock, timeout, [this] { return loadout_warm_; });
}

void HuntTracker::on_start_request(const HuntSessionStarted& request) {
    if (!live_ || active_) return;
    start_session(request.session_id, request.primary_mob, request.loadout_id);
}

// Needs session_ to be set, since the encounter manager is built on it. The combat log comes
// before the reload correlator, which works on a reference to it; drop_session() lets them go in
// the reverse order.
void HuntTracker::create_session_components() {
    encounters_ = std::make_unique<EncounterManager>(config_, *session_, clock_);
    hunts_ = std::make_unique<HuntDetector>(config_, clock_);
    stats_ = std::make_unique<SessionRunningStats>();
    combat_log_ = std::make_shared<CombatActionLog>();
    reload_ = std::make_unique<ReloadCorrelator>(
        config_, *combat_log_,
        [this](const std::string& action_id, const std::string& tool, const std::string& source, double confidence) {
            // The stored line is addressed through its encounter, so an action that has left the
            // log or belongs to no encounter yet is passed over.
            const auto action = combat_log_->get_by_id(action_id);
            if (action && action->encounter_id)
                tables().update_combat_event_tool(*action->encounter_id, action_id, tool, source, confidence);
        });
}

void HuntTracker::start_session(std::optional<std::string> id, std::optional<std::string> primary_mob,
                                std::optional<std::string> loadout_id) {
    if (active_) return;
    const auto now = clock_();
    auto session = std::make_shared<HuntSession>();
    session->id = id && !id->empty() ? *id : new_hunt_id();
    session->start_time = now;
    session->loadout_id = loadout_id;
    session->primary_mob = primary_mob;
    session_ = session;
    create_session_components();
    loot_filter_->invalidate_mob_cache();
    tool_inference_->reset_timeline();
    // Overrides edited while no session ran are read afresh.
    tool_inference_->invalidate_overrides();
    active_ = true;
    // Idle time counts from the start, so a session in which nothing happens times out too.
    last_activity_ = now;
    tables().insert_hunt_session(session->id, to_iso(now), loadout_id, primary_mob);
    tracking_log_->session_started(session->id);
    loadout_->start_session(*session_);
    // False while the loadout is still unknown; on_loadout_ready() sets it later if the warm-up
    // brings figures.
    session_priced_ = loadout_->active_stats().has_value();
    stats_->set_expected_dpp(loadout_->expected_dpp());
    publish_enhancers_in_use();
    take_screen_tool(now);
    start_timer();
    hunt_tracker_log().info("Session started: {}", session->id);
}

void HuntTracker::end_current_hunt(HuntTime at) {
    if (!hunts_ || !hunts_->current_hunt()) return;
    // Its list may hold only its newest encounters: the running totals count them all.
    const auto totals = summary_totals_.hunt_totals(*session_, *hunts_->current_hunt());
    // The totals had to be taken while the hunt was still the current one. When the detector hands
    // back no hunt, nothing is stored or published.
    auto hunt = hunts_->end_current_hunt(at, totals.kill_count);
    if (!hunt) return;
    tables().end_hunt(hunt->id, to_iso(at), totals.cost);
    bus_.publish(EVENT_HUNT_ENDED, hunt->info(totals));
}

void HuntTracker::on_stop_request() { stop_session(); }

// The running encounter is closed and stored before the hunt ends, so that the hunt's totals
// include it. Everything that reads session_ has to come before drop_session() at the end. Without
// a session the call does nothing, which makes repeated stops harmless.
void HuntTracker::stop_session() {
    if (!session_) return;
    const auto now = clock_();
    if (encounters_) {
        for (const auto& closed : encounters_->force_close()) {
            persist_encounter(closed);
            publish_encounter_ended(*closed);
        }
    }
    end_current_hunt(now);
    if (hunts_) hunts_->reset();
    loadout_->end_session();
    // These were already stored when they timed out and were waiting for the user's decision or
    // late loot. None can come now, so each is settled as abandoned, counted again in the running
    // totals and written over its earlier state.
    for (const auto& encounter : open_) {
        encounter->outcome = "abandoned";
        encounter->is_open_ended = false;
        summary_totals_.recount(*encounter);
        persist_encounter(encounter);
    }
    open_.clear();
    session_->end_time = now;
    tables().end_hunt_session(session_->id, to_iso(now));
    // Three cases: the warm-up is still running, so pricing is put off; it is done but no figures
    // ever came, so the session is marked for good; or the shots were priced and no mark is
    // needed.
    if (!loadout_warm_) {
        // Priced from its stored rows when the warm-up's result comes; marked until then, and for
        // good if it never comes (the program ends first).
        ended_before_warm_.push_back(session_->id);
        tables().set_session_no_cost_data(session_->id, true);
        hunt_tracker_log().info("Session ended before its loadout was known; its shots are priced once it is");
    } else if (!session_priced_) {
        mark_without_cost_data(session_->id);
    }
    publish_summary();
    const auto totals = summary_totals_.build(*session_, nullptr).totals;
    tracking_log_->session_ended(session_->id, totals.kill_count, totals.cost);
    hunt_tracker_log().info("Session ended: {}", session_->id);
    drop_session();
}

// Clears what belongs to one session only. ended_before_warm_ is left alone on purpose, because
// its ids wait for a result that may come long after their session is gone.
void HuntTracker::drop_session() {
    cancel_timer();
    summary_totals_.invalidate();
    active_ = false;
    last_activity_.reset();
    session_priced_ = false;
    // books_ and released_ are keyed by encounter address. Entries left behind could be taken for
    // those of a later encounter allocated at the same place.
    books_.clear();
    unstored_actions_.clear();
    held_actions_.clear();
    ended_held_.clear();
    released_.clear();
    held_read_back_.clear();
    loot_reclassified_ = false;
    tool_inference_->clear();
    tool_inference_->invalidate_overrides();
    // combat_log() hands out shared pointers, so a reset alone would keep the actions in memory
    // for as long as a view holds one.
    if (combat_log_) combat_log_->clear();
    recent_shrapnel_.clear();
    session_.reset();
    encounters_.reset();
    hunts_.reset();
    stats_.reset();
    reload_.reset();
    combat_log_.reset();
}

// Ends the hunt but not the session. The running encounter is closed first so that it counts
// towards the hunt being ended and not the next one.
void HuntTracker::on_hunt_end_request() {
    if (!active_ || !hunts_) return;
    if (encounters_) {
        for (const auto& closed : encounters_->force_close()) {
            persist_encounter(closed);
            publish_encounter_ended(*closed);
        }
    }
    if (auto hunt = hunts_->current_hunt()) {
        const std::string id = hunt->id;
        end_current_hunt(clock_());
        hunt_tracker_log().info("Hunt manually ended: {}", id.substr(0, 8));
    }
    publish_summary();
}

// ---- Timeout check -----------------------------------------------------------------------------

void HuntTracker::start_timer() {
    scheduler_->cancel();
    scheduler_->arm(TIMEOUT_CHECK_INTERVAL, [this] { check_timeouts(); });
}

void HuntTracker::cancel_timer() { scheduler_->cancel(); }

void HuntTracker::check_timeouts() {
    Lock lock(mutex_);
    // The session may have ended while this run waited for mutex_. Returning here also leaves the
    // timer unarmed.
    if (!active_ || !encounters_) return;
    try {
        const auto now = clock_();
        expire_redetect_prompts(now);
        release_ended_actions(now);
        release_ended_encounters(now);
        auto closed = encounters_->check_timeout();
        for (const auto& encounter : closed) {
            // A timed-out encounter that took damage may still get its loot, so it joins the open
            // ones: with 12.5 damage it is kept open, with 0 it is simply closed. The flag is set
            // before persisting so that the stored row carries it.
            if (encounter->outcome == "timeout" && encounter->damage_dealt > 0.0) {
                encounter->is_open_ended = true;
                open_.push_back(encounter);
                publish_open_encounters();
            }
            persist_encounter(encounter);
            publish_encounter_ended(*encounter);
        }
        if (!closed.empty()) publish_summary();
        // The limit itself is still allowed. With a limit of 600 s, a check at exactly 600 s
        // leaves the session running and one at 601 s ends it.
        if (last_activity_ && now - *last_activity_ > auto_timeout_) {
            const double inactivity = seconds_between(*last_activity_, now);
            hunt_tracker_log().info("Session auto-timeout after {:.0f}s inactivity", inactivity);
            // Published first because stop_session() drops session_, and the id with it.
            bus_.publish(EVENT_SESSION_AUTO_TIMEOUT, SessionAutoTimeout{session_->id, inactivity});
            stop_session();
            return;
        }
    } catch (const std::exception& error) {
        hunt_tracker_log().error("Timeout checker error: {}", error.what());
    }
    // Also reached after a logged failure, so one failed run doesn't end the checks for the rest
    // of the session.
    if (active_) start_timer();
}

}  // namespace quillane
