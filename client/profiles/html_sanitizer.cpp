#include "profiles/html_sanitizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text_format.h"
#include "core/text_trim.h"
#include "core/utf8_text.h"

namespace quillane {

namespace {

constexpr std::array<std::string_view, 13> KEPT_ELEMENTS{"p", "br", "b",  "i",          "em",   "strong", "u",
                                                         "a", "ul", "ol", "blockquote", "code", "li"};
// Elements whose content is never shown: it goes with them.
constexpr std::array<std::string_view, 14> DROPPED_WITH_CONTENT{"script",   "style",    "iframe",   "object",  "embed",
                                                                "template", "noscript", "svg",      "math",    "title",
                                                                "head",     "frame",    "frameset", "textarea"};

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;  // lower-case names, decoded values
    std::size_t end = 0;                                          // one past the closing ">"
};

// The tag that starts at html[at] == '<', or none when no tag starts there.
std::optional<Tag> read_tag(std::string_view html, std::size_t at) {
    std::size_t i = at + 1;
    Tag tag;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    if (i >= html.size() || !((html[i] >= 'a' && html[i] <= 'z') || (html[i] >= 'A' && html[i] <= 'Z')))
        return std::nullopt;
    const std::size_t name_start = i;
    while (i < html.size() && name_char(html[i])) ++i;
    tag.name = lowered(html.substr(name_start, i - name_start));
    while (i < html.size()) {
        while (i < html.size() && (html_space(html[i]) || html[i] == '/')) ++i;
        if (i >= html.size()) break;
        if (html[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        const std::size_t attr_start = i;
        while (i < html.size() && !html_space(html[i]) && html[i] != '>' && html[i] != '=' && html[i] != '/') ++i;
        std::string attr_name = lowered(html.substr(attr_start, i - attr_start));
        if (attr_name.empty()) {
            ++i;  // a stray "=" or quote
            continue;
        }
        std::size_t j = i;
        while (j < html.size() && html_space(html[j])) ++j;
        std::string value;
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && html_space(html[j])) ++j;
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                const char quote = html[j];
                const std::size_t close = html.find(quote, j + 1);
                if (close == std::string_view::npos) return std::nullopt;  // never closed: no tag
                value = std::string(html.substr(j + 1, close - j - 1));
                i = close + 1;
            } else {
                const std::size_t value_start = j;
                while (j < html.size() && !html_space(html[j]) && html[j] != '>') ++j;
                value = std::string(html.substr(value_start, j - value_start));
                i = j;
            }
        }
        tag.attributes.emplace_back(std::move(attr_name), decode_character_references(value));
    }
    return std::nullopt;
}

// An address the view may open: http or https with something after the scheme. Blanks and
// control characters, which browsers skip inside a scheme, are removed before the test.
bool web_address(std::string_view value) {
    std::string compact;
    for (char c : value) {
        if (static_cast<unsigned char>(c) > 0x20) compact += ascii_lower(c);
    }
    auto starts = [&](std::string_view prefix) {
        return compact.size() > prefix.size() && compact.compare(0, prefix.size(), prefix) == 0;
    };
    return starts("http://") || starts("https://");
}

void append_escaped_char(std::string& out, char c) {
    if (c == '<') {
        out += "&lt;";
    } else if (c == '>') {
        out += "&gt;";
    } else {
        out += c;
    }
}

std::optional<std::string> named_reference(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> NAMES{{
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", "\xC2\xA0"},
    }};
    for (const auto& [key, text] : NAMES) {
        if (key == name) return std::string(text);
    }
    return std::nullopt;
}

}  // namespace

std::string sanitize_html(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c != '<') {
            append_escaped_char(out, c);
            ++i;
            continue;
        }
        if (html.substr(i, 4) == "<!--") {
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            const std::size_t end = html.find('>', i);
            i = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        const std::optional<Tag> tag = read_tag(html, i);
        if (!tag) {
            append_escaped_char(out, c);
            ++i;
            continue;
        }
        i = tag->end;
        if (!tag->closing && listed(DROPPED_WITH_CONTENT, tag->name)) {
            // Everything up to the matching end tag goes; without one, the rest of the text.
            const std::string lower_rest = lowered(html.substr(i));
            const std::string closer = "</" + tag->name;
            std::size_t end = lower_rest.find(closer);
            while (end != std::string::npos) {
                const std::size_t after = end + closer.size();
                if (after >= lower_rest.size() || !name_char(lower_rest[after])) break;
                end = lower_rest.find(closer, after);
            }
            if (end == std::string::npos) break;
            const std::size_t gt = lower_rest.find('>', end);
            i = gt == std::string::npos ? html.size() : i + gt + 1;
            continue;
        }
        if (!listed(KEPT_ELEMENTS, tag->name)) continue;
        if (tag->closing) {
            if (tag->name != "br") out += "</" + tag->name + ">";
            continue;
        }
        if (tag->name == "a") {
            std::string href;
            for (const auto& [name, value] : tag->attributes) {
                if (name == "href" && web_address(value)) {
                    href = value;
                    break;
                }
            }
            out += href.empty() ? std::string("<a>") : "<a href=\"" + escape_html(href) + "\">";
            continue;
        }
        out += "<" + tag->name + ">";
    }
    return out;
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return html_space(c) || c == '\v'; });
}

std::string decode_character_references(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semi = text.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 12) {
            out += text[i++];
            continue;
        }
        const std::string_view body = text.substr(i + 1, semi - i - 1);
        std::optional<std::string> decoded;
        if (body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            bool ok = !digits.empty();
            for (char d : digits) {
                int value = -1;
                if (d >= '0' && d <= '9') value = d - '0';
                else if (hex && d >= 'a' && d <= 'f') value = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') value = d - 'A' + 10;
                if (value < 0 || code > 0x10FFFF) {
                    ok = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
            }
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                decoded = utf8_encode(static_cast<char32_t>(code));
        } else {
            decoded = named_reference(body);
        }
        if (!decoded) {
            out += text[i++];
            continue;
        }
        out += *decoded;
        i = semi + 1;
    }
    return out;
}

std::string biography_editor_text(std::string_view html) {
    // What would never show (a script's or a style's content) goes first, and the end of a block
    // becomes a line break, so paragraphs written on the web site stay apart in the editor.
    const std::string shown = sanitize_html(html);
    std::string stripped;
    stripped.reserve(shown.size());
    std::size_t i = 0;
    while (i < shown.size()) {
        if (shown[i] == '<') {
            const std::size_t end = shown.find('>', i);
            if (end == std::string::npos) {
                stripped.append(shown.substr(i));
                break;
            }
            const std::string_view tag = std::string_view(shown).substr(i, end - i + 1);
            if (tag == "</p>" || tag == "<br>" || tag == "</li>" || tag == "</blockquote>") stripped += '\n';
            i = end + 1;
            continue;
        }
        stripped += shown[i++];
    }
    return std::string(trim_blanks(decode_character_references(stripped)));
}

std::string biography_saved_form(std::string_view text) {
    const std::string_view trimmed = trim_blanks(text);
    if (trimmed.empty()) return {};
    return "<p>" + escape_html(trimmed) + "</p>";
}

}  // namespace quillane
