// Counting, cutting and case changes of UTF-8 texts by character: nothing is cut inside a
// character and no byte is lost, whatever the text holds.
#include "core/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

TEST(Utf8Text, CountsAndCutsWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t length;
        std::size_t cut_at;
        std::string prefix;
    };
    const std::vector<Case> cases{
        {"", 0, 3, ""},
        {"abc", 3, 2, "ab"},
        {"\xc3\xa4", 1, 1, "\xc3\xa4"},  // one "ä", two bytes
        {"a\xc3\xa4"
         "b",
         3, 2, "a\xc3\xa4"},                                 // never half an "ä"
        {"\xe2\x82\xac\xe2\x82\xac", 2, 1, "\xe2\x82\xac"},  // "€€"
        {"x\xf0\x9f\x98\x80y", 3, 2, "x\xf0\x9f\x98\x80"},   // an emoji is one character
        {"\xf0\x9f\x98", 3, 2, "\xf0\x9f"},                  // a cut sequence: each byte on its own
        {"\x80\xff"
         "a",
         3, 1, "\x80"},                          // stray bytes count one each
        {"\xc0\xaf", 2, 1, "\xc0"},              // an overlong "/" is no character
        {"\xed\xa0\x80", 3, 3, "\xed\xa0\x80"},  // nor is a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_length(c.text), c.length) << c.text;
        EXPECT_EQ(utf8_prefix(c.text, c.cut_at), c.prefix) << c.text;
        EXPECT_EQ(utf8_prefix(c.text, c.length), c.text) << c.text;
    }
}

TEST(Utf8Text, ChangesTheCaseOfKeyboardLettersOnly) {
    struct Case {
        std::string upper;
        std::string lower;
    };
    const std::vector<Case> pairs{
        {"CTRL+A", "ctrl+a"},
        {"\xc3\x84\xc3\x96\xc3\x9c", "\xc3\xa4\xc3\xb6\xc3\xbc"},  // ÄÖÜ
        {"\xc3\x85\xc3\x98\xc3\x86", "\xc3\xa5\xc3\xb8\xc3\xa6"},  // ÅØÆ
        {"\xc5\x81\xc5\xbb\xc4\x8c", "\xc5\x82\xc5\xbc\xc4\x8d"},  // ŁŻČ
        {"\xc5\xb8", "\xc3\xbf"},                                  // Ÿ and ÿ lie apart
        {"\xce\xa9\xce\x86", "\xcf\x89\xce\xac"},                  // ΩΆ
        {"\xd0\xaf\xd0\x81", "\xd1\x8f\xd1\x91"},                  // ЯЁ
        {"\xd4\xb1", "\xd5\xa1"},                                  // Armenian Ա
        {"1+\xc3\x97", "1+\xc3\x97"},                              // × is no letter
    };
    for (const Case& c : pairs) {
        EXPECT_EQ(utf8_lower(c.upper), c.lower) << c.upper;
        EXPECT_EQ(utf8_upper(c.lower), c.upper) << c.lower;
    }
    EXPECT_EQ(utf8_lower("\xc4\xb0"), "i");  // İ
    EXPECT_EQ(utf8_upper("i"), "I");
    EXPECT_EQ(utf8_lower("\xc3\x9f"), "\xc3\x9f");  // ß has no capital here and stays
    const std::string broken = "A\xff\xc3";
    EXPECT_EQ(utf8_lower(broken), "a\xff\xc3");  // bytes that are no character stay
}

}  // namespace
}  // namespace quillane
