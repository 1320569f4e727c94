#pragma once
// The operations translated formula modules call where the site's script semantics differ from
// C++: truth tests, strict equality, typeof, bit operations, member reads and writes, method
// calls on lists, texts, records, sets, maps and regular expressions, and the global functions
// the scripts use. Hand-written formula code rarely needs these; the value operators suffice.
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "loadout/value.h"
#include "loadout/value_functions.h"

namespace quillane::loadout::rt {

inline const Value& arg(std::span<const Value> args, std::size_t i) {
    return i < args.size() ? args[i] : absent_value();
}
Value rest_args(std::span<const Value> args, std::size_t from);

inline bool truthy(const Value& v) { return v.truthy(); }
inline Value eq(const Value& a, const Value& b) { return a == b; }
inline Value neq(const Value& a, const Value& b) { return !(a == b); }
inline Value lt(const Value& a, const Value& b) { return a < b; }
inline Value gt(const Value& a, const Value& b) { return a > b; }
inline Value le(const Value& a, const Value& b) { return a <= b; }
inline Value ge(const Value& a, const Value& b) { return a >= b; }
inline Value logical_not(const Value& v) { return !v.truthy(); }
inline Value to_number(const Value& v) { return v.num(); }
inline Value to_string(const Value& v) { return to_text(v); }
inline Value to_boolean(const Value& v) { return v.truthy(); }
// Both operands are evaluated before the form picks one (they are call arguments).
inline Value logical_or(const Value& a, const Value& b) { return a.truthy() ? a : b; }
inline Value logical_and(const Value& a, const Value& b) { return a.truthy() ? b : a; }
inline Value nullish(const Value& a, const Value& b) { return a.is_missing() ? b : a; }

Value pow(const Value& a, const Value& b);
Value bit_and(const Value& a, const Value& b);
Value bit_or(const Value& a, const Value& b);
Value bit_xor(const Value& a, const Value& b);
Value shift_left(const Value& a, const Value& b);
Value shift_right(const Value& a, const Value& b);
Value shift_right_unsigned(const Value& a, const Value& b);
Value bit_not(const Value& a);
Value imul(const Value& a, const Value& b);

// "undefined", "object" (null, lists, records, sets, maps, expressions), "boolean", "number",
// "string", "function".
Value type_of(const Value& v);
Value has_key(const Value& key, const Value& object);  // the "in" test
Value instance_of(const Value& v, std::string_view type);

inline Value get(const Value& object, const Value& key) { return object.get(key); }
// Stores under the key in a record or list and gives the stored value.
Value set(Value object, const Value& key, Value value);

Value concat(std::initializer_list<Value> parts);  // text building of a template
// The elements a loop walks: list items, set items, map entries as pairs, text characters.
std::vector<Value> iterate(const Value& v);
Value as_list(const Value& v);  // a list, or an empty one

Value call_method(const Value& receiver, const Value& name, std::span<const Value> args);
inline Value call_method(const Value& receiver, const Value& name, std::initializer_list<Value> args) {
    return call_method(receiver, name, std::span<const Value>(args.begin(), args.size()));
}
Value apply(const Value& fn, const Value& args);  // calls with a list of arguments

Value new_set(const Value& items = {});
Value new_map(const Value& entries = {});
Value new_regexp(const Value& pattern, const Value& flags = {});
Value make_error(std::string_view kind, const Value& message);
Value array_of_length(const Value& n);  // Array(n): n nulls

Value random_fraction();
Value is_array(const Value& v);
Value array_from(const Value& v, const Value& map_fn = {});
Value object_keys(const Value& v);
Value object_values(const Value& v);
Value object_entries(const Value& v);
Value object_assign(std::span<const Value> parts);
Value number_is_nan(const Value& v);
Value parse_int(const Value& v);
Value json_stringify(const Value& v);
Value json_parse(const Value& v);

inline const Value BOOLEAN_FN = Value::function([](std::span<const Value> a) { return to_boolean(arg(a, 0)); });
inline const Value NUMBER_FN = Value::function([](std::span<const Value> a) { return to_number(arg(a, 0)); });
inline const Value STRING_FN = Value::function([](std::span<const Value> a) { return to_string(arg(a, 0)); });

// A named module function as a value, so it can be passed as a callback.
template <class... P>
Value function_value(Value (*fn)(P...)) {
    return Value::function([fn](std::span<const Value> args) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) { return fn(Value(arg(args, I))...); }
        (std::index_sequence_for<P...>{});
    });
}

}  // namespace quillane::loadout::rt
