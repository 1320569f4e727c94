/*
 * Typed field readers that a from_dict can chain with &&, each looking its key up through member
 * and writing to out only once the value has passed its type check. They fall into three groups by
 * what they tolerate: required_text needs the key, the optional_ readers accept a missing key, and
 * the absent_or_ readers accept a missing key or a null.
 */
#pragma once
// Readers of the stored filter objects' fields. Each returns false when the key holds a value of
// the wrong JSON type (the entry cannot be read); a missing key keeps the default, and for the
// optional fields a null counts as missing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane::stored_fields {

// Gives a pointer into the object itself, null when the key is missing; use it only while the
// object is alive and unchanged.
inline const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline bool required_text(const Json& object, const char* key, std::string& out) {
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

inline bool optional_text(const Json& object, const char* key, std::string& out) {
    const Json* v = member(object, key);
    if (!v) return true;
    // A null is refused here, since the plain field has no absent state to map it to.
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

inline bool optional_bool(const Json& object, const char* key, bool& out) {
    const Json* v = member(object, key);
    if (!v) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

inline bool optional_whole(const Json& object, const char* key, std::int64_t& out) {
    const Json* v = member(object, key);
    if (!v) return true;
    const auto whole = json_whole<std::int64_t>(*v);
    // A value that json_whole cannot turn into a 64-bit whole number makes the entry unreadable
    // instead of falling back to the default.
    if (!whole) return false;
    out = *whole;
    return true;
}

inline bool absent_or_whole(const Json& object, const char* key, std::optional<std::int64_t>& out) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return true;
    const auto whole = json_whole<std::int64_t>(*v);
    if (!whole) return false;
    out = *whole;
    return true;
}

inline bool absent_or_text(const Json& object, const char* key, std::optional<std::string>& out) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

inline bool absent_or_bool(const Json& object, const char* key, std::optional<bool>& out) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

inline bool absent_or_number(const Json& object, const char* key, std::optional<double>& out) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return true;
    // Whole numbers pass too, so a stored 50 is read as 50.0.
    if (!v->is_number()) return false;
    out = v->get<double>();
    return true;
}

inline bool absent_or_texts(const Json& object, const char* key, std::optional<std::vector<std::string>>& out) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return true;
    if (!v->is_array()) return false;
    // Collected aside so that a bad item leaves out untouched: ["kill", 5] returns false without
    // storing "kill". An empty array yields a present, empty list.
    std::vector<std::string> texts;
    for (const Json& item : *v) {
        if (!item.is_string()) return false;
        texts.push_back(item.get<std::string>());
    }
    out = std::move(texts);
    return true;
}

}  // namespace quillane::stored_fields
