#pragma once
// Mathematical, text and collection operations on formula values, with the web site's semantics:
// every argument is coerced as arithmetic coerces it, NaN spreads, a missing list is empty.
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loadout/value.h"

namespace quillane::loadout {

// Math. Minimum and maximum are NaN when any argument is NaN (of no arguments: +inf and -inf).
Value min_of(std::span<const Value> args);
Value max_of(std::span<const Value> args);
inline Value math_min(std::initializer_list<Value> args) { return min_of({args.begin(), args.size()}); }
inline Value math_max(std::initializer_list<Value> args) { return max_of({args.begin(), args.size()}); }
Value math_floor(const Value& x);
Value math_ceil(const Value& x);
// floor(x + 0.5): ties go toward positive infinity.
Value math_round(const Value& x);
Value math_abs(const Value& x);
Value math_sqrt(const Value& x);  // NaN for a negative number
Value math_pow(const Value& x, const Value& y);

// Only a number that is neither NaN nor infinite; never text.
inline bool is_finite_number(const Value& v) { return v.is_finite(); }
// The first operand that is true in a condition, else the last (the or-form).
inline Value or_form(const Value& a, const Value& b) { return a.truthy() ? a : b; }
// The first operand that is false in a condition, else the last (the and-form).
inline Value and_form(const Value& a, const Value& b) { return a.truthy() ? b : a; }
// The first operand that is not missing, else the last (the missing-default form).
inline Value missing_or(const Value& a, const Value& b) { return a.is_missing() ? b : a; }

// Text. Every operation answers false, absent or empty for a value that is not text.
bool starts_with(const Value& text, std::string_view prefix);
bool ends_with(const Value& text, std::string_view suffix);
Value trim_text(const Value& text);
// Characters from start to end; negative positions count from the end; absent end means the end.
Value slice_text(const Value& text, const Value& start, const Value& end = {});

// Collections. A predicate counts as satisfied when its result is true in a condition.
template <class Pred>
Value find(const Value& list, Pred&& pred) {
    for (const auto& item : list.items())
        if (static_cast<bool>(pred(item))) return item;
    return Value();
}

template <class Pred>
double find_index(const Value& list, Pred&& pred) {
    const auto& items = list.items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (static_cast<bool>(pred(items[i]))) return static_cast<double>(i);
    return -1;
}

template <class Pred>
Value filter(const Value& list, Pred&& pred) {
    std::vector<Value> out;
    for (const auto& item : list.items())
        if (static_cast<bool>(pred(item))) out.push_back(item);
    return Value::list(std::move(out));
}

template <class Fn>
Value map_items(const Value& list, Fn&& fn) {
    std::vector<Value> out;
    out.reserve(list.items().size());
    for (const auto& item : list.items()) out.push_back(Value(fn(item)));
    return Value::list(std::move(out));
}

template <class Pred>
bool some(const Value& list, Pred&& pred) {
    for (const auto& item : list.items())
        if (static_cast<bool>(pred(item))) return true;
    return false;
}

// Elements from start to end; negative bounds count from the end; absent end means the end.
Value slice_list(const Value& list, const Value& start = 0, const Value& end = {});
// A new list of the elements of list and ordered-set operands, in order; any other operand is one
// element; missing operands are skipped.
Value spread(std::initializer_list<Value> parts);
Value spread(std::span<const Value> parts);
// Elements as text (missing as empty text) with the separator between them.
std::string join(const Value& list, std::string_view separator = ",");

// Stable sort in place by a comparison whose negative result puts the first argument first; zero,
// NaN or a non-number keep the two as equal. The comparison may be inconsistent without harm.
void sort_in_place(Value list, const std::function<Value(const Value&, const Value&)>& compare);

// The first record of the list whose "Name" equals the name (strict equality), or absent. Uses the
// list's name index when it has one.
Value find_named(const Value& list, const Value& name);

// Membership by value in an ordered set or a list.
bool set_has(const Value& set, const Value& v);

// Locale-aware order of two texts: letters compare without case first (lower case before upper
// case on a tie), blanks and punctuation before digits before letters. Negative, 0 or positive.
int locale_compare(std::string_view a, std::string_view b);

// Later records' keys overwrite earlier ones; missing parts are skipped.
Value merge_records(std::initializer_list<Value> parts);
// Key-value pairs (two-element lists) become keys in order; a later pair with the same key wins.
Value record_from_entries(const Value& pairs);

}  // namespace quillane::loadout
