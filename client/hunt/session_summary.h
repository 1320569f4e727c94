#pragma once
// The payload of the session-updated event (HuntSessionSummary, hunt_session.h): the running
// session's summary with the encounters still alive in the encounter manager folded in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hunt/hunt_session.h"

namespace quillane {

class EncounterManager;

// Without a manager the alive list is empty and nothing is folded in.
HuntSessionSummary build_session_summary(const HuntSession& session, const EncounterManager* manager);

// The same summary from running totals, for the summary published after every record: a closed
// encounter is added once, when it joins the session's list or a hunt's, so the cost of a summary
// does not grow with the session. Each counted encounter's share is remembered, so an encounter
// that changes after it was counted (late loot, refunded shrapnel, a global, a merge, a
// recalculation, a correction) is recounted alone: its old share is taken back and its new one
// added. Ended encounters may leave the lists (release): their shares stay in the totals as the
// released part, which a change to a released encounter read back from the store adjusts. Not
// locked: the hunt tracker serialises its use.
class SessionSummaryTotals {
public:
    // The encounters in the lists are counted again at the next build (the loot blacklist changed
    // them all); the released part stays as it is unless set_released replaces it.
    void invalidate();
    // Brings the totals that hold the encounter to what it adds now; nothing for an encounter not
    // counted yet (it is counted as it is when a build finds it in a list).
    void recount(const MobEncounter& encounter);
    HuntSessionSummary build(const HuntSession& session, const EncounterManager* manager);
    // The totals of one of the session's hunts as the summary has them.
    EncounterTotals hunt_totals(const HuntSession& session, const Hunt& hunt);

    // Takes the encounters out of the session's and the hunts' lists; what they add stays in the
    // totals as released. Each is counted first if it was not yet.
    void release(HuntSession& session, const std::unordered_set<const MobEncounter*>& gone);
    // A released encounter changed (read back from the store, then corrected or priced again):
    // its share before is taken back and its share after added.
    void change_released(const HuntSession& session, const MobEncounter& before, const MobEncounter& after);
    // A released encounter read back from the store is held again (outside the lists): its share
    // leaves the released part and follows the object, so recount brings its changes along.
    void hold_again(const HuntSession& session, const MobEncounter& encounter);
    // The released part afresh (after the loot blacklist changed): for the session, and per hunt
    // id; the lists are counted again at the next build.
    void set_released(const HuntSession& session, const EncounterTotals& session_part,
                      const std::unordered_map<std::string, EncounterTotals>& hunt_parts);

private:
    struct Counted {
        const void* list = nullptr;  // the session or hunt counted
        std::size_t count = 0;       // how many of its encounters are in totals
        EncounterTotals totals;      // released included
        EncounterTotals released;    // what encounters no longer in the list add
    };
    // What one encounter adds, and where it is counted.
    static constexpr std::int32_t NO_HUNT = -1;
    struct Share {
        EncounterTotals added;
        bool in_session = false;
        std::int32_t hunt = NO_HUNT;  // index into hunts_
    };
    void sync(const HuntSession& session);
    void catch_up(Counted& counted, const void* owner, const std::vector<EncounterPtr>& encounters, std::int32_t hunt);
    Share& share_of(const MobEncounter& encounter);
    std::int32_t hunt_index(const HuntSession& session, const std::optional<std::string>& hunt_id) const;

    bool valid_ = false;
    std::string session_id_;
    Counted session_;
    std::vector<Counted> hunts_;  // parallel to the session's hunts
    std::unordered_map<const MobEncounter*, Share> shares_;
};

}  // namespace quillane
