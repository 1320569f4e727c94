// The user's corrections of open-ended and merged encounters, and the enhancer timeline replay.
#include <algorithm>

#include "core/logging.h"
#include "core/store/database.h"
#include "hunt/hunt_tracker.h"

namespace quillane {

namespace {
// Applies the user's corrections to encounters that have ended or stand open-ended. A correction
// takes mutex_, looks the encounter up in open_ or through find_ended, changes it in memory,
// recounts the summary totals and publishes the result. When find_ended reports that it read the
// encounter back, a refused correction drops that copy's entry in books_, while an accepted one
// hands the copy to settle_read_back, or to hold_read_back if it joins open_. Merge and split are
// opposites built on combine_figures. The replay instead recalculates everything and announces how
// many loadout events it found.
const Logger& hunt_tracker_corrections_log() { return get_logger("HuntTracker"); }

// Returns the pointer by value, null when no id matches, so a caller can go on using the encounter
// after taking it out of the list.
EncounterPtr find_in(const std::vector<EncounterPtr>& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const EncounterPtr& e) { return e->id == id; });
    return it == list.end() ? nullptr : *it;
}

void remove_from(std::vector<EncounterPtr>& list, const EncounterPtr& encounter) { std::erase(list, encounter); }
}  // namespace

bool HuntTracker::merge_open_encounter(const std::string& open_id, const std::string& target_id) {
    Lock lock(mutex_);
    auto source = find_in(open_, open_id);
    if (!source || !session_) {
        hunt_tracker_corrections_log().warning("Merge failed: open encounter {} not found", open_id);
        return false;
    }
    // Named, not a structured binding: the store transaction below captures them, which
    // clang 14 refuses for bindings.
    auto found = find_ended(target_id);
    const EncounterPtr target = std::move(found.first);
    const bool read_back = found.second;
    // The same object can turn up as both source and target; merging it with itself would double
    // its figures and mark it as merged into itself.
    if (!target || target == source) {
        hunt_tracker_corrections_log().warning("Merge failed: target encounter {} not found", target_id);
        return false;
    }
    if (!can_merge(*source, *target)) {
        if (read_back) books_.erase(target.get());
        hunt_tracker_corrections_log().warning("Merge failed: incompatible mobs ({} → {})", source->mob_name,
                                               target->mob_name);
        return false;
    }
    // Kept to put memory back as it was when the store refuses the merge.
    const MobEncounter source_before = *source, target_before = *target;
    // The lists and books are copied before apply_merge because persisting can change them too,
    // and a failed transaction undoes only the database. Both encounters need a book at this
    // point, since book_of is dereferenced directly.
    const auto open_before = open_;
    const auto books_before = std::pair{*book_of(*source), *book_of(*target)};
    const auto unstored_before = unstored_actions_;
    const auto last_end_before = last_encounter_end_;
    // Only the length is kept: the rollback cuts held_actions_ back to it, which restores the list
    // as long as persisting does no more than append.
    const auto held_before = held_actions_.size();
    apply_merge(*source, *target);
    summary_totals_.recount(*source);
    summary_totals_.recount(*target);
    remove_from(open_, source);
    try {
        // Both rows go into one transaction, so the store never holds a target with the added
        // figures beside a source that is not marked as merged.
        db_.transaction([&] {
            persist_encounter(target);
            persist_encounter(source);
        });
    } catch (const std::exception& error) {
        hunt_tracker_corrections_log().error("Merge persistence failed, rolling back: {}", error.what());
        *source = source_before;
        *target = target_before;
        // The totals were recounted with the merged figures above, so they are counted again once
        // both encounters have their old values.
        summary_totals_.recount(*source);
        summary_totals_.recount(*target);
        open_ = open_before;
        *book_of(*source) = books_before.first;
        *book_of(*target) = books_before.second;
        unstored_actions_ = unstored_before;
        last_encounter_end_ = last_end_before;
        held_actions_.resize(held_before);
        if (read_back) books_.erase(target.get());
        return false;
    }
    if (read_back) settle_read_back(target, target_before);
    publish_ended_change(*target);
    hunt_tracker_corrections_log().info("Merged open encounter {} into {}", open_id, target_id);
    return true;
}

// Undoes a merge by subtracting the source's own figures, which apply_merge left untouched in it.
// A target of 30 shots that took in a source of 10 goes back to 20. A mob name the target took
// over from the source stays.
bool HuntTracker::split_merged_encounter(const std::string& target_id, const std::string& source_id) {
    Lock lock(mutex_);
    if (!session_) return false;
    auto [target, target_read] = find_ended(target_id);
    // Without the id in merged_from the source's figures were never added, and subtracting them
    // would corrupt the target.
    if (!target ||
        std::find(target->merged_from.begin(), target->merged_from.end(), source_id) == target->merged_from.end()) {
        if (target_read) books_.erase(target.get());
        hunt_tracker_corrections_log().warning("Split failed: {} not found in merged_from of {}", source_id, target_id);
        return false;
    }
    auto [source, source_read] = find_ended(source_id);
    if (!source) {
        if (target_read) books_.erase(target.get());
        hunt_tracker_corrections_log().warning("Split failed: source encounter {} not found", source_id);
        return false;
    }
    const MobEncounter target_stored = *target, source_stored = *source;
    combine_figures(*target, *source, -1);
    std::erase(target->merged_from, source_id);
    // The merge overwrote the earlier outcome with "merged", so it is derived anew: one death or
    // more gives "death", none gives "timeout".
    source->outcome = source->death_count > 0 ? "death" : "timeout";
    source->is_open_ended = true;
    source->merged_into.reset();
    summary_totals_.recount(*target);
    summary_totals_.recount(*source);
    open_.push_back(source);
    persist_encounter(target);
    persist_encounter(source);
    if (target_read) settle_read_back(target, target_stored);
    if (source_read) hold_read_back(source, source_stored);
    publish_ended_change(*target);
    hunt_tracker_corrections_log().info("Split encounter {} out of {}", source_id, target_id);
    return true;
}

bool HuntTracker::abandon_open_encounter(const std::string& open_id) {
    Lock lock(mutex_);
    auto encounter = find_in(open_, open_id);
    if (!encounter) return false;
    encounter->outcome = "abandoned";
    encounter->is_open_ended = false;
    summary_totals_.recount(*encounter);
    remove_from(open_, encounter);
    persist_encounter(encounter);
    publish_ended_change(*encounter);
    return true;
}

// Without loot_ped the recorded loot total stays as it is, and the log line shows 0.00; a given
// 0.0 does overwrite it. The loot items are not touched in either case.
bool HuntTracker::resolve_open_encounter_as_kill(const std::string& open_id, std::optional<double> loot_ped) {
    Lock lock(mutex_);
    auto encounter = find_in(open_, open_id);
    if (!encounter) return false;
    encounter->outcome = "kill";
    encounter->is_open_ended = false;
    if (loot_ped) encounter->loot_total_ped = *loot_ped;
    summary_totals_.recount(*encounter);
    remove_from(open_, encounter);
    persist_encounter(encounter);
    publish_ended_change(*encounter);
    hunt_tracker_corrections_log().info("Resolved open encounter {} as kill (loot: {:.2f} PED)", open_id,
                                        loot_ped.value_or(0.0));
    return true;
}

bool HuntTracker::reopen_encounter(const std::string& encounter_id) {
    Lock lock(mutex_);
    if (!session_) return false;
    auto [encounter, read_back] = find_ended(encounter_id);
    if (!encounter) return false;
    // Only an abandoned encounter can be reopened here; a merged one has to come back through
    // split_merged_encounter, which also takes its figures out of the target.
    if (encounter->outcome != "abandoned") {
        if (read_back) books_.erase(encounter.get());
        return false;
    }
    const MobEncounter stored = *encounter;
    encounter->outcome = encounter->death_count > 0 ? "death" : "timeout";
    encounter->is_open_ended = true;
    summary_totals_.recount(*encounter);
    open_.push_back(encounter);
    persist_encounter(encounter);
    if (read_back) hold_read_back(encounter, stored);
    publish_open_encounters();
    hunt_tracker_corrections_log().info("Re-opened encounter {} as open-ended", encounter_id);
    return true;
}

// Runs write under the lock, even when the encounter is not found, and before memory changes, so
// an exception leaves the encounter as it was and reaches the caller. The lookup comes first so
// that a copy read from the store still has the old loot, which settle_read_back is given as the
// earlier state.
bool HuntTracker::edit_encounter_loot(const std::string& encounter_id, double loot_total_ped,
                                      std::vector<EncounterLootItem> items, const std::function<void()>& write) {
    Lock lock(mutex_);
    auto [encounter, read_back] = find_ended(encounter_id);
    try {
        write();
    } catch (...) {
        if (read_back) books_.erase(encounter.get());
        throw;
    }
    if (!encounter) return false;
    const MobEncounter before = *encounter;
    encounter->loot_total_ped = loot_total_ped;
    encounter->loot_items = std::move(items);
    // The store holds exactly these items now: a later persist adds only what arrives after them.
    if (auto* book = book_of(*encounter)) book->stored_loot = static_cast<std::uint32_t>(encounter->loot_items.size());
    if (read_back) settle_read_back(encounter, before);
    else summary_totals_.recount(*encounter);
    publish_encounter_ended(*encounter);
    hunt_tracker_corrections_log().info("Loot of encounter {} edited ({:.2f} PED, {} items)", encounter_id,
                                        loot_total_ped, encounter->loot_items.size());
    return true;
}

// Ignores its argument and works on the whole session. The returned count is the number of
// anchored events loaded, 0 if loading failed; a failure in either step is logged, and the events
// are still published.
std::int64_t HuntTracker::replay_enhancer_timeline(const std::optional<std::string>&) {
    Lock lock(mutex_);
    if (!session_) return 0;
    std::int64_t count = 0;
    try {
        count = static_cast<std::int64_t>(tables().get_anchored_loadout_events(session_->id).size());
    } catch (const std::exception& error) {
        hunt_tracker_corrections_log().warning("replay_enhancer_timeline: load failed: {}", error.what());
    }
    try {
        recalculate_all();
    } catch (const std::exception& error) {
        hunt_tracker_corrections_log().warning("replay_enhancer_timeline: recalc failed: {}", error.what());
    }
    bus_.publish(EVENT_ENHANCER_TIMELINE_EDITED, EnhancerTimelineEdited{session_->id, count});
    publish_summary();
    return count;
}

}  // namespace quillane
