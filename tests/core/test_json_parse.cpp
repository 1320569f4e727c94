#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/json_parse.h"
#include "core/text_format.h"

namespace quillane {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

// Longer than any line this helper writes: the parser's own message quotes what it read last.
constexpr std::size_t LONGEST_PROBLEM = EXCERPT_CHARACTERS * 4 + 100;

TEST(JsonParse, NestingIsRefusedPastTheLimitAndKeptUpToIt) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"arrays at the limit", nested_arrays(JSON_MAX_DEPTH), true},
        {"objects at the limit", nested_objects(JSON_MAX_DEPTH), true},
        {"arrays one past it", nested_arrays(JSON_MAX_DEPTH + 1), false},
        {"objects one past it", nested_objects(JSON_MAX_DEPTH + 1), false},
        {"100,000 arrays", nested_arrays(100'000), false},
        {"100,000 objects", nested_objects(100'000), false},
        {"100,000 arrays never closed", std::string(100'000, '['), false},
        {"deep in a member", R"({"error": )" + nested_arrays(100'000) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const Json value = parse_json(c.text, &problem);
        EXPECT_EQ(!value.is_discarded(), c.readable);
        if (c.readable) {
            EXPECT_TRUE(problem.empty());
            // What comes back can be written and copied like any value.
            EXPECT_EQ(value.dump(), Json::parse(c.text).dump());
        } else {
            EXPECT_EQ(problem, "nested deeper than 512 levels");
            EXPECT_THROW(parse_json_or_throw(c.text), Json::parse_error);
        }
    }
}

TEST(JsonParse, ProblemsAndMessagesStayShortWhateverTheText) {
    const std::string long_text(1'000'000, 'x');
    const std::string unterminated = "\"" + long_text;
    const std::string bad_escape = "[\"" + long_text + "\\q\"]";
    for (const std::string* text : {&unterminated, &bad_escape}) {
        std::string problem;
        EXPECT_TRUE(parse_json(*text, &problem).is_discarded());
        EXPECT_LE(problem.size(), LONGEST_PROBLEM);
        EXPECT_NE(problem.find("parse error"), std::string::npos) << problem;
        try {
            parse_json_or_throw(*text);
            ADD_FAILURE() << "no error";
        } catch (const Json::parse_error& e) {
            EXPECT_LE(std::string(e.what()).size(), LONGEST_PROBLEM);
            EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos);
        }
    }
    // A short message is the library's own, unchanged.
    try {
        parse_json_or_throw("[1,");
        ADD_FAILURE() << "no error";
    } catch (const Json::parse_error& e) {
        std::string expected;
        try {
            [[maybe_unused]] const Json never = Json::parse("[1,");
        } catch (const Json::parse_error& original) {
            expected = original.what();
        }
        EXPECT_EQ(std::string(e.what()), expected);
    }
    // A number no number type holds is no value either.
    std::string problem;
    EXPECT_TRUE(parse_json("[1e999]", &problem).is_discarded());
    EXPECT_FALSE(problem.empty());
}

TEST(JsonParse, ReadsStreamsAndQuotesValuesAsExcerpts) {
    std::istringstream good(R"({"b": [1, 2], "a": "x"})");
    EXPECT_EQ(parse_json_or_throw(good).dump(), R"({"b":[1,2],"a":"x"})");
    std::istringstream deep(nested_arrays(100'000));
    EXPECT_THROW(parse_json_or_throw(deep), Json::parse_error);

    EXPECT_EQ(json_excerpt(Json{{"error", "bad"}}), R"({"error":"bad"})");
    const Json long_value = Json::array({std::string(1'000'000, 'y')});
    const std::string quoted = json_excerpt(long_value);
    EXPECT_LE(quoted.size(), LONGEST_PROBLEM);
    EXPECT_EQ(quoted.rfind("[\"yyy", 0), 0u);
}

}  // namespace
}  // namespace quillane
