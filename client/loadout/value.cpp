/*
 * Holds one loosely typed value and gives it the coercion, lookup, comparison and printing rules
 * of the web site's scripts. The factories and from_json() put lists, records, sets, maps,
 * expressions and functions behind shared pointers, while numbers and texts are copied with the
 * handle. Reads test the kind first and fall back to an empty or absent constant, which lets
 * chained reads run on. Arithmetic coerces through num(), and sets and maps match by
 * same_value_zero(). List changes made here go through mutable_items(), which drops the name
 * index, so build_name_index() has to come after the last change.
 */
#include "loadout/value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "loadout/value_storage.h"

namespace quillane::loadout {

namespace {

// text(), items() and entries() return references, so a value of another kind needs something
// lasting to refer to; these constants are that.
const std::vector<Value> EMPTY_ITEMS;
const std::vector<Value::Entry> EMPTY_ENTRIES;
const std::string EMPTY_TEXT;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trimmed decimal text: optional sign, digits with an optional fraction, optional exponent.
double parse_number_text(std::string_view text) {
    while (!text.empty() && is_blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && is_blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // Blank text counts as 0, not NaN. Callers that read the result as a list position must rule
    // out an empty key themselves.
    if (text.empty()) return 0.0;
    std::size_t i = 0;
    bool negative = false;
    // The sign is consumed here and applied at the end, because std::from_chars does not accept a
    // leading plus.
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    // Moves i past a run of digits and returns how many there were, so the checks below can tell a
    // missing part from a present one.
    auto digits = [&] {
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    std::size_t body = i;
    std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // "5." and ".5" both pass since one side has digits; "." or "abc" has none and is NaN.
    if (whole + fraction == 0) return NaN;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return NaN;
    }
    // Anything left over spoils the whole text: "12px" and "0x10" give NaN, not 12 and 0.
    if (i != text.size()) return NaN;
    double value = 0.0;
    auto number = text.substr(body);
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: the site's reading gives an infinity or zero.
        bool tiny = number.find_first_of("eE") != std::string_view::npos &&
                    number.find('-', number.find_first_of("eE")) != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc() || end != number.data() + number.size()) {
        return NaN;
    }
    return negative ? -value : value;
}

// An empty list compares as 0, a single-item list as its item, unwrapped as deep as needed, so
// [[5]] compares as 5. Longer lists give NaN, which makes ordered comparisons with them false.
double list_as_comparable(const Value& v) {
    const auto& items = v.items();
    if (items.empty()) return 0.0;
    if (items.size() == 1) return items.front().is_list() ? list_as_comparable(items.front()) : items.front().num();
    return NaN;
}

// Used for the ordered comparisons only; num() itself gives NaN for a list.
double comparable(const Value& v) { return v.is_list() ? list_as_comparable(v) : v.num(); }

}  // namespace

// Built on first use and kept until the program ends, so reads may return it by reference. It is
// shared by all failed reads, hence const.
const Value& absent_value() {
    static const Value absent;
    return absent;
}

Value Value::list(std::initializer_list<Value> items) { return list(std::vector<Value>(items)); }

Value Value::list(std::vector<Value> items) {
    Value v;
    auto storage = std::make_shared<ValueList>();
    storage->items = std::move(items);
    v.data_ = std::move(storage);
    return v;
}

Value Value::record(std::initializer_list<Entry> entries) { return record(std::vector<Entry>(entries)); }

Value Value::record(std::vector<Entry> entries) {
    Value v;
    auto storage = std::make_shared<ValueRecord>();
    // A later entry with the same key replaces the earlier value in place.
    for (auto& [key, value] : entries) {
        // The first occurrence fixes the position and the last one the value: a=1, b=2, a=3
        // becomes a=3, b=2. The key is moved only once no match was found, as the comparison still
        // needs it.
        bool replaced = false;
        for (auto& existing : storage->entries) {
            if (existing.first == key) {
                existing.second = std::move(value);
                replaced = true;
                break;
            }
        }
        if (!replaced) storage->entries.emplace_back(std::move(key), std::move(value));
    }
    v.data_ = std::move(storage);
    return v;
}

Value Value::ordered_set(std::vector<Value> items) {
    Value v;
    auto storage = std::make_shared<ValueSet>();
    // add() skips an item already held, so the first of several equal items keeps its place.
    for (auto& item : items) storage->add(item);
    v.data_ = std::move(storage);
    return v;
}

Value Value::ordered_map(std::vector<std::pair<Value, Value>> entries) {
    Value v;
    auto storage = std::make_shared<ValueMap>();
    // A repeated key keeps its first position and takes the last value, as in record().
    for (auto& [key, value] : entries) storage->set(key, std::move(value));
    v.data_ = std::move(storage);
    return v;
}

Value Value::regexp(std::string pattern, std::string flags) {
    Value v;
    auto storage = std::make_shared<ValueRegExp>();
    // The expression must be built before the two moves below, which leave pattern and flags
    // without their text.
    storage->regex = std::make_shared<const ScriptRegExp>(pattern, flags);
    storage->pattern = std::move(pattern);
    storage->flags = std::move(flags);
    v.data_ = std::move(storage);
    return v;
}

Value Value::function(Callable fn) {
    Value v;
    v.data_ = std::make_shared<ValueFunction>(ValueFunction{std::move(fn)});
    return v;
}

Value Value::from_json(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null: return nullptr;
        case Json::value_t::boolean: return json.get<bool>();
        // Numbers are held as doubles, so integers beyond 2^53 may be rounded.
        case Json::value_t::number_integer: return static_cast<double>(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: return static_cast<double>(json.get<std::uint64_t>());
        case Json::value_t::number_float: return json.get<double>();
        case Json::value_t::string: return json.get<std::string>();
        case Json::value_t::array: {
            std::vector<Value> items;
            items.reserve(json.size());
            for (const auto& item : json) items.push_back(from_json(item));
            return list(std::move(items));
        }
        case Json::value_t::object: {
            Value v;
            auto storage = std::make_shared<ValueRecord>();
            storage->entries.reserve(json.size());
            // Keys of a JSON object are already unique, so entries are appended without the
            // duplicate scan that record() makes.
            for (const auto& [key, item] : json.items()) storage->entries.emplace_back(key, from_json(item));
            v.data_ = std::move(storage);
            return v;
        }
        default: return Value();
    }
}

Json Value::to_json() const {
    switch (kind()) {
        case Kind::Absent:
        case Kind::Null: return nullptr;
        case Kind::Boolean: return std::get<bool>(data_);
        case Kind::Number: {
            double n = std::get<double>(data_);
            if (!std::isfinite(n)) return nullptr;
            // Whole numbers keep the integer form so files and payloads show 5, not 5.0.
            if (n == std::trunc(n) && std::fabs(n) < 9007199254740992.0 && !(n == 0 && std::signbit(n)))
                return static_cast<std::int64_t>(n);
            // Fractions, whole numbers from 2^53 up and negative zero stay doubles; as an integer,
            // negative zero would lose its sign.
            return n;
        }
        case Kind::Text: return std::get<std::string>(data_);
        case Kind::List: {
            Json out = Json::array();
            for (const auto& item : items()) out.push_back(item.to_json());
            return out;
        }
        case Kind::Record: {
            Json out = Json::object();
            for (const auto& [key, item] : entries()) out[key] = item.to_json();
            return out;
        }
        case Kind::Set: {
            Json out = Json::array();
            for (const auto& item : as_set()->items) out.push_back(item.to_json());
            return out;
        }
        // Maps, expressions and functions have no JSON form here and come out as an empty object.
        default: return Json::object();
    }
}

bool Value::is_finite() const { return is_number() && std::isfinite(std::get<double>(data_)); }

bool Value::truthy() const {
    switch (kind()) {
        case Kind::Absent:
        case Kind::Null: return false;
        case Kind::Boolean: return std::get<bool>(data_);
        case Kind::Number: {
            double n = std::get<double>(data_);
            return n != 0 && !std::isnan(n);
        }
        case Kind::Text: return !std::get<std::string>(data_).empty();
        // Lists, records and the other shared kinds count as true even when empty; test size() to
        // learn whether they hold anything.
        default: return true;
    }
}

double Value::num() const {
    switch (kind()) {
        case Kind::Null: return 0.0;
        case Kind::Boolean: return std::get<bool>(data_) ? 1.0 : 0.0;
        case Kind::Number: return std::get<double>(data_);
        case Kind::Text: return parse_number_text(std::get<std::string>(data_));
        // Absent lands here along with lists and records, so absent + 1 is NaN while null + 1 is
        // 1.
        default: return NaN;
    }
}

const std::string& Value::text() const { return is_text() ? std::get<std::string>(data_) : EMPTY_TEXT; }

// Scans the entries in order. The reference points into the record's own vector, so do not hold it
// across a set() that adds a key, which may move the entries.
const Value& Value::operator[](std::string_view key) const& {
    if (!is_record()) return absent_value();
    for (const auto& entry : std::get<std::shared_ptr<ValueRecord>>(data_)->entries)
        if (entry.first == key) return entry.second;
    return absent_value();
}

const Value& Value::at(double index) const& {
    // Written as !(index >= 0) so that NaN is rejected too; index < 0 would let it through.
    if (!is_list() || !(index >= 0) || index != std::floor(index)) return absent_value();
    const auto& list = items();
    // The bound is tested as a double before the cast, because converting an infinite or oversized
    // double to an integer is undefined.
    if (index >= static_cast<double>(list.size())) return absent_value();
    return list[static_cast<std::size_t>(index)];
}

Value Value::get(const Value& key) const {
    if (is_missing()) return Value();
    if (key.is_text()) {
        const auto& name = key.text();
        // Tested before the other reads, but only for lists and texts, so a record with its own
        // "length" key still gives that entry.
        if (name == "length" && (is_list() || is_text())) return length();
        if (is_record()) return (*this)[name];
        if (is_list() || is_text()) {
            double index = parse_number_text(name);
            // The text "2" reads position 2. An empty key has to be refused here because it parses
            // as 0 and would give the first element.
            if (name.empty() || std::isnan(index)) return Value();
            return get(Value(index));
        }
        if (auto* map = as_map(); map && name == "size") return static_cast<double>(map->entries.size());
        if (auto* set = as_set(); set && name == "size") return static_cast<double>(set->items.size());
        if (auto* re = as_regexp()) {
            if (name == "source") return re->pattern;
            if (name == "flags") return re->flags;
        }
        return Value();
    }
    if (key.is_number()) {
        double index = key.num();
        if (is_list()) return at(index);
        if (is_text()) {
            const auto& s = text();
            if (!(index >= 0) || index != std::floor(index) || index >= static_cast<double>(code_point_count(s)))
                return Value();
            // The character runs from its own offset to the next one's: position 2 of "Brännöl"
            // starts at byte 2, the next at byte 4, giving the two bytes of "ä". For the last
            // character the second offset is the text's size.
            const auto from = code_point_offset(s, static_cast<std::size_t>(index));
            return s.substr(from, code_point_offset(s, static_cast<std::size_t>(index) + 1) - from);
        }
        // Record keys are texts, so the number 5 looks up "5", spelled as number_to_text() prints
        // it.
        if (is_record()) return (*this)[to_text(key)];
        return Value();
    }
    if (is_record()) return (*this)[to_text(key)];
    return Value();
}

// Tells a key that holds null or absent from one that is not there, which operator[] followed by
// is_missing() cannot.
bool Value::has(std::string_view key) const {
    if (!is_record()) return false;
    for (const auto& entry : entries())
        if (entry.first == key) return true;
    return false;
}

namespace {
// In UTF-8 the bytes after a character's first have the form 10xxxxxx; skipping them leaves one
// byte for each character.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
}  // namespace

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text) count += is_continuation(byte) ? 0 : 1;
    return count;
}

std::size_t code_point_offset(std::string_view text, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (is_continuation(text[at])) continue;
        // seen counts the characters started before this byte. In "aäb", index 2 passes bytes 0
        // and 1, skips the continuation byte 2 and returns 3.
        if (seen++ == index) return at;
    }
    return text.size();
}

Value Value::length() const {
    if (is_list()) return static_cast<double>(items().size());
    if (is_text()) return static_cast<double>(code_point_count(text()));
    return Value();
}

// Gives 0 for a text, unlike length(), which counts its characters.
std::size_t Value::size() const {
    if (is_list()) return items().size();
    if (is_record()) return entries().size();
    return 0;
}

const std::vector<Value>& Value::items() const {
    return is_list() ? std::get<std::shared_ptr<ValueList>>(data_)->items : EMPTY_ITEMS;
}

const std::vector<Value::Entry>& Value::entries() const {
    return is_record() ? std::get<std::shared_ptr<ValueRecord>>(data_)->entries : EMPTY_ENTRIES;
}

void Value::set(std::string_view key, Value value) {
    if (is_list()) {
        double index = parse_number_text(key);
        // On a list the key must spell a whole, non-negative position: "3" writes element 3, while
        // "name" or "1.5" is ignored. NaN fails the first comparison.
        if (!key.empty() && index >= 0 && index == std::floor(index))
            set_at(static_cast<std::size_t>(index), std::move(value));
        return;
    }
    if (!is_record()) return;
    auto& list = std::get<std::shared_ptr<ValueRecord>>(data_)->entries;
    for (auto& entry : list) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    // A new key goes to the end, which keeps entries() in insertion order.
    list.emplace_back(std::string(key), std::move(value));
}

// Writing position 4 of a two-item list makes its size 5, with positions 2 and 3 absent. The value
// is taken by copy, so it may come from this same list even though resizing moves the elements.
void Value::set_at(std::size_t index, Value value) {
    auto* list = mutable_items();
    if (!list) return;
    if (index >= list->size()) list->resize(index + 1);  // holes read as absent
    (*list)[index] = std::move(value);
}

void Value::push(Value value) {
    if (auto* list = mutable_items()) list->push_back(std::move(value));
}

std::vector<Value>* Value::mutable_items() {
    if (!is_list()) return nullptr;
    auto& storage = *std::get<std::shared_ptr<ValueList>>(data_);
    // The index maps names to positions, which the caller may now change. Do not keep the returned
    // pointer past a later build_name_index(): writes through it would not drop the new index.
    storage.name_index.reset();
    return &storage.items;
}

// Records the names as they are now. Only mutable_items() drops the index, so build it again after
// changing an item's "Name" through the item's own handle.
void Value::build_name_index() {
    if (!is_list()) return;
    auto& storage = *std::get<std::shared_ptr<ValueList>>(data_);
    auto index = std::make_unique<NameIndex>();
    index->reserve(storage.items.size());
    for (std::size_t i = 0; i < storage.items.size(); ++i) {
        const Value& name = storage.items[i]["Name"];
        // Items that are not records, or whose name is not a text, are left out and cannot be
        // found by name.
        if (name.is_text()) index->emplace(name.text(), i);  // emplace keeps the first
    }
    storage.name_index = std::move(index);
}

// Null for a list never indexed or changed since, so a caller needs a plain scan to fall back on.
// The pointer ends with the next change.
const NameIndex* Value::name_index() const {
    return is_list() ? std::get<std::shared_ptr<ValueList>>(data_)->name_index.get() : nullptr;
}

const void* Value::storage() const {
    return std::visit(
        [](const auto& d) -> const void* {
            // Only the shared pointers among the alternatives have get(); absent, null, booleans,
            // numbers and texts have no shared storage and give null.
            if constexpr (requires { d.get(); }) return d.get();
            else return nullptr;
        },
        data_);
}

// The kind is checked first because std::get throws on the wrong alternative. The pointer allows
// changes although the method is const, since the contents belong to all handles.
ValueSet* Value::as_set() const {
    return kind() == Kind::Set ? std::get<std::shared_ptr<ValueSet>>(data_).get() : nullptr;
}
ValueMap* Value::as_map() const {
    return kind() == Kind::Map ? std::get<std::shared_ptr<ValueMap>>(data_).get() : nullptr;
}
ValueRegExp* Value::as_regexp() const {
    return kind() == Kind::RegExp ? std::get<std::shared_ptr<ValueRegExp>>(data_).get() : nullptr;
}
const Value::Callable* Value::as_function() const {
    return kind() == Kind::Function ? &std::get<std::shared_ptr<ValueFunction>>(data_)->fn : nullptr;
}

Value Value::call(std::span<const Value> args) const {
    const auto* fn = as_function();
    return fn ? (*fn)(args) : Value();
}

// These forms compute a new value and point this handle at it; other handles keep the old one.
Value& Value::operator+=(const Value& other) { return *this = *this + other; }
Value& Value::operator-=(const Value& other) { return *this = *this - other; }
Value& Value::operator*=(const Value& other) { return *this = *this * other; }
Value& Value::operator/=(const Value& other) { return *this = *this / other; }

Value operator+(const Value& a, const Value& b) {
    // One text is enough to turn the sum into joining: "5" + 1 is "51", while true + 1 is 2.
    if (a.is_text() || b.is_text()) return to_text(a) + to_text(b);
    return a.num() + b.num();
}
Value operator-(const Value& a, const Value& b) { return a.num() - b.num(); }
Value operator*(const Value& a, const Value& b) { return a.num() * b.num(); }
Value operator/(const Value& a, const Value& b) {
    double x = a.num();
    double y = b.num();
    if (y == 0) {
        // NaN needs its own test: NaN > 0 is false, so without it NaN / 0 would come out as
        // negative infinity.
        if (x == 0 || std::isnan(x)) return NaN;
        return x > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    }
    return x / y;
}
// std::fmod takes the sign of the dividend, as the scripts' remainder does: -7 % 3 is -1. A zero
// divisor gives NaN.
Value operator%(const Value& a, const Value& b) { return std::fmod(a.num(), b.num()); }
Value operator-(const Value& a) { return -a.num(); }

bool operator==(const Value& a, const Value& b) {
    // Must precede the kind test, since null and absent are different kinds yet equal here.
    if (a.is_missing() || b.is_missing()) return a.is_missing() && b.is_missing();
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::Boolean: return a.as_bool() == b.as_bool();
        case Value::Kind::Number: return a.num() == b.num();
        case Value::Kind::Text: return a.text() == b.text();
        // Two lists with the same items are unequal unless they share storage.
        default: return a.storage() == b.storage();
    }
}

// None of these may be written as the negation of another: absent < 1 and absent >= 1 are both
// false. Null compares as 0, so null <= 0 holds although null == 0 does not.
bool operator<(const Value& a, const Value& b) { return comparable(a) < comparable(b); }
bool operator>(const Value& a, const Value& b) { return comparable(a) > comparable(b); }
bool operator<=(const Value& a, const Value& b) { return comparable(a) <= comparable(b); }
bool operator>=(const Value& a, const Value& b) { return comparable(a) >= comparable(b); }

std::string number_to_text(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    // Catches negative zero as well, which prints without a sign.
    if (n == 0) return "0";
    // Shortest digits that read back as the same double, laid out as the site's scripts print
    // numbers: plain between 1e-6 and 1e21, exponent form outside.
    char buffer[64];
    // The sign is left out here and put back below. 1500 gives "1.5e+03", from which the digits
    // "15" and the exponent 3 are taken.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(n), std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    // Steps over "e+" but only over "e" before a minus, since std::from_chars reads a minus and
    // rejects a plus.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    std::string out = n < 0 ? "-" : "";
    if (k <= point && point <= 21) {
        // Whole number: 1500 has k = 2 and point = 4, so two zeros follow "15".
        out += digits + std::string(static_cast<std::size_t>(point - k), '0');
    } else if (0 < point && point <= 21) {
        // The point falls inside the digits: 2.5 has digits "25" and point = 1.
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    } else if (-6 < point && point <= 0) {
        // 0.05 has digits "5", exponent -2 and point = -1, so one zero stands between the decimal
        // point and the 5.
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        // 1e21 has point = 22 and prints as "1e+21"; 1.5e-7 has point = -6 and prints as "1.5e-7".
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

std::string to_text(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Absent: return "undefined";
        case Value::Kind::Null: return "null";
        case Value::Kind::Boolean: return v.as_bool() ? "true" : "false";
        case Value::Kind::Number: return number_to_text(v.num());
        case Value::Kind::Text: return v.text();
        case Value::Kind::List: {
            std::string out;
            bool first = true;
            for (const auto& item : v.items()) {
                if (!first) out += ",";
                first = false;
                // A missing item leaves its place empty and nested lists run together: [1, null,
                // [2, 3]] gives "1,,2,3".
                if (!item.is_missing()) out += to_text(item);
            }
            return out;
        }
        case Value::Kind::RegExp: return "/" + v.as_regexp()->pattern + "/" + v.as_regexp()->flags;
        default: return "[object Object]";
    }
}

// Differs from == in two ways that sets and maps rely on: NaN matches NaN, so it can be found
// again, and null and absent stay distinct because kinds are compared first. Zero and negative
// zero still match.
bool same_value_zero(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    if (a.is_missing()) return true;
    if (a.is_number() && std::isnan(a.num()) && std::isnan(b.num())) return true;
    return a == b;
}

bool ValueSet::contains(const Value& v) const {
    for (const auto& item : items)
        if (same_value_zero(item, v)) return true;
    return false;
}
void ValueSet::add(const Value& v) {
    if (!contains(v)) items.push_back(v);
}
bool ValueSet::remove(const Value& v) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (same_value_zero(*it, v)) {
            // Erasing invalidates the iterator, so the loop must end here; add() admits no
            // duplicates that would need a further pass.
            items.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer leads into the entries and lasts only until the map is changed. Null means no such
// key, while a key stored with an absent value gives a pointer to it.
const Value* ValueMap::find(const Value& key) const {
    for (const auto& [k, v] : entries)
        if (same_value_zero(k, key)) return &v;
    return nullptr;
}
// An existing entry keeps its position and its original key; only the value changes.
void ValueMap::set(const Value& key, Value value) {
    for (auto& [k, v] : entries) {
        if (same_value_zero(k, key)) {
            v = std::move(value);
            return;
        }
    }
    entries.emplace_back(key, std::move(value));
}
bool ValueMap::remove(const Value& key) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (same_value_zero(it->first, key)) {
            entries.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace quillane::loadout
