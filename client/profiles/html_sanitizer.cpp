#include "profiles/html_sanitizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/html_references.h"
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

// Markup longer than any biography or description is cut (at a character boundary) before it is
// read.
std::string_view cut_markup(std::string_view html) {
    if (html.size() <= MAX_MARKUP_BYTES) return html;
    std::size_t end = MAX_MARKUP_BYTES;
    while (end > 0 && (static_cast<unsigned char>(html[end]) & 0xC0) == 0x80) --end;
    return html.substr(0, end);
}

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

// Reads the tags of one text. A tag runs from "<" to the first ">" outside a quoted attribute
// value; a "<" whose tag never ends is no tag. Reading is a walk through a few states, and the
// reader remembers each (position, state) it has walked through: walking on from there gives the
// same outcome every time, so a later "<" that reaches one of them stops at once. After a tag that
// ends, reading goes on behind it and never looks at those places again; so the marks only ever
// stop tags that would not have ended, and the whole text costs time in proportion to its length.
class TagReader {
public:
    explicit TagReader(std::string_view html) : html_(html), walked_(html.size(), 0) {}

    // The tag that starts at html[at] == '<', or none when no tag starts there.
    std::optional<Tag> read(std::size_t at);

private:
    enum State : std::uint8_t {
        BETWEEN = 1,       // between attributes
        NAME = 2,          // in an attribute's name
        AFTER_NAME = 4,    // blanks after a name: an "=" may still follow
        BEFORE_VALUE = 8,  // after "="
        SINGLE = 16,       // in a value quoted with '
        DOUBLE = 32,       // in a value quoted with "
        BARE = 64,         // in an unquoted value
    };

    std::string_view html_;
    std::vector<std::uint8_t> walked_;  // per position, the states already walked through there
};

std::optional<Tag> TagReader::read(std::size_t at) {
    const std::string_view html = html_;
    const std::size_t n = html.size();
    std::size_t i = at + 1;
    Tag tag;
    if (i < n && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    if (i >= n || !((html[i] >= 'a' && html[i] <= 'z') || (html[i] >= 'A' && html[i] <= 'Z'))) return std::nullopt;
    const std::size_t name_start = i;
    while (i < n && name_char(html[i])) ++i;
    tag.name = lowered(html.substr(name_start, i - name_start));
    State state = BETWEEN;
    std::size_t token = 0;  // where the attribute's name or value being read starts
    std::string attribute;
    auto add = [&](std::string_view value) {
        tag.attributes.emplace_back(std::move(attribute),
                                    decode_html_references(value, HtmlReferenceContext::ATTRIBUTE));
        attribute.clear();
    };
    while (i < n) {
        if (walked_[i] & state) return std::nullopt;
        walked_[i] |= state;
        const char c = html[i];
        switch (state) {
            case BETWEEN:
                if (c == '>') {
                    tag.end = i + 1;
                    return tag;
                }
                if (!(html_space(c) || c == '/' || c == '=')) {
                    token = i;
                    state = NAME;
                }
                ++i;
                break;
            case NAME:
                if (html_space(c) || c == '>' || c == '=' || c == '/') {
                    attribute = lowered(html.substr(token, i - token));
                    if (c == '=') {
                        state = BEFORE_VALUE;
                        ++i;
                    } else if (html_space(c)) {
                        state = AFTER_NAME;
                        ++i;
                    } else {
                        add({});
                        state = BETWEEN;  // reads the ">" or "/" again
                    }
                } else {
                    ++i;
                }
                break;
            case AFTER_NAME:
                if (c == '=') {
                    state = BEFORE_VALUE;
                    ++i;
                } else if (html_space(c)) {
                    ++i;
                } else {
                    add({});  // an attribute without a value; this character starts what follows
                    state = BETWEEN;
                }
                break;
            case BEFORE_VALUE:
                if (html_space(c)) {
                    ++i;
                } else if (c == '"' || c == '\'') {
                    state = c == '"' ? DOUBLE : SINGLE;
                    token = ++i;
                } else {
                    token = i;
                    state = BARE;
                }
                break;
            case SINGLE:
            case DOUBLE:
                if (c == (state == DOUBLE ? '"' : '\'')) {
                    add(html.substr(token, i - token));
                    state = BETWEEN;
                }
                ++i;
                break;
            case BARE:
                if (html_space(c) || c == '>') {
                    add(html.substr(token, i - token));
                    state = BETWEEN;  // reads the blank or the ">" again
                } else {
                    ++i;
                }
                break;
        }
    }
    return std::nullopt;
}

// Where the end tag of a dropped element ("</" and its name, in any letter case, not followed by
// a name character) starts, at or after from; npos when there is none.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t open = html.find("</", from); open != std::string_view::npos; open = html.find("</", open + 1)) {
        const std::size_t after = open + 2 + name.size();
        if (after > html.size()) return std::string_view::npos;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = ascii_lower(html[open + 2 + k]) == name[k];
        if (same && (after == html.size() || !name_char(html[after]))) return open;
    }
    return std::string_view::npos;
}

// The address a link keeps, when the view may open it: http or https with something after the
// scheme, and no control character anywhere. Blanks around it go (a browser drops them, and the
// rich-text view would read the rest as a relative address); a blank inside the scheme makes it
// none.
std::optional<std::string_view> web_address(std::string_view value) {
    // A control character has no place in an address; some readers skip it, others stop at it.
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return std::nullopt;
    }
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    auto starts = [&](std::string_view prefix) {
        if (value.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (ascii_lower(value[i]) != prefix[i]) return false;
        return true;
    };
    if (starts("http://") || starts("https://")) return value;
    return std::nullopt;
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

}  // namespace

std::string sanitize_html(std::string_view markup) {
    const std::string_view html = cut_markup(markup);
    TagReader tags(html);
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
        const std::optional<Tag> tag = tags.read(i);
        if (!tag) {
            append_escaped_char(out, c);
            ++i;
            continue;
        }
        i = tag->end;
        if (!tag->closing && listed(DROPPED_WITH_CONTENT, tag->name)) {
            // Everything up to the matching end tag goes; without one, the rest of the text.
            const std::size_t end = find_end_tag(html, i, tag->name);
            if (end == std::string_view::npos) break;
            const std::size_t gt = html.find('>', end);
            i = gt == std::string_view::npos ? html.size() : gt + 1;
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
                if (name != "href") continue;
                if (const auto address = web_address(value)) {
                    href = *address;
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
    return std::string(trim_blanks(decode_html_references(stripped)));
}

std::string biography_saved_form(std::string_view text) {
    const std::string_view trimmed = trim_blanks(text);
    if (trimmed.empty()) return {};
    return "<p>" + escape_html(trimmed) + "</p>";
}

}  // namespace quillane
