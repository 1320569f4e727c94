/*
 * Scores each location of a list against a typed query, drops those scoring 0 and returns the best
 * as pointers into the caller's list, so the result holds only while that list lives unchanged.
 */
#include "ui/maps/location_search.h"

#include <algorithm>
#include <string>

#include "core/text_trim.h"
#include "gui_base/fuzzy_score.h"

namespace quillane {

int location_search_score(const MapLocation& location, std::string_view query, SearchKind kind) {
    int best = fuzzy_score(location.name, query);
    if (location.mob && !location.mob->display_name.empty())
        best = std::max(best, fuzzy_score(location.mob->display_name, query));
    const std::string& kind_text = kind == SearchKind::TypeOnly ? location.type : location.draw_type();
    // 0.4 × a whole score, the fraction dropped, in whole numbers.
    best = std::max(best, fuzzy_score(kind_text, query) * 2 / 5);
    return best;
}

std::vector<const MapLocation*> search_locations(const MapLocations& locations, std::string_view query,
                                                 SearchKind kind) {
    query = trim_blanks(query);
    if (query.empty()) return {};
    std::vector<std::pair<int, const MapLocation*>> hits;
    for (const MapLocation& location : locations) {
        const int score = location_search_score(location, query, kind);
        if (score > 0) hits.emplace_back(score, &location);
    }
    // Sorted before the cut below, so that the hits beyond the limit are the weakest ones.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (hits.size() > MAX_SEARCH_RESULTS) hits.resize(MAX_SEARCH_RESULTS);
    std::vector<const MapLocation*> out;
    out.reserve(hits.size());
    for (const auto& hit : hits) out.push_back(hit.second);
    return out;
}

}  // namespace quillane
