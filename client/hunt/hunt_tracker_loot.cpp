// Loot groups, enhancer shrapnel matching, globals, deaths, revivals and effects over time.
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "chat_parser/chat_records.h"
#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "hunt/encounter_manager.h"
#include "hunt/entity_resolver.h"
#include "hunt/hunt_tracker.h"
#include "hunt/loot_filter.h"
#include "hunt/ocr_state_tracker.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/text_case.h"
#include "hunt/tool_filter.h"
#include "hunt/tool_inference_engine.h"
#include "hunt/tracking_log.h"

namespace quillane {

namespace {
// Applies loot, globals, deaths and effects to encounters and keeps the summary totals in step.
// Shrapnel lines and enhancer breaks can arrive in either order, so each side searches the other's
// buffer and waits in its own if nothing matches. A loot group is classified, handed to the
// encounter manager, and then recounted and buffered on whichever encounter received it. A death
// closes an encounter that either joins the latest open one or becomes open itself, using merge
// helpers that the user's corrections share. A blacklist change classifies all counted loot anew,
// including encounters that are now only in the store.
const Logger& hunt_tracker_loot_log() { return get_logger("HuntTracker"); }

// An absolute difference in PED, since the two values are doubles that need not be bit-equal:
// 0.5000 matches 0.50005 but not 0.5002.
constexpr double VALUE_TOLERANCE = 0.0001;
// Has to be at least as long as ENHANCER_SHRAPNEL_WINDOW, or lines would leave the buffer while a
// break could still match them.
constexpr auto BUFFER_AGE = std::chrono::seconds(10);

bool is_shrapnel(const std::string& name) { return to_lower(trim(name)) == "shrapnel"; }

// Subtracts the earlier time from the later one, so the order of the two events does not matter.
// The limit is inclusive: times exactly one window apart still match.
bool within(HuntTime a, HuntTime b, std::chrono::seconds window) { return (a > b ? a - b : b - a) <= window; }
}  // namespace

// Called as a loot line arrives, to find a break that came first. The oldest matching break is
// used up, so a second shrapnel line of equal value needs a break of its own or counts as ordinary
// loot.
bool HuntTracker::match_break_for_loot(const std::string& item_name, double value, HuntTime time) {
    if (!is_shrapnel(item_name)) return false;
    for (auto it = recent_breaks_.begin(); it != recent_breaks_.end(); ++it) {
        if (!within(it->time, time, ENHANCER_SHRAPNEL_WINDOW)) continue;
        if (std::abs(it->shrapnel_ped - value) < VALUE_TOLERANCE) {
            recent_breaks_.erase(it);
            break_buffer_text_.reset();
            return true;
        }
    }
    return false;
}

void HuntTracker::buffer_shrapnel(const EncounterPtr& encounter, std::size_t item_index, HuntTime time) {
    const auto& item = encounter->loot_items[item_index];
    if (!is_shrapnel(item.item_name)) return;
    // The item is remembered by index, not by pointer, because loot added later can make the
    // vector move its elements.
    recent_shrapnel_.push_back({time, encounter, item_index, item.value_ped});
    // Oldest first: the aged ones are at the front (the buffer holds thousands when lines come fast).
    while (recent_shrapnel_.front().time <= time - BUFFER_AGE) recent_shrapnel_.pop_front();
}

// The reverse of match_break_for_loot: the loot was already booked as ordinary when its break came
// in. The oldest matching line is flagged as a refund, and the totals, the stored items and the
// published record are brought up to date.
bool HuntTracker::match_loot_for_break(HuntTime time, double shrapnel_ped) {
    for (auto it = recent_shrapnel_.begin(); it != recent_shrapnel_.end(); ++it) {
        if (!within(it->time, time, ENHANCER_SHRAPNEL_WINDOW)) continue;
        if (std::abs(it->value_ped - shrapnel_ped) >= VALUE_TOLERANCE) continue;
        auto& encounter = *it->encounter;
        encounter.loot_items[it->item_index].is_enhancer_shrapnel = true;
        summary_totals_.recount(encounter);  // it may be closed and counted
        // Its stored items say so too: the store is where an encounter that left memory is read
        // back from (the items not stored yet are written with the encounter as they are).
        if (const auto* book = book_of(encounter); book && book->stored_loot > it->item_index) {
            // Only the stored part is rewritten, as a later persist adds the items after
            // stored_loot and would otherwise write them twice. With five items and stored_loot at
            // 3, a match at index 1 rewrites items 0 to 2, while one at index 4 waits for the next
            // persist.
            const auto stored_end = encounter.loot_items.begin() + static_cast<std::ptrdiff_t>(book->stored_loot);
            tables().replace_encounter_loot_items(
                encounter.id, std::vector<EncounterLootItem>(encounter.loot_items.begin(), stored_end));
        }
        // Copied before the erase, which destroys the buffer entry they come from; the pointer
        // also keeps the encounter alive for the calls below.
        const EncounterPtr changed = it->encounter;
        const double value = it->value_ped;
        recent_shrapnel_.erase(it);
        hunt_tracker_loot_log().info("Retroactive shrapnel correlation: {:.4f} PED on {} (break arrived after loot)",
                                     value, changed->mob_name);
        tracking_log_->session_info(
            fmt::format("Shrapnel {:.2f} PED identified as enhancer refund (retroactive)", value));
        // Its loot no longer counts the refund: a closed one is announced again, so the views that
        // keep its ended record take the new figures, and the totals follow.
        if (changed->end_time) publish_encounter_ended(*changed);
        publish_summary();
        return true;
    }
    return false;
}

void HuntTracker::on_loot_group(const LootGroup& group) {
    if (!live_ || !active_ || !encounters_) return;
    const auto now = clock_();
    std::optional<std::string> mob;
    // The mob serves the classification and the log line. Outside an encounter the session's
    // primary mob stands in, and without one the items are classified with no mob.
    if (auto current = encounters_->current_encounter()) mob = current->mob_name;
    else if (session_->primary_mob) mob = session_->primary_mob;

    std::vector<EncounterLootItem> items;
    double total = 0.0;
    for (const auto& line : group.items) {
        EncounterLootItem item;
        item.item_name = line.item_name;
        item.quantity = line.quantity;
        item.value_ped = line.value_ped;
        const auto classification = loot_filter_->classify(item.item_name, mob);
        item.is_blacklisted = classification.is_blacklisted;
        item.is_refining_output = classification.is_refining_output;
        item.is_in_loot_table = classification.is_in_loot_table;
        // A match uses up the buffered break, so this must run just once for each line.
        item.is_enhancer_shrapnel = match_break_for_loot(item.item_name, item.value_ped, now);
        item.item_id = entity_resolver_->resolve_item(item.item_name);
        // The total includes refunded shrapnel; the flag on the item is what tells the two apart
        // later.
        total += item.value_ped;
        if (item.is_enhancer_shrapnel)
            tracking_log_->session_info(
                fmt::format("Shrapnel {:.2f} PED identified as enhancer refund", item.value_ped));
        items.push_back(std::move(item));
    }
    last_activity_ = now;
    const std::size_t first_new = 0;
    auto receiver = encounters_->on_loot_group(total, items, now, group.timestamp);
    loadout_->on_loot();
    if (receiver) {
        summary_totals_.recount(*receiver);  // a closed one is counted already
        if (receiver->end_time) {
            hunt_tracker_loot_log().info("Post-kill loot attached to closed encounter {} ({})",
                                         receiver->id.substr(0, 8), receiver->mob_name);
            persist_encounter(receiver);
            // The views keep the ended record: they replace it with this one, which holds all of
            // its loot (before the summary, whose markup figures they take from their tables).
            publish_encounter_ended(*receiver);
        }
        // The group's items are the receiver's last ones.
        const std::size_t start =
            receiver->loot_items.size() >= items.size() ? receiver->loot_items.size() - items.size() : first_new;
        // Items already flagged have their break and are left out, or a second break of the same
        // value could match them again.
        for (std::size_t i = start; i < receiver->loot_items.size(); ++i)
            if (!receiver->loot_items[i].is_enhancer_shrapnel) buffer_shrapnel(receiver, i, now);
    }
    tracking_log_->loot_received(total, static_cast<std::int64_t>(items.size()),
                                 receiver ? std::optional(receiver->mob_name) : mob);
    publish_summary();
}

void HuntTracker::on_global(const GlobalEvent& global) {
    if (!live_ || !active_ || !session_) return;
    if (global.global_type != GlobalType::KILL && global.global_type != GlobalType::TEAM_KILL) return;
    const double value = global.value;
    const std::string target = to_lower(global.target_name);
    // An all-time high is marked as a hall of fame entry too, because the encounter has one mark
    // for both.
    const bool hof = global.is_hof || global.is_ath;
    const auto now = clock_();

    auto matches = [&](const EncounterPtr& encounter) {
        if (!encounter || encounter->loot_total_ped <= 0.0) return false;
        // The loot is rounded down before comparing, so an encounter with 57.83 PED fits a global
        // announced as 57. The names then need only contain one another, in either direction and
        // in any case.
        if (std::floor(encounter->loot_total_ped) != value) return false;
        const std::string mob = to_lower(encounter->mob_name);
        return target.find(mob) != std::string::npos || mob.find(target) != std::string::npos;
    };
    EncounterPtr match;
    // The running encounter goes first, then the session's last one if it ended within the
    // correlation window. Older encounters are not considered, so a late global goes unmatched
    // rather than to an earlier kill of like value.
    if (encounters_ && matches(encounters_->current_encounter())) match = encounters_->current_encounter();
    if (!match && !session_->encounters.empty()) {
        const auto& last = session_->encounters.back();
        if (last->end_time && now - *last->end_time < GLOBAL_CORRELATION_WINDOW && matches(last)) match = last;
    }
    if (!match) return;
    match->is_global = true;
    match->is_hof = hof;
    summary_totals_.recount(*match);
    // A running encounter may have no row yet, and the update below needs one to write to.
    ensure_encounter_row(*match);
    tables().update_mob_encounter(match->id, Json{{"is_global", 1}, {"is_hof", hof ? 1 : 0}});
    if (match->end_time) publish_encounter_ended(*match);  // a closed one is announced with its mark
    publish_summary();
    tracking_log_->global_event(global.target_name, value, hof);
    hunt_tracker_loot_log().info("Global correlated with encounter {} (mob: {}, value: {} PED)", match->id,
                                 match->mob_name, value);
}

// "Unknown" goes with any mob, on either side; two known names must be equal.
bool HuntTracker::can_merge(const MobEncounter& source, const MobEncounter& target) {
    return source.mob_name == "Unknown" || target.mob_name == "Unknown" || source.mob_name == target.mob_name;
}

// Adds the source's figures with sign 1 and takes them out again with -1: 50 damage plus 20 gives
// 70, and the reverse gives 50. Loot, names and outcome are not touched. The two encounters must
// be distinct objects, since tools are added to and erased from target while source is being
// walked.
void HuntTracker::combine_figures(MobEncounter& target, const MobEncounter& source, int sign) {
    target.damage_dealt += sign * source.damage_dealt;
    target.damage_taken += sign * source.damage_taken;
    target.shots_fired += sign * source.shots_fired;
    target.cost += sign * source.cost;
    target.death_count += sign * source.death_count;
    target.heals_received += sign * source.heals_received;
    for (const auto& [name, stats] : source.tool_stats) {
        auto it = target.tool_stats.find(name);
        if (it == target.tool_stats.end()) {
            // When subtracting, a tool that the target does not list is skipped; creating it would
            // leave negative figures behind.
            if (sign < 0) continue;
            it = target.tool_stats.try_emplace(name).first;
            it->second.tool_name = name;
        }
        EncounterToolStats& into = it->second;
        into.shots_fired += sign * stats.shots_fired;
        into.damage_dealt += sign * stats.damage_dealt;
        into.critical_hits += sign * stats.critical_hits;
        // A tool with nothing left is removed. Damage is compared with a small limit because
        // adding and subtracting doubles can leave a remainder: 0.1 + 0.2 - 0.1 - 0.2 is not
        // exactly 0.
        if (sign < 0 && into.shots_fired <= 0 && into.critical_hits <= 0 && std::abs(into.damage_dealt) < 1e-9)
            target.tool_stats.erase(it);
    }
}

// Takes the source first, whereas combine_figures takes the target first. The source keeps its own
// figures and is only marked as merged, which is what lets split_merged_encounter subtract them
// later. The two ids, in merged_from and merged_into, link the pair in both directions.
void HuntTracker::apply_merge(MobEncounter& source, MobEncounter& target) {
    combine_figures(target, source, 1);
    target.merged_from.push_back(source.id);
    // The name moves together with its origin, and only into a target that has none, so a known
    // name is never replaced.
    if (target.mob_name == "Unknown" && source.mob_name != "Unknown") {
        target.mob_name = source.mob_name;
        target.mob_name_source = source.mob_name_source;
    }
    source.outcome = "merged";
    source.is_open_ended = false;
    source.merged_into = target.id;
}

void HuntTracker::on_death(const PlayerDeathEvent& death) {
    if (!live_ || !active_ || !encounters_) return;
    const std::string& killer = death.mob_name;
    tracking_log_->death(killer);
    auto closed = encounters_->on_death(killer, clock_());
    if (!closed) return;
    // The newest open encounter is the only candidate. If its mob does not fit, or the setting is
    // off, the closed encounter becomes open-ended itself and waits for the user's correction.
    if (config_.get(&AppConfig::auto_merge_deaths) && !open_.empty() && can_merge(*closed, *open_.back())) {
        auto target = open_.back();
        apply_merge(*closed, *target);
        summary_totals_.recount(*closed);
        summary_totals_.recount(*target);
        hunt_tracker_loot_log().info("Auto-merged death encounter into open encounter {}", target->id);
        persist_encounter(closed);
        publish_encounter_ended(*closed);
        persist_encounter(target);
        publish_open_encounters();
        publish_summary();
        return;
    }
    open_.push_back(closed);
    persist_encounter(closed);
    publish_ended_change(*closed);
}

void HuntTracker::on_revived() {
    if (!live_) return;
    hunt_tracker_loot_log().info("Player revived");
}

// Collects the trimmed names from the active tool slots of the loadout's gear. Absent or malformed
// parts are skipped, so without a usable loadout the list is empty.
std::vector<std::string> HuntTracker::equipped_active_tools() const {
    std::vector<std::string> tools;
    const auto& loadout = loadout_->active_loadout();
    if (!loadout || !loadout->is_object()) return tools;
    auto gear = loadout->find("Gear");
    if (gear == loadout->end() || !gear->is_object()) return tools;
    for (const char* slot : ACTIVE_TOOL_GEAR_SLOTS) {
        auto entry = gear->find(slot);
        if (entry == gear->end() || !entry->is_object()) continue;
        const std::string name = trim(json_field<std::string>(*entry, "Name").value_or(""));
        if (!name.empty()) tools.push_back(name);
    }
    return tools;
}

void HuntTracker::on_effect(const EffectReceivedEvent& received) {
    if (!live_ || !active_ || !encounters_) return;
    const std::string effect = trim(received.effect_name);
    if (effect.empty()) return;
    const std::string key = to_lower(effect);
    const auto now = clock_();
    // Comes before the tool is looked for, so a buff pauses the inference even when no tool can be
    // named for it.
    buff_pause(effect, now);

    const std::string on_screen = trim(ocr_->state().ocr_tool_name.value_or(""));
    std::string tool, source;
    double confidence = 0.0;
    if (!on_screen.empty()) {
        // A tool seen on screen whose name does not contain the effect ends the search; the
        // equipped gear is consulted only when the screen gives no name.
        if (to_lower(on_screen).find(key) == std::string::npos) return;
        tool = on_screen;
        source = "ocr_effect";
        confidence = 0.95;
    } else {
        std::vector<std::string> candidates;
        for (const auto& name : equipped_active_tools())
            if (to_lower(name).find(key) != std::string::npos) candidates.push_back(name);
        // With two or more fitting tools the choice would be a guess, so no cost is added. A
        // single one is accepted, at a lower confidence than a name read from the screen.
        if (candidates.size() != 1) return;
        tool = candidates.front();
        source = "effect_inferred";
        confidence = 0.65;
    }
    if (!tool_filter_->should_include_cost(tool)) return;
    const double cost = tool_inference_->get_cost_per_shot(tool);
    // The cost is booked only on a running encounter, but the attribution is logged either way.
    if (auto encounter = encounters_->current_encounter(); encounter && cost > 0.0) {
        encounter->cost += cost;
        summary_totals_.recount(*encounter);
    }
    tracking_log_->tool_attributed("effect", cost, tool, source, confidence);
    hunt_tracker_loot_log().info("Effect '{}' attributed to {} (+{:.4f} PEC, source={})", effect, tool, cost, source);
}

// Passes an "Unknown" mob as none. The refund flag is left alone, because it comes from matching
// breaks and not from the classification.
void HuntTracker::reclassify_loot(MobEncounter& encounter) const {
    const std::optional<std::string> mob =
        encounter.mob_name == "Unknown" ? std::nullopt : std::optional(encounter.mob_name);
    for (auto& item : encounter.loot_items) {
        const auto classification = loot_filter_->classify(item.item_name, mob);
        item.is_blacklisted = classification.is_blacklisted;
        item.is_refining_output = classification.is_refining_output;
        item.is_in_loot_table = classification.is_in_loot_table;
    }
}

void HuntTracker::on_loot_blacklist_changed() {
    if (!active_ || !session_) return;
    loot_reclassified_ = true;
    summary_totals_.invalidate();
    // These ids keep the loop over the stored rows from counting an encounter twice when it is
    // also in memory.
    std::unordered_set<std::string> in_memory;
    for (const auto* list : {&session_->encounters, &held_read_back_})
        for (const auto& encounter : *list) {
            reclassify_loot(*encounter);
            in_memory.insert(encounter->id);
        }
    if (encounters_)
        if (auto current = encounters_->current_encounter()) reclassify_loot(*current);
    // The released encounters are read back and counted again; those held again outside the
    // lists with them (their shares then follow them again).
    EncounterTotals released;
    std::unordered_map<std::string, EncounterTotals> released_by_hunt;
    auto count_released = [&](const MobEncounter& encounter) {
        add_to_totals(released, encounter);
        if (encounter.hunt_id) add_to_totals(released_by_hunt[*encounter.hunt_id], encounter);
    };
    for (const auto& row : tables().get_session_encounters(session_->id)) {
        // Leaves out rows without an id or an end time, encounters held in memory, and those with
        // actions not yet stored, whose rows would be behind.
        const auto id = json_field<std::string>(row, "id").value_or("");
        if (id.empty() || in_memory.count(id) || unstored_actions_.count(id) || !json_field<Json>(row, "end_time"))
            continue;
        const auto encounter = read_back(row);
        reclassify_loot(*encounter);
        count_released(*encounter);
    }
    // The held copies were skipped in the loop above because their ids are in in_memory, so their
    // share is added here.
    for (const auto& encounter : held_read_back_) count_released(*encounter);
    summary_totals_.set_released(*session_, released, released_by_hunt);
    // Has to follow set_released, which puts the new released totals in place, the held
    // encounters' shares among them.
    for (const auto& encounter : held_read_back_) summary_totals_.hold_again(*session_, *encounter);
    publish_summary();
}

void HuntTracker::on_session_markup_changed() {
    if (active_) publish_summary();
}

}  // namespace quillane
