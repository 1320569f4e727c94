#pragma once
// Identifiers of sessions, hunts, encounters and combat actions.
#include <string>

namespace quillane {

// A time-ordered (version 7) UUID in canonical lower-case hyphenated form: the first 48 bits are
// the Unix time in milliseconds, then a counter that keeps the ids of one process strictly
// increasing, then 62 random bits. Ids are primary keys of the store's hunt tables; made in order,
// each insert lands at the end of its index, so a long session's writes cost the same at the end
// as at the start (random keys touch a random page of an ever larger index).
std::string new_hunt_id();

}  // namespace quillane
