#pragma once
// The one JSON type of the program. Ordered, so records and files keep their field order.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/checked_number.h"

// The JSON type's own code and that of its parser, lexer and serializer is compiled once, in core
// (json_instances.cpp): every other unit only declares it, so it no longer emits a copy of each
// function it calls (at -O0 all of them, at -O2 those it does not inline). Inline functions are
// still inlined where the optimiser wants them; member templates (get<T>, conversions) and the
// iterators are still instantiated where they are used. Code built against these headers
// without linking core (a grid widget plug-in) goes without QUILLANE_SHARED_JSON and keeps its own.
#ifdef QUILLANE_SHARED_JSON
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
extern template class std::vector<nlohmann::ordered_json>;
extern template class nlohmann::detail::serializer<nlohmann::ordered_json>;
extern template class nlohmann::detail::lexer<nlohmann::ordered_json,
                                              nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::parser<nlohmann::ordered_json,
                                               nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::lexer<nlohmann::ordered_json,
                                              nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::parser<nlohmann::ordered_json,
                                               nlohmann::detail::iterator_input_adapter<const char*>>;
#endif

namespace quillane {
using Json = nlohmann::ordered_json;

// A JSON number as a T (see checked_number.h); empty when value is not a number or T cannot hold
// it. Whole numbers stored as reals (1.0) count as whole.
template <CheckedWhole T>
std::optional<T> json_whole(const Json& value, Fraction fraction = Fraction::Refuse) {
    switch (value.type()) {
        case Json::value_t::number_integer: return checked_whole<T>(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return checked_whole<T>(value.get<std::uint64_t>());
        case Json::value_t::number_float: return checked_whole<T>(value.get<double>(), fraction);
        default: return std::nullopt;
    }
}

// An object of members whose names all differ (the entries of a std::map, say), in their order,
// built in time that grows with their number. Adding members one by one with operator[] looks
// each name up among those before it, which for a million members takes hours.
template <class Members>
Json json_object_of_distinct(const Members& members) {
    Json out = Json::object();
    auto& object = out.get_ref<Json::object_t&>();
    object.reserve(members.size());
    for (const auto& [name, value] : members) object.emplace_back(name, value);
    return out;
}

// The number text the parser names in its overflow message ("... parsing '1e999'"); empty when
// the message names none.
inline std::string json_overflowing_number(std::string_view message) {
    const auto start = message.find("parsing '");
    if (start == std::string_view::npos) return "";
    const auto from = start + 9;
    const auto end = message.find('\'', from);
    return std::string(message.substr(from, end == std::string_view::npos ? end : end - from));
}

namespace json_detail {

// An optional whole number (std::optional<std::int64_t>, ...).
template <class T>
struct is_optional_whole : std::false_type {};
template <CheckedWhole T>
struct is_optional_whole<std::optional<T>> : std::true_type {};

// One value of a record's field. Whole-number fields are range-checked: a number the field cannot
// hold raises nlohmann's out_of_range, as a value of the wrong type raises its type_error.
template <class T>
void read_value(const Json& value, T& out) {
    if constexpr (CheckedWhole<T>) {
        if (!value.is_number()) {
            value.get_to(out);  // nlohmann's own rules (and errors) for other types
            return;
        }
        const auto whole = json_whole<T>(value, Fraction::Truncate);
        if (!whole) {
            throw Json::out_of_range::create(406, "number " + value.dump() + " does not fit the field", &value);
        }
        out = *whole;
    } else if constexpr (is_optional_whole<T>::value) {
        if (value.is_null()) {
            out.reset();
            return;
        }
        typename T::value_type inner{};
        read_value(value, inner);
        out = inner;
    } else {
        value.get_to(out);
    }
}

}  // namespace json_detail
}  // namespace quillane

// Gives a plain record a JSON form field by field (to_json and from_json for Json), the way a
// payload lists its fields by name:  QUILLANE_JSON_FIELDS(GlobalEvent, player, target, value)
// Reading checks the range of whole-number fields (see json_detail::read_value).
#define QUILLANE_JSON_FROM(v1) ::quillane::json_detail::read_value(nlohmann_json_j.at(#v1), nlohmann_json_t.v1);
#define QUILLANE_JSON_FIELDS(Type, ...)                                                     \
    inline void to_json(::quillane::Json& nlohmann_json_j, const Type& nlohmann_json_t) {   \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))            \
    }                                                                                       \
    inline void from_json(const ::quillane::Json& nlohmann_json_j, Type& nlohmann_json_t) { \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(QUILLANE_JSON_FROM, __VA_ARGS__))          \
    }

// Absent values (std::optional) are null in JSON, both ways, so records with optional fields can
// use QUILLANE_JSON_FIELDS. An optional JSON value is left out: it would make every conversion
// of a Json into std::optional<Json> ambiguous.
namespace nlohmann {
template <class T>
requires(!detail::is_basic_json<T>::value) struct adl_serializer<std::optional<T>> {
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
