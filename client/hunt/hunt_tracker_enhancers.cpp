// Enhancer breaks, buff pauses and the enhancer inference glue: slot injection on a confirmed
// enhancer, and the re-detection prompt with its answer (or, without one, its timeout).
#include "chat_parser/effects.h"
#include "core/logging.h"
#include "hunt/encounter_manager.h"
#include "hunt/game_data_source.h"
#include "hunt/hunt_tracker.h"
#include "hunt/ocr_state_tracker.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/text_case.h"
#include "hunt/tool_inference_engine.h"
#include "hunt/tracking_log.h"

namespace quillane {

namespace {
// Turns enhancer breaks, buffs and single damage or heal amounts into changes of the loadout's
// enhancer slots. A sample first settles overdue prompts and expired buffs, then goes to the
// inference engine, and handle_transition acts on what comes back. A confirmed enhancer leads to
// an injected slot and a recalculated session; a restart leads to a prompt, whose answer or
// timeout ends in apply_redetect_decision. Breaks take their own path: their shrapnel is paired
// with loot, the tool on screen is validated, and the loadout's counts follow. The most recent
// validated break is kept in last_break_, where restart_prompt looks for it.
const Logger& hunt_tracker_enhancers_log() { return get_logger("HuntTracker"); }

// slot_category and slot_key have to agree on the kind, as the two together address one slot:
// "heal" gives healing/Heal, and any other kind gives weapon/Damage.
const char* slot_category(const std::string& kind) { return kind == "heal" ? "healing" : "weapon"; }
const char* slot_key(const std::string& kind) { return kind == "heal" ? "Heal" : "Damage"; }
}  // namespace

void HuntTracker::on_enhancer_break(const EnhancerBreakEvent& event) {
    if (!live_) return;
    const std::string& enhancer = event.enhancer_name;
    const std::string& item = event.item_name;
    const std::optional<std::int64_t> remaining = event.remaining;
    const double shrapnel = event.shrapnel_ped;
    const auto now = clock_();
    // The loot line may have come before the break, so the buffered shrapnel is tried first. Only
    // an unmatched break is kept, for match_break_for_loot to find when its loot arrives.
    if (shrapnel > 0.0 && !match_loot_for_break(now, shrapnel)) {
        recent_breaks_.push_back({now, shrapnel});
        // This text has to be reset whenever recent_breaks_ changes; match_break_for_loot does the
        // same after it removes an entry.
        break_buffer_text_.reset();
        std::erase_if(recent_breaks_, [&](const RecentBreak& b) { return b.time <= now - std::chrono::seconds(10); });
    }
    if (encounters_) {
        if (auto encounter = encounters_->current_encounter()) {
            // Counted before the check for a different item below, so a break on gear outside the
            // loadout still shows in the encounter's figures.
            ++encounter->enhancer_breaks;
            encounter->enhancer_shrapnel_ped += shrapnel;
        }
    }
    const std::string tool = trim(ocr_->state().ocr_tool_name.value_or(""));
    if (!tool.empty()) {
        // Needs a tool name read from the screen. The break is also remembered with its time, so
        // that restart_prompt can tell whether a restart on this tool follows a recent break.
        inference_.validate_break(tool);
        last_break_ = BreakValidation{tool, now, enhancer};
    }
    if (const auto& loadout = loadout_->active_loadout()) {
        // A break on an item other than the one the loadout holds must not lower the loadout's
        // enhancer counts, so it is only logged.
        if (const auto held = other_loadout_item(*loadout, enhancer, item)) {
            tracking_log_->session_info(fmt::format(
                "Enhancer broke: {} on {} (not the loadout's {}; its enhancers unchanged)", enhancer, item, *held));
            return;
        }
    }
    const auto delta = loadout_->on_enhancer_break(enhancer, item, remaining, shrapnel);
    // A break can lower the total while the number of active slots stays the same; the enhancers
    // in use are then not announced again.
    if (delta && delta->slot_changed) publish_enhancers_in_use();
    if (delta) {
        std::string slots, cost;
        if (delta->slot_changed) {
            slots = fmt::format(", slots {}→{}", delta->old_active, delta->new_active);
            // The cost is divided by 100 to show PED: a cost of 12.5 is logged as 0.1250 PED/shot.
            if (loadout_->active_stats())
                cost = fmt::format(", cost now {:.4f} PED/shot", loadout_->active_stats()->cost / 100.0);
        }
        tracking_log_->session_info(fmt::format("Enhancer broke: {} on {} ({}→{} total{}{})", enhancer, item,
                                                delta->old_total, delta->new_total, slots, cost));
    } else {
        tracking_log_->session_info(
            fmt::format("Enhancer broke: {} on {} (+{:.2f} PED shrapnel, unmatched slot)", enhancer, item, shrapnel));
    }
}

void HuntTracker::expire_redetect_prompts(HuntTime now) {
    // The names are copied out first because apply_redetect_decision erases from pending_prompts_,
    // which would invalidate the iterator of a loop running over it, and the key it was passed.
    std::vector<std::string> expired;
    for (const auto& [tool, since] : pending_prompts_)
        if (now - since >= REDETECT_PROMPT_TIMEOUT) expired.push_back(tool);
    for (const auto& tool : expired) {
        hunt_tracker_enhancers_log().info("No answer to the enhancer re-detection prompt for {}; re-detecting", tool);
        apply_redetect_decision(tool, RedetectDecision::REDETECT, "no answer to the prompt, re-detecting");
    }
}

void HuntTracker::damage_sample(double amount, bool critical, HuntTime time) {
    expire_redetect_prompts(time);
    // Several buffs can overlap, and inference resumes only when the last has run out. With
    // expiries 60 and 90 seconds ahead, a sample at 70 drops the first and stays paused; one at 90
    // drops the second and resumes before it is observed.
    std::erase_if(damage_buffs_, [&](const auto& buff) { return buff.second <= time; });
    if (damage_buffs_.empty() && inference_.is_paused("damage")) inference_.resume("damage", "damage buffs expired");
    handle_transition(inference_.observe_damage(amount, critical, time));
}

std::optional<std::pair<double, double>> HuntTracker::heal_range(const std::string& tool_name) {
    if (!data_) return std::nullopt;
    // The list the loadout warm-up fetched: a self-heal line never waits for the network. Until
    // the warm-up has it there is no range, and the next heal looks again.
    const auto tools = loadout_->medical_tools();
    if (!tools || !tools->is_array()) return std::nullopt;
    const std::string wanted = to_lower(trim(tool_name));
    // Names are compared trimmed and without regard to case. An entry lacking a numeric MinHeal or
    // MaxHeal is passed over rather than ending the search, so a later entry of the same name can
    // still supply the range.
    for (const auto& entry : *tools) {
        if (!entry.is_object() || !entry.contains("Name") || !entry["Name"].is_string()) continue;
        if (to_lower(trim(entry["Name"].get<std::string>())) != wanted) continue;
        auto props = entry.find("Properties");
        if (props == entry.end() || !props->is_object()) continue;
        auto low = props->find("MinHeal"), high = props->find("MaxHeal");
        if (low == props->end() || high == props->end() || !low->is_number() || !high->is_number()) continue;
        return std::pair{low->get<double>(), high->get<double>()};
    }
    return std::nullopt;
}

void HuntTracker::heal_sample(double amount, HuntTime time) {
    expire_redetect_prompts(time);
    std::erase_if(heal_buffs_, [&](const auto& buff) { return buff.second <= time; });
    if (heal_buffs_.empty() && inference_.is_paused("heal")) inference_.resume("heal", "heal buffs expired");
    const std::string tool = trim(ocr_->state().ocr_tool_name.value_or(""));
    // An entry in heal_ranges_ marks the tool as registered, so the lookup stops after the first
    // success. Registration comes before observe_heal so that this very sample can be judged
    // against the range.
    if (!tool.empty() && !heal_ranges_.count(tool)) {
        if (auto range = heal_range(tool)) {
            heal_ranges_[tool] = *range;
            inference_.register_tool(tool, range->first, range->second, "heal");
            inference_.set_active_tool(tool);
        }
    }
    handle_transition(inference_.observe_heal(amount, time));
}

// One effect may pause damage, heal or both. Receiving it again only moves its expiry, as the key
// is the trimmed lower-case name. Nothing resumes here: damage_sample and heal_sample clear
// expired buffs when the next amount arrives.
void HuntTracker::buff_pause(const std::string& effect_name, HuntTime time) {
    const std::string key = to_lower(trim(effect_name));
    const auto expiry = time + BUFF_DURATION;
    if (pauses_damage_inference(effect_name)) {
        damage_buffs_[key] = expiry;
        if (!inference_.is_paused("damage")) inference_.pause("damage", "damage buff active: " + effect_name);
    }
    if (pauses_heal_inference(effect_name)) {
        heal_buffs_[key] = expiry;
        if (!inference_.is_paused("heal")) inference_.pause("heal", "heal buff active: " + effect_name);
    }
}

void HuntTracker::handle_transition(const std::optional<InferenceTransition>& transition) {
    if (!transition) return;
    switch (transition->event) {
        case InferenceEvent::CONFIRMED_PRESENT: confirmed_present(*transition); break;
        case InferenceEvent::CONFIRMED_NONE:
            tracking_log_->enhancer_inference("confirmed_none", transition->tool_name);
            break;
        case InferenceEvent::RESTART:
            tracking_log_->enhancer_inference("restart", transition->tool_name, Json{{"reason", transition->reason}});
            restart_prompt(*transition);
            break;
        case InferenceEvent::MISMATCH: break;
    }
}

void HuntTracker::confirmed_present(const InferenceTransition& transition) {
    const auto state = inference_.get_state(transition.tool_name);
    if (!state) return;
    const std::string category = slot_category(state->kind), slot = slot_key(state->kind);
    const auto active = loadout_->enhancer_state().active_count(category, slot);
    // The loadout already has the slot, so its cost is in the figures; injecting another would
    // charge for the enhancer twice.
    if (active > 0) {
        hunt_tracker_enhancers_log().info(
            "Enhancer inference confirmed on '{}' but state already has {} active {} slot(s); no cost "
            "correction needed",
            transition.tool_name, active, slot);
        return;
    }
    const double before = tool_inference_->get_cost_per_shot(transition.tool_name);
    const double over = state->over_range_average();
    hunt_tracker_enhancers_log().info(
        "Enhancer inference: injecting 1 {}.{} slot on '{}' (avg observed bonus: +{:.2f} HP, cost before: "
        "{:.4f} PEC)",
        category, slot, transition.tool_name, over, before);
    try {
        loadout_->on_enhancer_adjust(category, slot, 1);
    } catch (const std::exception& error) {
        hunt_tracker_enhancers_log().warning("Failed to inject enhancer slot: {}", error.what());
        return;
    }
    // Published before the cost is checked, because the slot count has changed even if the cost
    // turns out the same.
    publish_enhancers_in_use();
    const double after = tool_inference_->get_cost_per_shot(transition.tool_name);
    // Written as a negated comparison so that a NaN cost also ends here. With 10.0 before and 10.0
    // after there is nothing to correct in past shots, but the injected slot stays.
    if (!(after > before)) {
        hunt_tracker_enhancers_log().warning(
            "Enhancer adjust on '{}' did not increase cost ({:.4f} -> {:.4f} PEC); skipping retroactive "
            "recalc",
            transition.tool_name, before, after);
        tracking_log_->enhancer_inference(
            "confirmed_present", transition.tool_name,
            Json{{"over_avg", over}, {"reason", "slot injected but loadout eval unchanged"}});
        return;
    }
    recalculate_all();
    tracking_log_->enhancer_inference(
        "confirmed_present", transition.tool_name,
        Json{{"over_avg", over},
             {"reason", fmt::format("injected 1 {} slot, cost {:.4f}->{:.4f} PEC, session recalculated", to_lower(slot),
                                    before, after)}});
}

void HuntTracker::restart_prompt(const InferenceTransition& transition) {
    bool mismatched = false;
    const auto now = clock_();
    // A break on the same tool at most 15 seconds ago makes this a mismatch: one at 12:00:00
    // counts for a restart at 12:00:15, not at 12:00:16. It is then cleared, so one break marks no
    // more than one restart.
    if (last_break_ && last_break_->tool_name == transition.tool_name &&
        now - last_break_->time <= std::chrono::seconds(15)) {
        tracking_log_->enhancer_inference(
            "mismatch", transition.tool_name,
            Json{{"reason", "damage stayed " + transition.reason + " after break of " + last_break_->enhancer_name}});
        last_break_.reset();
        mismatched = true;
    }
    // The tool is marked and the prompt recorded before publishing, so an answer given during the
    // publish call finds both in place. Recorded afterwards, the prompt would outlive its answer
    // and time out later.
    inference_.mark_awaiting_decision(transition.tool_name);
    pending_prompts_[transition.tool_name] = now;
    bus_.publish(EVENT_ENHANCER_REDETECT_PROMPT, EnhancerRedetectPrompt{transition.tool_name, transition.reason,
                                                                        mismatched, transition.over_range_average});
}

// Shared by the user's answer and the timeout. IGNORE_TOOL disables the tool, and any other
// decision starts its detection over. Erasing an absent prompt does nothing, so an answer that
// comes after the timeout is still applied.
void HuntTracker::apply_redetect_decision(const std::string& tool, RedetectDecision decision,
                                          const std::string& reason) {
    pending_prompts_.erase(tool);
    if (decision == RedetectDecision::IGNORE_TOOL) inference_.disable_tool(tool);
    else inference_.reset_tool(tool);
    inference_.resolve_decision(tool);
    tracking_log_->enhancer_inference("restart", tool, Json{{"reason", reason}});
}

void HuntTracker::on_redetect_decision(const EnhancerRedetectDecision& answer) {
    const std::string tool = trim(answer.tool_name);
    if (tool.empty()) return;
    const std::string reason = answer.decision == RedetectDecision::IGNORE_TOOL
                                   ? std::string("user chose to ignore auto-detection")
                                   : "user chose " + Json(answer.decision).get<std::string>() + ", re-detecting";
    apply_redetect_decision(tool, answer.decision, reason);
}

}  // namespace quillane
