#include "core/utf8_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quillane {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// A byte that starts no valid sequence counts as one character of its own.
std::size_t character_size(std::string_view text, std::size_t pos) {
    const Utf8Sequence c = utf8_sequence_at(text, pos);
    return c.valid ? c.size : 1;
}

// Capital letters first..last (every step-th of them from first) whose small letter lies delta
// further on. The pairs go both ways.
struct CaseRange {
    char32_t first;
    char32_t last;
    char32_t delta;
    char32_t step;
};

constexpr std::array<CaseRange, 30> CASE_RANGES{{
    {0x0041, 0x005A, 32, 1},                           // A-Z
    {0x00C0, 0x00D6, 32, 1},                           // À-Ö
    {0x00D8, 0x00DE, 32, 1},                           // Ø-Þ
    {0x0100, 0x012E, 1, 2},                            // Ā-Į
    {0x0132, 0x0136, 1, 2},                            // Ĳ-Ķ
    {0x0139, 0x0147, 1, 2},                            // Ĺ-Ň
    {0x014A, 0x0176, 1, 2},                            // Ŋ-Ŷ
    {0x0179, 0x017D, 1, 2},                            // Ź-Ž
    {0x0178, 0x0178, static_cast<char32_t>(-121), 1},  // Ÿ: ÿ lies below
    {0x0386, 0x0386, 38, 1},                           // Ά
    {0x0388, 0x038A, 37, 1},                           // Έ-Ί
    {0x038C, 0x038C, 64, 1},                           // Ό
    {0x038E, 0x038F, 63, 1},                           // Ύ-Ώ
    {0x0391, 0x03A1, 32, 1},                           // Α-Ρ
    {0x03A3, 0x03AB, 32, 1},                           // Σ-Ϋ
    {0x0400, 0x040F, 80, 1},                           // Ѐ-Џ
    {0x0410, 0x042F, 32, 1},                           // А-Я
    {0x0460, 0x0480, 1, 2},                            // Ѡ-Ҁ
    {0x048A, 0x04BE, 1, 2},                            // Ҋ-Ҿ
    {0x04C1, 0x04CD, 1, 2},                            // Ӂ-Ӎ
    {0x04D0, 0x052E, 1, 2},                            // Ӑ-Ԯ
    {0x0531, 0x0556, 48, 1},                           // Ա-Ֆ
    {0x1E00, 0x1E94, 1, 2},                            // Ḁ-Ẕ
    {0x1EA0, 0x1EFE, 1, 2},                            // Ạ-Ỿ
    {0x1F08, 0x1F0F, static_cast<char32_t>(-8), 1},    // Greek with breathings: small letters lie below
    {0x1F18, 0x1F1D, static_cast<char32_t>(-8), 1},
    {0x1F28, 0x1F2F, static_cast<char32_t>(-8), 1},
    {0x1F38, 0x1F3F, static_cast<char32_t>(-8), 1},
    {0x1F48, 0x1F4D, static_cast<char32_t>(-8), 1},
    {0xFF21, 0xFF3A, 32, 1},  // full-width Ａ-Ｚ
}};

bool in_case_range(char32_t code, char32_t first, const CaseRange& range) {
    return code >= first && code <= first + (range.last - range.first) && (code - first) % range.step == 0;
}

char32_t lower_code(char32_t code) {
    if (code == 0x0130) return 0x0069;  // İ: i (the small dotless ı has no capital of its own here)
    for (const CaseRange& range : CASE_RANGES)
        if (in_case_range(code, range.first, range)) return code + range.delta;
    return code;
}

char32_t upper_code(char32_t code) {
    for (const CaseRange& range : CASE_RANGES)
        if (in_case_range(code, range.first + range.delta, range)) return code - range.delta;
    return code;
}

template <typename Map>
std::string utf8_mapped(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Sequence c = utf8_sequence_at(text, pos);
        if (c.valid) {
            append_utf8(out, map(c.code));
            pos += c.size;
        } else {
            out += text[pos++];
        }
    }
    return out;
}

}  // namespace

// The well-formed sequences as Unicode's table of them gives them: the second byte's range depends
// on the first (which keeps out overlong forms, surrogates and code points past U+10FFFF), every
// later byte is 80..BF. The bytes read before the first that breaks the table are the maximal
// subpart.
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    const std::size_t left = bytes.size() - pos;
    const unsigned char first = p[0];
    if (first < 0x80) return {first, 1, true};
    std::size_t need = 0;
    char32_t code = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        need = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        need = 3;
        code = first & 0x0F;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        need = 4;
        code = first & 0x07;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return {0, 1, false};
    }
    std::size_t k = 1;
    for (; k < need && k < left; ++k) {
        const unsigned char byte = p[k];
        if (byte < low || byte > high) break;
        code = (code << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    if (k == need) return {code, need, true};
    return {0, k, false};
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
    const char* data = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII eight bytes at a time: the common case by far.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
        if (i == n) break;
        const Utf8Sequence c = utf8_sequence_at(bytes, i);
        if (!c.valid) return i;
        i += c.size;
    }
    return n;
}

void decode_utf8_lossy(std::string_view bytes, std::string& out) {
    std::size_t i = valid_utf8_prefix(bytes);
    out.assign(bytes.substr(0, i));
    while (i < bytes.size()) {
        // valid_utf8_prefix stopped here, so an invalid sequence starts at i.
        out += REPLACEMENT;
        i += utf8_sequence_at(bytes, i).size;
        const std::size_t run = valid_utf8_prefix(bytes.substr(i));
        out.append(bytes.substr(i, run));
        i += run;
    }
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    decode_utf8_lossy(bytes, out);
    return out;
}

std::string_view utf8_text_of(std::string_view bytes, std::string& repaired) {
    if (is_valid_utf8(bytes)) return bytes;
    decode_utf8_lossy(bytes, repaired);
    return repaired;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf8_encode(char32_t code) {
    std::string out;
    append_utf8(out, code);
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += character_size(text, pos)) ++count;
    return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) pos += character_size(text, pos);
    return text.substr(0, pos);
}

std::string utf8_lower(std::string_view text) {
    // Most names are ASCII: their lower case needs no decoding.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return utf8_mapped(text, lower_code);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string utf8_upper(std::string_view text) { return utf8_mapped(text, upper_code); }

}  // namespace quillane
