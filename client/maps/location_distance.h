#pragma once
// Distances between locations in game metres, the teleporters nearest a location, and the texts
// the info panel writes for coordinates and distances. Pure functions.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "maps/map_location.h"

namespace quillane {

// The straight-line distance in the plane between two Coordinates records (Longitude and
// Latitude; altitude ignored). A missing value counts as 0; empty when a value is present but not
// a number (null, say), since no distance can be told then.
std::optional<double> distance_meters(const Json& a, const Json& b);

struct NearbyTeleporter {
    const MapLocation* teleporter = nullptr;
    double meters = 0;
};

// The count teleporters (Properties.Type "Teleporter") nearest the location, nearest first, equal
// distances in list order; never the location itself (same Id). None for a location without
// Coordinates. A teleporter whose distance cannot be told (a null Longitude, say) is left out.
// Hidden kinds count: the layers play no part.
std::vector<NearbyTeleporter> closest_teleporters(const MapLocation& location, const MapLocations& locations,
                                                  std::size_t count = 3);

// "1000 m" below 1000 m (the nearest metre, halves to even), "1.0 km" from 1000 m on.
std::string format_distance(double meters);

// A coordinate as the nearest whole number, halves to even ("32768").
std::string format_coordinate(double value);

// The record's Properties.Coordinates when it is a non-empty object, else null.
const Json& location_coordinates(const Json& record);

}  // namespace quillane
