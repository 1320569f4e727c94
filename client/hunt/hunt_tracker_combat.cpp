// Combat intake: encounter counters, combat actions and their stored rows, tool attribution and
// per-shot cost, the on-screen target and tool, reload drops, and recalculation from the actions.
#include <algorithm>
#include <unordered_set>

#include "chat_parser/chat_events.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "hunt/combat_action_log.h"
#include "hunt/encounter_manager.h"
#include "hunt/entity_resolver.h"
#include "hunt/hunt_id.h"
#include "hunt/hunt_tracker.h"
#include "hunt/ocr_state_tracker.h"
#include "hunt/reload_correlator.h"
#include "hunt/running_stats.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/tool_filter.h"
#include "hunt/tool_inference_engine.h"
#include "hunt/tracking_log.h"
#include "loadout/loadout_stats.h"

namespace quillane {

namespace {
const Logger& hunt_tracker_combat_log() { return get_logger("HuntTracker"); }

// These two overloads let price_shots run the same loop over actions from the log and over stored
// shots: one carries the critical hit as its event type, the other as a flag.
bool is_critical(const CombatAction& action) { return action.event_type == "critical_hit"; }
bool is_critical(const StoredShot& shot) { return shot.critical; }

// A run of stored shots of one encounter, as price_shots reads it (std::ranges::subrange does not
// compile under clang 14 with libstdc++ 12, which the fuzz build uses).
struct StoredShotRun {
    // Half-open range: last is one past the final shot. Both iterators point into a vector the run
    // does not own, so that vector must outlive the run and must not grow meanwhile.
    std::vector<StoredShot>::const_iterator first, last;
    auto begin() const { return first; }
    auto end() const { return last; }
};
}  // namespace

// Each event passes the same stages: the session is started if none runs, old held fights are
// released, the encounter counters move, the action is logged, and the summary is published. The
// counters come before the log entry because the action is filed under whatever encounter is
// current after they have moved.
void HuntTracker::on_combat(const CombatEvent& event) {
    if (!live_) return;
    if (!active_) {
        start_session();
        bus_.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{session_->id, std::nullopt, std::nullopt});
    }
    // Tested after the possible session start, since start_session is what gets a chance to set it
    // up.
    if (!encounters_) return;
    const MessageType kind = event.event_type;
    const std::string type(to_text(kind));
    const auto amount = event.amount;
    const auto now = clock_();
    last_activity_ = now;
    release_ended_actions(now);
    release_ended_encounters(now);
    tracking_log_->combat_event(type, amount.value_or(0.0), now);

    switch (kind) {
        case MessageType::DAMAGE_DEALT:
        case MessageType::CRITICAL_HIT:
            handle_damage(amount.value_or(0.0), kind == MessageType::CRITICAL_HIT, now);
            break;
        case MessageType::DAMAGE_RECEIVED:
            // A block is a received hit with an amount of exactly zero. An event with no amount at
            // all takes the other branch and counts as damage received of 0.0.
            if (amount && *amount == 0.0) {
                encounters_->on_block(now);
                record_non_damage("block", 0.0, now);
            } else {
                // The hit can close an encounter. That one is finished first, so the action
                // recorded next joins the encounter that is current afterwards, or none.
                if (auto closed = encounters_->on_damage_received(amount.value_or(0.0), now)) finish_closed(closed);
                record_non_damage("damage_received", amount.value_or(0.0), now);
            }
            break;
        case MessageType::SELF_HEAL:
            encounters_->on_heal(amount.value_or(0.0), now);
            record_non_damage("self_heal", amount.value_or(0.0), now);
            heal_sample(amount.value_or(0.0), now);
            break;
        case MessageType::PLAYER_EVADE:
        case MessageType::PLAYER_DODGE:
        case MessageType::PLAYER_JAM:
            encounters_->on_player_avoid(now);
            record_non_damage(type, 0.0, now);
            break;
        case MessageType::TARGET_EVADE:
        case MessageType::TARGET_DODGE:
        case MessageType::TARGET_JAM:
            encounters_->on_target_avoid(now);
            record_non_damage(type, 0.0, now);
            break;
        case MessageType::MOB_MISS:
            encounters_->on_mob_miss(now);
            record_non_damage("mob_miss", amount.value_or(0.0), now);
            break;
        case MessageType::DEFLECT:
            encounters_->on_deflect(now);
            record_non_damage("deflect", amount.value_or(0.0), now);
            break;
        // Other message types touch no counter and log no action, but they still count as activity
        // and still reach the health, loadout and summary steps below.
        default: break;
    }
    // A stale reading may belong to an earlier target, so the encounter keeps its last known
    // health instead.
    if (!ocr_->is_stale("target")) encounters_->on_hp_update(ocr_->state().target_hp_pct);
    loadout_->on_combat();
    publish_summary();
}

// Expects a non-null encounter; callers pass it on only after testing what the encounter manager
// returned. The row is persisted before the end is announced.
void HuntTracker::finish_closed(const EncounterPtr& closed) {
    tracking_log_->encounter_ended(closed->mob_name, closed->outcome, closed->damage_dealt, closed->cost);
    persist_encounter(closed);
    publish_encounter_ended(*closed);
}

// Writes the encounter's first row once, before any action is filed under it; an entry in books_
// marks that as done. The key is the object's address, so an entry must not outlive its encounter:
// a new one at the same address would be taken as already written. The closure holds copies of the
// fields, not a reference to the encounter.
void HuntTracker::ensure_encounter_row(const MobEncounter& encounter) {
    if (books_.count(&encounter)) return;
    writes_.write_row(encounter.id,
                      [id = encounter.id, session_id = encounter.session_id, mob = encounter.mob_name,
                       source = encounter.mob_name_source, start = to_iso(encounter.start_time)](HuntTables& tables) {
                          tables.insert_mob_encounter(id, session_id, mob, source, start);
                      });
    books_.emplace(&encounter, EncounterBook{});
}

// Drops the log's actions of fights that ended longer ago than the holding time. The queue holds
// pairs of end time and encounter id with the oldest in front, so the loop can stop at the first
// one still within its time.
void HuntTracker::release_ended_actions(HuntTime now) {
    if (!combat_log_) return;
    // Unattached actions are cleaned up only in a pass that released a fight. Their cutoff is the
    // earlier of the last fight's end and the start of the holding time, so neither limit alone
    // can drop an action that the other still protects.
    bool released = false;
    while (!held_actions_.empty() && now - held_actions_.front().first > ACTIONS_HELD_AFTER_END) {
        combat_log_->forget_encounter(held_actions_.front().second);
        held_actions_.pop_front();
        released = true;
    }
    // Actions without an encounter from before the last fight's end can join no encounter now.
    if (released && last_encounter_end_)
        combat_log_->forget_unattached_before(std::min(*last_encounter_end_, now - ACTIONS_HELD_AFTER_END));
}

// Logs an action that fires no shot. With no current encounter it is logged without an encounter
// id, and attach_orphans can give it to the next encounter.
void HuntTracker::record_non_damage(const std::string& type, double amount, HuntTime now) {
    auto encounter = encounters_->current_encounter();
    CombatAction action;
    action.id = new_combat_action_id();
    action.timestamp = now;
    action.event_type = type;
    action.amount = amount;
    if (encounter) {
        ensure_encounter_row(*encounter);
        // The id is noted here because the action itself is moved into the log below.
        unstored_actions_[encounter->id].push_back(action.id);
        action.encounter_id = encounter->id;
    }
    combat_log_->append(std::move(action));
}

// Gives a new encounter the actions logged before it existed, such as an evade just before the
// first hit. The window opens at the end of the last encounter, or at the session start when none
// has ended yet, so actions from before the previous fight's end are not pulled in.
void HuntTracker::attach_orphans(const EncounterPtr& encounter) {
    std::optional<HuntTime> since = last_encounter_end_;
    if (!since && session_) since = session_->start_time;
    if (!since || !combat_log_) return;
    auto attached = combat_log_->reassign_unattached(encounter->id, *since);
    if (!attached.empty())
        hunt_tracker_combat_log().debug("Prepended {} orphan action(s) to encounter {}", attached.size(),
                                        encounter->id);
}

void HuntTracker::handle_damage(double amount, bool critical, HuntTime now) {
    // The tool is chosen first: the encounter's per-tool figures count the shot for the tool its
    // combat action names, as a recalculation from the actions does (an inferred weapon, not
    // "Unknown").
    std::optional<std::string> tool, source;
    double confidence = 0.0;
    std::optional<double> cost_per_shot;
    const auto ocr = ocr_->state();
    // The sources are tried from strongest to weakest: a fresh screen reading, then the tool the
    // encounter manager holds, then a guess from the damage. The second has no staleness test, so
    // it covers shots fired after the screen reading went stale. Empty names count as no tool.
    if (!ocr_->is_stale("tool") && ocr.ocr_tool_name && !ocr.ocr_tool_name->empty()) {
        tool = ocr.ocr_tool_name;
        source = "ocr_direct";
        confidence = 0.9;
    } else if (encounters_->current_tool() && !encounters_->current_tool()->empty()) {
        tool = encounters_->current_tool();
        source = "ocr_direct";
        confidence = 0.9;
    } else if (tool_inference_->has_signatures()) {
        // The guess may name no weapon. Tool, source and cost then stay empty, and the shot is
        // still counted but adds no cost.
        auto guess = tool_inference_->infer_tool(amount, critical);
        if (guess.weapon_name) {
            tool = guess.weapon_name;
            source = "inferred";
            confidence = guess.confidence;
            cost_per_shot = guess.cost_per_shot;
        }
    }
    // The id is copied before the shot is counted, because the call below can close this encounter
    // and open another. With no encounter before, the empty optional differs from any id, so a
    // first encounter also collects its orphans.
    const auto before = encounters_->current_encounter();
    const std::optional<std::string> before_id = before ? std::optional(before->id) : std::nullopt;
    // The closed encounter is finished before the current one is read again, so its row and its
    // end event come ahead of anything done for its successor.
    if (auto closed = encounters_->on_damage_dealt(amount, critical, now, tool)) finish_closed(closed);
    auto encounter = encounters_->current_encounter();
    if (!encounter) return;
    if (encounter->id != before_id) attach_orphans(encounter);
    // While the mob has no id, each shot tries again, so a name that arrives in mid-fight is
    // resolved at the next shot. The placeholder name is not looked up.
    if (!encounter->mob_id && encounter->mob_name != "Unknown")
        encounter->mob_id = entity_resolver_->resolve_mob(encounter->mob_name);
    ensure_encounter_row(*encounter);

    // A guess may bring its own cost; otherwise the engine is asked by tool name.
    if (tool && !cost_per_shot) cost_per_shot = tool_inference_->get_cost_per_shot(*tool);
    // Running form of the sum in price_shots, with the same two conditions: a positive cost and a
    // tool the filter lets in. Three shots at 2.5 give 7.5 here and must give 7.5 there, so change
    // both together.
    if (tool && cost_per_shot && *cost_per_shot > 0.0 && tool_filter_->should_include_cost(tool)) {
        encounter->cost += *cost_per_shot;
        if (encounter->shots_fired <= 3)
            hunt_tracker_combat_log().info("Shot cost: +{:.4f} PEC ({} via {}), total={:.2f} PEC", *cost_per_shot,
                                           *tool, *source, encounter->cost);
    }
    const std::string type = critical ? "critical_hit" : "damage_dealt";
    // Damage with no tool goes to the loadout manager instead of the attribution log.
    // Dereferencing source is sound here because each branch that sets a tool sets its source too.
    if (tool) tracking_log_->tool_attributed(type, amount, *tool, *source, confidence);
    else loadout_->on_unmatched_damage(amount);

    CombatAction action;
    action.id = new_combat_action_id();
    action.encounter_id = encounter->id;
    action.timestamp = now;
    action.event_type = type;
    action.amount = amount;
    action.tool_name = tool;
    action.tool_source = source;
    action.confidence = confidence;
    unstored_actions_[encounter->id].push_back(action.id);
    combat_log_->append(std::move(action));
    damage_sample(amount, critical, now);
}

// Unlike combat, a target on screen starts no session. It can make another encounter current,
// though, and that one then adopts the orphan actions.
void HuntTracker::on_target_changed(const MobTargetChange& change) {
    if (!live_ || !active_ || !encounters_) return;
    const std::string& name = change.mob_name;
    const double confidence = change.confidence;
    const std::string& source = change.source;
    std::optional<double> health;
    if (!ocr_->is_stale("target")) health = ocr_->state().target_hp_pct;
    last_activity_ = clock_();
    tracking_log_->ocr_mob_detected(name, source);
    const auto before = encounters_->current_encounter();
    encounters_->on_mob_name_detected(name, confidence, source, health);
    const auto after = encounters_->current_encounter();
    // Pointers are compared, so a new name on the same encounter object adopts nothing.
    if (after && after != before) attach_orphans(after);
    tracking_log_->encounter_started(name, source);
    bus_.publish(EVENT_HUNT_ENCOUNTER_STARTED, EncounterStarted{name, source});
}

void HuntTracker::on_tool_changed(const ActiveToolChange& change) {
    // Kept whether or not a session runs: the detector names a tool only when it changes, so the
    // tool in hand when a session starts was announced before it.
    screen_tool_ = change.tool_name;
    if (!live_ || !active_ || !encounters_) return;
    tracking_log_->ocr_tool_detected(screen_tool_.value_or(""));
    // The new tool is handed on before the actions are enriched, so the engine has this detection
    // when it looks back over them.
    take_screen_tool(clock_());
    auto encounter = encounters_->current_encounter();
    if (!encounter || !combat_log_) return;
    // Looks back over the current encounter's actions and names tools the engine can now
    // attribute. An attribution the log refuses is skipped entirely, so the stored row and the
    // count follow the log: of four attributions with one refused, three rows change.
    const auto attributions = tool_inference_->enrich_actions(combat_log_->get_by_encounter(encounter->id));
    std::int64_t changed = 0;
    for (const auto& attribution : attributions) {
        if (!combat_log_->update_tool(attribution.action_id, attribution.tool_name, attribution.source,
                                      attribution.confidence))
            continue;
        tables().update_combat_event_tool(encounter->id, attribution.action_id, attribution.tool_name,
                                          attribution.source, attribution.confidence);
        ++changed;
    }
    if (changed > 0) {
        // Reading the front element is sound because a positive count means the list is not empty.
        // The log entry names that one tool for the whole batch.
        tracking_log_->tool_retroactive(changed, attributions.front().tool_name, "ocr_timeline");
        recalculate_encounter(*encounter);
    }
}

// Hands screen_tool_ to the encounter manager and both inference members. No tool is passed to the
// encounter manager as well, which gives it an empty value, while the active tool of inference_
// stays as it was.
void HuntTracker::take_screen_tool(HuntTime now) {
    const std::optional<std::string>& tool = screen_tool_;
    encounters_->set_current_tool(tool);
    if (tool) tool_inference_->on_tool_detected(*tool, now);
    if (tool && !tool->empty()) {
        // The damage range is registered only if the signature carries exactly this name, so a
        // range found under another name is not filed under this one.
        if (auto signature = tool_inference_->get_signature(*tool); signature && signature->weapon_name == *tool)
            inference_.register_tool(*tool, signature->damage_min, signature->damage_max, "damage");
        inference_.set_active_tool(tool);
    }
}

// The correlator returns how many actions it gave a tool. Above zero, the current encounter is
// priced again, since its per-tool figures and cost were built on the old tools.
void HuntTracker::on_reload_drop(const std::optional<std::string>& tool_name, HuntTime time) {
    Lock lock(mutex_);
    if (!active_ || !reload_) return;
    tracking_log_->ocr_reload_drop(tool_name, ocr_->state().reload_pct.value_or(0.0));
    const int changed = reload_->on_reload_drop(tool_name, time);
    if (changed > 0) {
        tracking_log_->tool_retroactive(changed, tool_name.value_or(""), "ocr_reload");
        if (auto encounter = encounters_ ? encounters_->current_encounter() : nullptr)
            recalculate_encounter(*encounter);
    }
}

// Rebuilds the per-tool figures and cost from nothing, so repeated runs do not add up, but the
// shots must be the fight's complete list. An empty list would wipe both, which is why callers
// test for it first. Example: tool A at 2.5 a shot hits for 10 and for a critical 20, and a shot
// without a tool hits for 5. A gets 2 shots, 30 damage and 1 critical, "Unknown" gets 1 shot and 5
// damage, and the cost is 5.0 if "Unknown" has no price.
template <class Shots>
void HuntTracker::price_shots(MobEncounter& encounter, const Shots& shots) {
    encounter.tool_stats.clear();
    encounter.cost = 0.0;
    for (const auto& shot : shots) {
        const std::string tool = shot.tool_name.value_or("Unknown");
        auto& stats = encounter.tool_stats[tool];
        stats.tool_name = tool;
        ++stats.shots_fired;
        stats.damage_dealt += shot.amount;
        if (is_critical(shot)) ++stats.critical_hits;
        const double cost = tool_inference_->get_cost_per_shot(tool);
        if (cost > 0.0 && tool_filter_->should_include_cost(tool)) encounter.cost += cost;
    }
    summary_totals_.recount(encounter);
}

// Prices one encounter from the best source at hand: the log while it holds the actions, else the
// stored shots. If neither yields a shot, the figures stay as they are instead of dropping to
// zero.
void HuntTracker::recalculate_encounter(MobEncounter& encounter) {
    if (!combat_log_) return;
    if (!encounter.merged_from.empty()) {
        // A merged encounter's figures hold those of the fights merged into it: its own shots and
        // theirs, from the log while it holds them, else from their stored lines.
        std::vector<StoredShot> shots;
        std::vector<std::string> stored_ids;
        std::vector<std::string> ids{encounter.id};
        ids.insert(ids.end(), encounter.merged_from.begin(), encounter.merged_from.end());
        for (const auto& id : ids) {
            // Each fight is checked separately, since the log may still hold one part of a merge
            // and have released another. Each id is read from exactly one source, so no shot is
            // counted twice.
            if (!combat_log_->holds(id)) {
                stored_ids.push_back(id);
                continue;
            }
            for (const auto& action : combat_log_->get_by_encounter(id))
                if (action.is_damage())
                    shots.push_back(StoredShot{0, is_critical(action), action.amount, action.tool_name});
        }
        if (!stored_ids.empty())
            for (auto& shot : tables().get_encounter_shots(stored_ids)) shots.push_back(std::move(shot));
        if (!shots.empty()) price_shots(encounter, shots);
        return;
    }
    if (!combat_log_->holds(encounter.id)) {
        // Its actions left memory with the fight: its stored lines are the same shots.
        const auto shots = tables().get_encounter_shots({encounter.id});
        if (!shots.empty()) price_shots(encounter, shots);
        return;
    }
    std::vector<CombatAction> shots;
    for (auto& action : combat_log_->get_by_encounter(encounter.id))
        if (action.is_damage()) shots.push_back(std::move(action));
    if (shots.empty()) return;
    price_shots(encounter, shots);
}

// Prices the session's fights in three groups: ended ones in memory, those still alive, and ended
// ones that exist only in the store. It takes no lock itself. Changed costs of ended fights are
// gathered by id and go out with the summary.
void HuntTracker::recalculate_all() {
    if (!active_ || !session_) return;
    std::int64_t count = 0;
    // The ended encounters in memory with their cost before: those whose cost changes are
    // written, so the store keeps the figures the summaries count (it is where released
    // encounters are read back from).
    std::vector<std::pair<EncounterPtr, double>> ended;
    // The old cost is kept beside the pointer because pricing overwrites it in place, and the
    // comparison further down needs both values.
    for (const auto& encounter : session_->encounters) ended.emplace_back(encounter, encounter->cost);
    for (const auto& encounter : held_read_back_) ended.emplace_back(encounter, encounter->cost);
    std::unordered_set<std::string> in_memory;
    // The ended encounters whose actions left memory are read back together, a few hundred at
    // a time, and priced in session order as the others.
    std::vector<std::string> stored_ids;
    // A merged encounter is priced on its own, with the fights merged into it.
    const auto alone = [this](const MobEncounter& e) {
        // Both loops below must get the same answer from this test for a given encounter, or the
        // shot runs would be matched to the wrong fights.
        return combat_log_ && (combat_log_->holds(e.id) || !e.merged_from.empty());
    };
    for (const auto& [encounter, cost] : ended) {
        in_memory.insert(encounter->id);
        if (!alone(*encounter)) stored_ids.push_back(encounter->id);
    }
    // Each shot carries the index of its fight in stored_ids, and the walk below relies on the
    // shots coming in that order. With ids a, b, c and shot indexes 0, 0, 2, a takes two shots, b
    // has an empty run and keeps its figures, and c takes the last.
    const auto stored_shots = tables().get_encounter_shots(stored_ids);
    auto next_shot = stored_shots.begin();
    std::size_t stored_index = 0;
    for (const auto& [encounter, cost] : ended) {
        ++count;
        if (alone(*encounter)) {
            recalculate_encounter(*encounter);
            continue;
        }
        const auto first = next_shot;
        while (next_shot != stored_shots.end() && next_shot->encounter == stored_index) ++next_shot;
        // Advances for a fight without shots too, to stay in step with stored_ids.
        ++stored_index;
        if (first != next_shot) price_shots(*encounter, StoredShotRun{first, next_shot});
    }
    if (encounters_) {
        for (const auto& [encounter, state] : encounters_->alive_encounters()) {
            in_memory.insert(encounter->id);
            recalculate_encounter(*encounter);
            ++count;
        }
    }
    // Encounters with actions still listed here are left out of the store pass, whose stored shots
    // could be fewer than the fight's real ones.
    for (const auto& id : unstored_actions_) in_memory.insert(id.first);
    // The views that keep copies of ended encounters learn their new costs with the summary: a
    // recalculation announces no encounter.
    std::map<std::string, double> repriced;
    count += recalculate_released(in_memory, repriced);
    // An unchanged cost means no write and no notice. The compare is exact, so any difference at
    // all counts as a change.
    for (const auto& [encounter, before] : ended) {
        if (encounter->cost == before) continue;
        repriced[encounter->id] = encounter->cost;
        // A fight not yet finalized is not written here, though its new cost is still announced.
        const auto* book = book_of(*encounter);
        if (book && book->finalized) persist_encounter(encounter);
    }
    tracking_log_->recalculated(count);
    // Built after every group has been priced, so the totals include the released fights as well.
    auto summary = summary_totals_.build(*session_, encounters_.get());
    summary.repriced_costs = std::move(repriced);
    bus_.publish(EVENT_HUNT_SESSION_UPDATED, std::move(summary));
    hunt_tracker_combat_log().info("Session stats recalculated from combat log");
}

// Prices ended fights that are only in the store. The return value counts the fights looked at,
// including those whose cost did not change. Ids found in memory are skipped, as those fights are
// priced from their objects, and so are rows without an end time.
std::int64_t HuntTracker::recalculate_released(const std::unordered_set<std::string>& in_memory,
                                               std::map<std::string, double>& repriced) {
    std::vector<std::string> ids;
    std::vector<MobEncounter> stored;
    for (const auto& row : tables().get_session_encounters(session_->id)) {
        auto id = json_field<std::string>(row, "id").value_or("");
        if (id.empty() || in_memory.count(id) || !json_field<Json>(row, "end_time")) continue;
        // What the summary counts of it that a new price changes: its cost (where it counts).
        MobEncounter fight;
        fight.id = id;
        fight.hunt_id = json_field<std::string>(row, "hunt_id");
        fight.outcome = json_field<std::string>(row, "outcome").value_or("kill");
        fight.cost = json_field<double>(row, "cost").value_or(0.0);
        if (const auto merged = json_field<std::string>(row, "merged_from")) {
            // The column holds a JSON array as text. Anything else leaves the list empty, and the
            // fight is then priced from its own shots.
            const Json sources = parse_json(*merged);
            if (sources.is_array())
                for (const auto& source : sources)
                    if (source.is_string()) fight.merged_from.push_back(source.get<std::string>());
        }
        ids.push_back(std::move(id));
        stored.push_back(std::move(fight));
    }
    if (ids.empty()) return 0;
    const auto shots = tables().get_encounter_shots(ids);
    // Expects the fight before and after pricing. The totals get both, so they can replace the old
    // share instead of adding the new cost on top.
    const auto reprice = [&](const MobEncounter& before, const MobEncounter& fight) {
        if (fight.cost == before.cost) return;
        repriced[fight.id] = fight.cost;
        tables().update_mob_encounter(fight.id, Json{{"cost", fight.cost}});
        write_tool_rows(fight.id, fight.tool_stats, true);
        summary_totals_.change_released(*session_, before, fight);
    };
    // One transaction covers all the rewrites, so cost and tool rows of a fight change together.
    db_.transaction([&] {
        auto next = shots.begin();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The fight's own run is consumed before the merge test. A merged fight reads its
            // shots again below, but skipping its run here would leave the next fights out of
            // step.
            const auto first = next;
            while (next != shots.end() && next->encounter == i) ++next;
            // Priced on a copy, so stored[i] keeps the old cost for comparison.
            MobEncounter fight = stored[i];
            if (!fight.merged_from.empty()) {
                // With the shots of the fights merged into it.
                std::vector<std::string> merged_ids{fight.id};
                merged_ids.insert(merged_ids.end(), fight.merged_from.begin(), fight.merged_from.end());
                const auto merged_shots = tables().get_encounter_shots(merged_ids);
                if (merged_shots.empty()) continue;
                price_shots(fight, merged_shots);
                reprice(stored[i], fight);
                continue;
            }
            if (first == next) continue;
            price_shots(fight, StoredShotRun{first, next});
            reprice(stored[i], fight);
        }
    });
    return static_cast<std::int64_t>(ids.size());
}

// Prices a session from the store alone, by its id, without touching the running session's
// encounters. Ids and old costs are parallel lists, and a row without an id still takes its place
// in both, so the shot indexes keep matching.
void HuntTracker::reprice_stored_session(const std::string& session_id) {
    std::vector<std::string> ids;
    std::vector<double> stored_costs;
    for (const auto& row : tables().get_session_encounters(session_id)) {
        ids.push_back(json_field<std::string>(row, "id").value_or(""));
        stored_costs.push_back(json_field<double>(row, "cost").value_or(0.0));
    }
    const auto shots = tables().get_encounter_shots(ids);
    std::size_t repriced = 0;
    // As the running session's pricing: each fight from its shots, rewritten when its cost changed.
    db_.transaction([&] {
        // Runs before the first price is looked up and inside the same transaction as the
        // rewrites.
        loadout_->finish_ended_session(session_id);
        auto next = shots.begin();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto first = next;
            while (next != shots.end() && next->encounter == i) ++next;
            if (first == next) continue;
            MobEncounter fight;
            fight.id = ids[i];
            price_shots(fight, StoredShotRun{first, next});
            if (fight.cost == stored_costs[i]) continue;
            tables().update_mob_encounter(fight.id, Json{{"cost", fight.cost}});
            write_tool_rows(fight.id, fight.tool_stats, true);
            ++repriced;
        }
        // Comes after the loop so that the hunts' costs are refreshed from fights already
        // rewritten. This and the flag below are written even if no fight changed.
        tables().refresh_hunt_costs(session_id);
        tables().set_session_no_cost_data(session_id, false);
    });
    // An id shorter than eight characters is shown whole.
    const auto text = fmt::format("Session {} priced after it ended: {} fight(s)", session_id.substr(0, 8), repriced);
    hunt_tracker_combat_log().info("{}", text);
    tracking_log_->session_info(text);
}

// Locking entry to recalculate_all.
void HuntTracker::recalculate_session() {
    Lock lock(mutex_);
    recalculate_all();
}

// The filter takes in its new settings first, because pricing asks it about each tool.
void HuntTracker::on_tool_filter_changed() {
    tool_filter_->on_config_changed();
    if (active_) recalculate_all();
}

void HuntTracker::on_gear_override_changed() {
    // Dropped whether or not a session runs, so an edit between sessions is not lost.
    tool_inference_->invalidate_overrides();
    if (!active_) return;
    // A failure in pricing is logged and goes no further, so the summary below is still published.
    try {
        recalculate_all();
    } catch (const std::exception& error) {
        hunt_tracker_combat_log().error("recalculate_session after gear override failed: {}", error.what());
    }
    publish_summary();
}

// The loadout manager hears of the change even between sessions, provided the event carries a
// loadout object. The rest needs a session: the expected figure is set and the fights are priced
// again before the loadout event goes out, so its listeners come after the new summary.
void HuntTracker::on_active_loadout_changed(const ActiveLoadoutEvent& event) {
    if (event.loadout.is_object()) loadout_->on_active_loadout_changed(event.loadout, event.weapon_name, event.stats);
    if (!active_ || !session_) return;
    // Set once stats exist and not cleared here if a later loadout has none.
    if (loadout_->active_stats()) session_priced_ = true;
    stats_->set_expected_dpp(loadout_->expected_dpp());
    publish_enhancers_in_use();
    recalculate_all();
    bus_.publish(EVENT_SESSION_LOADOUT_UPDATED, HuntSessionEvent{session_->id});
}

}  // namespace quillane
