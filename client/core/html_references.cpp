/*
 * Copies text through and replaces each character reference on the way. decode_html_references
 * finds every "&" and hands it to decode_one, which appends the decoded characters and returns how
 * much it consumed. A return of 0 means that nothing was appended, and the caller then writes the
 * "&" itself.
 */
#include "core/html_references.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/html_entity_table.h"
#include "core/utf8_text.h"

namespace quillane {
namespace {

// The longest name in the standard's table ("CounterClockwiseContourIntegral;").
constexpr std::size_t MAX_NAME = 32;

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* find_entity(std::string_view name) {
    const HtmlEntity* begin = HTML_ENTITIES;
    const HtmlEntity* end = HTML_ENTITIES + HTML_ENTITY_COUNT;
    // A binary search, which relies on the table being sorted in the byte order that string_view
    // compares by.
    const HtmlEntity* it = std::lower_bound(
        begin, end, name, [](const HtmlEntity& e, std::string_view n) { return std::string_view(e.name) < n; });
    if (it != end && std::string_view(it->name) == name) return it->value;
    return nullptr;
}

// The standard maps numeric references to the C1 range as windows-1252 does.
std::uint32_t c1_replacement(std::uint32_t cp) {
    static constexpr std::uint32_t TABLE[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // "&#128;" is 0x80, the first entry, and becomes U+20AC; numbers outside the range pass
    // unchanged.
    return (cp >= 0x80 && cp <= 0x9F) ? TABLE[cp - 0x80] : cp;
}

// Decodes the reference that starts at text[at] == '&'; returns the characters consumed, 0 when
// no reference starts there.
std::size_t decode_one(std::string_view text, std::size_t at, HtmlReferenceContext context, std::string& out) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits_start = i;
        std::uint32_t cp = 0;
        for (; i < text.size(); ++i) {
            const int d = hex ? hex_value(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (d < 0) break;
            // Once past 0x10FFFF the number stops growing, so it cannot wrap round to a valid one,
            // while the loop still consumes the remaining digits.
            if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        }
        // "&#;" and "&#x;" have no digits and stay as text.
        if (i == digits_start) return 0;
        if (i < text.size() && text[i] == ';') ++i;
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        append_utf8(out, static_cast<char32_t>(c1_replacement(cp)));
        return i - at;
    }
    std::size_t run = 0;
    while (i + run < text.size() && run < MAX_NAME && is_alnum(text[i + run])) ++run;
    if (run == 0) return 0;
    // Room for the longest run and a ";" after it.
    char name[MAX_NAME + 2];
    std::memcpy(name, text.data() + i, run);
    if (i + run < text.size() && text[i + run] == ';') {
        name[run] = ';';
        if (const char* value = find_entity(std::string_view(name, run + 1))) {
            out += value;
            // The "&" and the ";" count besides the run: "&lt;" has a run of 2 and consumes 4.
            return run + 2;
        }
    }
    // Legacy names may stand without ";", and the longest one that fits wins ("&notit;" is "¬it;").
    for (std::size_t len = run; len >= 1; --len) {
        if (const char* value = find_entity(std::string_view(name, len))) {
            const std::size_t next = i + len;
            // The longest match decides alone; if the next character rules it out in an attribute,
            // shorter names are not tried.
            if (context == HtmlReferenceContext::ATTRIBUTE && next < text.size() &&
                (text[next] == '=' || is_alnum(text[next])))
                return 0;
            out += value;
            return len + 1;
        }
    }
    return 0;
}

}  // namespace

std::string decode_html_references(std::string_view text, HtmlReferenceContext context) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        const std::size_t used = decode_one(text, amp, context, out);
        if (used == 0) {
            // Going on just after the "&" lets a later reference be found: in "&&lt;" the first
            // "&" stays and the rest is decoded.
            out += '&';
            pos = amp + 1;
        } else {
            pos = amp + used;
        }
    }
    return out;
}

}  // namespace quillane
