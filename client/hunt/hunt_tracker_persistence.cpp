// Encounter persistence with the session's recovery state, and hunt boundaries.
//
// Each encounter with a row has a book (books_): whether it was persisted once (it then joined its
// hunt and the running statistics), how many of its loot items are stored and whether it has
// per-tool rows, so a later persist writes only new items and tool deltas (from the stored rows,
// read back). The book is brought forward only after the transaction committed.
//
// The combat rows of an encounter are written with it, in the same transaction: a row per line
// would be a commit per line (on a file, a wait for the disk each time), and the rows of an
// encounter that was never persisted are of no use (a restore deletes them with the unfinished
// encounter). Each row takes its action as the combat log holds it then, later tool attributions
// included.
#include <openssl/evp.h>
#include <algorithm>
#include <utility>

#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "hunt/combat_action_log.h"
#include "hunt/hunt_detector.h"
#include "hunt/hunt_tracker.h"
#include "hunt/ocr_state_tracker.h"
#include "hunt/running_stats.h"

namespace quillane {

namespace {
const Logger& hunt_tracker_persistence_log() { return get_logger("HuntTracker"); }

std::string sha256_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string HuntTracker::config_signature() const {
    auto [blacklist, mode, tools] = config_.read([](const AppConfig& c) {
        return std::tuple{c.loot_blacklist, c.tool_cost_filter_mode, c.tool_cost_filter_list};
    });
    std::sort(blacklist.begin(), blacklist.end());
    std::sort(tools.begin(), tools.end());
    const std::string text = Json(blacklist).dump() + "|" + Json(mode).dump() + "|" + Json(tools).dump();
    return sha256_hex(text);
}

HuntWriteQueue::Unit HuntTracker::recovery_unit() {
    if (!session_) return [](HuntTables&) {};
    try {
        if (!config_signature_) config_signature_ = config_signature();
        if (!break_buffer_text_) {
            Json breaks = Json::array();
            for (const auto& entry : recent_breaks_)
                breaks.push_back(Json::array({to_iso(entry.time), entry.shrapnel_ped}));
            break_buffer_text_ = breaks.dump();
        }
    } catch (const std::exception& error) {
        hunt_tracker_persistence_log().warning("Failed to save session recovery state: {}", error.what());
        return [](HuntTables&) {};
    }
    // The engine is copied, not written out: a commit writes only the last of these.
    return [session_id = session_->id, inference = inference_, breaks = *break_buffer_text_,
            signature = *config_signature_](HuntTables& tables) {
        SessionRecoveryState state;
        try {
            state.enhancer_inference_state = inference.to_dict().dump();
        } catch (const std::exception& error) {
            hunt_tracker_persistence_log().warning("Failed to save session recovery state: {}", error.what());
            return;
        }
        state.break_buffer = breaks;
        state.config_signature = signature;
        tables.save_session_recovery_state(session_id, state);
    };
}

void HuntTracker::start_hunt_with(const EncounterPtr& encounter) {
    auto hunt = hunts_->start_hunt(session_->id, encounter, encounter->start_time);
    session_->hunts.push_back(hunt);
    tables().insert_hunt(hunt->id, session_->id, to_iso(hunt->start_time), hunt->primary_mob);
    bus_.publish(EVENT_HUNT_STARTED, hunt->info());
}

void HuntTracker::split_hunt(const EncounterPtr& encounter, const std::string& reason,
                             const std::optional<std::string>& new_mob) {
    auto old_hunt = hunts_->current_hunt();
    const std::optional<std::string> old_mob = old_hunt ? old_hunt->primary_mob : std::nullopt;
    end_current_hunt(encounter->start_time);
    auto hunt = hunts_->start_hunt(session_->id, encounter, encounter->start_time);
    session_->hunts.push_back(hunt);
    tables().insert_hunt(hunt->id, session_->id, to_iso(hunt->start_time), hunt->primary_mob);
    bus_.publish(EVENT_HUNT_SPLIT, HuntSplitInfo{reason, old_mob, new_mob});
    bus_.publish(EVENT_HUNT_STARTED, hunt->info());
}

void HuntTracker::hunt_boundaries(const EncounterPtr& encounter) {
    if (!hunts_->current_hunt()) {
        start_hunt_with(encounter);
    } else if (auto boundary = hunts_->on_encounter_ended(encounter)) {
        split_hunt(encounter, boundary->split_reason, boundary->new_hunt_mob);
    }
    if (!ocr_->is_stale("location")) {
        const auto state = ocr_->state();
        if (state.lon && state.lat) {
            if (auto boundary = hunts_->observe_location(*state.lon, *state.lat); boundary && hunts_->current_hunt())
                split_hunt(encounter, "location_change", std::nullopt);
        }
    }
}

void HuntTracker::write_tool_rows(const std::string& encounter_id, const ToolStatsMap& tools, bool tools_stored) {
    write_encounter_tool_rows(tables(), encounter_id, tools, tools_stored);
}

void write_encounter_tool_rows(HuntTables& tables, const std::string& encounter_id, const ToolStatsMap& tools,
                               bool tools_stored) {
    // Per-tool rows take deltas: bring them from what is stored to the current totals.
    ToolStatsMap stored;
    if (tools_stored) {
        for (const auto& row : tables.get_encounter_tool_stats(encounter_id)) {
            const auto name = json_field<std::string>(row, "tool_name");
            if (!name) continue;
            auto& then = stored[*name];
            then.tool_name = *name;
            then.shots_fired = json_field<std::int64_t>(row, "shots_fired", Fraction::Truncate).value_or(0);
            then.damage_dealt = json_field<double>(row, "damage_dealt").value_or(0.0);
            then.critical_hits = json_field<std::int64_t>(row, "critical_hits", Fraction::Truncate).value_or(0);
        }
    }
    // The encounter's tools in first-use order, then any stored tool it no longer lists.
    std::vector<std::string> names;
    for (const auto& [name, stats] : tools) names.push_back(name);
    for (const auto& [name, stats] : stored)
        if (!tools.count(name)) names.push_back(name);
    for (const auto& name : names) {
        EncounterToolStats now, then;
        if (auto it = tools.find(name); it != tools.end()) now = it->second;
        if (auto it = stored.find(name); it != stored.end()) then = it->second;
        const auto shots = now.shots_fired - then.shots_fired;
        const double damage = now.damage_dealt - then.damage_dealt;
        const auto crits = now.critical_hits - then.critical_hits;
        if (shots == 0 && damage == 0.0 && crits == 0) continue;
        // Nothing stored yet: the tool's row starts here, with no look for one to add to.
        if (tools_stored) tables.upsert_encounter_tool_stat(encounter_id, name, shots, damage, crits);
        else tables.insert_encounter_tool_stat(encounter_id, name, shots, damage, crits);
    }
}

HuntWriteQueue::Unit HuntTracker::encounter_unit(const MobEncounter& e, bool whole_row) {
    EncounterFigures figures{e.hunt_id,
                             e.end_time ? std::optional(to_iso(*e.end_time)) : std::nullopt,
                             e.mob_name,
                             e.mob_name_source,
                             e.mob_id,
                             e.damage_dealt,
                             e.damage_taken,
                             e.heals_received,
                             e.loot_total_ped,
                             e.shots_fired,
                             e.critical_hits,
                             e.cost,
                             e.confidence,
                             e.player_avoids,
                             e.target_avoids,
                             e.mob_misses,
                             e.deflects,
                             e.blocks,
                             e.outcome,
                             e.death_count,
                             e.killed_by_mob,
                             e.is_open_ended,
                             e.is_shared_loot,
                             e.merged_into,
                             e.merged_from.empty() ? std::nullopt : std::optional(Json(e.merged_from).dump())};
    const auto* book = book_of(e);
    std::vector<CombatLine> combat;
    if (auto unstored = unstored_actions_.find(e.id); unstored != unstored_actions_.end() && combat_log_) {
        combat.reserve(unstored->second.size());
        combat_log_->visit_by_ids(unstored->second, [&combat](const CombatAction& action) {
            CombatLine& line = combat.emplace_back();
            line.id = action.id;
            line.time = action.timestamp;  // its text is to_iso's
            line.event_type = action.event_type;
            line.amount = action.amount;
            line.tool_name = action.tool_name;
            line.tool_source = action.tool_source;
            line.confidence = action.confidence;
        });
    }
    const std::size_t written = book ? book->stored_loot : 0;
    std::vector<EncounterLootItem> loot;
    if (e.loot_items.size() > written)
        loot.assign(e.loot_items.begin() + static_cast<std::ptrdiff_t>(written), e.loot_items.end());
    // An encounter's session and start are set when it begins, so the row its row unit would have
    // inserted has these.
    std::optional<std::pair<std::string, std::string>> row_start;
    if (whole_row) row_start.emplace(e.session_id, to_iso(e.start_time));
    return [id = e.id, figures = std::move(figures), tools = e.tool_stats, tools_stored = book && book->tools_stored,
            combat = std::move(combat), first_lines = !book || !book->lines_stored, loot = std::move(loot),
            row_start = std::move(row_start)](HuntTables& tables) {
        if (row_start) tables.insert_mob_encounter_with_figures(id, row_start->first, row_start->second, figures);
        else tables.write_encounter_figures(id, figures);
        write_encounter_tool_rows(tables, id, tools, tools_stored);
        tables.insert_combat_event_details(id, combat, first_lines);
        if (!loot.empty()) tables.insert_encounter_loot_items(id, loot);
    };
}

void HuntTracker::persist_encounter(const EncounterPtr& encounter) {
    if (!encounter || !session_) return;
    if (!ocr_->is_stale("target")) encounter->is_shared_loot = ocr_->state().target_is_shared;
    const auto* known = book_of(*encounter);
    const bool first = !known || !known->finalized;
    if (first && hunts_) hunt_boundaries(encounter);
    ensure_encounter_row(*encounter);
    // An encounter that begins and ends between two commits has its row inserted whole, figures
    // and all, in place of its row unit: one statement where an insert and an update were.
    if (first && writes_.row_replaceable(encounter->id))
        writes_.replace_row(encounter->id, encounter_unit(*encounter, true), recovery_unit());
    else writes_.write(encounter_unit(*encounter), recovery_unit());
    auto& book = *book_of(*encounter);
    book.tools_stored = book.tools_stored || !encounter->tool_stats.empty();
    book.lines_stored = book.lines_stored || unstored_actions_.count(encounter->id) > 0;
    book.stored_loot = static_cast<std::uint32_t>(encounter->loot_items.size());
    unstored_actions_.erase(encounter->id);
    if (first) {
        book.finalized = true;
        if (stats_) stats_->on_encounter_finalized(*encounter);
        // Its rows hold its actions now; the log keeps them a little longer for late attributions.
        held_actions_.emplace_back(encounter->end_time.value_or(clock_()), encounter->id);
        ended_held_.emplace_back(clock_(), encounter);
    }
    if (encounter->end_time) last_encounter_end_ = encounter->end_time;
}

void HuntTracker::release_ended_encounters(HuntTime now) {
    if (!session_) return;
    // Each is looked at once a call: an open-ended one goes to the back, held while it is open.
    for (std::size_t left = ended_held_.size(); left > 0 && ended_held_.size() > ended_encounters_held_; --left) {
        if (now - ended_held_.front().first <= ENDED_ENCOUNTER_HOLD) break;
        auto encounter = std::move(ended_held_.front().second);
        ended_held_.pop_front();
        if (std::find(open_.begin(), open_.end(), encounter) != open_.end()) {
            ended_held_.emplace_back(now, std::move(encounter));
            continue;
        }
        released_.insert(encounter.get());
    }
    // The lists are compacted once a good part of them goes, so a release costs the same however
    // many are held.
    if (!released_.empty() && released_.size() * 4 >= session_->encounters.size()) drop_released();
}

void HuntTracker::drop_released() {
    summary_totals_.release(*session_, released_);
    for (const auto* encounter : released_) books_.erase(encounter);
    std::erase_if(held_read_back_, [this](const EncounterPtr& e) { return released_.count(e.get()) > 0; });
    released_.clear();
}

std::pair<EncounterPtr, bool> HuntTracker::find_ended(const std::string& encounter_id) {
    if (!session_) return {nullptr, false};
    for (const auto* list : {&session_->encounters, &held_read_back_})
        for (const auto& encounter : *list)
            if (encounter->id == encounter_id) return {encounter, false};
    for (const auto& row : tables().get_session_encounters(session_->id)) {
        if (json_field<std::string>(row, "id").value_or("") != encounter_id) continue;
        if (!json_field<Json>(row, "end_time")) break;  // still running: not an ended one
        auto encounter = read_back(row);
        if (loot_reclassified_) reclassify_loot(*encounter);
        books_[encounter.get()] = EncounterBook{true, !encounter->tool_stats.empty(),
                                                static_cast<std::uint32_t>(encounter->loot_items.size()), true};
        return {encounter, true};
    }
    return {nullptr, false};
}

void HuntTracker::hold_read_back(const EncounterPtr& encounter, const MobEncounter& as_stored) {
    summary_totals_.change_released(*session_, as_stored, *encounter);
    summary_totals_.hold_again(*session_, *encounter);
    held_read_back_.push_back(encounter);
    ended_held_.emplace_back(clock_(), encounter);
}

void HuntTracker::settle_read_back(const EncounterPtr& encounter, const MobEncounter& as_stored) {
    summary_totals_.change_released(*session_, as_stored, *encounter);
    books_.erase(encounter.get());
}

HuntTables& HuntTracker::tables() {
    writes_.write_kept();
    return tables_;
}

HuntTracker::EncounterBook* HuntTracker::book_of(const MobEncounter& encounter) {
    auto it = books_.find(&encounter);
    return it == books_.end() ? nullptr : &it->second;
}

}  // namespace quillane
