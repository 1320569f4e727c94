#include "core/text_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quillane {

std::string format_real(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

namespace {

// The fixed text of value with 0 to 4 decimals, rounded from its exact binary value, ties to even,
// as printf and to_chars round: the value is a whole number m times a power of two, so m times a
// power of ten, shifted, is the scaled value, and the bits shifted out say which way it rounds.
// Only for finite values below 1e15, whose scaled value fits 64 bits; false for the others.
__extension__ typedef unsigned __int128 Wide;  // GCC's own 128-bit type

bool fast_fixed_text(double value, int decimals, char* out, std::size_t& length) {
    static constexpr std::uint64_t POWERS[] = {1, 10, 100, 1000, 10000};
    const double magnitude = std::fabs(value);
    if (decimals < 0 || decimals > 4 || !(magnitude < 1e15)) return false;
    // magnitude = mantissa * 2^shift, from its bits.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    const int shift = (biased == 0 ? 1 : biased) - 1075;
    const Wide scaled = static_cast<Wide>(mantissa) * POWERS[decimals];
    std::uint64_t whole = 0;
    if (shift >= 0) {
        whole = static_cast<std::uint64_t>(scaled << shift);
    } else if (shift > -128) {
        const int drop = -shift;
        whole = static_cast<std::uint64_t>(scaled >> drop);
        const Wide rest = scaled & ((static_cast<Wide>(1) << drop) - 1);
        const Wide half = static_cast<Wide>(1) << (drop - 1);
        if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    }
    char* at = out;
    if (std::signbit(value)) *at++ = '-';
    const std::uint64_t power = POWERS[decimals];
    at = std::to_chars(at, out + 40, whole / power).ptr;
    if (decimals > 0) {
        *at++ = '.';
        std::uint64_t digits = whole % power;
        for (int place = decimals - 1; place >= 0; --place) {
            at[place] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
        at += decimals;
    }
    length = static_cast<std::size_t>(at - out);
    return true;
}

// Digits with a comma before every group of three counted from their end, written into out.
void append_grouped_digits(std::string& out, std::string_view digits) {
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits.substr(0, first));
    for (std::size_t at = first; at < digits.size(); at += 3) {
        out += ',';
        out.append(digits.substr(at, 3));
    }
}

}  // namespace

std::string format_thousands(std::int64_t value) {
    char buffer[24];
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    const std::string_view digits(buffer, static_cast<std::size_t>(done.ptr - buffer));
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0) grouped += '-';
    append_grouped_digits(grouped, digits);
    return grouped;
}

std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value)) return format_real(value);
    // printf rounds the exact binary value, ties to even, as the C library's default mode does;
    // to_chars gives the same text by definition, without printf's cost, for the usual sizes.
    char buffer[64];
    if (std::size_t length = 0; fast_fixed_text(value, decimals, buffer, length)) return std::string(buffer, length);
    if (decimals >= 0) {
        const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        if (done.ec == std::errc()) return std::string(buffer, done.ptr);
    }
    // A longer text is measured first.
    const int size = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (size < 0) return std::string();
    if (static_cast<std::size_t>(size) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(size));
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

std::string format_grouped(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    if (!std::isfinite(value)) return text;
    const std::string_view plain(text);
    const std::size_t start = plain.front() == '-' ? 1 : 0;
    const std::size_t end = std::min(plain.find('.'), plain.size());
    if (end - start <= 3) return text;
    std::string grouped;
    grouped.reserve(plain.size() + (end - start) / 3);
    grouped.append(plain.substr(0, start));
    append_grouped_digits(grouped, plain.substr(start, end - start));
    grouped.append(plain.substr(end));
    return grouped;
}

namespace {

// Python's repr of a double: the shortest round-trip digits, positional for decimal exponents
// from -4 to 15, scientific otherwise.
std::string value_text_real(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Read in place from the shortest scientific text, [-]d[.ddd]e[+-]xx: no text is made but the
    // answer.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    int exponent = 0;
    for (std::size_t at = e + 2; at < sci.size(); ++at) exponent = exponent * 10 + (sci[at] - '0');
    if (sci[e + 1] == '-') exponent = -exponent;
    char digit_buffer[32];
    std::size_t count = 0;
    for (std::size_t at = 0; at < e; ++at) {
        if (sci[at] != '.') digit_buffer[count++] = sci[at];
    }
    const std::string_view digits(digit_buffer, count);
    std::string text;
    text.reserve(count + 26);
    if (negative) text += '-';
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            text += "0.";
            text.append(static_cast<std::size_t>(-exponent - 1), '0');
            text += digits;
        } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
            text += digits;
            text.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
            text += ".0";
        } else {
            text += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
            text += '.';
            text += digits.substr(static_cast<std::size_t>(exponent) + 1);
        }
    } else {
        text += digits.substr(0, 1);
        if (digits.size() > 1) {
            text += '.';
            text += digits.substr(1);
        }
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += exp_text;
    }
    return text;
}

std::string value_text_quoted(const Json& value) {
    if (!value.is_string()) return value_text(value);
    const auto& text = value.get_ref<const std::string&>();
    bool single = text.find('\'') == std::string::npos || text.find('"') != std::string::npos;
    char quote = single ? '\'' : '"';
    std::string out(1, quote);
    for (char c : text) {
        if (c == '\\' || c == quote) out += '\\';
        out += c;
    }
    return out + quote;
}

}  // namespace

std::string value_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "None";
        case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float: return value_text_real(value.get<double>());
        case Json::value_t::string: return value.get<std::string>();
        case Json::value_t::array: {
            std::string out = "[";
            for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + value_text_quoted(value[i]);
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                out += (first ? "" : ", ") + value_text_quoted(Json(key)) + ": " + value_text_quoted(item);
                first = false;
            }
            return out + "}";
        }
        default: return "";
    }
}

std::string excerpt(std::string_view text, std::size_t max_characters) {
    // A character starts at every byte that does not continue a UTF-8 sequence.
    const auto starts_character = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::size_t characters = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_character(text[i])) continue;
        if (characters == max_characters) cut = i;
        ++characters;
    }
    if (characters <= max_characters) return std::string(text);
    return std::string(text.substr(0, cut)) + "\u2026 (" + format_thousands(static_cast<std::int64_t>(characters)) +
           " characters)";
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace quillane
