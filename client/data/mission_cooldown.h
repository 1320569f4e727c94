#pragma once
// The text of a mission's cooldown (`Properties.CooldownDuration`), shared by the wiki's mission
// and mission-chain views and the detail overlay's mission card.
#include <string>

#include "core/json.h"

namespace quillane::wiki {

// A map of any of the numbers days, hours, minutes and seconds, in that order, each that is set and
// not 0 as "2 hours" ("1 day" for 1), joined by ", ": {days: 1, hours: 12} gives "1 day, 12 hours".
// Anything else (text, a number, a list, an empty map, a map of zeros) gives "-"; never throws.
std::string format_cooldown(const Json& cooldown);

}  // namespace quillane::wiki
