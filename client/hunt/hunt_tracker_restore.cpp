// Restoring a session left unfinished by a run that ended without shutting down.
#include "core/config.h"
#include "core/json_field.h"
#include "core/json_parse.h"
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

// The rows are the store's: flags are numbers (0 is false), and a missing or null value takes the
// field's default.
EncounterPtr encounter_from_row(const Json& row) {
    auto e = std::make_shared<MobEncounter>();
    e->id = json_field<std::string>(row, "id").value_or("");
    e->session_id = json_field<std::string>(row, "session_id").value_or("");
    e->mob_name = json_field<std::string>(row, "mob_name").value_or("Unknown");
    e->mob_name_source = json_field<std::string>(row, "mob_name_source").value_or("");
    // No fallback here, unlike the counters below: a row without a mob id leaves the field empty
    // instead of giving it id 0.
    e->mob_id = json_field<std::int64_t>(row, "mob_id", Fraction::Truncate);
    // A missing or unreadable start becomes the default HuntTime, while a missing end stays empty.
    // The difference matters, as an empty end_time is how the tracker tells a running encounter
    // from an ended one.
    e->start_time = parse_iso_text(json_field<std::string>(row, "start_time")).value_or(HuntTime{});
    e->end_time = parse_iso_text(json_field<std::string>(row, "end_time"));
    e->hunt_id = json_field<std::string>(row, "hunt_id");
    e->damage_dealt = json_field<double>(row, "damage_dealt").value_or(0.0);
    e->damage_taken = json_field<double>(row, "damage_taken").value_or(0.0);
    e->heals_received = json_field<double>(row, "heals_received").value_or(0.0);
    e->loot_total_ped = json_field<double>(row, "loot_total_ped").value_or(0.0);
    e->shots_fired = json_field<std::int64_t>(row, "shots_fired", Fraction::Truncate).value_or(0);
    e->critical_hits = json_field<std::int64_t>(row, "critical_hits", Fraction::Truncate).value_or(0);
    e->cost = json_field<double>(row, "cost").value_or(0.0);
    // The fallback is 1.0, so a row with no confidence counts as fully certain and not as
    // worthless.
    e->confidence = json_field<double>(row, "confidence").value_or(1.0);
    e->player_avoids = json_field<std::int64_t>(row, "player_avoids", Fraction::Truncate).value_or(0);
    e->target_avoids = json_field<std::int64_t>(row, "target_avoids", Fraction::Truncate).value_or(0);
    e->mob_misses = json_field<std::int64_t>(row, "mob_misses", Fraction::Truncate).value_or(0);
    e->deflects = json_field<std::int64_t>(row, "deflects", Fraction::Truncate).value_or(0);
    e->blocks = json_field<std::int64_t>(row, "blocks", Fraction::Truncate).value_or(0);
    e->is_global = json_field<double>(row, "is_global").value_or(0.0) != 0.0;
    e->is_hof = json_field<double>(row, "is_hof").value_or(0.0) != 0.0;
    // Assigned only when the row has a value; a null leaves the member as MobEncounter initialises
    // it, so "not known" isn't turned into "not shared".
    if (const auto shared = json_field<double>(row, "is_shared_loot")) e->is_shared_loot = *shared != 0.0;
    e->outcome = json_field<std::string>(row, "outcome").value_or("kill");
    e->death_count = json_field<std::int64_t>(row, "death_count", Fraction::Truncate).value_or(0);
    e->killed_by_mob = json_field<std::string>(row, "killed_by_mob");
    e->is_open_ended = json_field<double>(row, "is_open_ended").value_or(0.0) != 0.0;
    e->merged_into = json_field<std::string>(row, "merged_into");
    // The column holds the JSON array text that encounter_unit writes, or null when nothing was
    // merged. Text that does not parse to an array gives an empty list, and elements that are not
    // strings are skipped.
    if (auto merged = json_field<std::string>(row, "merged_from")) {
        Json list = parse_json(*merged);
        if (list.is_array())
            for (const auto& id : list)
                if (id.is_string()) e->merged_from.push_back(id.get<std::string>());
    }
    return e;
}
}  // namespace

// Rebuilds one encounter from its row and two further queries, for its tools and its loot. Going
// through tables() writes out kept writes first, so the rows read are current. The result has no
// entry in books_ yet: the caller must add one before the encounter can be persisted again, or its
// stored loot and tool totals would be written a second time.
EncounterPtr HuntTracker::read_back(const Json& row, bool by_value) {
    auto encounter = encounter_from_row(row);
    for (const auto& tool_row : tables().get_encounter_tool_stats(encounter->id)) {
        EncounterToolStats stats;
        stats.tool_name = json_field<std::string>(tool_row, "tool_name").value_or("Unknown");
        stats.shots_fired = json_field<std::int64_t>(tool_row, "shots_fired", Fraction::Truncate).value_or(0);
        stats.damage_dealt = json_field<double>(tool_row, "damage_dealt").value_or(0.0);
        stats.critical_hits = json_field<std::int64_t>(tool_row, "critical_hits", Fraction::Truncate).value_or(0);
        // Keyed by name, so rows sharing a name, or several without one that all become "Unknown",
        // leave just the last one read.
        encounter->tool_stats[stats.tool_name] = stats;
    }
    std::vector<Json> loot_rows = tables().get_encounter_loot_items(encounter->id);
    // With by_value the dearest item comes first, a missing value counting as 0; otherwise the
    // items follow their row ids. The sort is stable, so values 0.5, 2.0, 0.5 become 2.0, 0.5, 0.5
    // with the two equal items still in the order the store returned them.
    std::stable_sort(loot_rows.begin(), loot_rows.end(), [by_value](const Json& a, const Json& b) {
        if (by_value)
            return json_field<double>(a, "value_ped").value_or(0.0) > json_field<double>(b, "value_ped").value_or(0.0);
        return json_field<std::int64_t>(a, "id").value_or(0) < json_field<std::int64_t>(b, "id").value_or(0);
    });
    for (const auto& loot_row : loot_rows) {
        EncounterLootItem item;
        item.item_name = json_field<std::string>(loot_row, "item_name").value_or("");
        item.quantity = json_field<std::int64_t>(loot_row, "quantity", Fraction::Truncate).value_or(0);
        item.value_ped = json_field<double>(loot_row, "value_ped").value_or(0.0);
        item.is_blacklisted = json_field<double>(loot_row, "is_blacklisted").value_or(0.0) != 0.0;
        item.is_refining_output = json_field<double>(loot_row, "is_refining_output").value_or(0.0) != 0.0;
        // This flag falls back to true, unlike its neighbours: an item counts as outside the loot
        // table only if its row says so.
        item.is_in_loot_table = json_field<double>(loot_row, "is_in_loot_table").value_or(1.0) != 0.0;
        item.is_enhancer_shrapnel = json_field<double>(loot_row, "is_enhancer_shrapnel").value_or(0.0) != 0.0;
        encounter->loot_items.push_back(std::move(item));
    }
    return encounter;
}

// Rebuilds the session in three stages: read its rows into a local session, install that as
// session_ and bring the components up to date from it, then announce it. With no incomplete
// session, or one without an id, it returns before changing anything.
void HuntTracker::restore_incomplete_session() {
    const auto row = tables().get_incomplete_session();
    if (!row) return;
    const std::string id = json_field<std::string>(*row, "id").value_or("");
    if (id.empty()) return;
    hunt_tracker_restore_log().info("Restoring incomplete session: {}", id);
    if (const auto dropped = tables().delete_partial_encounters(id); dropped > 0)
        hunt_tracker_restore_log().info("Dropped {} orphaned partial encounter(s) from session {}", dropped, id);

    // Filled as a local first; session_ takes it over only once its encounters, hunts and loadout
    // entries have been read.
    auto session = std::make_shared<HuntSession>();
    session->id = id;
    session->start_time = parse_iso_text(json_field<std::string>(*row, "start_time")).value_or(clock_());
    session->loadout_id = json_field<std::string>(*row, "loadout_id");
    session->primary_mob = json_field<std::string>(*row, "primary_mob");
    session->notes = json_field<std::string>(*row, "notes");

    std::vector<Json> rows = tables().get_session_encounters(id);
    // The times are compared as text, which gives time order as long as they share one ISO format;
    // a missing start sorts first. The order carries over into each hunt's encounter list, whose
    // tail is later used as the most recent mobs.
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
        return json_field<std::string>(a, "start_time").value_or("") <
               json_field<std::string>(b, "start_time").value_or("");
    });
    for (const auto& encounter_row : rows) {
        // A fight still running at the crash was deleted above with its rows.
        if (!json_field<Json>(encounter_row, "end_time")) continue;
        auto encounter = read_back(encounter_row, true);
        // Marks everything just read as already stored. A later persist then skips the hunt
        // boundaries and the running statistics, adds only tool deltas, and writes loot from this
        // count onwards: with 3 items restored, only a fourth would be inserted. The key is the
        // encounter's address, so the entry must go when the encounter is released.
        books_[encounter.get()] = EncounterBook{true, !encounter->tool_stats.empty(),
                                                static_cast<std::uint32_t>(encounter->loot_items.size()), true};
        session->encounters.push_back(encounter);
    }
    std::vector<Json> hunt_rows = tables().get_session_hunts(id);
    std::stable_sort(hunt_rows.begin(), hunt_rows.end(), [](const Json& a, const Json& b) {
        return json_field<std::string>(a, "start_time").value_or("") <
               json_field<std::string>(b, "start_time").value_or("");
    });
    for (const auto& hunt_row : hunt_rows) {
        auto hunt = std::make_shared<Hunt>();
        hunt->id = json_field<std::string>(hunt_row, "id").value_or("");
        hunt->session_id = id;
        hunt->start_time =
            parse_iso_text(json_field<std::string>(hunt_row, "start_time")).value_or(session->start_time);
        hunt->end_time = parse_iso_text(json_field<std::string>(hunt_row, "end_time"));
        hunt->primary_mob = json_field<std::string>(hunt_row, "primary_mob");
        hunt->location_label = json_field<std::string>(hunt_row, "location_label");
        // Membership comes from the encounter's own hunt_id. An encounter with none, or with one
        // that matches no hunt row, stays in the session's list but joins no hunt.
        for (const auto& encounter : session->encounters)
            if (encounter->hunt_id == hunt->id) hunt->encounters.push_back(encounter);
        session->hunts.push_back(hunt);
    }
    std::vector<Json> snapshots = tables().get_session_loadouts(id);
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const Json& a, const Json& b) {
        return json_field<std::string>(a, "timestamp").value_or("") <
               json_field<std::string>(b, "timestamp").value_or("");
    });
    for (const auto& snapshot : snapshots) {
        SessionLoadoutEntry entry;
        entry.id = json_field<std::int64_t>(snapshot, "id");
        entry.session_id = id;
        entry.timestamp = parse_iso_text(json_field<std::string>(snapshot, "timestamp")).value_or(session->start_time);
        // Text that does not parse to an object is replaced by an empty object, so one damaged
        // snapshot does not stop the restore and its remaining columns are still used.
        if (auto data = json_field<std::string>(snapshot, "loadout_data")) {
            Json parsed = parse_json(*data);
            entry.loadout_data = parsed.is_object() ? parsed : Json::object();
        }
        entry.weapon_name = json_field<std::string>(snapshot, "weapon_name");
        entry.cost_per_shot = json_field<double>(snapshot, "cost_per_shot").value_or(0.0);
        entry.damage_min = json_field<double>(snapshot, "damage_min").value_or(0.0);
        entry.damage_max = json_field<double>(snapshot, "damage_max").value_or(0.0);
        entry.crit_damage = json_field<double>(snapshot, "crit_damage").value_or(1.0);
        entry.source = json_field<std::string>(snapshot, "source").value_or("snapshot");
        session->loadout_entries.push_back(std::move(entry));
    }

    // From here on the order matters: stats_, hunts_ and the other components are used below
    // without a null check, so they have to be set up before the encounters are fed to them.
    session_ = session;
    create_session_components();
    tool_inference_->reset_timeline();
    loot_filter_->invalidate_mob_cache();
    active_ = true;
    last_activity_ = clock_();

    // The restored fights have ended: their combat actions stay in the store, where a
    // recalculation reads them (the log holds the fights still open).
    for (const auto& encounter : session->encounters) stats_->on_encounter_finalized(*encounter);
    // An open-ended encounter can still change, so it goes back into open_;
    // release_ended_encounters looks there and keeps holding such an encounter.
    for (const auto& encounter : session->encounters)
        if (encounter->is_open_ended) open_.push_back(encounter);
    // The restored fights are past every window a record could change them in: beyond the newest
    // ones held, they leave memory at the next record.
    for (const auto& encounter : session->encounters)
        ended_held_.emplace_back(clock_() - ENDED_ENCOUNTER_HOLD - std::chrono::seconds(1), encounter);
    tool_inference_->invalidate_overrides();
    // The loadout has to be restored before active_stats() is asked, since session_priced_ records
    // whether that restored loadout gives a cost basis.
    loadout_->restore_session(*session_);
    session_priced_ = loadout_->active_stats().has_value();
    publish_enhancers_in_use();
    // Left until the encounters, statistics and loadout are in place, because a changed
    // configuration makes it recalculate the whole session.
    restore_recovery_state();
    take_screen_tool(clock_());

    if (!session->hunts.empty()) {
        auto last = session->hunts.back();
        const auto threshold = config_.get(&AppConfig::hunt_split_mob_threshold);
        std::vector<std::string> recent;
        const auto& list = last->encounters;
        // Takes at most the last threshold encounters of the hunt, so that mob split detection
        // continues from them. With a threshold of 3 and 5 encounters, from is 2 and the names at
        // 2, 3 and 4 are passed on; with 2 encounters the check avoids an unsigned wrap and from
        // is 0.
        const std::size_t from =
            list.size() > static_cast<std::size_t>(threshold) ? list.size() - static_cast<std::size_t>(threshold) : 0;
        for (std::size_t i = from; i < list.size(); ++i) recent.push_back(list[i]->mob_name);
        hunts_->resume_hunt(last, recent);
    }
    start_timer();

    // Published last, so a listener that turns to the tracker finds the restored state. The
    // session start goes out before its encounters, and the summary follows them.
    bus_.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{id, std::nullopt, std::nullopt, true});
    for (const auto& encounter : session->encounters) publish_encounter_ended(*encounter);
    bus_.publish(EVENT_HUNT_SESSION_UPDATED, session->to_summary());
    hunt_tracker_restore_log().info("Session restored: {} encounters, {} hunts", session->encounters.size(),
                                    session->hunts.size());
}

// Reads back what recovery_unit saved: the inference engine, the break buffer and the config
// signature. Each part is handled on its own, so one that is missing or unreadable does not keep
// the others from being restored. Needs session_ to be set.
void HuntTracker::restore_recovery_state() {
    const auto state = tables().get_session_recovery_state(session_->id);
    if (state.enhancer_inference_state) {
        Json parsed = parse_json(*state.enhancer_inference_state);
        if (parsed.is_discarded()) {
            hunt_tracker_restore_log().warning("Failed to restore enhancer inference: {}", "unreadable state");
        } else {
            inference_ = EnhancerInferenceEngine::from_dict(parsed);
            // Read only for the count in the log; anything but an object is reported as 0 tools.
            const auto tools = json_field<Json>(parsed, "tools");
            hunt_tracker_restore_log().info("Restored enhancer inference for {} tool(s)",
                                            tools && tools->is_object() ? tools->size() : std::size_t{0});
        }
    }
    if (state.break_buffer) {
        Json parsed = parse_json(*state.break_buffer);
        if (!parsed.is_array()) {
            hunt_tracker_restore_log().warning("Failed to restore break buffer: {}", "unreadable buffer");
        } else {
            // Breaks are kept only if less than 10 seconds old by the present clock, however long
            // the program was down. Restored at 12:00:30, a break from 12:00:25 stays, while one
            // from 12:00:20 or earlier is dropped.
            const auto cutoff = clock_() - std::chrono::seconds(10);
            recent_breaks_.clear();
            // recovery_unit reuses this cached text while it is set, so it is cleared along with
            // the list; otherwise the next save would write breaks that are no longer held.
            break_buffer_text_.reset();
            for (const auto& entry : parsed) {
                // The shape recovery_unit writes: a pair of ISO time text and a number. Any other
                // entry is passed over and the rest are still read.
                if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) continue;
                auto time = parse_iso(entry[0].get<std::string>());
                if (time && *time > cutoff) recent_breaks_.push_back({*time, entry[1].get<double>()});
            }
        }
    }
    // Computed from the present configuration and cached before the comparison, so later saves
    // carry the new signature. The lists are sorted before hashing, so merely reordering the
    // blacklist or the tools does not count as a change.
    const std::string current = config_signature();
    config_signature_ = current;
    // Without a stored signature there is nothing to compare, and the stored figures are kept as
    // they are.
    if (state.config_signature && *state.config_signature != current) {
        hunt_tracker_restore_log().info("Config changed since last session ({} -> {}); recalculating stats",
                                        state.config_signature->substr(0, 8), current.substr(0, 8));
        // A failed recalculation is only logged, so the restore still goes on to resume the last
        // hunt and publish the session.
        try {
            recalculate_all();
        } catch (const std::exception& error) {
            hunt_tracker_restore_log().warning("Session recalc on restore failed: {}", error.what());
        }
    }
}

}  // namespace quillane
