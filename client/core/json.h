#pragma once
// The one JSON type of the program. Ordered, so records and files keep their field order.
#include <nlohmann/json.hpp>

namespace quillane {
using Json = nlohmann::ordered_json;
}  // namespace quillane

// Gives a plain record a JSON form field by field (to_json and from_json for Json), the way a
// payload lists its fields by name:  QUILLANE_JSON_FIELDS(GlobalEvent, player, target, value)
#define QUILLANE_JSON_FIELDS(Type, ...)                                                                     \
    inline void to_json(::quillane::Json& nlohmann_json_j, const Type& nlohmann_json_t) {                   \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                            \
    }                                                                                                       \
    inline void from_json(const ::quillane::Json& nlohmann_json_j, Type& nlohmann_json_t) {                 \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_FROM, __VA_ARGS__))                          \
    }

// Absent values (std::optional) are null in JSON, both ways, so records with optional fields can
// use QUILLANE_JSON_FIELDS. An optional JSON value is left out: it would make every conversion
// of a Json into std::optional<Json> ambiguous.
#include <optional>
namespace nlohmann {
template <class T>
    requires(!detail::is_basic_json<T>::value)
struct adl_serializer<std::optional<T>> {
    template <class BasicJson>
    static void to_json(BasicJson& j, const std::optional<T>& value) {
        if (value) j = *value;
        else j = nullptr;
    }
    template <class BasicJson>
    static void from_json(const BasicJson& j, std::optional<T>& value) {
        if (j.is_null()) value.reset();
        else value = j.template get<T>();
    }
};
}  // namespace nlohmann
