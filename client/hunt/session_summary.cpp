/*
 * Builds the summary of a hunt session in two ways that end alike. One asks the session for its
 * whole summary; the other keeps running totals for the session and its hunts and adds only
 * encounters appended since the previous build. Both then fold the encounters still alive into the
 * finished summary, so these never enter the running totals. The running totals remember what each
 * encounter contributed, which lets a changed encounter be recounted without walking the lists
 * again.
 */
#include "hunt/session_summary.h"

#include "hunt/encounter_manager.h"
#include "hunt/hunt_session.h"

namespace quillane {

namespace {

void fold_alive(HuntSessionSummary& summary, const EncounterManager* manager) {
    // The list is created before the null check, so a summary without a manager carries an empty
    // list rather than an absent one.
    auto& alive = summary.alive_encounters.emplace();
    if (!manager) return;
    auto& totals = summary.totals;
    const auto active = manager->current_encounter();
    for (const auto& [encounter, state] : manager->alive_encounters()) {
        // A looted encounter waiting for its last lines is already a kill.
        if (encounter->loot_total_ped > 0.0) ++totals.kill_count;
        totals.damage_dealt += encounter->damage_dealt;
        totals.damage_taken += encounter->damage_taken;
        totals.cost += encounter->cost;
        totals.loot_total += encounter->effective_loot_ped();
        alive.push_back(AliveEncounterInfo{encounter->id, encounter->mob_name, std::string(state_name(state)),
                                           encounter->damage_dealt, encounter->cost, encounter == active});
    }
}

void add(EncounterTotals& totals, const EncounterTotals& share) {
    totals.kill_count += share.kill_count;
    totals.death_count += share.death_count;
    totals.damage_dealt += share.damage_dealt;
    totals.damage_taken += share.damage_taken;
    totals.loot_total += share.loot_total;
    totals.cost += share.cost;
    totals.global_count += share.global_count;
    totals.hof_count += share.hof_count;
}

// Must mirror add() field by field: a field handled in only one of them would drift with every
// recount.
void take_back(EncounterTotals& totals, const EncounterTotals& share) {
    totals.kill_count -= share.kill_count;
    totals.death_count -= share.death_count;
    totals.damage_dealt -= share.damage_dealt;
    totals.damage_taken -= share.damage_taken;
    totals.loot_total -= share.loot_total;
    totals.cost -= share.cost;
    totals.global_count -= share.global_count;
    totals.hof_count -= share.hof_count;
}

EncounterTotals share_now(const MobEncounter& encounter) {
    EncounterTotals share;
    add_to_totals(share, encounter);
    return share;
}

}  // namespace

HuntSessionSummary build_session_summary(const HuntSession& session, const EncounterManager* manager) {
    HuntSessionSummary summary = session.to_summary();
    fold_alive(summary, manager);
    return summary;
}

void SessionSummaryTotals::invalidate() { valid_ = false; }

SessionSummaryTotals::Share& SessionSummaryTotals::share_of(const MobEncounter& encounter) {
    // Keyed by the encounter's address. An existing share comes back unchanged even if the
    // encounter has changed since, so session and hunt both add the same figures and recount() can
    // take exactly those back.
    auto [it, inserted] = shares_.try_emplace(&encounter);
    if (inserted) it->second.added = share_now(encounter);
    return it->second;
}

void SessionSummaryTotals::recount(const MobEncounter& encounter) {
    if (!valid_) return;  // the next build counts everything as it is
    auto it = shares_.find(&encounter);
    // Not counted yet: catch_up() will read its current figures when it reaches it.
    if (it == shares_.end()) return;
    auto& share = it->second;
    const EncounterTotals now = share_now(encounter);
    // Swaps the old share for the new one: with a total cost of 10, a share that went from 2 to
    // 2.5 gives 8, then 10.5.
    if (share.in_session) {
        take_back(session_.totals, share.added);
        add(session_.totals, now);
    }
    if (share.hunt != NO_HUNT && static_cast<std::size_t>(share.hunt) < hunts_.size()) {
        auto& hunt = hunts_[static_cast<std::size_t>(share.hunt)].totals;
        take_back(hunt, share.added);
        add(hunt, now);
    }
    share.added = now;
}

void SessionSummaryTotals::catch_up(Counted& counted, const void* owner, const std::vector<EncounterPtr>& encounters,
                                    std::int32_t hunt) {
    if (counted.list != owner || counted.count > encounters.size()) {
        // Another list in this place, or one that shrank: count it afresh.
        counted = Counted{owner, 0, {}};
    }
    // Resumes where the last build stopped: with 5 counted and 7 in the list, only indexes 5 and 6
    // are added. Null entries are passed over but still advance the count.
    for (; counted.count < encounters.size(); ++counted.count) {
        const auto& encounter = encounters[counted.count];
        if (!encounter) continue;
        auto& share = share_of(*encounter);
        if (hunt == NO_HUNT) share.in_session = true;
        else share.hunt = hunt;
        add(counted.totals, share.added);
    }
}

HuntSessionSummary SessionSummaryTotals::build(const HuntSession& session, const EncounterManager* manager) {
    if (!valid_ || session_id_ != session.id) {
        session_ = {};
        hunts_.clear();
        shares_.clear();
        session_id_ = session.id;
        valid_ = true;
    }
    catch_up(session_, &session, session.encounters, NO_HUNT);
    // Resizing keeps the totals of hunts already counted. Slots follow the indexes of
    // session.hunts, null hunts included, because share.hunt stores that index.
    hunts_.resize(session.hunts.size());
    std::vector<HuntInfo> hunt_infos;
    hunt_infos.reserve(session.hunts.size());
    for (std::size_t i = 0; i < session.hunts.size(); ++i) {
        const auto& hunt = session.hunts[i];
        if (!hunt) continue;
        catch_up(hunts_[i], hunt.get(), hunt->encounters, static_cast<std::int32_t>(i));
        hunt_infos.push_back(hunt->info(hunts_[i].totals));
    }
    HuntSessionSummary summary = session.to_summary(session_.totals, std::move(hunt_infos));
    // Works on the summary's own totals; folding into session_ would add the living encounters
    // again at every build.
    fold_alive(summary, manager);
    return summary;
}

}  // namespace quillane
