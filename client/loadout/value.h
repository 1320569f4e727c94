#pragma once
// The value the loadout formulas compute with. Game data and loadouts are loose JSON: any key may be
// missing, null, a number, a text or a nested record, and the formulas must give the web site's
// figures for all of them. A Value therefore follows the web site's script semantics: an absent key
// reads as absent, null counts as 0 in arithmetic while absent spreads NaN, reads through a missing
// value never fail, and a condition tests truthiness.
//
//   Value dmg = weapon["Properties"]["Damage"];          // absent when any step is missing
//   if (dmg.is_missing()) return nullptr;                 // formulas answer null
//   Value bonus = 1 + bonus_percent.value_or(0) / 100;    // arithmetic coerces like the site
//   if (weapon["Properties"]["Class"] == "Melee") ...     // equality without coercion
//
// Lists and records are shared by reference, as the site's scripts share them: copying a Value
// copies a handle, and a change through one handle is seen through every other.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"

namespace quillane::loadout {

class Value;

// Text positions count characters (Unicode code points) of the UTF-8 text, as the formulas'
// language does, never bytes: "Brännöl" has 7.
std::size_t code_point_count(std::string_view text);
// The byte offset at which character number index starts; the text's size past its end.
std::size_t code_point_offset(std::string_view text, std::size_t index);
struct ValueList;
struct ValueRecord;
struct ValueSet;
struct ValueMap;
struct ValueRegExp;
struct ValueFunction;

// Names of a list's records ("Name" text to first position), built once for catalogue lists so a
// lookup by name does not scan thousands of items.
using NameIndex = std::unordered_map<std::string, std::size_t>;

class Value {
public:
    enum class Kind { Absent, Null, Boolean, Number, Text, List, Record, Set, Map, RegExp, Function };

    using Entry = std::pair<std::string, Value>;
    using Callable = std::function<Value(std::span<const Value>)>;

    Value() = default;  // absent
    Value(std::nullptr_t) : data_(nullptr) {}
    Value(bool b) : data_(b) {}
    template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T n) : data_(static_cast<double>(n)) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(std::string text) : data_(std::move(text)) {}
    Value(std::string_view text) : data_(std::string(text)) {}

    static Value list(std::initializer_list<Value> items = {});
    static Value list(std::vector<Value> items);
    static Value record(std::initializer_list<Entry> entries = {});
    static Value record(std::vector<Entry> entries);
    static Value ordered_set(std::vector<Value> items = {});
    static Value ordered_map(std::vector<std::pair<Value, Value>> entries = {});
    static Value regexp(std::string pattern, std::string flags = {});
    static Value function(Callable fn);

    // Deep conversion; JSON objects keep their key order.
    static Value from_json(const Json& json);
    // The result form handed to callers: NaN, infinities and absent values become null at any depth.
    Json to_json() const;

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_absent() const { return kind() == Kind::Absent; }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_missing() const { return data_.index() <= 1; }  // absent or null
    bool is_present() const { return !is_missing(); }
    bool is_bool() const { return kind() == Kind::Boolean; }
    bool is_number() const { return kind() == Kind::Number; }
    bool is_text() const { return kind() == Kind::Text; }
    bool is_list() const { return kind() == Kind::List; }
    bool is_record() const { return kind() == Kind::Record; }
    bool is_function() const { return kind() == Kind::Function; }
    // A number that is neither NaN nor infinite; text never is.
    bool is_finite() const;

    // Truthiness: false for absent, null, false, 0, NaN and empty text.
    bool truthy() const;
    explicit operator bool() const { return truthy(); }

    // Number coercion: null 0, absent NaN, booleans 1/0, trimmed decimal text, else NaN.
    double num() const;
    // The text itself; empty for anything that is not text.
    const std::string& text() const;
    bool as_bool() const { return is_bool() && std::get<bool>(data_); }

    // The three defaulting forms: missing-default keeps 0 and NaN, or-form replaces every falsy value.
    Value value_or(const Value& fallback) const { return is_missing() ? fallback : *this; }
    Value truthy_or(const Value& fallback) const { return truthy() ? *this : fallback; }

    // Reads never fail: a key the record lacks, or any read of a non-record, gives absent. The
    // rvalue forms copy, so a read of a temporary cannot dangle. "length" of lists and texts is
    // length(), not a key.
    const Value& operator[](std::string_view key) const&;
    Value operator[](std::string_view key) && { return static_cast<const Value&>(*this)[key]; }
    const Value& operator[](const char* key) const& { return (*this)[std::string_view(key)]; }
    Value operator[](const char* key) && { return static_cast<const Value&>(*this)[std::string_view(key)]; }
    // List element, or absent outside the bounds (also for negative or fractional positions).
    const Value& at(double index) const&;
    Value at(double index) && { return static_cast<const Value&>(*this).at(index); }
    // Read by any key value, texts included ("length" of lists and texts, characters of texts).
    Value get(const Value& key) const;
    bool has(std::string_view key) const;

    // Length of a list or text (characters are code points, not bytes of UTF-8), else absent.
    Value length() const;
    std::size_t size() const;  // list elements or record keys, else 0

    // Elements of a list; empty for anything else, so a missing list iterates as empty.
    const std::vector<Value>& items() const;
    // Entries of a record in insertion order; empty for anything else.
    const std::vector<Entry>& entries() const;

    // Changes, seen through every handle of the same list or record. Writing to anything else does
    // nothing.
    void set(std::string_view key, Value value);
    void set_at(std::size_t index, Value value);
    void push(Value value);
    std::vector<Value>* mutable_items();  // null unless a list

    // Catalogue lists carry an index of their items' names (first one wins).
    void build_name_index();
    const NameIndex* name_index() const;

    // Identity of the shared storage, for equality of lists and records.
    const void* storage() const;

    ValueSet* as_set() const;
    ValueMap* as_map() const;
    ValueRegExp* as_regexp() const;
    const Callable* as_function() const;

    // Calls a function value; anything else gives absent.
    Value call(std::span<const Value> args) const;
    template <class... A>
    Value operator()(const A&... args) const {
        const Value list[] = {Value(args)..., Value()};
        return call(std::span<const Value>(list, sizeof...(A)));
    }

    Value& operator+=(const Value& other);
    Value& operator-=(const Value& other);
    Value& operator*=(const Value& other);
    Value& operator/=(const Value& other);

private:
    using Data = std::variant<std::monostate, std::nullptr_t, bool, double, std::string, std::shared_ptr<ValueList>,
                              std::shared_ptr<ValueRecord>, std::shared_ptr<ValueSet>, std::shared_ptr<ValueMap>,
                              std::shared_ptr<ValueRegExp>, std::shared_ptr<ValueFunction>>;
    Data data_;
};

struct ValueList {
    std::vector<Value> items;
    std::unique_ptr<NameIndex> name_index;  // dropped on every change
};

struct ValueRecord {
    std::vector<Value::Entry> entries;
};

// The one absent value, for reads that find nothing.
const Value& absent_value();

// Arithmetic of the site's scripts on coerced operands; + joins texts when either side is text.
// A nonzero number divided by zero is an infinity with the sign of the dividend; 0/0 is NaN.
Value operator+(const Value& a, const Value& b);
Value operator-(const Value& a, const Value& b);
Value operator*(const Value& a, const Value& b);
Value operator/(const Value& a, const Value& b);
Value operator%(const Value& a, const Value& b);
Value operator-(const Value& a);

// Strict equality: no coercion, NaN equals nothing, lists and records by identity, and comparing
// with null (or absent) is the missing test.
bool operator==(const Value& a, const Value& b);
// Ordered comparisons coerce both sides and are false when either is NaN.
bool operator<(const Value& a, const Value& b);
bool operator>(const Value& a, const Value& b);
bool operator<=(const Value& a, const Value& b);
bool operator>=(const Value& a, const Value& b);

// Text building: "undefined", "null", "true", "NaN", "Infinity", 5 without a point, 2.5 shortest.
std::string to_text(const Value& v);
std::string number_to_text(double n);

}  // namespace quillane::loadout
