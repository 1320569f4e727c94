#pragma once
// The in-game waypoint command "/wp [planet, lon, lat, alt, name]" that every copy button builds.
#include <string>

#include "core/json.h"

namespace quillane {

inline constexpr std::size_t WAYPOINT_NAME_MAX = 50;
inline constexpr double DEFAULT_ALTITUDE = 100.0;

// planet: null, a text, or a planet record with Name and Properties.TechnicalName.
std::string planet_technical_name(const Json& planet);

// Commas removed, blanks trimmed, at most WAYPOINT_NAME_MAX characters; null gives "".
std::string sanitize_waypoint_name(const Json& name);

// Absent, not a number, or zero gives DEFAULT_ALTITUDE; any other number is kept.
double sanitize_waypoint_altitude(const Json& altitude);

// lon, lat and alt may be numbers or numeric texts; names are sanitised.
std::string format_waypoint(const Json& planet, const Json& lon, const Json& lat, const Json& alt, const Json& name);

}  // namespace quillane
