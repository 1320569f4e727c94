// The allowlist sanitiser against markup that tries to run, load or style something, and the
// biography's editor and saved forms.
#include "profiles/html_sanitizer.h"

#include <gtest/gtest.h>

namespace quillane {
namespace {

TEST(HtmlSanitizer, KeepsOnlyTheAllowedElementsAndSafeLinks) {
    struct Case {
        const char* input;
        const char* output;
    };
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
    EXPECT_EQ(saved, "<p>&lt;a &amp; b&gt; &quot;q&quot; &#x27;x&#x27;</p>");
    EXPECT_EQ(biography_editor_text(saved), "<a & b> \"q\" 'x'");
    EXPECT_EQ(biography_saved_form("   \n "), "");
    EXPECT_EQ(biography_saved_form(" word "), "<p>word</p>");
    EXPECT_EQ(biography_editor_text("<p>One</p>\n<p>Two &#65;&#x42; &bogus; &amp</p>"), "One\n\nTwo AB &bogus; &amp");
    // A script's text never reaches the editor; paragraphs stay apart.
    EXPECT_EQ(biography_editor_text("<p>a</p><script>alert(1)</script><p>b<br>c</p>"), "a\nb\nc");
    EXPECT_TRUE(is_blank(" \n\t"));
    EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
}  // namespace quillane
