#pragma once
// Safe reads of the data API's records (EntityRecords, JSON objects with PascalCase keys) for the
// wiki's tables, views and the detail overlay, and the number arithmetic their figures follow.
//
// A value is absent when its key is missing or its JSON value is null; absent is a null Json.
// Numbers keep the JSON distinction between whole numbers and reals, because cell texts show it
// (15 and 15.0). Nothing here writes into a record: the data client hands the same records to
// every reader. Every function is pure and may run on any thread.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

// The nine damage and defence types, the keys of the `Damage` and `Defense` maps, in the order
// every view lists them.
inline constexpr std::array<std::string_view, 9> DAMAGE_TYPES = {"Impact", "Cut",  "Stab", "Penetration", "Shrapnel",
                                                                 "Burn",   "Cold", "Acid", "Electric"};

// Walks a path of keys: the value found after the last key, whatever its type (0, false and ""
// are values), or fallback when a step is not a map or a value on the way is absent. No keys:
// obj itself.
Json deep_get(const Json& obj, std::initializer_list<std::string_view> keys, const Json& fallback = Json());
Json deep_get(const Json& obj, const std::vector<std::string>& keys, const Json& fallback = Json());

// The same without a copy: the value found, or nullptr where deep_get gives its fallback.
const Json* deep_find(const Json& obj, std::initializer_list<std::string_view> keys);
const Json* deep_find(const Json& obj, const std::vector<std::string>& keys);

// The value at the path when it is a number, a yes/no value or a text, else null: a list or a map
// where a table expects a plain value reads as absent.
Json scalar_at(const Json& obj, const std::vector<std::string>& keys);

// The name by which tables, paths and views know an entity: a non-empty `DisplayName`, else a
// non-empty `Name`, else "".
std::string get_item_name(const Json& item);

// Whether the name holds the tag in parentheses ("(L)" for the tag "L", which marks limited
// items), anywhere and case-sensitively. An absent or non-text name counts as "".
bool has_item_tag(const Json& name, std::string_view tag);

// A number of the figures: a whole number or a real. Yes/no values count as the whole numbers 1
// and 0, as the data API's scripts count them.
struct WikiNumber {
    bool real = false;
    std::int64_t whole = 0;  // when !real
    double value = 0;        // always: the number as a double

    static WikiNumber of_whole(std::int64_t number) { return {false, number, static_cast<double>(number)}; }
    static WikiNumber of_real(double number) { return {true, 0, number}; }
    bool is_zero() const { return value == 0; }
    Json json() const { return real ? Json(value) : Json(whole); }
};

// A number or a yes/no value as a WikiNumber; anything else (absent, a text, a list, a map) is
// no number. A whole number beyond the 64-bit range counts as a real.
std::optional<WikiNumber> as_number(const Json& value);
// as_number of a number alone: yes/no values are not numbers here.
std::optional<WikiNumber> as_strict_number(const Json& value);

// A sum that stays a whole number while its terms are whole: it becomes a real once a non-zero
// real term is added, and an absent or zero term counts as the whole number 0. A whole sum that
// would leave the 64-bit range goes on as a real.
class WikiSum {
public:
    void add(const WikiNumber& term);
    // Adds as_number of the value; anything else counts 0.
    void add(const Json& value);
    WikiNumber result() const { return sum_; }

private:
    WikiNumber sum_ = WikiNumber::of_whole(0);
};

// A real quotient; absent when either side is not a number or the divisor is 0.
std::optional<double> wiki_divide(const Json& dividend, const Json& divisor);

}  // namespace quillane::wiki
