#pragma once
// The player's loadout in the web service's own format: gear, sets, skills, markups and bonuses
// under PascalCase keys. The engine only reads it and ignores keys it does not know.
#include "core/json.h"

namespace quillane::loadout {

using LoadoutRecord = Json;

// A new record of a loadout with nothing chosen: names null, enhancers 0, skills 200, markups 100.
// Every call returns a fresh record the caller may change.
LoadoutRecord create_empty_loadout();

}  // namespace quillane::loadout
