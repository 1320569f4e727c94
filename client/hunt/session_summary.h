#pragma once
// The payload of the session-updated event (HuntSessionSummary, hunt_session.h): the running
// session's summary with the encounters still alive in the encounter manager folded in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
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
// added. Not locked: the hunt tracker serialises its use.
class SessionSummaryTotals {
public:
    // Counts every encounter again at the next build (the loot blacklist changed them all).
    void invalidate();
    // Brings the totals that hold the encounter to what it adds now; nothing for an encounter not
    // counted yet (it is counted as it is when a build finds it in a list).
    void recount(const MobEncounter& encounter);
    HuntSessionSummary build(const HuntSession& session, const EncounterManager* manager);

private:
    struct Counted {
        const void* list = nullptr;  // the session or hunt counted
        std::size_t count = 0;       // how many of its encounters are in totals
        EncounterTotals totals;
    };
    // What one encounter adds, and where it is counted.
    static constexpr std::int32_t NO_HUNT = -1;
    struct Share {
        EncounterTotals added;
        bool in_session = false;
        std::int32_t hunt = NO_HUNT;  // index into hunts_
    };
    void catch_up(Counted& counted, const void* owner, const std::vector<EncounterPtr>& encounters, std::int32_t hunt);
    Share& share_of(const MobEncounter& encounter);

    bool valid_ = false;
    std::string session_id_;
    Counted session_;
    std::vector<Counted> hunts_;  // parallel to the session's hunts
    std::unordered_map<const MobEncounter*, Share> shares_;
};

}  // namespace quillane
