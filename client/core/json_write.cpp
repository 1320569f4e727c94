/*
 * Turns a Json value into compact text by walking it depth first and appending each piece to one
 * string that the whole recursion shares, so nested values build no strings of their own. Object
 * keys and string values take the same escaping path. The library's serialiser is called only for
 * strings with bytes beyond ASCII and for binary or discarded values.
 */
#include "core/json_write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillane {

namespace {

// Which bytes a string may hold as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> PLAIN_BYTES = [] {
    std::array<bool, 256> plain{};
    // 0x7F counts as plain too: JSON requires escapes only below 0x20 and for the quote and
    // backslash.
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

void append_escaped(std::string& out, const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && PLAIN_BYTES[bytes[i]]) ++i;
    if (i == size) {
        // The quotes and the text in one growth of out.
        const std::size_t at = out.size();
        // Writes size + 2 quotes, then overwrites all but the outer two: ab becomes four quotes,
        // then "ab". Empty text leaves just the pair.
        out.append(size + 2, '"');
        std::memcpy(out.data() + at + 1, text.data(), size);
        return;
    }
    // This scan must finish before anything is appended, because dump() writes its own quotes and
    // may throw. Bytes before i are already known to be plain.
    for (std::size_t k = i; k < size; ++k) {
        if (bytes[k] >= 0x80) {
            // Bytes beyond ASCII must be checked as UTF-8, as the library checks them.
            out += Json(text).dump();
            return;
        }
    }
    out += '"';
    out.append(text, 0, i);
    for (; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (PLAIN_BYTES[c]) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default: {
                static constexpr char HEX[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0x0F]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out += '"';
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room.
    std::array<char, 24> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

}  // namespace

// When a string raises type_error, out keeps what was appended before it, so a caller that catches
// the error must discard or truncate out.
void append_json_text(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            // JSON has no notation for NaN or infinity, and the conversion below requires a finite
            // number.
            if (!std::isfinite(number)) {
                out += "null";
                return;
            }
            // The library's own shortest form, so the text round-trips as the library's does.
            std::array<char, 64> buffer;
            char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
            out.append(buffer.data(), end);
            return;
        }
        case Json::value_t::string: append_escaped(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                // Recurses once per nesting level, so stack use follows the value's depth.
                append_json_text(out, element);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                append_escaped(out, key);
                out += ':';
                append_json_text(out, member);
            }
            out += '}';
            return;
        }
        case Json::value_t::binary:
        case Json::value_t::discarded: out += value.dump(); return;
    }
}

std::string json_text(const Json& value) {
    std::string out;
    append_json_text(out, value);
    return out;
}

}  // namespace quillane
