/*
 * Looks up values in JSON records by key path and does arithmetic that keeps whole numbers apart
 * from reals. The path readers all go through one walk that hands back a pointer into the record,
 * and copies are made only by the functions that return a Json. Sums and quotients first turn each
 * value into a WikiNumber, so what counts as a number is decided in one place.
 */
#include "data/wiki_values.h"

#include <limits>

namespace quillane::wiki {

namespace {

// Serves both key containers. The result points into obj, so it holds only while obj lives and is
// not changed.
template <class Keys>
const Json* wiki_walk(const Json& obj, const Keys& keys) {
    const Json* current = &obj;
    for (const auto& key : keys) {
        if (!current->is_object()) return nullptr;
        const auto found = current->find(key);
        // A null ends the walk even at the last key, so callers never receive a pointer to a null
        // found under a key.
        if (found == current->end() || found->is_null()) return nullptr;
        current = &*found;
    }
    return current;
}

}  // namespace

const Json* deep_find(const Json& obj, std::initializer_list<std::string_view> keys) { return wiki_walk(obj, keys); }

const Json* deep_find(const Json& obj, const std::vector<std::string>& keys) { return wiki_walk(obj, keys); }

Json deep_get(const Json& obj, std::initializer_list<std::string_view> keys, const Json& fallback) {
    const Json* found = deep_find(obj, keys);
    return found != nullptr ? *found : fallback;
}

Json deep_get(const Json& obj, const std::vector<std::string>& keys, const Json& fallback) {
    const Json* found = deep_find(obj, keys);
    return found != nullptr ? *found : fallback;
}

Json scalar_at(const Json& obj, const std::vector<std::string>& keys) {
    const Json* found = deep_find(obj, keys);
    if (found == nullptr || found->is_object() || found->is_array() || found->is_binary()) return nullptr;
    return *found;
}

std::string get_item_name(const Json& item) {
    if (!item.is_object()) return {};
    for (const char* key : {"DisplayName", "Name"}) {
        const auto found = item.find(key);
        // An empty or non-text DisplayName does not end the search; Name is tried next.
        if (found != item.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
            return found->get<std::string>();
    }
    return {};
}

bool has_item_tag(const Json& name, std::string_view tag) {
    if (!name.is_string()) return false;  // "" holds no tag
    std::string marked;
    marked.reserve(tag.size() + 2);
    marked += '(';
    marked += tag;
    marked += ')';
    return name.get_ref<const std::string&>().find(marked) != std::string::npos;
}

std::optional<WikiNumber> as_strict_number(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer: return WikiNumber::of_whole(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // Casting such a value to int64 would turn it negative: 9223372036854775808 becomes a
            // real instead, at double precision.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return WikiNumber::of_real(static_cast<double>(number));
            return WikiNumber::of_whole(static_cast<std::int64_t>(number));
        }
        case Json::value_t::number_float: return WikiNumber::of_real(value.get<double>());
        default: return std::nullopt;
    }
}

std::optional<WikiNumber> as_number(const Json& value) {
    if (value.is_boolean()) return WikiNumber::of_whole(value.get<bool>() ? 1 : 0);
    return as_strict_number(value);
}

void WikiSum::add(const WikiNumber& term) {
    // Without this a real 0.0 would turn a whole sum of 15 into 15.0.
    if (term.is_zero()) return;
    if (!sum_.real && !term.real) {
        std::int64_t total = 0;
        // On overflow sum_ is still untouched, so the addition below redoes the step in doubles.
        if (!__builtin_add_overflow(sum_.whole, term.whole, &total)) {
            sum_ = WikiNumber::of_whole(total);
            return;
        }
    }
    // Once real, the sum stays real: 15 + 0.5 + 0.5 gives 16.0, not 16.
    sum_ = WikiNumber::of_real(sum_.value + term.value);
}

void WikiSum::add(const Json& value) {
    if (const auto number = as_number(value)) add(*number);
}

std::optional<double> wiki_divide(const Json& dividend, const Json& divisor) {
    const auto top = as_number(dividend);
    const auto bottom = as_number(divisor);
    // The zero test also catches 0.0 and false as divisors.
    if (!top || !bottom || bottom->is_zero()) return std::nullopt;
    // Dividing the double values keeps the fraction of two whole numbers: 7 by 2 gives 3.5.
    return top->value / bottom->value;
}

}  // namespace quillane::wiki
