#pragma once
// The rows of the tracker's dailies table, without widgets: each entry's state from its remaining
// time, the order the table shows them in, which neighbours a row may swap places with, and the
// planets the filter offers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracker/tracked_mission.h"

namespace quillane {

enum class RowState {
    Running,       // counting down
    Ready,         // the cooldown is over (or its start can't be read)
    NeverStarted,  // never started, or reset
    Disabled,      // a custom daily switched off
};

struct DailyRow {
    std::size_t entry = 0;  // index in the working list
    RowState state = RowState::NeverStarted;
    std::int64_t remaining_ms = 0;  // while running
    // The rows shown next to this one that it may swap places with (ready or never started
    // beside ready or never started); -1 when there is none on that side.
    int up_partner = -1;
    int down_partner = -1;
};

// Whether a row of this state sits in the ready group, where the user orders rows by hand.
inline bool is_orderable(RowState state) { return state == RowState::Ready || state == RowState::NeverStarted; }

// The entries on the chosen planet ("" for all), in the order the table shows them: running ones by
// remaining time, then ready and never-started ones by their order, then disabled custom dailies
// by their order; equal keys keep the working list's order.
std::vector<DailyRow> dailies_rows(const std::vector<TrackedMission>& entries, const std::string& planet,
                                   std::int64_t now_ms);

// The distinct non-empty planets of the entries, sorted.
std::vector<std::string> filter_planets(const std::vector<TrackedMission>& entries);

}  // namespace quillane
