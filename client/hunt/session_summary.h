#pragma once
// The payload of the session-updated event (HuntSessionSummary, hunt_session.h): the running
// session's summary with the encounters still alive in the encounter manager folded in.
#include <cstddef>
#include <string>
#include <vector>

#include "hunt/hunt_session.h"

namespace quillane {

class EncounterManager;

// Without a manager the alive list is empty and nothing is folded in.
HuntSessionSummary build_session_summary(const HuntSession& session, const EncounterManager* manager);

// The same summary from running totals, for the summary published after every record: a
// closed encounter is added once, when it joins the session's list or a hunt's, so the cost of
// a summary does not grow with the session. Whoever changes an encounter that is already
// counted (late loot, a global, a merge, a recalculation, a correction) calls invalidate(), and
// the next summary counts everything again. Not locked: the hunt tracker serialises its use.
class SessionSummaryTotals {
public:
    void invalidate();
    HuntSessionSummary build(const HuntSession& session, const EncounterManager* manager);

private:
    struct Counted {
        const void* list = nullptr;  // the hunt counted
        std::size_t count = 0;       // how many of its encounters are in totals
        EncounterTotals totals;
    };
    static void catch_up(Counted& counted, const void* owner, const std::vector<EncounterPtr>& encounters);

    bool valid_ = false;
    std::string session_id_;
    Counted session_;
    std::vector<Counted> hunts_;  // parallel to the session's hunts
};

}  // namespace quillane
