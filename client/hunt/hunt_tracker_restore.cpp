// Restoring a session left unfinished by a run that ended without shutting down.
#include "core/config.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "hunt/combat_action_log.h"
#include "hunt/hunt_detector.h"
#include "hunt/hunt_tracker.h"
#include "hunt/loot_filter.h"
#include "hunt/running_stats.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/tool_inference_engine.h"

namespace quillane {

namespace {
const Logger& hunt_tracker_restore_log() { return get_logger("HuntTracker"); }

std::optional<std::string> text(const Json& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
double real(const Json& row, const char* key, double fallback = 0.0) {
    auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<double>() : fallback;
}
std::int64_t whole(const Json& row, const char* key, std::int64_t fallback = 0) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_number()) return fallback;
    return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}
bool flag(const Json& row, const char* key, bool fallback = false) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    return it->is_number() ? it->get<double>() != 0.0 : fallback;
}
std::optional<HuntTime> time_of(const Json& row, const char* key) {
    auto value = text(row, key);
    return value ? parse_iso(*value) : std::nullopt;
}

EncounterPtr encounter_from_row(const Json& row) {
    auto e = std::make_shared<MobEncounter>();
    e->id = text(row, "id").value_or("");
    e->session_id = text(row, "session_id").value_or("");
    e->mob_name = text(row, "mob_name").value_or("Unknown");
    e->mob_name_source = text(row, "mob_name_source").value_or("");
    if (auto it = row.find("mob_id"); it != row.end() && it->is_number()) e->mob_id = whole(row, "mob_id");
    e->start_time = time_of(row, "start_time").value_or(HuntTime{});
    e->end_time = time_of(row, "end_time");
    e->hunt_id = text(row, "hunt_id");
    e->damage_dealt = real(row, "damage_dealt");
    e->damage_taken = real(row, "damage_taken");
    e->heals_received = real(row, "heals_received");
    e->loot_total_ped = real(row, "loot_total_ped");
    e->shots_fired = whole(row, "shots_fired");
    e->critical_hits = whole(row, "critical_hits");
    e->cost = real(row, "cost");
    e->confidence = real(row, "confidence", 1.0);
    e->player_avoids = whole(row, "player_avoids");
    e->target_avoids = whole(row, "target_avoids");
    e->mob_misses = whole(row, "mob_misses");
    e->deflects = whole(row, "deflects");
    e->blocks = whole(row, "blocks");
    e->is_global = flag(row, "is_global");
    e->is_hof = flag(row, "is_hof");
    if (auto it = row.find("is_shared_loot"); it != row.end() && !it->is_null())
        e->is_shared_loot = flag(row, "is_shared_loot");
    e->outcome = text(row, "outcome").value_or("kill");
    e->death_count = whole(row, "death_count");
    e->killed_by_mob = text(row, "killed_by_mob");
    e->is_open_ended = flag(row, "is_open_ended");
    e->merged_into = text(row, "merged_into");
    if (auto merged = text(row, "merged_from")) {
        Json list = Json::parse(*merged, nullptr, false);
        if (list.is_array())
            for (const auto& id : list)
                if (id.is_string()) e->merged_from.push_back(id.get<std::string>());
    }
    return e;
}
}  // namespace

void HuntTracker::restore_incomplete_session() {
    const auto row = tables_.get_incomplete_session();
    if (!row) return;
    const std::string id = text(*row, "id").value_or("");
    if (id.empty()) return;
    hunt_tracker_restore_log().info("Restoring incomplete session: {}", id);
    if (const auto dropped = tables_.delete_partial_encounters(id); dropped > 0)
        hunt_tracker_restore_log().info("Dropped {} orphaned partial encounter(s) from session {}", dropped, id);

    auto session = std::make_shared<HuntSession>();
    session->id = id;
    session->start_time = time_of(*row, "start_time").value_or(clock_());
    session->loadout_id = text(*row, "loadout_id");
    session->primary_mob = text(*row, "primary_mob");
    session->notes = text(*row, "notes");

    std::vector<Json> rows = tables_.get_session_encounters(id);
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
        return text(a, "start_time").value_or("") < text(b, "start_time").value_or("");
    });
    for (const auto& encounter_row : rows) {
        const auto encounter_id = text(encounter_row, "id").value_or("");
        if (encounter_row.value("end_time", Json()).is_null()) {
            persisted_ids_.insert(encounter_id);
            continue;
        }
        auto encounter = encounter_from_row(encounter_row);
        for (const auto& tool_row : tables_.get_encounter_tool_stats(encounter_id)) {
            EncounterToolStats stats;
            stats.tool_name = text(tool_row, "tool_name").value_or("Unknown");
            stats.shots_fired = whole(tool_row, "shots_fired");
            stats.damage_dealt = real(tool_row, "damage_dealt");
            stats.critical_hits = whole(tool_row, "critical_hits");
            encounter->tool_stats[stats.tool_name] = stats;
        }
        std::vector<Json> loot_rows = tables_.get_encounter_loot_items(encounter_id);
        std::stable_sort(loot_rows.begin(), loot_rows.end(),
                         [](const Json& a, const Json& b) { return real(a, "value_ped") > real(b, "value_ped"); });
        for (const auto& loot_row : loot_rows) {
            EncounterLootItem item;
            item.item_name = text(loot_row, "item_name").value_or("");
            item.quantity = whole(loot_row, "quantity");
            item.value_ped = real(loot_row, "value_ped");
            item.is_blacklisted = flag(loot_row, "is_blacklisted");
            item.is_refining_output = flag(loot_row, "is_refining_output");
            item.is_in_loot_table = flag(loot_row, "is_in_loot_table", true);
            item.is_enhancer_shrapnel = flag(loot_row, "is_enhancer_shrapnel");
            encounter->loot_items.push_back(std::move(item));
        }
        stored_tools_[encounter->id] = encounter->tool_stats;
        stored_loot_[encounter->id] = encounter->loot_items.size();
        finalized_ids_.insert(encounter->id);
        persisted_ids_.insert(encounter->id);
        session->encounters.push_back(encounter);
    }
    std::vector<Json> hunt_rows = tables_.get_session_hunts(id);
    std::stable_sort(hunt_rows.begin(), hunt_rows.end(), [](const Json& a, const Json& b) {
        return text(a, "start_time").value_or("") < text(b, "start_time").value_or("");
    });
    for (const auto& hunt_row : hunt_rows) {
        auto hunt = std::make_shared<Hunt>();
        hunt->id = text(hunt_row, "id").value_or("");
        hunt->session_id = id;
        hunt->start_time = time_of(hunt_row, "start_time").value_or(session->start_time);
        hunt->end_time = time_of(hunt_row, "end_time");
        hunt->primary_mob = text(hunt_row, "primary_mob");
        hunt->location_label = text(hunt_row, "location_label");
        for (const auto& encounter : session->encounters)
            if (encounter->hunt_id == hunt->id) hunt->encounters.push_back(encounter);
        session->hunts.push_back(hunt);
    }
    std::vector<Json> snapshots = tables_.get_session_loadouts(id);
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const Json& a, const Json& b) {
        return text(a, "timestamp").value_or("") < text(b, "timestamp").value_or("");
    });
    for (const auto& snapshot : snapshots) {
        SessionLoadoutEntry entry;
        if (auto it = snapshot.find("id"); it != snapshot.end() && it->is_number_integer())
            entry.id = it->get<std::int64_t>();
        entry.session_id = id;
        entry.timestamp = time_of(snapshot, "timestamp").value_or(session->start_time);
        if (auto data = text(snapshot, "loadout_data")) {
            Json parsed = Json::parse(*data, nullptr, false);
            entry.loadout_data = parsed.is_object() ? parsed : Json::object();
        }
        entry.weapon_name = text(snapshot, "weapon_name");
        entry.cost_per_shot = real(snapshot, "cost_per_shot");
        entry.damage_min = real(snapshot, "damage_min");
        entry.damage_max = real(snapshot, "damage_max");
        entry.crit_damage = real(snapshot, "crit_damage", 1.0);
        entry.source = text(snapshot, "source").value_or("snapshot");
        session->loadout_entries.push_back(std::move(entry));
    }

    session_ = session;
    create_session_components();
    tool_inference_->reset_timeline();
    loot_filter_->invalidate_mob_cache();
    active_ = true;
    last_activity_ = clock_();

    std::size_t actions = 0;
    for (const auto& encounter : session->encounters) {
        for (const auto& event : tables_.get_encounter_combat_events(encounter->id)) {
            CombatAction action;
            action.id = text(event, "id").value_or("");
            action.encounter_id = encounter->id;
            action.timestamp = time_of(event, "timestamp").value_or(encounter->start_time);
            action.event_type = text(event, "event_type").value_or("");
            action.amount = real(event, "amount");
            action.tool_name = text(event, "tool_name");
            action.tool_source = text(event, "tool_source");
            action.confidence = real(event, "inferred_confidence", real(event, "confidence"));
            combat_log_->append(std::move(action));
            ++actions;
        }
    }
    hunt_tracker_restore_log().info("Restored {} combat actions from DB", actions);
    for (const auto& encounter : session->encounters) stats_->on_encounter_finalized(*encounter);
    for (const auto& encounter : session->encounters)
        if (encounter->is_open_ended) open_.push_back(encounter);
    tool_inference_->invalidate_overrides();
    loadout_->restore_session(*session_);
    restore_recovery_state();

    if (!session->hunts.empty()) {
        auto last = session->hunts.back();
        const auto threshold = config_.get(&AppConfig::hunt_split_mob_threshold);
        std::vector<std::string> recent;
        const auto& list = last->encounters;
        const std::size_t from =
            list.size() > static_cast<std::size_t>(threshold) ? list.size() - static_cast<std::size_t>(threshold) : 0;
        for (std::size_t i = from; i < list.size(); ++i) recent.push_back(list[i]->mob_name);
        hunts_->resume_hunt(last, recent);
    }
    start_timer();

    bus_.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{id, std::nullopt, std::nullopt});
    for (const auto& encounter : session->encounters) publish_encounter_ended(*encounter);
    bus_.publish(EVENT_HUNT_SESSION_UPDATED, session->to_summary());
    hunt_tracker_restore_log().info("Session restored: {} encounters, {} hunts", session->encounters.size(),
                                    session->hunts.size());
}

void HuntTracker::restore_recovery_state() {
    const auto state = tables_.get_session_recovery_state(session_->id);
    if (state.enhancer_inference_state) {
        Json parsed = Json::parse(*state.enhancer_inference_state, nullptr, false);
        if (parsed.is_discarded()) {
            hunt_tracker_restore_log().warning("Failed to restore enhancer inference: {}", "unreadable state");
        } else {
            inference_ = EnhancerInferenceEngine::from_dict(parsed);
            const auto tools = parsed.is_object() && parsed.contains("tools") && parsed["tools"].is_object()
                                   ? parsed["tools"].size()
                                   : std::size_t{0};
            hunt_tracker_restore_log().info("Restored enhancer inference for {} tool(s)", tools);
        }
    }
    if (state.break_buffer) {
        Json parsed = Json::parse(*state.break_buffer, nullptr, false);
        if (!parsed.is_array()) {
            hunt_tracker_restore_log().warning("Failed to restore break buffer: {}", "unreadable buffer");
        } else {
            const auto cutoff = clock_() - std::chrono::seconds(10);
            recent_breaks_.clear();
            for (const auto& entry : parsed) {
                if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) continue;
                auto time = parse_iso(entry[0].get<std::string>());
                if (time && *time > cutoff) recent_breaks_.push_back({*time, entry[1].get<double>()});
            }
        }
    }
    const std::string current = config_signature();
    config_signature_ = current;
    if (state.config_signature && *state.config_signature != current) {
        hunt_tracker_restore_log().info("Config changed since last session ({} -> {}); recalculating stats",
                                        state.config_signature->substr(0, 8), current.substr(0, 8));
        try {
            recalculate_all();
        } catch (const std::exception& error) {
            hunt_tracker_restore_log().warning("Session recalc on restore failed: {}", error.what());
        }
    }
}

}  // namespace quillane
