// Character references decoded as the HTML standard decodes them, in text and in attribute values,
// with cases from each text the program decodes: chat messages, biography markup and its links, and
// the waypoints of item descriptions.
#include "core/html_references.h"

#include <gtest/gtest.h>

#include <string>

namespace quillane {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

struct RefCase {
    std::string in;
    std::string text;       // as text between tags (chat messages, the biography's editor text)
    std::string attribute;  // as an attribute's value (a link's address, a waypoint)
};

class HtmlReferenceCases : public ::testing::TestWithParam<RefCase> {};

TEST_P(HtmlReferenceCases, DecodesAsTheHtmlStandard) {
    const RefCase& c = GetParam();
    EXPECT_EQ(decode_html_references(c.in), c.text) << c.in;
    EXPECT_EQ(decode_html_references(c.in, HtmlReferenceContext::ATTRIBUTE), c.attribute) << c.in;
}

INSTANTIATE_TEST_SUITE_P(
    Chat, HtmlReferenceCases,
    ::testing::Values(RefCase{"&lt;&gt;&amp;&quot;&apos;", "<>&\"'", "<>&\"'"}, RefCase{"&#91;&#93;", "[]", "[]"},
                      RefCase{"&#x5B;&#X5d;", "[]", "[]"}, RefCase{"&#65", "A", "A"},  // no ";" still decodes
                      RefCase{"AT&T rocks", "AT&T rocks", "AT&T rocks"},               // no reference
                      RefCase{"& alone", "& alone", "& alone"}, RefCase{"&#;", "&#;", "&#;"},
                      RefCase{"&#x;", "&#x;", "&#x;"}, RefCase{"&bogus;", "&bogus;", "&bogus;"},
                      RefCase{"&amp", "&", "&"},                     // legacy name without ";"
                      RefCase{"&ampx", "&x", "&ampx"},               // followed by a letter
                      RefCase{"&notit;", "\xC2\xACit;", "&notit;"},  // longest legacy prefix
                      RefCase{"&notin;", "\xE2\x88\x89", "\xE2\x88\x89"},
                      RefCase{"&copy2025",
                              "\xC2\xA9"
                              "2025",
                              "&copy2025"},
                      RefCase{"&hearts;", "\xE2\x99\xA5", "\xE2\x99\xA5"}, RefCase{"&#0;", FFFD, FFFD},
                      RefCase{"&#xD800;", FFFD, FFFD}, RefCase{"&#x110000;", FFFD, FFFD},
                      RefCase{"&#99999999999;", FFFD, FFFD},                // bounded
                      RefCase{"&#128;", "\xE2\x82\xAC", "\xE2\x82\xAC"},    // C1 as windows-1252: €
                      RefCase{"&#x9D;", "\xC2\x9D", "\xC2\x9D"},            // a C1 gap stays itself
                      RefCase{"&#xFFFF;", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},  // a noncharacter is kept
                      RefCase{"&#x1F600;", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, RefCase{"&&amp;&", "&&&", "&&&"},
                      RefCase{"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8", "\xE2\xAA\xA2\xCC\xB8"}));

INSTANTIATE_TEST_SUITE_P(
    Biography, HtmlReferenceCases,
    ::testing::Values(RefCase{"&nbsp;&apos;&#x27;", "\xC2\xA0''", "\xC2\xA0''"},
                      RefCase{"Two &#65;&#x42; &bogus; &amp", "Two AB &bogus; &", "Two AB &bogus; &"},
                      RefCase{"caf&eacute;", "caf\xC3\xA9", "caf\xC3\xA9"},
                      RefCase{"&#0000000000065;", "A", "A"},  // as many leading zeros as it likes
                      RefCase{"https://ok.example/?a=1&amp;b=2", "https://ok.example/?a=1&b=2",
                              "https://ok.example/?a=1&b=2"},
                      RefCase{"https://x.example/?a=1&copy=2&lt=3", "https://x.example/?a=1\xC2\xA9=2<=3",
                              "https://x.example/?a=1&copy=2&lt=3"},
                      RefCase{"https://x.example/?q=&lt", "https://x.example/?q=<", "https://x.example/?q=<"}));

INSTANTIATE_TEST_SUITE_P(
    Waypoints, HtmlReferenceCases,
    ::testing::Values(RefCase{"[Calypso, 1, 2, 3, Tom&#39;s Camp]", "[Calypso, 1, 2, 3, Tom's Camp]",
                              "[Calypso, 1, 2, 3, Tom's Camp]"},
                      RefCase{"[Calypso, 1, 2, 3, Caf&eacute; &amp; Bar]", "[Calypso, 1, 2, 3, Caf\xC3\xA9 & Bar]",
                              "[Calypso, 1, 2, 3, Caf\xC3\xA9 & Bar]"},
                      RefCase{"[Arkadia, 4, 5, 6, Fort &quot;Hope&quot;]", "[Arkadia, 4, 5, 6, Fort \"Hope\"]",
                              "[Arkadia, 4, 5, 6, Fort \"Hope\"]"}));

}  // namespace
}  // namespace quillane
