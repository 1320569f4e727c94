// The credential scrubber: the same masks as the pattern set it replaces, on every short text, and
// texts of any length in time and stack in proportion to their length.
#include "core/log_scrub.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/logging.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

// The masks as regular expressions, the form they were first written in: slow and recursive on long
// text, so only short texts are compared against them.
std::string reference_scrub(std::string_view text) {
    // The order of the names does not matter: code is tried before code_verifier, but the quote or
    // equals sign required after the name makes the regex go back and try the longer one.
    const std::string names =
        "access_token|refresh_token|id_token|token|code|code_verifier|client_secret|password|secret";
    // A backslash takes the next character with it, so an escaped quote does not end the value.
    // The dot does not match a line break, and without a closing quote nothing matches, so an
    // unclosed member stays as it is.
    static const std::regex json_member("(\"(?:" + names + ")\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*(\")",
                                        std::regex::icase);
    // The name must start the text or follow one of the separators, which leaves xcode=1 alone. At
    // least one character of value is required, so code=& is unchanged.
    static const std::regex form_field("((?:^|[?&\\s;,])(?:" + names + ")=)[^&\\s;,\"]+", std::regex::icase);
    static const std::regex bearer("(Bearer\\s+)[A-Za-z0-9._~+/=-]+", std::regex::icase);
    // The word boundary keeps reauthorization and _authorization out, as the underscore counts as
    // a word character. Spaces belong to the value, so in "Authorization: Basic abc, x" all of
    // "Basic abc" is masked and the comma ends it.
    static const std::regex authorization("(\\b(?:proxy-)?authorization[\"']?\\s*[:=]\\s*[\"']?)[^\"'\\r\\n,;}]+",
                                          std::regex::icase);
    // The name state is masked only in this form; it is not among the names above, so a JSON
    // member called state keeps its value.
    static const std::regex state("((?:^|[?&\\s;,])state=)[^&\\s;,\"]+", std::regex::icase);
    // The first two parts need content and the third may be empty: eyJa.b. is masked, eyJa..c is
    // not.
    static const std::regex web_token("\\beyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*");
    static const std::regex email("[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}");
    std::string out(text);
    // Each step works on the result of the one before. "Authorization: Bearer abc" first becomes
    // "Authorization: Bearer ***" and then "Authorization: ***".
    out = std::regex_replace(out, json_member, "$1***$2");
    out = std::regex_replace(out, form_field, "$1***");
    out = std::regex_replace(out, bearer, "$1***");
    out = std::regex_replace(out, authorization, "$1***");
    out = std::regex_replace(out, state, "$1***");
    out = std::regex_replace(out, web_token, "***");
    if (out.find('@') != std::string::npos) out = std::regex_replace(out, email, "***");
    return out;
}

TEST(LogScrub, MasksWhatThePatternsMaskedOnTrickyAndRandomTexts) {
    const std::vector<std::string> crafted{
        "",
        "Loaded 12 rows",
        "{\"Access_Token\" :\t\"a\\\"b\\\\\", \"id_token\":\"x\"}",
        "\"token\": \"unclosed \\\n\" \"code\": \"later\"",
        "\"code_verifier\": \"v\" \"codex\": \"no\"",
        "code=1&CODE=2;password=p,secret=s state=st&state=",
        "xcode=1 ?code_verifier=v&code_verifierx=w",
        "Authorization: Basic abc, Proxy-Authorization='q' authorization=  ,x",
        "authorization:  \r\n  ;",
        "authorization\":\"  \"",
        "reauthorization: x  _authorization: y",
        "Bearer  a.b~c+d/e=f-g Bearer ! bearer\tz",
        "eyJa.b.c eyJa.b. xeyJa.b.c -eyJa-b.c.d eyJ.b.c eyJa..c",
        "ann@example.com a@b.c a@b.co.x a@b.com9x@c.org x@y@z.com a@b.c1.de",
        "me@host-name.travel. _x%y+z@a-b.c-d.ef",
        "\"password\": \"p@ss\" user@mail.example.org",
    };
    for (const std::string& text : crafted) EXPECT_EQ(scrub_secrets(text), reference_scrub(text)) << text;

    // Joining whole fragments makes names, quotes and separators meet often; single random letters
    // would hardly ever spell a name to mask.
    const std::vector<std::string> pieces{"\"",
                                          "token",
                                          "code",
                                          "code_verifier",
                                          "Password",
                                          "state",
                                          ":",
                                          " ",
                                          "\t",
                                          "\n",
                                          "\r",
                                          "\\",
                                          "=",
                                          "&",
                                          "?",
                                          ";",
                                          ",",
                                          "}",
                                          "'",
                                          "Bearer",
                                          "bearer",
                                          "Proxy-",
                                          "authorization",
                                          "eyJ",
                                          ".",
                                          "-",
                                          "_",
                                          "a",
                                          "Z9",
                                          "@",
                                          "ex",
                                          ".com",
                                          "%",
                                          "+",
                                          "xy.z",
                                          "\"token\": \"",
                                          "code=",
                                          "@b.cd"};
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(191);
    // This distribution includes both its ends, hence the size less one.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        for (int k = length(random); k > 0; --k) text += pieces[piece(random)];
        // Stops at the first difference, whose text is enough to work from, instead of reporting
        // up to 4,000 of them.
        ASSERT_EQ(scrub_secrets(text), reference_scrub(text)) << text;
    }
}

TEST(LogScrub, LongTextsOfEveryShapeFinish) {
    struct Shape {
        std::string before;
        std::string repeated;
        std::string after;
        std::string expected_start;  // of the scrubbed text
    };
    // Several shapes offer a possible match at every repeat that never completes, such as eyJa-
    // with no dot; scanning to the end from each would take quadratic time. In the shape ending in
    // a backslash, that backslash escapes the next repeat's first quote, so the value runs on
    // through token to the quote after it. What follows, : "x\, is outside any value and stays,
    // and the next match begins at the quote behind it.
    const std::vector<Shape> shapes{
        {"{\"error\": \"", "a", "@example.com\"}", "{\"error\": \"***\"}"},
        {"{\"token\": \"", "a", "\"}", "{\"token\": \"***\"}"},
        {"code=", "x", "", "code=***"},
        {"", "a", "@example.com", "***"},
        {"Bearer ", "A", "", "Bearer ***"},
        {"authorization:", " ", ",", "authorization:"},
        {"", "eyJa-", "", "eyJa-eyJa-"},
        {"", "a@", "", "a@a@"},
        {"", "a.", "@b", "a.a."},
        {"", "\"token\": \"x\\", "", "\"token\": \"***\": \"x\\\"token\": \"***\""},
        {"", "?code=&", "", "?code=&?code="},
    };
    for (std::size_t size : {std::size_t{100} << 10, std::size_t{1} << 20}) {
        for (const Shape& shape : shapes) {
            std::string text = shape.before;
            while (text.size() < size) text += shape.repeated;
            text += shape.after;
            const std::string out = scrub_secrets(text);
            // Only the start is compared, since shapes with nothing to mask come back at full
            // length, and a failure prints 40 characters instead of a megabyte.
            EXPECT_TRUE(out.starts_with(shape.expected_start))
                << shape.before << shape.repeated << " " << size << ": " << out.substr(0, 40);
        }
    }
}

TEST(LogScrub, ACutTextIsMaskedToItsEndAndMarked) {
    const std::string token(std::size_t{1} << 20, 'a');
    // The cut takes the closing quote away, and scrub_secrets leaves an unclosed member alone, so
    // a cut text needs its open value masked as well. The plain == inside EXPECT_TRUE keeps long
    // texts out of a failure report.
    EXPECT_TRUE(scrub_log_text("{\"access_token\": \"" + token + "\"}") ==
                "{\"access_token\": \"***" + std::string(LOGGED_TEXT_CUT_MARK));
    // After the cut the address has no dot or ending left, yet it must still be masked.
    EXPECT_TRUE(scrub_log_text("mail a@" + token + ".com") == "mail ***" + std::string(LOGGED_TEXT_CUT_MARK));
    // Short texts come back as scrub_secrets gives them, and the cut never splits a character.
    EXPECT_EQ(scrub_log_text("\"token\": \"t"), "\"token\": \"t");
    // The two-byte character begins on the last byte that fits, so it is dropped whole and the
    // result is one byte under the limit.
    const std::string wide = std::string(MAX_LOGGED_TEXT_BYTES - 1, 'x') + "\xC3\xA9" + "tail";
    EXPECT_EQ(cut_log_text(wide), std::string(MAX_LOGGED_TEXT_BYTES - 1, 'x'));

    testing::LogCapture capture;
    get_logger("Test").warning("reply {}", std::string(std::size_t{1} << 20, 'b'));
    get_logger("Test").warning("reply {}", "c@" + token + ".example.com");
    const auto messages = capture.messages();
    // Must stop the test on failure, because messages[1] is read below.
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& message : messages) {
        // The limit applies to the text before the mark, so a whole message may be longer by the
        // mark.
        EXPECT_LE(message.size(), MAX_LOGGED_TEXT_BYTES + LOGGED_TEXT_CUT_MARK.size());
        EXPECT_TRUE(message.ends_with(LOGGED_TEXT_CUT_MARK));
    }
    EXPECT_TRUE(messages[1] == "reply ***" + std::string(LOGGED_TEXT_CUT_MARK));
}

}  // namespace
}  // namespace quillane
