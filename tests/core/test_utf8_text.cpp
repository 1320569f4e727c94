// The one reading of UTF-8: which bytes are valid and how the rest is repaired (one U+FFFD a
// maximal invalid subpart, as Python's "replace" decoding gives it), and counting, cutting and case
// changes by character: nothing is cut inside a character and no byte is lost, whatever the text
// holds.
#include "core/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Cases from every reader of outside bytes: chat lines (live and imported), JSON strings, the
// program's log files, window titles, child programs' output and skill value files.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::size_t valid_prefix;
    std::string decoded;
};

class Utf8Cases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Cases, FindsTheValidPrefixAndRepairsLikePython) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid_prefix);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid_prefix == c.bytes.size());
    std::string out = "left over";
    decode_utf8_lossy(c.bytes, out);
    EXPECT_EQ(out, c.decoded);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded);
    std::string repaired;
    const std::string_view text = utf8_text_of(c.bytes, repaired);
    EXPECT_EQ(text, c.decoded);
    // Valid text is used in place, never copied.
    if (c.valid_prefix == c.bytes.size()) {
        EXPECT_EQ(text.data(), c.bytes.data());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Cases,
    ::testing::Values(
        Utf8Case{"empty", "", 0, ""},
        Utf8Case{"ascii_long", "2025-03-01 18:04:11 [System] [] You inflicted 5.0", 49,
                 "2025-03-01 18:04:11 [System] [] You inflicted 5.0"},
        Utf8Case{"two_byte", "caf\xC3\xA9", 5, "caf\xC3\xA9"},
        Utf8Case{"three_byte_edges", "\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF", 9, "\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF"},
        Utf8Case{"four_byte", "\xF0\x9F\x98\x80!", 5, "\xF0\x9F\x98\x80!"},
        Utf8Case{"highest", "\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF"},
        Utf8Case{"after_eight_ascii", "12345678\xC3\xA9x", 11, "12345678\xC3\xA9x"},
        Utf8Case{"stray_continuation_in_word",
                 "1234567\x80"
                 "abcdefgh",
                 7, "1234567" + R + "abcdefgh"},
        Utf8Case{"cut_at_end", "a\xE2\x82", 1, "a" + R}, Utf8Case{"lone_lead", "\xC3 x", 0, R + " x"},
        Utf8Case{"bad_second_byte", "\xC3\x28", 0, R + "("}, Utf8Case{"overlong", "\xC0\xAF", 0, R + R},
        Utf8Case{"overlong_three_byte", "\xE0\x80\xAF", 0, R + R + R},
        Utf8Case{"overlong_four_byte", "\xF0\x8F\xBF\xBF", 0, R + R + R + R},
        Utf8Case{"surrogate", "\xED\xA0\x80z", 0, R + R + R + "z"},
        Utf8Case{"above_max", "\xF4\x90\x80\x80", 0, R + R + R + R},
        Utf8Case{"no_lead_beyond_f4", "\xF5\x80\xFE", 0, R + R + R},
        Utf8Case{"ff", "ok\xFFok\xC3\xA9", 2, "ok" + R + "ok\xC3\xA9"},
        Utf8Case{"log_line", "2026-01-31 12:34:56 bad \xFF byte", 24, "2026-01-31 12:34:56 bad " + R + " byte"},
        Utf8Case{"cut_four_byte_in_title", "A\xF0\x9F\x98 B", 1, "A" + R + " B"},
        Utf8Case{"cut_three_byte_then_lead", "\xE2\x82\xC3\xA9", 0, R + "\xC3\xA9"},
        Utf8Case{"two_bad_runs", "\xE2\x82 \xE2\x82\xAC \xF0\x9F", 0, R + " \xE2\x82\xAC " + R}),
    [](const ::testing::TestParamInfo<Utf8Case>& param_info) { return std::string(param_info.param.name); });

TEST(Utf8Text, ReadsTheCodePointOrTheSpanOfTheInvalidPart) {
    struct Case {
        std::string bytes;
        Utf8Sequence expected;
    };
    const std::vector<Case> cases{
        {"a", {'a', 1, true}},
        {"\xC3\xA9", {0xE9, 2, true}},
        {"\xE2\x82\xAC", {0x20AC, 3, true}},
        {"\xF0\x9F\x98\x80", {0x1F600, 4, true}},
        {"\xE2\x82", {0, 2, false}},       // cut by the end: both bytes are one subpart
        {"\xF0\x9F\x98x", {0, 3, false}},  // broken by a byte that continues nothing
        {"\xED\xA0\x80", {0, 1, false}},   // a surrogate's second byte is out of range
        {"\x80", {0, 1, false}},
    };
    for (const Case& c : cases) {
        const Utf8Sequence got = utf8_sequence_at(c.bytes, 0);
        EXPECT_EQ(got.valid, c.expected.valid) << c.bytes;
        EXPECT_EQ(got.size, c.expected.size) << c.bytes;
        if (c.expected.valid) {
            EXPECT_EQ(got.code, c.expected.code) << c.bytes;
            EXPECT_EQ(utf8_encode(got.code), c.bytes);
        }
    }
}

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
