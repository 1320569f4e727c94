/*
 * Checks how one raw log line is split into time, channel, sender and message, and which lines are
 * refused. A table of cases drives a single parameterized test; a separate test looks at the raw
 * line that is kept beside the decoded message.
 */
#include <gtest/gtest.h>

#include "chat_parser/line_parser.h"

namespace quillane {
namespace {

// The defaults let a rejected line be given by name, text and false alone. The name becomes part
// of the test's name, so it has to be unique and made of letters, digits and underscores.
struct LineCase {
    const char* name;
    std::string raw;
    bool parses;
    std::string time = "";
    std::string channel = "";
    std::string username = "";
    std::string message = "";
};

class LineParserCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineParserCases, SplitsOrRejects) {
    const LineCase& c = GetParam();
    // The 7 is an arbitrary line number that must come back unchanged.
    const auto line = LineParser().parse(c.raw, 7);
    ASSERT_EQ(line.has_value(), c.parses) << c.raw;
    // A line that was rightly refused has no fields to compare.
    if (!line) return;
    EXPECT_EQ(format_chat_time(line->timestamp), c.time);
    EXPECT_EQ(line->channel, c.channel);
    EXPECT_EQ(line->username, c.username);
    EXPECT_EQ(line->message, c.message);
    EXPECT_EQ(line->line_number, 7);
}

// Dates are checked against the calendar: 29 February passes in 2024 and fails in 2025. The space
// after the sender's bracket is required even when the message is empty, so "[System] [] " parses
// and "[System] []" does not. Only the first two bracket pairs are structure; later ones belong to
// the message.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineParserCases,
    ::testing::Values(
        LineCase{"system", "2025-03-01 18:04:11 [System] [] You inflicted 5.0 points of damage", true,
                 "2025-03-01T18:04:11", "System", "", "You inflicted 5.0 points of damage"},
        LineCase{"sender", "2025-03-01 18:04:11 [Trade] [Anna Wale Tanaka] WTS stuff", true, "2025-03-01T18:04:11",
                 "Trade", "Anna Wale Tanaka", "WTS stuff"},
        LineCase{"empty_channel_and_sender", "2025-03-01 00:00:00 [] [] hi", true, "2025-03-01T00:00:00", "", "", "hi"},
        LineCase{"empty_message", "2025-03-01 00:00:00 [System] [] ", true, "2025-03-01T00:00:00", "System", "", ""},
        LineCase{"line_end_removed", "2025-03-01 00:00:00 [System] [] hi\r\n\r\n", true, "2025-03-01T00:00:00",
                 "System", "", "hi"},
        LineCase{"leap_day", "2024-02-29 23:59:59 [System] [] x", true, "2024-02-29T23:59:59", "System", "", "x"},
        LineCase{"brackets_in_message_kept", "2025-03-01 00:00:00 [Local] [A] see [this] ]", true,
                 "2025-03-01T00:00:00", "Local", "A", "see [this] ]"},
        LineCase{"references_decoded_in_message_only",
                 "2025-03-01 00:00:00 [a&amp;b] [c&#91;] &#91;x&#93; &quot;q&quot;", true, "2025-03-01T00:00:00",
                 "a&amp;b", "c&#91;", "[x] \"q\""},
        LineCase{"month_13", "2025-13-01 00:00:00 [System] [] x", false},
        LineCase{"day_31_of_30_day_month", "2025-04-31 00:00:00 [System] [] x", false},
        LineCase{"feb_29_not_leap", "2025-02-29 00:00:00 [System] [] x", false},
        LineCase{"hour_24", "2025-03-01 24:00:00 [System] [] x", false},
        LineCase{"minute_60", "2025-03-01 23:60:00 [System] [] x", false},
        LineCase{"day_0", "2025-03-00 10:00:00 [System] [] x", false},
        LineCase{"no_space_before_message", "2025-03-01 00:00:00 [System] []", false},
        LineCase{"leading_space", " 2025-03-01 00:00:00 [System] [] x", false},
        LineCase{"short_year", "225-03-01 00:00:00 [System] [] x", false},
        LineCase{"letter_in_time", "2025-03-01 0a:00:00 [System] [] x", false},
        LineCase{"missing_sender", "2025-03-01 00:00:00 [System] x", false}, LineCase{"empty", "\r\n", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LineParser, KeepsRawLineUndecoded) {
    const auto line = LineParser().parse("2025-03-01 00:00:00 [Local] [A] a &amp; b\n", 1);
    ASSERT_TRUE(line);
    // The raw line loses its line end but keeps "&amp;" as written, while the message has it
    // decoded.
    EXPECT_EQ(line->raw_line, "2025-03-01 00:00:00 [Local] [A] a &amp; b");
    EXPECT_EQ(line->message, "a & b");
}

}  // namespace
}  // namespace quillane
