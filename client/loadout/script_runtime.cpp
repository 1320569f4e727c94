/*
 * Carries out script operations on Value: 32-bit arithmetic, method calls by name, loops over
 * collections and the global helpers. call_method looks at the receiver's kind first and the name
 * second; lists and texts go to list_method and text_method, the other kinds are handled in place.
 * Shared steps keep these alike: arg stands in for an argument that was not passed, call_fn runs a
 * script callback, and iterate turns a collection into a vector. Text indexes count code points
 * while std::string and the regular expressions work in bytes, so text methods convert between the
 * two.
 */
#include "loadout/script_runtime.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "loadout/value_storage.h"

#include "core/json_parse.h"

namespace quillane::loadout::rt {

namespace {

constexpr double SCRIPT_NAN = std::numeric_limits<double>::quiet_NaN();

// Wraps a number into 32 bits as the scripts' bit operators do; NaN and the infinities become 0.
// The reduction comes before the casts because converting an out-of-range double to an integer is
// undefined. 4294967298 gives 2, and 2147483648 gives -2147483648.
std::int32_t to_int32(const Value& v) {
    double n = v.num();
    if (!std::isfinite(n)) return 0;
    double m = std::fmod(std::trunc(n), 4294967296.0);
    // fmod keeps the sign of its first operand: -1 stays -1 and becomes 4294967295 here, which the
    // last cast reads as -1 again.
    if (m < 0) m += 4294967296.0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m));
}

// Same 32 bits read without a sign, so -1 becomes 4294967295.
std::uint32_t to_uint32(const Value& v) { return static_cast<std::uint32_t>(to_int32(v)); }

// The span views the initializer list's own array, which lives only until the call returns.
Value call_fn(const Value& fn, std::initializer_list<Value> args) {
    return fn.call(std::span<const Value>(args.begin(), args.size()));
}

// A relative position resolved like the site's scripts resolve slice and indexOf bounds.
double position(const Value& v, double length, double absent_as) {
    if (v.is_absent()) return absent_as;
    double n = v.num();
    // NaN would pass through trunc and min unchanged and then reach the caller's cast to
    // std::size_t, which is undefined for it.
    if (std::isnan(n)) return 0;
    n = std::trunc(n);
    if (n < 0) n = std::max(0.0, length + n);
    return std::min(n, length);
}

// Finds a list method by name and runs it; an unknown name falls through to a default Value.
// Methods that change the list work through a copy of the const Value, so they rely on that copy
// reaching the same items. Callbacks get the item, its index and the list.
Value list_method(const Value& list, const std::string& name, std::span<const Value> args) {
    const auto& items = list.items();
    const Value& a0 = arg(args, 0);
    auto call = [&](const Value& item, std::size_t i) { return call_fn(a0, {item, static_cast<double>(i), list}); };
    if (name == "push") {
        Value target = list;
        for (const auto& a : args) target.push(a);
        return static_cast<double>(target.size());
    }
    if (name == "pop") {
        auto* mut = Value(list).mutable_items();
        if (!mut || mut->empty()) return Value();
        Value last = mut->back();
        // The item is copied out first, since pop_back destroys it.
        mut->pop_back();
        return last;
    }
    if (name == "shift") {
        auto* mut = Value(list).mutable_items();
        if (!mut || mut->empty()) return Value();
        Value first = mut->front();
        mut->erase(mut->begin());
        return first;
    }
    if (name == "unshift") {
        auto* mut = Value(list).mutable_items();
        // The arguments go in as one block and keep their order: unshift(1, 2) on [3] gives [1, 2,
        // 3].
        mut->insert(mut->begin(), args.begin(), args.end());
        return static_cast<double>(mut->size());
    }
    if (name == "join") return join(list, a0.is_absent() ? std::string(",") : to_text(a0));
    if (name == "reverse") {
        auto* mut = Value(list).mutable_items();
        std::reverse(mut->begin(), mut->end());
        return list;
    }
    if (name == "filter") {
        std::vector<Value> out;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (call(items[i], i).truthy()) out.push_back(items[i]);
        return Value::list(std::move(out));
    }
    if (name == "find" || name == "findIndex") {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (call(items[i], i).truthy()) return name == "find" ? items[i] : Value(static_cast<double>(i));
        return name == "find" ? Value() : Value(-1);
    }
    if (name == "map") {
        std::vector<Value> out;
        for (std::size_t i = 0; i < items.size(); ++i) out.push_back(call(items[i], i));
        return Value::list(std::move(out));
    }
    if (name == "forEach") {
        // The copy fixes what is visited: items the callback adds are not walked, and removing
        // some does not disturb the loop.
        const std::vector<Value> snapshot = items;
        for (std::size_t i = 0; i < snapshot.size(); ++i) call(snapshot[i], i);
        return Value();
    }
    // One loop serves both: it stops at the first item whose truth differs from the flag, a truthy
    // one for "some" and a falsy one for "every". An empty list therefore gives false for "some"
    // and true for "every".
    if (name == "some" || name == "every") {
        bool every = name == "every";
        for (std::size_t i = 0; i < items.size(); ++i)
            if (call(items[i], i).truthy() != every) return !every;
        return every;
    }
    if (name == "includes") {
        for (const auto& item : items)
            if (same_value_zero(item, a0)) return true;
        return false;
    }
    // The kinds are compared first, so the text "1" is not taken for the number 1, whatever ==
    // does across kinds.
    if (name == "indexOf") {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].kind() == a0.kind() && items[i] == a0) return static_cast<double>(i);
        return -1;
    }
    if (name == "slice") return slice_list(list, args.size() > 0 ? args[0] : Value(0), arg(args, 1));
    if (name == "concat") {
        std::vector<Value> parts = {list};
        // A list argument is joined by its items and anything else counts as one item, so a plain
        // value is wrapped to let spread treat all parts alike.
        for (const auto& a : args) parts.push_back(a.is_list() ? a : Value::list({a}));
        return spread(std::span<const Value>(parts));
    }
    if (name == "sort") {
        if (a0.is_function()) {
            sort_in_place(list, [&](const Value& x, const Value& y) { return call_fn(a0, {x, y}); });
        } else {
            // Without a comparison function the order is that of the items' texts, byte by byte:
            // "10" against "9" compares as negative although 10 is the larger number.
            sort_in_place(list, [](const Value& x, const Value& y) {
                return Value(static_cast<double>(to_text(x).compare(to_text(y))));
            });
        }
        return list;
    }
    if (name == "reduce") {
        std::size_t i = 0;
        Value acc;
        // The argument count decides, not the value, so a start value that was passed but is
        // absent still counts. Without one, the first item is the start: summing [1, 2, 3] begins
        // with acc 1 at index 1 and goes 3, 6. An empty list then gives a default Value and calls
        // nothing.
        if (args.size() > 1) {
            acc = args[1];
        } else if (!items.empty()) {
            acc = items[0];
            i = 1;
        }
        for (; i < items.size(); ++i) acc = call_fn(a0, {acc, items[i], static_cast<double>(i), list});
        return acc;
    }
    return Value();
}

// Finds a text method by name; the receiver's text is never changed, and results are new values or
// the receiver itself. An unknown name gives a default Value.
Value text_method(const Value& text, const std::string& name, std::span<const Value> args) {
    const std::string& s = text.text();
    const Value& a0 = arg(args, 0);
    if (name == "toLowerCase" || name == "toUpperCase") {
        std::string out = s;
        // The cast to unsigned char is needed because tolower and toupper are undefined for
        // negative values, which bytes above 7F can be as plain char.
        for (auto& c : out)
            c = static_cast<char>(name == "toLowerCase" ? std::tolower(static_cast<unsigned char>(c))
                                                        : std::toupper(static_cast<unsigned char>(c)));
        return out;
    }
    if (name == "trim") return trim_text(text);
    if (name == "trimStart" || name == "trimEnd") {
        std::string_view v = s;
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        if (name == "trimStart")
            while (!v.empty() && blank(v.front())) v.remove_prefix(1);
        else
            while (!v.empty() && blank(v.back())) v.remove_suffix(1);
        return std::string(v);
    }
    if (name == "startsWith") return starts_with(text, to_text(a0));
    if (name == "endsWith") return ends_with(text, to_text(a0));
    if (name == "includes") return s.find(to_text(a0)) != std::string::npos;
    if (name == "indexOf") {
        const double length = static_cast<double>(code_point_count(s));
        const auto from = code_point_offset(s, static_cast<std::size_t>(position(arg(args, 1), length, 0)));
        auto at = s.find(to_text(a0), from);
        // find gives a byte offset, so the characters before it are counted: in "éa" the "a" is at
        // byte 2 and the result is 1.
        return at == std::string::npos ? Value(-1) : Value(static_cast<double>(code_point_count(s.substr(0, at))));
    }
    if (name == "charAt") {
        double i = a0.is_absent() ? 0 : std::trunc(a0.num());
        // Written as !(i >= 0) so that NaN is refused together with negative indexes; both give an
        // empty text.
        if (!(i >= 0) || i >= static_cast<double>(code_point_count(s))) return std::string();
        const auto from = code_point_offset(s, static_cast<std::size_t>(i));
        // The byte length is the distance between two character offsets: in "aé" index 1 runs from
        // byte 1 to byte 3.
        return s.substr(from, code_point_offset(s, static_cast<std::size_t>(i) + 1) - from);
    }
    if (name == "slice") return slice_text(text, args.size() > 0 ? args[0] : Value(0), arg(args, 1));
    if (name == "split") {
        if (a0.is_absent()) return Value::list({text});
        std::string sep = to_text(a0);
        std::vector<Value> parts;
        // An empty separator needs its own branch: find would match it at once and from would
        // never advance.
        if (sep.empty()) {
            for (std::size_t i = 0, n = code_point_count(s); i < n; ++i) {
                const auto from = code_point_offset(s, i);
                parts.emplace_back(s.substr(from, code_point_offset(s, i + 1) - from));
            }
        } else {
            std::size_t from = 0;
            for (auto at = s.find(sep); at != std::string::npos; at = s.find(sep, from)) {
                parts.emplace_back(s.substr(from, at - from));
                from = at + sep.size();
            }
            // The rest is added even when empty. "a,b," cuts at bytes 1 and 3, leaves from at 4,
            // and gives "a", "b" and "".
            parts.emplace_back(s.substr(from));
        }
        return Value::list(std::move(parts));
    }
    if (name == "match") {
        const ValueRegExp* re = a0.as_regexp();
        // Declared outside the branch because re points into it and is used until the method
        // returns.
        Value made;
        if (!re) {
            made = new_regexp(a0);
            re = made.as_regexp();
        }
        std::vector<Value> out;
        // A global expression gives the whole matches only; otherwise the list holds the first
        // match followed by its groups, with a default Value for a group that took no part. No
        // match is null in both cases, not an empty list.
        if (re->global()) {
            for (const auto& m : re->regex->search_all(s)) out.emplace_back(s.substr(m.begin(), m.end() - m.begin()));
            if (out.empty()) return nullptr;
            return Value::list(std::move(out));
        }
        const auto m = re->regex->search(s);
        if (!m) return nullptr;
        for (const auto& group : m->groups)
            out.push_back(group ? Value(s.substr(group->first, group->second - group->first)) : Value());
        return Value::list(std::move(out));
    }
    if (name == "replace") {
        const Value& replacement = arg(args, 1);
        if (const ValueRegExp* re = a0.as_regexp()) {
            return re->regex->replace(s, to_text(replacement), re->global());
        }
        std::string needle = to_text(a0);
        // Only the first occurrence is replaced: "a-b-c" with "-" and "+" is cut into "a" and
        // "b-c" and gives "a+b-c".
        auto at = s.find(needle);
        if (at == std::string::npos) return text;
        return s.substr(0, at) + to_text(replacement) + s.substr(at + needle.size());
    }
    return Value();
}

}  // namespace

// Collects the arguments from the given index on into a new list. Too few arguments give an empty
// list, since the iterator would otherwise start past the end.
Value rest_args(std::span<const Value> args, std::size_t from) {
    if (from >= args.size()) return Value::list();
    return Value::list(std::vector<Value>(args.begin() + static_cast<std::ptrdiff_t>(from), args.end()));
}

Value pow(const Value& a, const Value& b) { return math_pow(a, b); }
Value bit_and(const Value& a, const Value& b) { return static_cast<double>(to_int32(a) & to_int32(b)); }
Value bit_or(const Value& a, const Value& b) { return static_cast<double>(to_int32(a) | to_int32(b)); }
Value bit_xor(const Value& a, const Value& b) { return static_cast<double>(to_int32(a) ^ to_int32(b)); }
// Shifts the unsigned form so that bits leaving at the top are dropped, then reads the result with
// a sign: 1 by 31 gives -2147483648. The count is masked because C++ leaves shifts of 32 or more
// undefined; 33 acts as 1.
Value shift_left(const Value& a, const Value& b) {
    return static_cast<double>(static_cast<std::int32_t>(to_uint32(a) << (to_uint32(b) & 31)));
}
// The signed operand makes the sign bit fill in from the left: -8 by 1 gives -4.
Value shift_right(const Value& a, const Value& b) { return static_cast<double>(to_int32(a) >> (to_uint32(b) & 31)); }
// Zeros fill in from the left: -8 is read as 4294967288, and by 1 gives 2147483644.
Value shift_right_unsigned(const Value& a, const Value& b) {
    return static_cast<double>(to_uint32(a) >> (to_uint32(b) & 31));
}
Value bit_not(const Value& a) { return static_cast<double>(~to_int32(a)); }
// Multiplies unsigned because that wraps at 32 bits, where a signed overflow would be undefined.
// 65536 times 65536 gives 0, and -1 times 5 gives -5.
Value imul(const Value& a, const Value& b) {
    return static_cast<double>(static_cast<std::int32_t>(to_uint32(a) * to_uint32(b)));
}

Value type_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Absent: return "undefined";
        case Value::Kind::Boolean: return "boolean";
        case Value::Kind::Number: return "number";
        case Value::Kind::Text: return "string";
        case Value::Kind::Function: return "function";
        // Null and the collection kinds end up here, and so would a kind newly added to
        // Value::Kind.
        default: return "object";
    }
}

Value has_key(const Value& key, const Value& object) {
    if (object.is_record()) return object.has(to_text(key));
    if (object.is_list()) {
        double i = key.num();
        // Only a whole number inside the list counts as a key; -1, 1.5 and NaN all fail the test.
        return i >= 0 && i == std::floor(i) && i < static_cast<double>(object.size());
    }
    return false;
}

Value instance_of(const Value& v, std::string_view type) {
    if (type == "Array") return v.is_list();
    if (type == "Set") return v.kind() == Value::Kind::Set;
    if (type == "Map") return v.kind() == Value::Kind::Map;
    if (type == "RegExp") return v.kind() == Value::Kind::RegExp;
    // Rests on the order of Value::Kind: List and the kinds declared after it count as objects, so
    // where a new kind is placed decides this test.
    if (type == "Object") return v.kind() >= Value::Kind::List;
    if (type == "Function") return v.is_function();
    return false;
}

// The value is returned even when nothing was stored, which is the case for a negative, fractional
// or NaN index into a list. A list with a key that is not a number takes the same path as a
// record. The object arrives by value, so the write relies on that copy reaching the caller's
// data.
Value set(Value object, const Value& key, Value value) {
    if (object.is_list() && key.is_number()) {
        double i = key.num();
        if (i >= 0 && i == std::floor(i)) object.set_at(static_cast<std::size_t>(i), value);
    } else {
        object.set(to_text(key), value);
    }
    return value;
}

Value concat(std::initializer_list<Value> parts) {
    std::string out;
    for (const auto& p : parts) out += to_text(p);
    return out;
}

// Returns a vector of its own, so a loop body may change the collection without disturbing the
// walk. A map entry becomes a new two-item list, text is cut into code points, and a kind that
// cannot be walked gives no elements instead of an error.
std::vector<Value> iterate(const Value& v) {
    if (v.is_list()) return v.items();
    if (const auto* s = v.as_set()) return s->items;
    if (const auto* m = v.as_map()) {
        std::vector<Value> out;
        for (const auto& [k, val] : m->entries) out.push_back(Value::list({k, val}));
        return out;
    }
    if (v.is_text()) {
        const std::string& s = v.text();
        std::vector<Value> out;
        for (std::size_t i = 0, n = code_point_count(s); i < n; ++i) {
            const auto from = code_point_offset(s, i);
            out.emplace_back(s.substr(from, code_point_offset(s, i + 1) - from));
        }
        return out;
    }
    return {};
}

// A list comes back as it is; a set, map or text becomes a new list of its elements, and other
// kinds give an empty one.
Value as_list(const Value& v) { return v.is_list() ? v : Value::list(iterate(v)); }

// Runs a method on a receiver of any kind. A missing receiver gives a default Value before the
// name is even read, and so does a kind that has no methods here.
Value call_method(const Value& receiver, const Value& name_value, std::span<const Value> args) {
    if (receiver.is_missing()) return Value();
    const std::string name = to_text(name_value);
    if (receiver.is_list()) return list_method(receiver, name, args);
    if (receiver.is_text()) return text_method(receiver, name, args);
    const Value& a0 = arg(args, 0);
    if (auto* s = receiver.as_set()) {
        if (name == "has") return s->contains(a0);
        if (name == "add") {
            s->add(a0);
            return receiver;
        }
        if (name == "delete") return s->remove(a0);
        if (name == "forEach") {
            // Walks a copy so that the callback may add or delete items. The item is passed twice,
            // filling the value and key places that a map's callback also has.
            for (const auto& item : std::vector<Value>(s->items)) call_fn(a0, {item, item, receiver});
            return Value();
        }
        if (name == "values" || name == "keys") return Value::list(s->items);
        return Value();
    }
    if (auto* m = receiver.as_map()) {
        if (name == "get") {
            const Value* found = m->find(a0);
            return found ? *found : Value();
        }
        if (name == "set") {
            m->set(a0, arg(args, 1));
            return receiver;
        }
        if (name == "has") return m->find(a0) != nullptr;
        if (name == "delete") return m->remove(a0);
        if (name == "keys" || name == "values" || name == "entries") {
            std::vector<Value> out;
            for (const auto& [k, v] : m->entries)
                out.push_back(name == "keys" ? k : name == "values" ? v : Value::list({k, v}));
            return Value::list(std::move(out));
        }
        if (name == "forEach") {
            // The value goes before the key in the callback's arguments, the reverse of how an
            // entry is stored.
            for (const auto& [k, v] : std::vector<std::pair<Value, Value>>(m->entries)) call_fn(a0, {v, k, receiver});
            return Value();
        }
        return Value();
    }
    if (auto* re = receiver.as_regexp()) {
        if (name == "test") {
            const std::string text = to_text(a0);
            return re->regex->search(text).has_value();
        }
        if (name == "exec") return text_method(Value(to_text(a0)), "match", std::span<const Value>(&receiver, 1));
        return Value();
    }
    // A record has no built-in methods here: the field with that name is called, and it gets the
    // arguments only, not the record.
    if (receiver.is_record()) return receiver[name].call(args);
    return Value();
}

Value apply(const Value& fn, const Value& args) { return fn.call(std::span<const Value>(args.items())); }

Value new_set(const Value& items) { return Value::ordered_set(iterate(items)); }

// Each element is read as a pair, key at 0 and value at 1. iterate turns a map into such pairs
// too, so another map can serve as the source.
Value new_map(const Value& entries) {
    std::vector<std::pair<Value, Value>> pairs;
    for (const auto& e : iterate(entries)) pairs.emplace_back(e.at(0), e.at(1));
    return Value::ordered_map(std::move(pairs));
}

// An existing expression lends its pattern, and its flags as well unless new ones are given. With
// no pattern at all, "(?:)" is used, an empty group that matches everywhere.
Value new_regexp(const Value& pattern, const Value& flags) {
    if (const auto* re = pattern.as_regexp())
        return Value::regexp(re->pattern, flags.is_absent() ? re->flags : to_text(flags));
    return Value::regexp(pattern.is_absent() ? std::string("(?:)") : to_text(pattern),
                         flags.is_absent() ? std::string() : to_text(flags));
}

// Only builds the record with its name and message; throwing it is left to the caller. An absent
// message becomes an empty text.
Value make_error(std::string_view kind, const Value& message) {
    return Value::record(
        {{"name", std::string(kind)}, {"message", message.is_absent() ? Value("") : Value(to_text(message))}});
}

Value array_of_length(const Value& n) {
    double count = n.num();
    // A count that is NaN, negative or fractional never sizes the vector; the result is then a
    // one-item list holding the argument itself.
    if (!(count >= 0) || count != std::floor(count)) return Value::list({n});
    return Value::list(std::vector<Value>(static_cast<std::size_t>(count), Value(nullptr)));
}

Value random_fraction() {
    // Each thread seeds its own engine once, on first use, so calls need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

Value is_array(const Value& v) { return v.is_list(); }

Value array_from(const Value& v, const Value& map_fn) {
    std::vector<Value> items = iterate(v);
    // The callback gets the item and its index. Writing back in place leaves the source alone
    // because iterate gave a separate vector.
    if (map_fn.is_function())
        for (std::size_t i = 0; i < items.size(); ++i) items[i] = call_fn(map_fn, {items[i], static_cast<double>(i)});
    return Value::list(std::move(items));
}

Value object_keys(const Value& v) {
    std::vector<Value> out;
    if (v.is_list())
        for (std::size_t i = 0; i < v.size(); ++i) out.emplace_back(std::to_string(i));
    for (const auto& [k, _] : v.entries()) out.emplace_back(k);
    return Value::list(std::move(out));
}

Value object_values(const Value& v) {
    if (v.is_list()) return Value::list(v.items());
    std::vector<Value> out;
    for (const auto& [_, val] : v.entries()) out.push_back(val);
    return Value::list(std::move(out));
}

// Each entry is a [key, value] list, the form new_map reads, so a record's entries can be passed
// straight to it.
Value object_entries(const Value& v) {
    std::vector<Value> out;
    for (const auto& [k, val] : v.entries()) out.push_back(Value::list({k, val}));
    return Value::list(std::move(out));
}

Value object_assign(std::span<const Value> parts) {
    if (parts.empty()) return Value::record();
    // The first part is the target that is written to and returned. Later parts win: {a: 1} with
    // {a: 2, b: 3} ends with a as 2 and b as 3.
    Value target = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i)
        for (const auto& [k, val] : parts[i].entries()) target.set(k, val);
    return target;
}

// Does no conversion, so a text is false even when it does not read as a number.
Value number_is_nan(const Value& v) { return v.is_number() && std::isnan(v.num()); }

// Reads an optional sign and the decimal digits after leading blanks, and ignores what follows.
// For " -7px" start is 1, digits is 2 and i stops at 3, so "-7" is converted. A text with no digit
// after the sign gives NaN.
Value parse_int(const Value& v) {
    std::string s = to_text(v);
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == digits) return SCRIPT_NAN;
    return std::trunc(Value(s.substr(start, i - start)).num());
}

Value json_stringify(const Value& v) {
    // Neither has a JSON form, so the result is a default Value instead of a text.
    if (v.is_absent() || v.is_function()) return Value();
    return v.to_json().dump();
}

Value json_parse(const Value& v) { return Value::from_json(parse_json_or_throw(to_text(v))); }

}  // namespace quillane::loadout::rt
