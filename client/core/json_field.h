#pragma once
// The one shared reader of a field by name, for generic readers: of payloads through
// Payload::to_json() (the GUI bridge, grids, a test's recorder), of service replies, of stored
// documents. Code that has a record reads the record's members instead.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.h"

namespace quillane {

// The value of key when object is an object with that key holding a T, else empty. Whole numbers
// are range-checked and taken from whole reals (1.0, or any real with Fraction::Truncate); a double
// takes any number; Json takes any value but null.
template <class T>
std::optional<T> json_field(const Json& object, std::string_view key, Fraction fraction = Fraction::Refuse) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    const Json& value = *found;
    if constexpr (std::is_same_v<T, Json>) {
        if (value.is_null()) return std::nullopt;
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return std::nullopt;
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!value.is_number()) return std::nullopt;
        return value.get<double>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
    } else {
        static_assert(CheckedWhole<T>, "json_field reads text, booleans, numbers and JSON values");
        return json_whole<T>(value, fraction);
    }
}

// The value of key, by reference, when object is an object with that key, else a null value: for
// walking a large document (a syntax tree) without copying its branches. A null stored under the
// key and a missing key read the same.
inline const Json& json_member(const Json& object, std::string_view key) {
    static const Json NONE;
    if (!object.is_object()) return NONE;
    const auto found = object.find(key);
    return found == object.end() ? NONE : *found;
}

}  // namespace quillane
