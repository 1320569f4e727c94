#pragma once
// Reading the crafting engine's records: a missing object counts as empty, a missing, null or
// non-numeric number as 0.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/checked_number.h"
#include "core/json.h"
#include "core/json_field.h"

namespace quillane::tools::detail {

inline const Json& member(const Json& object, std::string_view key) { return json_member(object, key); }

inline double number(const Json& value) { return value.is_number() ? value.get<double>() : 0.0; }

// An item's TT value in PED.
inline double max_tt(const Json& item) {
    return number(member(member(member(item, "Properties"), "Economy"), "MaxTT"));
}

// A count the engine's figures give, cut toward zero and held at the ends of the 64-bit range
// (a plan that asks for more than can ever be crafted needs "more attempts than can be counted",
// not a count that wrapped round); NaN counts as 0.
inline std::int64_t saturated_count(double value) {
    if (std::isnan(value)) return 0;
    if (const auto whole = checked_whole<std::int64_t>(value, Fraction::Truncate)) return *whole;
    return value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

inline bool flag(const Json& value) { return value.is_boolean() && value.get<bool>(); }

inline std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace quillane::tools::detail
