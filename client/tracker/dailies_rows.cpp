/*
 * Turns the tracked entries into sorted table rows and collects the planets for the filter.
 * Entries are first filtered and given a state, then the rows are sorted by a key built from that
 * state, and the neighbour links come last because they are positions in the sorted list. A row
 * holds an index into the given list, so it is valid just as long as that list keeps its order.
 */
#include "tracker/dailies_rows.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "tracker/tracker_rules.h"

namespace quillane {

std::vector<DailyRow> dailies_rows(const std::vector<TrackedMission>& entries, const std::string& planet,
                                   std::int64_t now_ms) {
    std::vector<DailyRow> rows;
    rows.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const TrackedMission& entry = entries[index];
        if (!planet.empty() && entry.planet != planet) continue;
        DailyRow row{.entry = index};
        if (is_disabled(entry)) {
            row.state = RowState::Disabled;
        } else {
            // A start that can't be read counts as ready.
            const std::int64_t remaining = remaining_ms(entry, now_ms).value_or(0);
            // The state below is taken from the unclamped value, so the NEVER_STARTED marker is
            // still recognised.
            row.remaining_ms = std::max<std::int64_t>(remaining, 0);
            row.state = remaining == NEVER_STARTED ? RowState::NeverStarted
                        : remaining > 0            ? RowState::Running
                                                   : RowState::Ready;
        }
        rows.push_back(row);
    }
    // Group first, then the place within it: a running row with 5000 ms left gets {0, 5000} and
    // stands before a ready row of order 0 with {1, 0}.
    auto key = [&](const DailyRow& row) {
        const std::int64_t order = entries[row.entry].order;
        switch (row.state) {
            case RowState::Running: return std::tuple{0, row.remaining_ms};
            case RowState::Disabled: return std::tuple{2, order};
            default: return std::tuple{1, order};
        }
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const DailyRow& a, const DailyRow& b) { return key(a) < key(b); });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!is_orderable(rows[i].state)) continue;
        // Sorting has made the orderable rows one block, so just the block's two ends lack a
        // partner.
        if (i > 0 && is_orderable(rows[i - 1].state)) rows[i].up_partner = static_cast<int>(i - 1);
        if (i + 1 < rows.size() && is_orderable(rows[i + 1].state)) rows[i].down_partner = static_cast<int>(i + 1);
    }
    return rows;
}

std::vector<std::string> filter_planets(const std::vector<TrackedMission>& entries) {
    // The set drops duplicates and sorts in one go.
    std::set<std::string> planets;
    for (const auto& entry : entries) {
        if (!entry.planet.empty()) planets.insert(entry.planet);
    }
    return {planets.begin(), planets.end()};
}

}  // namespace quillane
