/*
 * Evaluates the active loadout with the enhancers still in place, hands its damage range and cost
 * to tool inference, and records snapshots and timeline events for the running session. The
 * calculator and catalogue may be prepared on a warm-up thread; while that runs, evaluate()
 * returns no stats and finish_warmup() later makes up what was put off. What the thread shares
 * with other callers is guarded by ready_mutex_; the loadout, session and enhancer state rely on
 * the owner running the calls one at a time. A session is attached by start_session() or
 * restore_session() and let go by end_session().
 */
#include "hunt/session_loadout_manager.h"

#include <algorithm>
#include <exception>
#include <fstream>

#include "core/config.h"
#include "core/error_text.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "core/threads.h"
#include "hunt/game_data_source.h"
#include "hunt/text_case.h"
#include "hunt/tool_inference_engine.h"

namespace quillane {

namespace {

const Logger& session_loadout_manager_log() {
    static const Logger& logger = get_logger("SessionLoadout");
    return logger;
}

// Catalogue key and data getter, in the order they are fetched.
constexpr std::pair<const char*, const char*> CATALOG_GETTERS[] = {
    {"weapons", "get_weapons"},
    {"amplifiers", "get_amplifiers"},
    {"scopes_sights", "get_scopes_and_sights"},
    {"absorbers", "get_absorbers"},
    {"implants", "get_implants"},
    {"armors", "get_armors"},
    {"armor_platings", "get_armor_platings"},
    {"armor_sets", "get_armor_sets"},
    {"clothing", "get_clothing"},
    {"pets", "get_pets"},
    {"stimulants", "get_stimulants"},
    {"medical_tools", "get_medical_tools"},
    {"effects", "get_effects"},
};

// Checks each level of Gear, Weapon, Name, because a loadout read from a file can have another
// shape. An empty result tells evaluate() that there is nothing to evaluate.
std::string weapon_of(const Json& loadout) {
    if (!loadout.is_object()) return {};
    auto gear = loadout.find("Gear");
    if (gear == loadout.end() || !gear->is_object()) return {};
    auto weapon = gear->find("Weapon");
    if (weapon == gear->end() || !weapon->is_object()) return {};
    auto name = weapon->find("Name");
    return name != weapon->end() && name->is_string() ? trim(name->get<std::string>()) : std::string();
}

// A count of a stored enhancer delta, its fraction cut off; missing, not a number or out of the
// 64-bit range, it reads as 0 (the delta's other counts still apply).
std::int64_t delta_int(const Json& delta, const char* key) {
    auto it = delta.find(key);
    if (it == delta.end() || !it->is_number()) return 0;
    // Example: 3.7 reads as 3.
    if (const auto whole = json_whole<std::int64_t>(*it, Fraction::Truncate)) return *whole;
    session_loadout_manager_log().warning("Loadout event count {} = {} is out of range; read as 0", key, it->dump());
    return 0;
}

std::string now_text() { return to_iso(hunt_now()); }

}  // namespace

// No loadout is read here: start_session(), restore_session() and finish_warmup() load it if none
// is active. data may be null, in which case the catalogue gets empty lists.
SessionLoadoutManager::SessionLoadoutManager(const SharedConfig& config, Database& db, GameDataSource* data,
                                             ToolInferenceEngine& tool_inference, std::filesystem::path loadouts_file)
    : config_(config),
      tables_(db),
      data_(data),
      tool_inference_(tool_inference),
      loadouts_file_(std::move(loadouts_file)) {}

std::optional<double> SessionLoadoutManager::expected_dpp() const {
    // A cost or dpp of 0 or less counts as no expectation, so the caller gets an empty value and
    // not a zero to compare with.
    if (!active_stats_ || active_stats_->cost <= 0.0 || active_stats_->dpp <= 0.0) return std::nullopt;
    return active_stats_->dpp;
}

std::optional<loadout::WeaponEnhancers> SessionLoadoutManager::weapon_enhancers_in_use() const {
    if (!active_loadout_) return std::nullopt;
    // Outside a session a changed loadout does not rebuild enhancer_state_, so the counts come
    // from the loadout itself. During a session the state is used, as it follows breaks and
    // adjustments.
    if (!session_) return loadout::declared_weapon_enhancers(*active_loadout_);
    loadout::WeaponEnhancers counts{};
    // The counts are active slots, not enhancers in the stacks, in the order of WEAPON_ENHANCERS.
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<int>(
            enhancer_state_.get_slot("weapon", std::string(loadout::WEAPON_ENHANCERS[i])).active_slots());
    return counts;
}

bool SessionLoadoutManager::is_ready() const {
    std::lock_guard lock(ready_mutex_);
    // Asks for the objects themselves and not for ready_, which is also set when a warm-up has
    // failed.
    return calculator_ && catalog_;
}

bool SessionLoadoutManager::wait_until_ready(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(ready_mutex_);
    if (calculator_ && catalog_) return true;
    // With no warm-up under way nobody would signal the condition, so waiting would only use up
    // the timeout.
    if (!warmup_started_) return false;
    ready_cv_.wait_for(lock, timeout, [this] { return ready_; });
    // True means the warm-up has ended, even by failure; is_ready() tells whether it brought a
    // calculator and catalogue.
    return ready_;
}

// Builds everything in local objects and publishes it under the lock at the end, so slow fetches
// do not block readers and no reader sees a half-filled catalogue. A stop request returns with
// nothing published.
void SessionLoadoutManager::prepare(std::stop_token stop) {
    auto calculator = std::make_shared<const loadout::LoadoutCalculator>();
    auto catalog = std::make_shared<loadout::EntityCatalog>();
    std::shared_ptr<const Json> medical_tools;
    for (const auto& [key, getter] : CATALOG_GETTERS) {
        if (stop.stop_requested()) return;  // the manager is going: nobody will evaluate
        Json list = Json::array();
        if (data_) {
            try {
                // An unknown getter or an answer that is no array also leaves the empty list, so
                // the key is set in the catalogue in any case.
                if (auto fetched = data_->get_list(getter); fetched && fetched->is_array()) list = std::move(*fetched);
            } catch (...) {
                list = Json::array();  // a failing getter leaves its list empty
            }
        }
        catalog->set_list(key, list);
        // This moves the list away, so it must come after set_list(). Only the medical tools are
        // also kept as plain Json, for medical_tools().
        if (std::string_view(key) == "medical_tools") medical_tools = std::make_shared<const Json>(std::move(list));
    }
    std::lock_guard lock(ready_mutex_);
    if (!calculator_) calculator_ = std::move(calculator);
    // What is published already stays, and the medical tools are replaced only together with the
    // catalogue they were fetched with.
    if (!catalog_) {
        catalog_ = std::move(catalog);
        medical_tools_ = std::move(medical_tools);
    }
}

// Null until a catalogue is published. The shared pointer keeps the list alive for the caller
// after the lock is released.
std::shared_ptr<const Json> SessionLoadoutManager::medical_tools() const {
    std::lock_guard lock(ready_mutex_);
    return medical_tools_;
}

// The warm-up function uses this object's members, so it has to end before they are destroyed.
SessionLoadoutManager::~SessionLoadoutManager() { join_warmup(); }

void SessionLoadoutManager::join_warmup() {
    // Asks the warm-up to stop after the list being fetched: an owner that is going must not wait
    // out a service that does not answer.
    warmup_thread_.request_stop();
    // Not joinable if no warm-up was ever started.
    if (warmup_thread_.joinable()) warmup_thread_.join();
}

void SessionLoadoutManager::warmup(std::function<void()> on_ready) {
    {
        std::lock_guard lock(ready_mutex_);
        // Only the first call starts a thread; the on_ready of a later call is dropped and does
        // not run.
        if (warmup_started_) return;
        warmup_started_ = true;
    }
    warmup_thread_ = start_jthread("loadout-warmup", [this, on_ready = std::move(on_ready)](std::stop_token stop) {
        try {
            prepare(stop);
            session_loadout_manager_log().info("Entity catalogue ready: {} lists", std::size(CATALOG_GETTERS));
        } catch (...) {
            session_loadout_manager_log().error("Calculator warmup failed: {}", current_error_text());
        }
        {
            std::lock_guard lock(ready_mutex_);
            // Set after a failure or a stop too, so that waiters are released instead of sitting
            // out their timeout.
            ready_ = true;
        }
        ready_cv_.notify_all();
        // The active loadout is loaded and evaluated by finish_warmup(), which the owner runs
        // under the serialisation that every other call of this manager runs under. A manager that
        // is going has no owner left to finish it.
        if (on_ready && !stop.stop_requested()) on_ready();
    });
}

// True only while a warm-up runs and has published nothing yet. Before a warm-up it is false, so
// evaluate() prepares the calculator itself; after a failed one it is false too, so evaluate()
// tries, fails and logs it.
bool SessionLoadoutManager::deferring() const {
    std::lock_guard lock(ready_mutex_);
    return warmup_started_ && !ready_ && !(calculator_ && catalog_);
}

void SessionLoadoutManager::log_warm_result() const {
    if (active_stats_) {
        session_loadout_manager_log().info("Active loadout evaluated: {} (cost={:.4f} PEC/shot, dmg={:.1f}-{:.1f})",
                                           active_loadout_ ? weapon_of(*active_loadout_) : std::string("?"),
                                           active_stats_->cost, active_stats_->damage_interval_min,
                                           active_stats_->damage_interval_max);
    } else {
        session_loadout_manager_log().warning("No active loadout or evaluation failed — cost tracking disabled");
    }
}

bool SessionLoadoutManager::finish_warmup() {
    // Taken and cleared first, so a second call, or one after an exception, cannot write the start
    // snapshot twice.
    const Pending pending = pending_;
    pending_ = Pending::None;
    try {
        // Loading also evaluates, so one of the two branches is enough. Stats that are there
        // already, for instance from on_active_loadout_changed(), are kept.
        if (!active_loadout_) {
            load_active_loadout();
        } else if (!active_stats_) {
            auto [weapon, stats] = evaluate(*active_loadout_);
            if (stats) {
                active_stats_ = stats;
                load_signature(weapon, *stats);
            }
        }
        if (session_ && active_loadout_) {
            // A postponed start still owes its snapshot and first event. A postponed restore owes
            // only the log line, since it replays stored events and writes none.
            if (pending == Pending::Start) {
                take_snapshot("snapshot");
                write_event("initial",
                            fmt::format("Session started with {} enhancers", enhancer_state_.total_enhancers()), true);
            } else if (pending == Pending::Restore) {
                if (active_stats_)
                    session_loadout_manager_log().info("Loadout restored: {} (cost={:.4f} PEC/shot)",
                                                       weapon_of(*active_loadout_), active_stats_->cost);
                else session_loadout_manager_log().warning("Loadout evaluation failed on restore — no cost tracking");
            }
        }
    } catch (...) {
        session_loadout_manager_log().error("Calculator warmup failed: {}", current_error_text());
    }
    log_warm_result();
    return active_stats_.has_value();
}

// Takes one of three ways: the objects are there, a running warm-up is waited for up to
// ready_wait_, or, without a warm-up, the caller's own thread does the fetching.
bool SessionLoadoutManager::ensure_ready() {
    std::unique_lock lock(ready_mutex_);
    if (calculator_ && catalog_) return true;
    if (warmup_started_) {
        ready_cv_.wait_for(lock, ready_wait_, [this] { return ready_; });
        return calculator_ && catalog_;
    }
    // prepare() locks the same mutex, which is not recursive, so keeping it here would deadlock.
    lock.unlock();
    prepare();
    lock.lock();
    ready_ = true;
    ready_cv_.notify_all();
    return calculator_ && catalog_;
}

// The two parts of the result tell the cases apart: neither is set without a weapon name, and the
// name alone means that the calculator is not ready or the evaluation failed. The caller decides
// whether to keep its older stats.
SessionLoadoutManager::Evaluation SessionLoadoutManager::evaluate(const Json& loadout) {
    const auto weapon = weapon_of(loadout);
    if (weapon.empty()) return {std::nullopt, std::nullopt};
    // Never waits for a running warm-up: finish_warmup() evaluates what is still owed.
    if (deferring()) return {weapon, std::nullopt};
    try {
        if (!ensure_ready()) throw std::runtime_error("calculator not ready");
        std::shared_ptr<const loadout::LoadoutCalculator> calculator;
        std::shared_ptr<const loadout::EntityCatalog> catalog;
        {
            std::lock_guard lock(ready_mutex_);
            // The shared pointers are copied under the lock and used after it, so a long
            // calculation does not block is_ready() and the objects stay alive meanwhile.
            calculator = calculator_;
            catalog = catalog_;
        }
        // The loadout passed in stays as it is; the calculator gets a form with the current
        // enhancer state applied, which is how breaks reach the cost and damage.
        return {weapon, calculator->evaluate(enhancer_state_.apply_to_loadout(loadout), *catalog)};
    } catch (...) {
        session_loadout_manager_log().error("Loadout evaluation failed: {}", current_error_text());
        return {weapon, std::nullopt};
    }
}

void SessionLoadoutManager::load_signature(const std::optional<std::string>& weapon,
                                           const loadout::LoadoutStats& stats) {
    // Without a weapon name there is nothing to file the signature under.
    if (weapon) tool_inference_.load_from_loadout_stats(*weapon, stats);
}

// Finds the configured loadout in the cache file by its id. A missing id, file or entry is only
// logged and leaves active_loadout_ as it was.
void SessionLoadoutManager::load_active_loadout() {
    const auto id = config_.get(&AppConfig::active_loadout_id);
    if (!id || id->empty()) {
        session_loadout_manager_log().info("No active_loadout_id configured — skipping loadout load");
        return;
    }
    std::error_code ec;
    // This overload reports errors through ec and does not throw, so a path that cannot be
    // examined is treated like a missing file.
    if (!std::filesystem::exists(loadouts_file_, ec)) {
        session_loadout_manager_log().warning("Loadout cache not found at {}", loadouts_file_.string());
        return;
    }
    try {
        std::ifstream in(loadouts_file_);
        const Json loadouts = parse_json_or_throw(in);
        if (!loadouts.is_array()) throw std::runtime_error("not a list of loadouts");
        for (const auto& candidate : loadouts) {
            // Compared as Json, so the type counts too: a numeric Id 12 does not match the
            // configured text "12".
            if (!candidate.is_object() || !candidate.contains("Id") || candidate["Id"] != Json(*id)) continue;
            // Set before the evaluation, so finish_warmup() finds it without reading the file
            // again, and it stays active even if evaluating fails.
            active_loadout_ = candidate;
            if (deferring()) {
                session_loadout_manager_log().info(
                    "Active loadout found; it is evaluated when the calculator is ready");
                return;
            }
            auto [weapon, stats] = evaluate(candidate);
            if (stats) {
                active_stats_ = stats;
                load_signature(weapon, *stats);
                auto name = candidate.find("Name");
                session_loadout_manager_log().info(
                    "Loaded active loadout: {}",
                    name != candidate.end() && name->is_string() ? name->get<std::string>() : std::string("?"));
            } else {
                session_loadout_manager_log().warning("Loadout found but evaluation returned no stats");
            }
            return;
        }
        session_loadout_manager_log().warning("Loadout ID {} not found in cache ({} loadouts)", *id, loadouts.size());
    } catch (...) {
        session_loadout_manager_log().error("Failed to load active loadout: {}", current_error_text());
    }
}

// Takes over a loadout together with figures the caller has already worked out. In a session the
// change is written as an event each time, but a new snapshot is stored only if combat or loot
// came since the last one, so several edits in a row do not pile up snapshots.
void SessionLoadoutManager::on_active_loadout_changed(const Json& loadout,
                                                      const std::optional<std::string>& weapon_name,
                                                      const std::optional<loadout::LoadoutStats>& stats) {
    active_loadout_ = loadout;
    // Empty stats replace the old ones as well, so the former loadout's cost is not carried over
    // to the new one.
    active_stats_ = stats;
    if (weapon_name && stats) load_signature(weapon_name, *stats);
    // The enhancer state is left alone outside a session; start_session() rebuilds it from the
    // loadout.
    if (!session_) return;
    enhancer_state_ = EnhancerState::from_loadout(loadout);
    const auto cost = stats && stats->cost > 0.0 ? fmt::format("{:.2f} PEC/shot", stats->cost) : std::string("unknown");
    write_event("edit",
                fmt::format("Loadout changed: {} ({}, {} enhancers)", weapon_name.value_or("?"), cost,
                            enhancer_state_.total_enhancers()),
                true);
    // The page's figures are those of the fully stacked loadout the state was just rebuilt from,
    // so the snapshot uses them instead of evaluating (which could wait for the warm-up on the
    // GUI thread).
    if (combat_since_snapshot_ || loot_since_snapshot_)
        take_snapshot("external_update", Evaluation{weapon_name, stats});
}

void SessionLoadoutManager::start_session(HuntSession& session) {
    // Only the address is kept, so the session must stay in place until end_session() or until
    // another one is attached.
    session_ = &session;
    pending_ = Pending::None;
    combat_since_snapshot_ = loot_since_snapshot_ = false;
    unmatched_.clear();
    // This is an index into the former session's entries and would point at an unrelated entry in
    // the new one.
    unknown_weapon_.reset();
    if (!active_loadout_) load_active_loadout();
    // The session stays attached without a loadout: no snapshot or event is written, but unmatched
    // damage is still collected.
    if (!active_loadout_) return;
    // Starts from the loadout's full stacks, so breaks of an earlier session do not carry over.
    enhancer_state_ = EnhancerState::from_loadout(*active_loadout_);
    if (deferring()) {
        // A snapshot now would store a cost of 0 as if it were the loadout's.
        pending_ = Pending::Start;
        session_loadout_manager_log().info(
            "Session started before the loadout was evaluated; its shots are priced once it is");
        return;
    }
    take_snapshot("snapshot");
    write_event("initial", fmt::format("Session started with {} enhancers", enhancer_state_.total_enhancers()), true);
}

void SessionLoadoutManager::end_session() {
    // The session object may be gone when the warm-up ends, so only its id is kept, for
    // finish_ended_session().
    if (session_ && pending_ == Pending::Start) ended_starts_.push_back(session_->id);
    session_ = nullptr;
    pending_ = Pending::None;
    combat_since_snapshot_ = loot_since_snapshot_ = false;
    unmatched_.clear();
    unknown_weapon_.reset();
}

// Pays the start snapshot and first event of a session that ended during the warm-up. Call it when
// the loadout can be evaluated: while deferring() is true, the snapshot would be stored with a
// cost of 0.
void SessionLoadoutManager::finish_ended_session(const std::string& session_id) {
    const auto owed = std::find(ended_starts_.begin(), ended_starts_.end(), session_id);
    if (owed == ended_starts_.end()) return;
    // Removed before writing, so a repeated call for the same session stores nothing more.
    ended_starts_.erase(owed);
    if (!active_loadout_) return;
    // Works by id and goes to the store only; there is no session object left whose entries could
    // be extended.
    store_snapshot(session_id, "snapshot");
    write_event_for(session_id, "initial",
                    fmt::format("Session started with {} enhancers", enhancer_state_.total_enhancers()), true);
}

void SessionLoadoutManager::take_snapshot(const std::string& source, const std::optional<Evaluation>& known) {
    if (!session_) return;
    // The entry in memory carries the id of its stored row, so both can be updated later.
    session_->loadout_entries.push_back(store_snapshot(session_->id, source, known));
    combat_since_snapshot_ = loot_since_snapshot_ = false;
}

SessionLoadoutEntry SessionLoadoutManager::store_snapshot(const std::string& session_id, const std::string& source,
                                                          const std::optional<Evaluation>& known) {
    Evaluation evaluation{std::nullopt, std::nullopt};
    // A known evaluation is used as it is, even without stats; only when none is given is the
    // active loadout evaluated.
    if (known) evaluation = *known;
    else if (active_loadout_) evaluation = evaluate(*active_loadout_);
    const auto& [weapon, stats] = evaluation;
    if (stats) load_signature(weapon, *stats);

    SessionLoadoutEntry entry;
    entry.session_id = session_id;
    entry.timestamp = hunt_now();
    entry.loadout_data = active_loadout_ ? *active_loadout_ : Json::object();
    entry.weapon_name = weapon;
    // Without stats the cost and range are stored as 0 and the critical factor as 1, while the
    // weapon name is kept if it is known.
    entry.cost_per_shot = stats ? stats->cost : 0.0;
    entry.damage_min = stats ? stats->damage_interval_min : 0.0;
    entry.damage_max = stats ? stats->damage_interval_max : 0.0;
    entry.crit_damage = stats ? stats->crit_damage : 1.0;
    entry.source = source;
    entry.id = tables_.insert_session_loadout(session_id, to_iso(entry.timestamp), entry.loadout_data.dump(),
                                              entry.weapon_name, entry.cost_per_shot, entry.damage_min,
                                              entry.damage_max, entry.source, entry.crit_damage);
    session_loadout_manager_log().info("Loadout snapshot created: weapon={} cost/shot={:.4f} source={}",
                                       weapon.value_or("None"), entry.cost_per_shot, source);
    return entry;
}

void SessionLoadoutManager::write_event(const std::string& type, const std::string& description, bool with_loadout,
                                        const std::optional<std::string>& delta) {
    if (session_) write_event_for(session_->id, type, description, with_loadout, delta);
}

void SessionLoadoutManager::write_event_for(const std::string& session_id, const std::string& type,
                                            const std::string& description, bool with_loadout,
                                            const std::optional<std::string>& delta) {
    LoadoutEventDetails details;
    details.description = description;
    // The loadout and damage range are added only on request, as in the start and edit events; the
    // cost is stored with any event as long as stats exist.
    if (with_loadout) {
        details.loadout_data = active_loadout_ ? active_loadout_->dump() : std::string("{}");
        if (active_stats_) {
            details.damage_min = active_stats_->damage_interval_min;
            details.damage_max = active_stats_->damage_interval_max;
        }
    }
    if (active_stats_) details.cost_per_shot = active_stats_->cost;
    details.enhancer_delta = delta;
    tables_.insert_loadout_event(session_id, now_text(), type, details);
}

// Hits that fit no known tool are gathered until there are AUTO_DETECT_THRESHOLD of them, and
// their lowest and highest become the range of one unknown weapon. Later hits can only widen that
// range: with 10 to 20, a hit of 25 makes it 10 to 25 and a hit of 15 changes nothing.
void SessionLoadoutManager::on_unmatched_damage(double amount) {
    if (!session_ || amount <= 0.0) return;
    // An index past the end counts as no known weapon, and gathering starts again.
    if (unknown_weapon_ && *unknown_weapon_ < session_->loadout_entries.size()) {
        // The weapon no tool matched is known already: a hit outside its range widens it.
        auto& entry = session_->loadout_entries[*unknown_weapon_];
        if (amount >= entry.damage_min && amount <= entry.damage_max) return;
        entry.damage_min = std::min(entry.damage_min, amount);
        entry.damage_max = std::max(entry.damage_max, amount);
        // An entry without an id has no stored row to change; its range is then widened in memory
        // only.
        if (entry.id)
            tables_.update_session_loadout(*entry.id,
                                           Json{{"damage_min", entry.damage_min}, {"damage_max", entry.damage_max}});
        session_loadout_manager_log().debug("Unknown weapon's damage range widened: {:.1f} - {:.1f}", entry.damage_min,
                                            entry.damage_max);
        return;
    }
    unmatched_.push_back(amount);
    if (unmatched_.size() < AUTO_DETECT_THRESHOLD) return;
    const auto [low, high] = std::minmax_element(unmatched_.begin(), unmatched_.end());
    SessionLoadoutEntry entry;
    entry.session_id = session_->id;
    entry.timestamp = hunt_now();
    entry.weapon_name = UNKNOWN_WEAPON;
    entry.damage_min = *low;
    entry.damage_max = *high;
    entry.source = "auto_detected";
    // Stored with an empty loadout and a cost of 0, since only the damage range is known.
    entry.id = tables_.insert_session_loadout(session_->id, to_iso(entry.timestamp), "{}", entry.weapon_name, 0.0,
                                              entry.damage_min, entry.damage_max, entry.source, 1.0);
    // The size before the append is the new entry's index, so this must come first. An index also
    // stays right when the vector moves its elements, as a pointer would not.
    unknown_weapon_ = session_->loadout_entries.size();
    session_->loadout_entries.push_back(entry);
    unmatched_.clear();
    session_loadout_manager_log().info("Auto-detected unknown weapon: damage range {:.1f} - {:.1f}", entry.damage_min,
                                       entry.damage_max);
}

// Applies a break to the enhancer state and returns what changed, or nothing if apply_break()
// gives no delta. Works without a session too; then only the event is left out.
std::optional<EnhancerBreakDelta> SessionLoadoutManager::on_enhancer_break(const std::string& enhancer_name,
                                                                           const std::string& item_name,
                                                                           std::optional<std::int64_t> remaining,
                                                                           double) {
    auto delta = enhancer_state_.apply_break(enhancer_name, item_name, remaining);
    if (!delta) return std::nullopt;
    // Stats are worked out again only if the number of active slots changed: a total going from 30
    // to 29 with 3 slots active before and after keeps the current cost.
    if (delta->slot_changed && active_loadout_) {
        auto [weapon, stats] = evaluate(*active_loadout_);
        // If the evaluation brings nothing, the former stats stay in use.
        if (stats) {
            active_stats_ = stats;
            load_signature(weapon, *stats);
            session_loadout_manager_log().info("Slot depleted — re-evaluated: cost={:.4f} PEC/shot, {}→{} active slots",
                                               stats->cost, delta->old_active, delta->new_active);
        }
    }
    if (session_) {
        auto description =
            fmt::format("{}.{} {}→{} total", delta->category, delta->slot, delta->old_total, delta->new_total);
        if (delta->slot_changed) description += fmt::format(", slots {}→{}", delta->old_active, delta->new_active);
        description += fmt::format(" ({} on {})", enhancer_name, item_name);
        // restore_session() replays this text and looks for category, slot and new_total in it.
        write_event("enhancer_break", description, false, Json(*delta).dump());
    }
    return delta;
}

// Replaces a slot by hand-entered counts. Unlike a break, this evaluates again even if the number
// of active slots is the same.
EnhancerBreakDelta SessionLoadoutManager::on_enhancer_adjust(const std::string& category, const std::string& slot,
                                                             std::int64_t slot_count, std::int64_t stack_size) {
    // Read before the slot is replaced, since the delta needs both the old and the new counts.
    const auto old = enhancer_state_.get_slot(category, slot);
    auto fresh = EnhancerSlot::from_loadout(slot_count, stack_size);
    EnhancerBreakDelta delta{category,
                             slot,
                             old.total_count(),
                             fresh.total_count(),
                             old.active_slots(),
                             fresh.active_slots(),
                             old.active_slots() != fresh.active_slots()};
    // fresh is moved away here, so the delta has to be complete before this line.
    enhancer_state_.set_slot(category, slot, std::move(fresh));
    if (active_loadout_) {
        auto [weapon, stats] = evaluate(*active_loadout_);
        if (stats) {
            active_stats_ = stats;
            load_signature(weapon, *stats);
        }
    }
    if (session_) {
        // new_active and new_total are what restore_session() reads back for an adjustment; the
        // old values only document the change.
        const Json stored{{"category", delta.category},        {"slot", delta.slot},
                          {"old_active", delta.old_active},    {"new_active", delta.new_active},
                          {"old_total", delta.old_total},      {"new_total", delta.new_total},
                          {"slot_changed", delta.slot_changed}};
        write_event("enhancer_adjust",
                    fmt::format("Manual: {}.{} {}→{} slots", category, slot, delta.old_active, delta.new_active), false,
                    stored.dump());
    }
    session_loadout_manager_log().info("Enhancer adjusted: {}.{} {}→{} slots", category, slot, delta.old_active,
                                       delta.new_active);
    return delta;
}

void SessionLoadoutManager::on_tool_detected(const std::string& tool_name, double cost_per_shot, double damage_min,
                                             double damage_max) {
    // A tool without an upper damage bound gives no signature to match hits against, but its event
    // is still written. The average is the middle of the range: 20 to 40 gives 30.
    if (damage_max > 0.0)
        tool_inference_.load_signature(tool_name, damage_min, damage_max, (damage_min + damage_max) / 2.0,
                                       cost_per_shot);
    if (session_) {
        LoadoutEventDetails details;
        details.description = "Auto-detected: " + tool_name;
        details.tool_name = tool_name;
        details.cost_per_shot = cost_per_shot;
        details.damage_min = damage_min;
        details.damage_max = damage_max;
        tables_.insert_loadout_event(session_->id, now_text(), "tool_detected", details);
    }
    session_loadout_manager_log().info("Tool detected and registered: {}", tool_name);
}

// Rebuilds the state of a stored session: first the loadout, then its full enhancer stacks, then
// the stored events on top, and the evaluation last, so that the cost reflects what is left after
// the breaks. Nothing is written to the store.
void SessionLoadoutManager::restore_session(HuntSession& session) {
    session_ = &session;
    pending_ = Pending::None;
    combat_since_snapshot_ = loot_since_snapshot_ = false;
    unmatched_.clear();
    unknown_weapon_.reset();
    for (std::size_t i = 0; i < session.loadout_entries.size(); ++i) {
        const auto& entry = session.loadout_entries[i];
        // The last matching entry wins, and on_unmatched_damage() goes on widening it instead of
        // detecting the weapon anew.
        if (entry.source == "auto_detected" && entry.weapon_name == UNKNOWN_WEAPON) unknown_weapon_ = i;
    }
    if (!active_loadout_ && !session.loadout_entries.empty()) {
        const auto& newest = session.loadout_entries.back().loadout_data;
        // An empty object, as auto-detected entries store it, holds no loadout and leaves the
        // choice to the configuration.
        if (newest.is_object() && !newest.empty()) active_loadout_ = newest;
    }
    // A session stored without a loadout snapshot (it ended before its loadout was evaluated)
    // takes the configured one, as a new session would: the warm-up's result prices its shots
    // with it either way, so saying that nothing is tracked would be wrong.
    if (!active_loadout_) load_active_loadout();
    if (!active_loadout_) {
        session_loadout_manager_log().warning("No loadout to restore — no cost tracking");
        return;
    }
    enhancer_state_ = EnhancerState::from_loadout(*active_loadout_);
    int breaks = 0, adjustments = 0;
    // Replay needs the events oldest first, because each one sets a slot's total and a later one
    // overwrites it.
    for (const auto& event : tables_.get_session_loadout_events(session.id)) {
        auto type_field = event.find("event_type");
        const std::string type =
            type_field != event.end() && type_field->is_string() ? type_field->get<std::string>() : "";
        if (type == "enhancer_break" || type == "enhancer_adjust") {
            auto raw = event.find("enhancer_delta");
            if (raw == event.end() || !raw->is_string()) continue;
            Json delta = parse_json(raw->get<std::string>());
            // A delta that cannot be read is skipped, so one bad row does not stop the restore.
            if (delta.is_discarded() || !delta.is_object()) continue;
            auto category = delta.find("category");
            auto slot_key = delta.find("slot");
            // The timeline dialog's {slot: count} form names no slot of ours and changes nothing.
            if (category == delta.end() || slot_key == delta.end() || !category->is_string() || !slot_key->is_string())
                continue;
            auto slot = enhancer_state_.get_slot(*category, *slot_key);
            // Only an adjustment changes the number of slots; a break leaves it as the loadout
            // gives it.
            if (type == "enhancer_adjust") {
                slot.num_slots = delta_int(delta, "new_active");
                ++adjustments;
            } else {
                ++breaks;
            }
            // Sets the recorded total and does not subtract: a break stored as 30 to 29 makes it
            // 29, whatever the slot held before.
            slot.set_total(delta_int(delta, "new_total"));
            enhancer_state_.set_slot(*category, *slot_key, std::move(slot));
        } else if (type == "tool_detected") {
            auto tool = event.find("tool_name");
            if (tool == event.end() || !tool->is_string()) continue;
            const double low = json_field<double>(event, "damage_min").value_or(0.0),
                         high = json_field<double>(event, "damage_max").value_or(0.0);
            // Gives tool inference the signature that on_tool_detected() registered in the earlier
            // run, with the average again taken as the middle; missing numbers read as 0.
            tool_inference_.load_signature(tool->get<std::string>(), low, high, (low + high) / 2.0,
                                           json_field<double>(event, "cost_per_shot").value_or(0.0));
        }
    }
    if (deferring()) {
        // The replayed enhancer state is complete at this point; finish_warmup() only has to
        // evaluate with it and log the result.
        pending_ = Pending::Restore;
        session_loadout_manager_log().info(
            "Loadout restored with {} breaks replayed, {} adjustments; evaluated once the calculator is ready", breaks,
            adjustments);
        session_loadout_manager_log().info("Enhancer state: {} total enhancers", enhancer_state_.total_enhancers());
        return;
    }
    auto [weapon, stats] = evaluate(*active_loadout_);
    if (stats) {
        active_stats_ = stats;
        load_signature(weapon, *stats);
        session_loadout_manager_log().info(
            "Loadout restored: {} (cost={:.4f} PEC/shot, {} breaks replayed, {} adjustments)", weapon.value_or("?"),
            stats->cost, breaks, adjustments);
    } else {
        session_loadout_manager_log().warning("Loadout evaluation failed on restore — no cost tracking");
    }
    session_loadout_manager_log().info("Enhancer state: {} total enhancers", enhancer_state_.total_enhancers());
}

std::vector<Json> SessionLoadoutManager::get_loadout_events() {
    // Events are read by session id, so without a session the list is empty.
    if (!session_) return {};
    return tables_.get_session_loadout_events(session_->id);
}

// Removes the stored event only. The enhancer state in memory keeps the change it described, while
// a later restore replays without it.
void SessionLoadoutManager::delete_loadout_event(std::int64_t event_id) { tables_.delete_loadout_event(event_id); }

}  // namespace quillane
