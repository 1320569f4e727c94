#pragma once
// Identifiers of sessions, hunts, encounters and combat actions.
#include <string>

namespace quillane {

// A random version-4 UUID in canonical lower-case hyphenated form.
std::string new_hunt_id();

}  // namespace quillane
