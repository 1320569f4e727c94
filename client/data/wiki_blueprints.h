#pragma once
// Blueprint facts the wiki's blueprint view and the detail overlay's construction calculator
// share: where a blueprint's skill interval starts for its level, the level range, and the craft
// amount text. Pure; any thread.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"

namespace quillane::wiki {

// Blueprint level 1..15 to the profession level at which its skill interval starts; whole starts
// are whole numbers.
extern const std::map<int, Json> LEVEL_TO_MIN_PROFESSION;

// The skill interval of a blueprint: its own LearningIntervalStart and End; a missing start comes
// from the table by Level; a missing end is start + 5 only when the start is the table's value for
// the level. None when neither bound is known.
std::optional<std::pair<Json, Json>> blueprint_level_range(const Json& blueprint);

// "3" for equal bounds, "1 - 5" for different ones, the one bound given, or "-".
std::string craft_amount_text(const Json& blueprint);

}  // namespace quillane::wiki
