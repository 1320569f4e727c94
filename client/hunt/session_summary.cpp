#include "hunt/session_summary.h"

#include <algorithm>

#include "hunt/encounter_manager.h"
#include "hunt/hunt_session.h"

namespace quillane {

namespace {

void fold_alive(HuntSessionSummary& summary, const EncounterManager* manager) {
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
    auto [it, inserted] = shares_.try_emplace(&encounter);
    if (inserted) it->second.added = share_now(encounter);
    return it->second;
}

void SessionSummaryTotals::recount(const MobEncounter& encounter) {
    if (!valid_) return;  // the next build counts everything as it is
    auto it = shares_.find(&encounter);
    if (it == shares_.end()) return;
    auto& share = it->second;
    const EncounterTotals now = share_now(encounter);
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
    if (counted.list != owner) {
        counted = Counted{owner, 0, {}, {}};  // another list in this place: count it afresh
    } else if (counted.count > encounters.size()) {
        counted.count = 0;  // a list that shrank but for a release: count what it holds again
        counted.totals = counted.released;
    }
    for (; counted.count < encounters.size(); ++counted.count) {
        const auto& encounter = encounters[counted.count];
        if (!encounter) continue;
        auto& share = share_of(*encounter);
        if (hunt == NO_HUNT) share.in_session = true;
        else share.hunt = hunt;
        add(counted.totals, share.added);
    }
}

void SessionSummaryTotals::sync(const HuntSession& session) {
    if (session_id_ != session.id) {
        session_ = {};
        hunts_.clear();
        shares_.clear();
        session_id_ = session.id;
        valid_ = true;
    } else if (!valid_) {
        // The released part stays; what the lists hold is counted again.
        auto recount_list = [](Counted& counted) {
            counted.count = 0;
            counted.totals = counted.released;
        };
        recount_list(session_);
        for (auto& hunt : hunts_) recount_list(hunt);
        shares_.clear();
        valid_ = true;
    }
    catch_up(session_, &session, session.encounters, NO_HUNT);
    hunts_.resize(session.hunts.size());
    for (std::size_t i = 0; i < session.hunts.size(); ++i)
        if (const auto& hunt = session.hunts[i])
            catch_up(hunts_[i], hunt.get(), hunt->encounters, static_cast<std::int32_t>(i));
}

HuntSessionSummary SessionSummaryTotals::build(const HuntSession& session, const EncounterManager* manager) {
    sync(session);
    std::vector<HuntInfo> hunt_infos;
    hunt_infos.reserve(session.hunts.size());
    for (std::size_t i = 0; i < session.hunts.size(); ++i)
        if (const auto& hunt = session.hunts[i]) hunt_infos.push_back(hunt->info(hunts_[i].totals));
    HuntSessionSummary summary = session.to_summary(session_.totals, std::move(hunt_infos));
    fold_alive(summary, manager);
    return summary;
}

EncounterTotals SessionSummaryTotals::hunt_totals(const HuntSession& session, const Hunt& hunt) {
    sync(session);
    for (std::size_t i = 0; i < session.hunts.size(); ++i)
        if (session.hunts[i].get() == &hunt) return hunts_[i].totals;
    return hunt.totals();  // not one of the session's hunts
}

std::int32_t SessionSummaryTotals::hunt_index(const HuntSession& session,
                                              const std::optional<std::string>& hunt_id) const {
    if (!hunt_id) return NO_HUNT;
    for (std::size_t i = 0; i < session.hunts.size() && i < hunts_.size(); ++i)
        if (session.hunts[i] && session.hunts[i]->id == *hunt_id) return static_cast<std::int32_t>(i);
    return NO_HUNT;
}

void SessionSummaryTotals::release(HuntSession& session, const std::unordered_set<const MobEncounter*>& gone) {
    if (gone.empty()) return;
    sync(session);
    auto take_out = [&](Counted& counted, std::vector<EncounterPtr>& list) {
        const auto removed = std::erase_if(list, [&](const EncounterPtr& e) { return e && gone.count(e.get()); });
        counted.count -= std::min(counted.count, removed);
    };
    take_out(session_, session.encounters);
    for (std::size_t i = 0; i < session.hunts.size(); ++i)
        if (const auto& hunt = session.hunts[i]) take_out(hunts_[i], hunt->encounters);
    for (const auto* encounter : gone) {
        auto it = shares_.find(encounter);
        if (it == shares_.end()) continue;
        const auto& share = it->second;
        if (share.in_session) add(session_.released, share.added);
        if (share.hunt != NO_HUNT && static_cast<std::size_t>(share.hunt) < hunts_.size())
            add(hunts_[static_cast<std::size_t>(share.hunt)].released, share.added);
        shares_.erase(it);
    }
}

void SessionSummaryTotals::change_released(const HuntSession& session, const MobEncounter& before,
                                           const MobEncounter& after) {
    sync(session);
    const auto was = share_now(before), now = share_now(after);
    auto move = [&](Counted& counted) {
        for (auto* totals : {&counted.totals, &counted.released}) {
            take_back(*totals, was);
            add(*totals, now);
        }
    };
    move(session_);
    if (const auto hunt = hunt_index(session, before.hunt_id); hunt != NO_HUNT)
        move(hunts_[static_cast<std::size_t>(hunt)]);
}

void SessionSummaryTotals::hold_again(const HuntSession& session, const MobEncounter& encounter) {
    sync(session);
    Share share;
    share.added = share_now(encounter);
    share.in_session = true;
    take_back(session_.released, share.added);
    share.hunt = hunt_index(session, encounter.hunt_id);
    if (share.hunt != NO_HUNT) take_back(hunts_[static_cast<std::size_t>(share.hunt)].released, share.added);
    shares_[&encounter] = share;
}

void SessionSummaryTotals::set_released(const HuntSession& session, const EncounterTotals& session_part,
                                        const std::unordered_map<std::string, EncounterTotals>& hunt_parts) {
    sync(session);
    session_.released = session_part;
    for (std::size_t i = 0; i < session.hunts.size(); ++i) {
        auto& counted = hunts_[i];
        counted.released = {};
        if (!session.hunts[i]) continue;
        if (auto it = hunt_parts.find(session.hunts[i]->id); it != hunt_parts.end()) counted.released = it->second;
    }
    valid_ = false;
}

}  // namespace quillane
