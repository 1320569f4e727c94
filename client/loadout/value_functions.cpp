/*
 * Gives formula values their arithmetic, text and collection operations. The numeric functions
 * read each operand through num(), the text functions test is_text() first, and the collection
 * functions mostly walk items(). Both slices resolve their positions with slice_bound, so
 * negative, absent and oversized positions mean the same for texts and lists. Only sort_in_place
 * reorders the list it is handed; the rest leave their operands alone. No state is kept between
 * calls.
 */
#include "loadout/value_functions.h"

#include <cmath>
#include <limits>

#include "loadout/value_storage.h"

namespace quillane::loadout {

namespace {

constexpr double FUNCTION_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Only these six ASCII characters are blank. No byte of a multi-byte UTF-8 character matches, so
// trimming cannot cut such a character in half.
bool function_is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A start or end position of a slice, resolved against the length like the site's scripts do.
std::size_t slice_bound(const Value& bound, std::size_t length, std::size_t absent_as) {
    if (bound.is_absent()) return absent_as;
    double n = bound.num();
    // Casting NaN to an index would be undefined, so it counts as position 0.
    if (std::isnan(n)) n = 0;
    n = std::trunc(n);
    double len = static_cast<double>(length);
    // Counts back from the end and stops at the start: with length 5, -2 gives 3 and -9 gives 0.
    if (n < 0) n = std::max(0.0, len + n);
    // The cap comes before the cast, so 9 or infinity against length 5 gives 5.
    return static_cast<std::size_t>(std::min(n, len));
}

}  // namespace

Value min_of(std::span<const Value> args) {
    double out = INF;
    for (const auto& a : args) {
        double n = a.num();
        // Comparisons with NaN are false, so without this test a NaN argument would be passed
        // over.
        if (std::isnan(n)) return FUNCTION_NAN;
        // The two zeros compare equal, so the sign bit decides: the minimum of 0 and -0 is -0 in
        // either order.
        if (n < out || (n == 0 && out == 0 && std::signbit(n))) out = n;
    }
    return out;
}

Value max_of(std::span<const Value> args) {
    double out = -INF;
    for (const auto& a : args) {
        double n = a.num();
        if (std::isnan(n)) return FUNCTION_NAN;
        // Here 0 replaces -0, the mirror of min_of.
        if (n > out || (n == 0 && out == 0 && !std::signbit(n))) out = n;
    }
    return out;
}

Value math_floor(const Value& x) { return std::floor(x.num()); }
Value math_ceil(const Value& x) { return std::ceil(x.num()); }
Value math_round(const Value& x) {
    double n = x.num();
    if (!std::isfinite(n)) return n;
    // 2.5 gives floor(3.0) = 3 and -2.5 gives floor(-2.0) = -2, where std::round would give -3.
    return std::floor(n + 0.5);
}
Value math_abs(const Value& x) { return std::fabs(x.num()); }
Value math_sqrt(const Value& x) { return std::sqrt(x.num()); }
Value math_pow(const Value& x, const Value& y) {
    double b = x.num();
    double e = y.num();
    // The site's power differs from C's in one place: 1 to a FUNCTION_NAN or infinite power is FUNCTION_NAN.
    if (std::isnan(e) || (std::fabs(b) == 1 && std::isinf(e))) return FUNCTION_NAN;
    // C's rules cover the remaining cases, among them 1 for any base, even NaN, to the power 0.
    return std::pow(b, e);
}

bool starts_with(const Value& text, std::string_view prefix) {
    return text.is_text() && std::string_view(text.text()).starts_with(prefix);
}

bool ends_with(const Value& text, std::string_view suffix) {
    return text.is_text() && std::string_view(text.text()).ends_with(suffix);
}

Value trim_text(const Value& text) {
    if (!text.is_text()) return Value();
    std::string_view s = text.text();
    while (!s.empty() && function_is_blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && function_is_blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

Value slice_text(const Value& text, const Value& start, const Value& end) {
    if (!text.is_text()) return Value();
    const auto& s = text.text();
    // Positions count code points while substr counts bytes, hence the two offset conversions. If
    // the second of five characters takes two bytes and the others one, slice 1 to 3 runs from
    // byte offset 1 to 4: three bytes for two characters.
    const std::size_t length = code_point_count(s);
    std::size_t from = slice_bound(start, length, 0);
    std::size_t to = slice_bound(end, length, length);
    // Crossed bounds give empty text instead of being swapped, and the unsigned subtraction below
    // needs to above from.
    if (to <= from) return std::string();
    const std::size_t begin = code_point_offset(s, from);
    return s.substr(begin, code_point_offset(s, to) - begin);
}

Value slice_list(const Value& list, const Value& start, const Value& end) {
    const auto& items = list.items();
    std::size_t from = slice_bound(start, items.size(), 0);
    std::size_t to = slice_bound(end, items.size(), items.size());
    if (to <= from) return Value::list();
    return Value::list(std::vector<Value>(items.begin() + static_cast<std::ptrdiff_t>(from),
                                          items.begin() + static_cast<std::ptrdiff_t>(to)));
}

Value spread(std::initializer_list<Value> parts) { return spread(std::span<const Value>(parts.begin(), parts.size())); }

// Opens one level only: the list [1, [2]] and the number 3 give [1, [2], 3]. Duplicates stay, so a
// set of 1 and 2 followed by the list [2] gives [1, 2, 2].
Value spread(std::span<const Value> parts) {
    std::vector<Value> out;
    for (const auto& part : parts) {
        if (part.is_missing()) continue;
        if (part.is_list()) {
            out.insert(out.end(), part.items().begin(), part.items().end());
        } else if (auto* set = part.as_set()) {
            out.insert(out.end(), set->items.begin(), set->items.end());
        } else {
            out.push_back(part);
        }
    }
    return Value::list(std::move(out));
}

std::string join(const Value& list, std::string_view separator) {
    std::string out;
    bool first = true;
    for (const auto& item : list.items()) {
        if (!first) out += separator;
        first = false;
        // A missing element still keeps its separators: 1, missing, 2 joins to "1,,2".
        if (!item.is_missing()) out += to_text(item);
    }
    return out;
}

void sort_in_place(Value list, const std::function<Value(const Value&, const Value&)>& compare) {
    auto* items = list.mutable_items();
    if (!items || items->size() < 2) return;
    // A merge sort of our own: it is stable and stays within bounds whatever the comparison
    // answers, which a library sort does not promise for an inconsistent one.
    std::vector<Value> buffer(items->size());
    auto& a = *items;
    // Each pass merges neighbouring sorted runs of width elements. Five elements take passes of
    // width 1, 2 and 4; the last merges a run of four with a run of one, which is why mid and hi
    // are clipped to the size.
    for (std::size_t width = 1; width < a.size(); width *= 2) {
        for (std::size_t lo = 0; lo < a.size(); lo += 2 * width) {
            std::size_t mid = std::min(lo + width, a.size());
            std::size_t hi = std::min(lo + 2 * width, a.size());
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                Value order = compare(a[i], a[j]);
                // The right element goes first only when the comparison puts its second argument
                // first, so equal elements keep their order.
                if (order.is_number() && order.num() > 0) buffer[k++] = a[j++];
                else buffer[k++] = a[i++];
            }
            while (i < mid) buffer[k++] = a[i++];
            while (j < hi) buffer[k++] = a[j++];
        }
        // The pass copied its elements into buffer, so the list stays complete while compare runs,
        // and the swap makes the merged order the input of the next pass.
        a.swap(buffer);
    }
}

Value find_named(const Value& list, const Value& name) {
    if (const NameIndex* index = list.name_index(); index && name.is_text()) {
        auto it = index->find(name.text());
        // A miss in the index is final, with no scan after it, so the index has to agree with
        // items() in both names and positions.
        return it == index->end() ? Value() : list.items()[it->second];
    }
    // The presence test keeps an absent name from matching a record that has no "Name".
    for (const auto& item : list.items())
        if (item["Name"] == name && name.is_present()) return item;
    return Value();
}

bool set_has(const Value& set, const Value& v) {
    if (const auto* s = set.as_set()) return s->contains(v);
    // Lists use the key equality of sets, so NaN is found here although it does not equal itself.
    for (const auto& item : set.items())
        if (same_value_zero(item, v)) return true;
    return false;
}

namespace {

// Primary class of a character: blanks and punctuation, then digits, then letters, then the rest
// (bytes of non-ASCII characters), each class in byte order within itself.
int collation_class(unsigned char c) {
    if (c >= '0' && c <= '9') return 1;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
    if (c >= 0x80) return 3;
    return 0;
}

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

}  // namespace

// Two passes: the first decides by class and case-folded byte at the first position that differs,
// then by length; only texts equal apart from case reach the second. "a1" sorts before "ab"
// because digits precede letters, and "ab" before "Ab" by the case pass.
int locale_compare(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        int cx = collation_class(x), cy = collation_class(y);
        if (cx != cy) return cx < cy ? -1 : 1;
        if (fold(x) != fold(y)) return fold(x) < fold(y) ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Same letters: lower case sorts first at the first difference of case.
    for (std::size_t i = 0; i < n; ++i) {
        // The bytes differ only in case here, so exactly one of them is lower case and swapping
        // the arguments flips the sign.
        if (a[i] != b[i]) return (a[i] >= 'a' && a[i] <= 'z') ? -1 : 1;
    }
    return 0;
}

Value merge_records(std::initializer_list<Value> parts) {
    Value out = Value::record();
    for (const auto& part : parts)
        for (const auto& [key, value] : part.entries()) out.set(key, value);
    return out;
}

Value record_from_entries(const Value& pairs) {
    Value out = Value::record();
    // Keys go through to_text, so pairs whose keys have the same text meet in one entry.
    for (const auto& pair : pairs.items()) out.set(to_text(pair.at(0)), pair.at(1));
    return out;
}

}  // namespace quillane::loadout
