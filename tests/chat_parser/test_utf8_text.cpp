/*
 * Runs a table of byte strings through the three UTF-8 functions and checks that they agree on the
 * same input. For a row, the prefix finder must stop at the first bad sequence, the decoder must
 * give the repaired text, and the accessor must give that same text as a view. The accessor is
 * also checked for where its view points when the input was valid.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat_parser/utf8_text.h"

namespace quillane {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
    const char* name;
    std::string bytes;
    // Counted in bytes, not characters: "caf\xC3\xA9" has 5, and "a\xE2\x82" has 1 because the
    // unfinished sequence does not count.
    std::size_t valid_prefix;
    std::string decoded;  // what Python's "replace" decoding gives
};

class Utf8Cases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Cases, FindsTheValidPrefixAndRepairsLikePython) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid_prefix);
    // Not empty at the start, so a decoder that appends instead of replacing the old content
    // fails.
    std::string out = "left over";
    decode_utf8_lossy(c.bytes, out);
    EXPECT_EQ(out, c.decoded);
    std::string repaired;
    const std::string_view text = utf8_text_of(c.bytes, repaired);
    EXPECT_EQ(text, c.decoded);
    // Valid text is used in place, never copied.
    if (c.valid_prefix == c.bytes.size()) {
        // The addresses are compared because equal text alone would not reveal a copy.
        EXPECT_EQ(text.data(), c.bytes.data());
    }
}

// A sequence cut short gives one U+FFFD for all its bytes (E2 82), while bytes that cannot start
// or continue one give one apiece: C0 AF gives two, ED A0 80 three. The literal after \x80 is
// split because a hex escape would otherwise swallow the letters that follow it.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Cases,
    ::testing::Values(Utf8Case{"empty", "", 0, ""},
                      Utf8Case{"ascii_long", "2025-03-01 18:04:11 [System] [] You inflicted 5.0", 49,
                               "2025-03-01 18:04:11 [System] [] You inflicted 5.0"},
                      Utf8Case{"two_byte", "caf\xC3\xA9", 5, "caf\xC3\xA9"},
                      Utf8Case{"four_byte", "\xF0\x9F\x98\x80!", 5, "\xF0\x9F\x98\x80!"},
                      Utf8Case{"after_eight_ascii", "12345678\xC3\xA9x", 11, "12345678\xC3\xA9x"},
                      Utf8Case{"stray_continuation_in_word",
                               "1234567\x80"
                               "abcdefgh",
                               7, "1234567" + R + "abcdefgh"},
                      Utf8Case{"cut_at_end", "a\xE2\x82", 1, "a" + R}, Utf8Case{"lone_lead", "\xC3 x", 0, R + " x"},
                      Utf8Case{"overlong", "\xC0\xAF", 0, R + R},
                      Utf8Case{"surrogate", "\xED\xA0\x80z", 0, R + R + R + "z"},
                      Utf8Case{"above_max", "\xF4\x90\x80\x80", 0, R + R + R + R},
                      Utf8Case{"ff", "ok\xFFok\xC3\xA9", 2, "ok" + R + "ok\xC3\xA9"},
                      Utf8Case{"two_bad_runs", "\xE2\x82 \xE2\x82\xAC \xF0\x9F", 0, R + " \xE2\x82\xAC " + R}),
    [](const ::testing::TestParamInfo<Utf8Case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quillane
