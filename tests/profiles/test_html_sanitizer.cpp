// The allowlist sanitiser against markup that tries to run, load or style something, and the
// biography's editor and saved forms.
#include "profiles/html_sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/html_references.h"
#include "core/text_format.h"

namespace quillane {
namespace {

// The sanitiser as it was first written, which read a tag again from every "<" (quadratic on long
// broken markup): short texts must come out of the linear one exactly as they came out of it.
namespace before {

// Names here and in the next list are lower case because listed compares exactly against the
// lowered name from read_tag. An element in neither list loses its tags but keeps its text, so a
// span around "red" leaves "red".
constexpr std::array<std::string_view, 13> KEPT_ELEMENTS{"p", "br", "b",  "i",          "em",   "strong", "u",
                                                         "a", "ul", "ol", "blockquote", "code", "li"};
// Elements whose content is never shown: it goes with them.
constexpr std::array<std::string_view, 14> DROPPED_WITH_CONTENT{"script",   "style",    "iframe",   "object",  "embed",
                                                                "template", "noscript", "svg",      "math",    "title",
                                                                "head",     "frame",    "frameset", "textarea"};

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Changes A to Z only, byte for byte, whatever the locale. A lowered copy therefore has the same
// length as its source, and an offset found in the copy is valid in the original;
// reference_sanitize relies on this when it looks for end tags.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The characters an element name may go on with after its first letter. The search for an end tag
// uses the same set, so both agree on where a name stops.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// What read_tag found. The end field has a meaning only in a Tag that read_tag returned, since it
// is set when the closing ">" is reached.
struct Tag {
    std::string name;  // lower case
    bool closing = false;
    // Kept in source order with duplicates, so the caller decides which of several equal names
    // counts.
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
    // A letter must follow "<" or "</" directly. In "1 < 2" a blank follows, so there is no tag
    // and the caller writes the "<" as text.
    if (i >= html.size() || !((html[i] >= 'a' && html[i] <= 'z') || (html[i] >= 'A' && html[i] <= 'Z')))
        return std::nullopt;
    const std::size_t name_start = i;
    while (i < html.size() && name_char(html[i])) ++i;
    tag.name = lowered(html.substr(name_start, i - name_start));
    // Each pass skips blanks and slashes, then either returns at ">" or reads one attribute. Every
    // pass moves i forward, so the loop ends; running out of text before a ">" gives no tag.
    while (i < html.size()) {
        while (i < html.size() && (html_space(html[i]) || html[i] == '/')) ++i;
        if (i >= html.size()) break;
        if (html[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        // A quote does not end a name, so one outside a value becomes part of an attribute name.
        // The name is empty only when the pass starts at "=".
        const std::size_t attr_start = i;
        while (i < html.size() && !html_space(html[i]) && html[i] != '>' && html[i] != '=' && html[i] != '/') ++i;
        std::string attr_name = lowered(html.substr(attr_start, i - attr_start));
        if (attr_name.empty()) {
            ++i;  // a stray "=" or quote
            continue;
        }
        // Looks past blanks for "=" without moving i. In "a b" no "=" follows, so the first name
        // gets an empty value and the next pass starts from where that name ended.
        std::size_t j = i;
        while (j < html.size() && html_space(html[j])) ++j;
        std::string value;
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && html_space(html[j])) ++j;
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                const char quote = html[j];
                // Everything up to the same quote is value, a ">" included: in "<b title='>'>" the
                // tag ends at the second ">".
                const std::size_t close = html.find(quote, j + 1);
                if (close == std::string_view::npos) return std::nullopt;  // never closed: no tag
                value = std::string(html.substr(j + 1, close - j - 1));
                i = close + 1;
            } else {
                // An unquoted value ends at a blank or ">", but not at "/", so the slashes of an
                // unquoted address stay in it.
                const std::size_t value_start = j;
                while (j < html.size() && !html_space(html[j]) && html[j] != '>') ++j;
                value = std::string(html.substr(value_start, j - value_start));
                i = j;
            }
        }
        // Values are decoded before anyone checks them, so a line feed written as "&#10;" reaches
        // web_address as a real control character and is refused there.
        tag.attributes.emplace_back(std::move(attr_name),
                                    decode_html_references(value, HtmlReferenceContext::ATTRIBUTE));
    }
    return std::nullopt;
}

// The address a link keeps (the rule of today's sanitiser, which the reading of tags does not
// touch): http or https, no control character, blanks around it dropped.
std::optional<std::string_view> web_address(std::string_view value) {
    // This check runs before the trimming, so a control character at either end refuses the
    // address too. The cast matters where char is signed: bytes of non-ASCII text would be
    // negative there and count as below 0x20.
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return std::nullopt;
    }
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    const std::string lower = lowered(value.substr(0, 8));
    if ((value.size() > 7 && lower.starts_with("http://")) || (value.size() > 8 && lower.starts_with("https://")))
        return value;
    return std::nullopt;
}

// The "&" is left alone because text is copied without decoding: "&amp;" is already written as
// markup, and escaping it again would show the reader "&amp;".
void append_escaped_char(std::string& out, char c) {
    if (c == '<') {
        out += "&lt;";
    } else if (c == '>') {
        out += "&gt;";
    } else {
        out += c;
    }
}

// Copies text with its angle brackets escaped and writes each kept tag anew from its name, so the
// only attribute that can reach the output is an accepted href. Each branch moves i forward or
// leaves the loop.
std::string reference_sanitize(std::string_view html) {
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
        // Must come before the "<!" branch, which would end a comment at its first ">" instead of
        // at "-->". A comment without an end takes the rest of the text.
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
        // Only the "<" is written and reading resumes one character later, so a tag inside the
        // failed one still counts: "<a x='<b>" gives "&lt;a x='" followed by a real "<b>".
        if (!tag) {
            append_escaped_char(out, c);
            ++i;
            continue;
        }
        i = tag->end;
        // Only an opening tag starts a drop. A stray "</script>" falls through to the kept list,
        // is not found there and simply disappears.
        if (!tag->closing && listed(DROPPED_WITH_CONTENT, tag->name)) {
            // Everything up to the matching end tag goes; without one, the rest of the text.
            const std::string lower_rest = lowered(html.substr(i));
            const std::string closer = "</" + tag->name;
            std::size_t end = lower_rest.find(closer);
            // Skips end tags whose name merely starts the same way: while looking for "</script",
            // a following "s" as in "</scripts>" is a name character, so the search goes on.
            while (end != std::string::npos) {
                const std::size_t after = end + closer.size();
                if (after >= lower_rest.size() || !name_char(lower_rest[after])) break;
                end = lower_rest.find(closer, after);
            }
            if (end == std::string::npos) break;
            // The end tag reaches to the next ">", so "</ScRiPt >" goes as a whole. The offset
            // counts from i, where the lowered copy began, hence the sum.
            const std::size_t gt = lower_rest.find('>', end);
            i = gt == std::string::npos ? html.size() : i + gt + 1;
            continue;
        }
        if (!listed(KEPT_ELEMENTS, tag->name)) continue;
        if (tag->closing) {
            // A br has no content, so "</br>" gives nothing, while "<br/>" was already written as
            // "<br>".
            if (tag->name != "br") out += "</" + tag->name + ">";
            continue;
        }
        if (tag->name == "a") {
            std::string href;
            // Takes the first href that web_address accepts; a refused one does not end the
            // search.
            for (const auto& [name, value] : tag->attributes) {
                if (name != "href") continue;
                if (const auto address = web_address(value)) {
                    href = *address;
                    break;
                }
            }
            // The address was decoded by read_tag, so it must be escaped again: "&amp;" became "&"
            // and goes out as "&amp;". Without an address a bare "<a>" is written, which keeps the
            // later "</a>" paired.
            out += href.empty() ? std::string("<a>") : "<a href=\"" + escape_html(href) + "\">";
            continue;
        }
        out += "<" + tag->name + ">";
    }
    return out;
}

}  // namespace before

TEST(HtmlSanitizer, KeepsOnlyTheAllowedElementsAndSafeLinks) {
    struct Case {
        const char* input;
        const char* output;
    };
    // The last two rows show the two fates of unfinished markup: an unclosed quote makes no tag,
    // so its characters come out as text, while an unclosed script swallows all that follows.
    const Case cases[] = {
        {"<p>Hello <b>bold</b> <i>it</i></p>", "<p>Hello <b>bold</b> <i>it</i></p>"},
        {"<script>alert(1)</script>after", "after"},
        {"<SCRIPT type=x>a\n</b>b</ScRiPt >c", "c"},
        {"<p onclick=\"steal()\">text</p>", "<p>text</p>"},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" JaVa\tscript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href='https://ok.example/?a=1&amp;b=2' target=_blank onmouseover=x>ok</a>",
         "<a href=\"https://ok.example/?a=1&amp;b=2\">ok</a>"},
        {"<a href=\"file:///etc/passwd\">f</a>", "<a>f</a>"},
        {"<img src=\"file:///etc/passwd\">pic", "pic"},
        {"<img src=x onerror=alert(1)>", ""},
        {"<style>body{background:url(file:///x)}</style>plain", "plain"},
        {"<span style=\"color:red\">red</span>", "red"},
        {"<p style=\"background:url(http://x)\">p</p>", "<p>p</p>"},
        {"<!-- hidden --><br/>line", "<br>line"},
        {"<iframe src=\"http://x\">inner</iframe>rest", "rest"},
        {"<blockquote><code>c</code></blockquote><ul><li>1</li></ul><ol><li>2</li></ol>",
         "<blockquote><code>c</code></blockquote><ul><li>1</li></ul><ol><li>2</li></ol>"},
        // Text outside tags stays as written.
        {"onion=1 and 1 < 2 > 0 &amp; more", "onion=1 and 1 &lt; 2 &gt; 0 &amp; more"},
        {"<a href=\"http://unclosed>x", "&lt;a href=\"http://unclosed&gt;x"},
        {"<script>never closed", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_html(c.input), c.output) << c.input;
}

TEST(HtmlSanitizer, BiographyFormsRoundTrip) {
    const std::string typed = "  <a & b> \"q\" 'x'  ";
    const std::string saved = biography_saved_form(typed);
    // The outer blanks are trimmed before the text is escaped and wrapped in a paragraph, so the
    // editor gets back the trimmed text, not exactly what was typed.
    EXPECT_EQ(saved, "<p>&lt;a &amp; b&gt; &quot;q&quot; &#x27;x&#x27;</p>");
    EXPECT_EQ(biography_editor_text(saved), "<a & b> \"q\" 'x'");
    EXPECT_EQ(biography_saved_form("   \n "), "");
    EXPECT_EQ(biography_saved_form(" word "), "<p>word</p>");
    // The newline between the two paragraphs survives beside the paragraph break, hence two line
    // ends. An unknown reference stays as written, and "&amp" is decoded even without its
    // semicolon.
    EXPECT_EQ(biography_editor_text("<p>One</p>\n<p>Two &#65;&#x42; &bogus; &amp</p>"), "One\n\nTwo AB &bogus; &");
    // A script's text never reaches the editor; paragraphs stay apart.
    EXPECT_EQ(biography_editor_text("<p>a</p><script>alert(1)</script><p>b<br>c</p>"), "a\nb\nc");
    EXPECT_TRUE(is_blank(" \n\t"));
    EXPECT_FALSE(is_blank(" x "));
}

TEST(HtmlSanitizer, GivesWhatTheFirstSanitiserGaveOnRandomMarkup) {
    const std::vector<std::string> pieces{"<",     ">",    "</",      "/",         "=",    "\"",   "'",       " ",
                                          "\n",    "a",    "p",       "b",         "x",    "href", "on",      "<a ",
                                          "<p>",   "</p>", "<script", "</script",  "<!--", "-->",  "<!",      "&amp;",
                                          "&#65;", "&",    ";",       "https://h", "java", "\t",   "<style>", "SCRIPT"};
    // The fixed seed gives the same generator output on each run, so a failure can be repeated.
    // The distributions may map it differently in another standard library.
    std::mt19937 random(108);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 30);
    int tagged = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        for (int k = length(random); k > 0; --k) html += pieces[piece(random)];
        const std::string out = sanitize_html(html);
        ASSERT_EQ(out, before::reference_sanitize(html)) << html;
        // Text has its "<" escaped, so a "<" in the output can only come from a tag that was
        // written. The comparison adds 1 or 0.
        tagged += out.find('<') != std::string::npos;
    }
    EXPECT_GT(tagged, 1000);  // the pieces make kept tags often enough to matter
}

TEST(HtmlSanitizer, LongBrokenMarkupFinishesAndIsCut) {
    struct Shape {
        std::string repeated;
        std::string expected_start;
    };
    // In the script shape only the first "x" is dropped as content. After that, "</SCRIPT<script>"
    // reads as one end tag with an odd attribute, and each further "x" is plain text. The other
    // tag shapes have no ">" outside quotes, so no tag ever completes.
    const std::vector<Shape> shapes{
        {"<a b", "&lt;a b&lt;a b"},
        {"<a x='", "&lt;a x='&lt;a x='"},
        {"<a x=\"'", "&lt;a x=\"'&lt;a"},
        {"<script>x</SCRIPT", "xx"},
        {"<b title='>'", "&lt;b title='&gt;'"},
        {"&&#", "&&#&&#"},
        {"<p onclick=x ", "&lt;p onclick=x &lt;p"},
    };
    // 100 KiB and 1 MiB. The size bound below takes the smaller of the input and MAX_MARKUP_BYTES,
    // because input beyond that limit is cut.
    for (std::size_t size : {std::size_t{100} << 10, std::size_t{1} << 20}) {
        for (const Shape& shape : shapes) {
            std::string html;
            while (html.size() < size) html += shape.repeated;
            const std::string out = sanitize_html(html);
            EXPECT_TRUE(out.starts_with(shape.expected_start))
                << shape.repeated << " " << size << ": " << out.substr(0, 40);
            // Each character of the input gives at most a character reference's worth of output.
            EXPECT_LE(out.size(), std::min(html.size(), MAX_MARKUP_BYTES) * 5) << shape.repeated;
        }
    }
    // The cut keeps whole characters.
    const std::string wide = std::string(MAX_MARKUP_BYTES - 1, 'x') + "\xC3\xA9";
    // The last character takes two bytes and only the first would fit within the limit. Keeping it
    // would leave broken UTF-8, so both go.
    EXPECT_EQ(sanitize_html(wide), std::string(MAX_MARKUP_BYTES - 1, 'x'));
}

TEST(HtmlSanitizer, ALinkWithAControlCharacterLosesItsAddress) {
    for (const char* input : {"<a href=\"\x01https://ok.example/\">x</a>", "<a href=\"https://ok.example/\x7f\">x</a>",
                              "<a href=\"https://ok.example/&#10;\">x</a>", "<a href=\"https://ok\n.example/\">x</a>"})
        EXPECT_EQ(sanitize_html(input), "<a>x</a>") << input;
    // Blanks around an address go; inside its scheme they make it none.
    EXPECT_EQ(sanitize_html("<a href=\" https://ok.example/\">x</a>"), "<a href=\"https://ok.example/\">x</a>");
    // Only the outer blanks are trimmed; the one inside the path stays as it is.
    EXPECT_EQ(sanitize_html("<a href=\"  https://ok.example/a b  \">x</a>"),
              "<a href=\"https://ok.example/a b\">x</a>");
    EXPECT_EQ(sanitize_html("<a href=\"ht tps://ok.example/\">x</a>"), "<a>x</a>");
    EXPECT_EQ(sanitize_html("<a href=\" \">x</a>"), "<a>x</a>");
}

}  // namespace
}  // namespace quillane
