#pragma once
// Identifiers of sessions, hunts, encounters and combat actions.
#include <string>

#include "core/uuid.h"

namespace quillane {

// A time-ordered UUID (core/uuid.h): ids are primary keys of the store's hunt tables, and made in
// order they keep each insert at the end of its index.
inline std::string new_hunt_id() { return new_time_ordered_uuid(); }

}  // namespace quillane
