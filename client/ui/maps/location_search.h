#pragma once
// Finding locations of a planet by what the user types: the ranked hits of a query over a
// planet's locations, scored with fuzzy_score (gui_base/fuzzy_score.h: the tiers without the
// title bar's multi-word tier and length penalty). Pure functions; the maps page and the map
// overlay both search with them.
#include <cstddef>
#include <string_view>
#include <vector>

#include "maps/map_location.h"

namespace quillane {

// The most hits a search lists and highlights.
inline constexpr std::size_t MAX_SEARCH_RESULTS = 20;

// Which kind a location's score is taken from: its AreaType, else its Type (the maps page), or its
// Type only (the map overlay). The kind is scored in its stored form ("MobArea").
enum class SearchKind { AreaTypeElseType, TypeOnly };

// The score of a location for a query: the best of its Name, its mob display name and 0.4 × its
// kind's score (the fraction dropped).
int location_search_score(const MapLocation& location, std::string_view query, SearchKind kind);

// The hits of a query, trimmed, over the locations: those scoring above 0, best first, equal
// scores in list order, at most MAX_SEARCH_RESULTS. A blank query finds nothing.
std::vector<const MapLocation*> search_locations(const MapLocations& locations, std::string_view query,
                                                 SearchKind kind);

}  // namespace quillane
