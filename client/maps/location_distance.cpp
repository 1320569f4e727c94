/*
 * Measures how far apart map locations are and writes the numbers as panel text.
 * closest_teleporters gets each record's coordinates from location_coordinates, compares them
 * through distance_meters, then sorts and cuts the list. Its results point into the caller's
 * locations, which must outlive them and stay in place.
 */
#include "maps/location_distance.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/json_field.h"
#include "maps/planet_map.h"

namespace quillane {

namespace {

const Json& null_json() {
    // Static, so that location_coordinates can return a reference to it when a record has no
    // coordinates.
    static const Json null;
    return null;
}

// A coordinate of a Coordinates record: 0 when missing, empty when present but not a number.
std::optional<double> coordinate(const Json& coordinates, std::string_view key) {
    if (!coordinates.is_object() || !coordinates.contains(key)) return 0.0;
    return map_number(coordinates.at(std::string(key)));
}

// Halves to even, as the panel writes its numbers.
double round_half_even(double value) {
    // 2.5 gives 2 and 3.5 gives 4. Below zero the floor lies further down: -2.5 has the floor -3,
    // which is odd, so the result is -2.
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5) return floor + 1;
    if (fraction < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace

const Json& location_coordinates(const Json& record) {
    const Json& coordinates = json_member(json_member(record, "Properties"), "Coordinates");
    return coordinates.is_object() && !coordinates.empty() ? coordinates : null_json();
}

std::optional<double> distance_meters(const Json& a, const Json& b) {
    const auto ax = coordinate(a, "Longitude");
    const auto ay = coordinate(a, "Latitude");
    const auto bx = coordinate(b, "Longitude");
    const auto by = coordinate(b, "Latitude");
    if (!ax || !ay || !bx || !by) return std::nullopt;
    return std::hypot(*ax - *bx, *ay - *by);
}

std::vector<NearbyTeleporter> closest_teleporters(const MapLocation& location, const MapLocations& locations,
                                                  std::size_t count) {
    const Json& here = location_coordinates(location.record);
    if (here.is_null()) return {};
    std::vector<NearbyTeleporter> found;
    for (const MapLocation& other : locations) {
        if (other.type != "Teleporter" || &other == &location) continue;
        // The address test above misses a copy of the location, which this one finds by Id. Both
        // ids must be present, or two locations without one would count as the same.
        if (other.id && location.id && *other.id == *location.id) continue;
        const Json& there = location_coordinates(other.record);
        if (there.is_null()) continue;
        const auto meters = distance_meters(here, there);
        if (meters) found.push_back({&other, *meters});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const NearbyTeleporter& a, const NearbyTeleporter& b) { return a.meters < b.meters; });
    if (found.size() > count) found.resize(count);
    return found;
}

std::string format_distance(double meters) {
    // Tested before rounding, so 999.7 still reads "1000 m" while 1000 reads "1.0 km".
    if (meters >= 1000) return fmt::format("{:.1f} km", meters / 1000);
    return fmt::format("{:.0f} m", round_half_even(meters) + 0.0);
}

// Adding 0.0 turns a negative zero into a plain one, which would otherwise print as "-0".
std::string format_coordinate(double value) { return fmt::format("{:.0f}", round_half_even(value) + 0.0); }

}  // namespace quillane
