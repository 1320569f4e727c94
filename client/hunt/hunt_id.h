#pragma once
// Identifiers of sessions, hunts, encounters and combat actions.
#include <string>

#include "core/uuid.h"

namespace quillane {

// A time-ordered UUID (core/uuid.h): ids are primary keys of the store's hunt tables, and made in
// order they keep each insert at the end of its index.
inline std::string new_hunt_id() { return new_time_ordered_uuid(); }

// The id of a combat action. A hunt makes one for most chat lines, and the store keeps an
// encounter's lines packed, where an id one above the line before's takes no room of its own
// (core/store/combat_lines.h): so the ids of a run count up by one from a time-ordered UUID drawn
// for its first action. Each is a UUID of that form, unique as its start is (its random part
// leaves room for 2^61 more), and they are in the order made.
std::string new_combat_action_id();

}  // namespace quillane
