#pragma once
// The radar reader's events.
#include "core/event.h"
#include "core/json.h"

namespace quillane {

inline constexpr Event<Json> EVENT_RADAR_COORDINATES{"radar_coordinates"};  // RadarCoordinates
inline constexpr Event<void> EVENT_RADAR_LOST{"radar_lost"};
// map: needs_recalibrate false and the detected circle
inline constexpr Event<Json> EVENT_RADAR_DEBUG{"radar_debug"};

}  // namespace quillane
