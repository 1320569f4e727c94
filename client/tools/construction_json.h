#pragma once
// Reading the crafting engine's records: a missing object counts as empty, a missing, null or
// non-numeric number as 0.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_field.h"

namespace quillane::tools::detail {

inline const Json& member(const Json& object, std::string_view key) { return json_member(object, key); }

inline double number(const Json& value) { return value.is_number() ? value.get<double>() : 0.0; }

// An item's TT value in PED.
inline double max_tt(const Json& item) {
    return number(member(member(member(item, "Properties"), "Economy"), "MaxTT"));
}

inline bool flag(const Json& value) { return value.is_boolean() && value.get<bool>(); }

inline std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace quillane::tools::detail
