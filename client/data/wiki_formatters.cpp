/*
 * Writes raw JSON values as cell text along two routes. Formatters with a set number of decimals
 * read the value as a number and print it through formatters_fixed; those that keep the value's
 * own digits go through plain_number_text, which decides by the stored JSON type. Both routes
 * signal an unsuitable value with an empty optional, which the formatters turn into a placeholder.
 * The functions hold no state, and the factories fmt and fmt_trim capture just the decimals.
 */
#include "data/wiki_formatters.h"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/text_format.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

constexpr std::string_view ABSENT = "-";

// fmt rounds the exact binary value of a double, with halves to the even digit, as the data
// API's scripts print it; C++20's std::format is not in this compiler.
std::string formatters_fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

}  // namespace

std::optional<std::string> plain_number_text(const Json& raw) {
    // The stored type decides the text, so an integer 3 gives "3" and a real 3.0 gives "3.0".
    // Signed and unsigned have separate cases because a large unsigned value would not fit int64.
    switch (raw.type()) {
        case Json::value_t::number_integer: return std::to_string(raw.get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(raw.get<std::uint64_t>());
        case Json::value_t::number_float: return value_text(raw);
        case Json::value_t::boolean: return raw.get<bool>() ? "True" : "False";
        default: return std::nullopt;
    }
}

std::string fmt_fixed(const Json& raw, int decimals) {
    const auto number = as_number(raw);
    if (!number) return std::string(ABSENT);
    return formatters_fixed(number->value, decimals);
}

Formatter fmt(int decimals) {
    return [decimals](const Json& raw) { return fmt_fixed(raw, decimals); };
}

std::string fmt_int(const Json& raw) { return plain_number_text(raw).value_or(std::string(ABSENT)); }

std::string fmt_str(const Json& raw) {
    if (raw.is_string()) {
        const auto& text = raw.get_ref<const std::string&>();
        return text.empty() ? std::string(ABSENT) : text;
    }
    // Differs from plain_number_text, which writes "False": here false counts as nothing to show.
    if (raw.is_boolean()) return raw.get<bool>() ? "True" : std::string(ABSENT);
    if (const auto number = as_strict_number(raw)) {
        if (number->is_zero()) return std::string(ABSENT);
        return plain_number_text(raw).value_or(std::string(ABSENT));
    }
    return std::string(ABSENT);
}

std::string fmt_bool(const Json& raw) {
    if (raw.is_boolean()) return raw.get<bool>() ? "Yes" : "No";
    if (const auto number = as_strict_number(raw)) {
        // Any other number, such as 2, falls through to the placeholder instead of counting as
        // yes.
        if (number->value == 1) return "Yes";
        if (number->value == 0) return "No";
    }
    return std::string(ABSENT);
}

std::string fmt_trim_text(const Json& raw, int decimals) {
    const auto number = as_number(raw);
    if (!number) return std::string(ABSENT);
    if (number->is_zero()) return "0";
    std::string text = formatters_fixed(number->value, decimals);
    // Zeros are cut only behind a decimal point; without this test, 100 at 0 decimals would shrink
    // to "1". With 2 decimals, 2.20 becomes "2.2", and 2.00 becomes "2." and then "2".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text.empty() ? "0" : text;
}

Formatter fmt_trim(int decimals) {
    return [decimals](const Json& raw) { return fmt_trim_text(raw, decimals); };
}

std::string fmt_cooldown(const Json& raw) {
    const auto text = plain_number_text(raw);
    return text ? *text + "s" : std::string(ABSENT);
}

std::string fmt_exportable(const Json& raw) {
    const auto number = as_number(raw);
    // Written as a negated comparison so that NaN also gives "No".
    if (!number || !(number->value > 0)) return "No";
    return "Lvl " + plain_number_text(raw).value_or("");
}

std::string fmt_nutrio(const Json& raw) {
    const auto number = as_number(raw);
    if (!number) return std::string(ABSENT);
    return formatters_fixed(number->value / 100, 2) + " PED";
}

std::string fmt_percent(const Json& raw) {
    const auto number = as_number(raw);
    // Rounding happens before printing: 0.125 becomes 12.5 and then "12%", 0.375 becomes 37.5 and
    // then "38%".
    if (!number) return std::string(ABSENT);
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return formatters_fixed(std::nearbyint(number->value * 100), 0) + "%";
}

std::string fmt_zoom(const Json& raw) {
    const auto number = as_number(raw);
    if (!number) return std::string(ABSENT);
    return formatters_fixed(number->value, 1) + "x";
}

std::string fmt_skill_pct(const Json& raw) {
    const auto text = plain_number_text(raw);
    return text ? *text + "%" : std::string(ABSENT);
}

std::string fmt_plain(const Json& raw) { return fmt_int(raw); }

}  // namespace quillane::wiki
