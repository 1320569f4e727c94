/*
 * Holds parse_json and parse_json_or_throw against the library's own Json::parse: the same value
 * down to number types and member order, and a refusal of the same texts, with nesting past
 * JSON_MAX_DEPTH refused on top. The first reports a refusal by a discarded value and a problem
 * text, the second by throwing, so the tests put their texts to both. Small helpers build deeply
 * nested texts and compare two values strictly. The last test covers reading from a stream and the
 * shortened quotation that json_excerpt makes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/json_parse.h"
#include "core/text_format.h"

namespace quillane {
namespace {

// A depth of 2 gives [[]], so the innermost array is empty and still counts as a level.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A depth of 2 gives {"a":{"a":1}}: the number in the middle adds no level, so depth is exactly
// the count of open braces.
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
    // The text of open brackets alone must be reported as too deep and not as unfinished, so the
    // depth has to be checked while reading, before the end of the text is reached.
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
        // Failure is told by is_discarded and not by a null value, since null is a valid JSON text
        // of its own.
        EXPECT_EQ(!value.is_discarded(), c.readable);
        if (c.readable) {
            EXPECT_TRUE(problem.empty());
            // What comes back can be written and copied like any value.
            EXPECT_EQ(value.dump(), Json::parse(c.text).dump());
        } else {
            // The number is spelled out here while the cases use JSON_MAX_DEPTH, so a change of
            // the limit has to be followed in this text as well.
            EXPECT_EQ(problem, "nested deeper than 512 levels");
            EXPECT_THROW(parse_json_or_throw(c.text), Json::parse_error);
        }
    }
}

TEST(JsonParse, ProblemsAndMessagesStayShortWhateverTheText) {
    const std::string long_text(1'000'000, 'x');
    // With no closing quote the whole million characters are still one token when the error is
    // found.
    const std::string unterminated = "\"" + long_text;
    // The faulty escape stands after the long run, so here too the parser fails with a very long
    // token in hand.
    const std::string bad_escape = "[\"" + long_text + "\\q\"]";
    // Pointers keep the loop's list from copying two strings of a million characters.
    for (const std::string* text : {&unterminated, &bad_escape}) {
        std::string problem;
        EXPECT_TRUE(parse_json(*text, &problem).is_discarded());
        EXPECT_LE(problem.size(), LONGEST_PROBLEM);
        EXPECT_NE(problem.find("parse error"), std::string::npos) << problem;
        // The message has to be read, which EXPECT_THROW does not allow; ADD_FAILURE then catches
        // the case where nothing is thrown.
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
        // The expected message comes from the library at run time, so the check does not depend on
        // the wording of one library version.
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
    // 1e999 is correct JSON grammar but past the largest double, about 1.8e308, so this refusal is
    // about range and not syntax.
    EXPECT_TRUE(parse_json("[1e999]", &problem).is_discarded());
    EXPECT_FALSE(problem.empty());
}

// Equal with the same types all the way down (the library's == takes 1, 1u and 1.0 as one value,
// and -0.0 as 0.0) and members in the same order.
bool same(const Json& a, const Json& b) {
    // Past this line b has the type of a, so the switch may look at a alone and read both the same
    // way.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::object: {
            // The loop below steps y along with x but tests only x for the end, so unequal sizes
            // must be ruled out first.
            if (a.size() != b.size()) return false;
            // Members are paired by position and not looked up by name, which is what makes a
            // different order count as a difference.
            for (auto x = a.items().begin(), y = b.items().begin(); x != a.items().end(); ++x, ++y)
                if (x.key() != y.key() || !same(x.value(), y.value())) return false;
            return true;
        }
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a[i], b[i])) return false;
            return true;
        }
        case Json::value_t::number_float:
            // A NaN would differ even from itself here, but JSON text cannot spell one, so no
            // parsed value holds it.
            return a.get<double>() == b.get<double>() && std::signbit(a.get<double>()) == std::signbit(b.get<double>());
        // Strings, booleans, null and whole numbers end here; with the types already equal, == has
        // no conversion left to hide a difference.
        default: return a == b;
    }
}

TEST(JsonParse, GivesTheLibrarysValueOrRefusalForEveryText) {
    // A case is only a text, because Json::parse decides what is expected of it. Texts with a NUL
    // inside are built with an explicit length, since a plain literal would be cut at the NUL.
    const std::string cases[] = {
        // the store's records and plain replies
        R"({"Id":17,"Name":"Item number 17","DisplayName":null,"Type":"Weapon","Properties":{"Weight":0.7000000000000001,"Economy":{"MaxTT":1.25}},"Links":{"$Url":"/items/17"}})",
        " \t\r\n{ \"b\" : [ 1 , 2 ] ,\n \"a\" : { } , \"c\" : [ ] , \"d\" : true , \"e\" : false } \n",
        "[[],{},[{}],[[[]]],{\"a\":{\"b\":[]}}]",
        R"({"a":1,"b":2,"a":{"c":3}})",  // a repeated name keeps its place and takes the last value
        R"({"a":[1],"a":[]})",
        // numbers: unsigned, signed, real; those no whole type holds become reals or faults
        "0", "-0", "-0.0", "0.0", "7", "-7", "1.5", "0.1", "1E+2", "1e-2", "1.5e-3", "-2.5E3", "18446744073709551615",
        "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
        "1.7976931348623157e308", "1e308", "1e309", "-1e309", "4.9e-324", "1e-400", "2.2250738585072011e-308",
        "[0.30000000000000004,1e22,1e23,9007199254740993]", "01", "-01", "1.", ".5", "+1", "-", "1e", "1e+", "--1",
        "1.e5", "0x10", "1-2", "Infinity", "NaN",
        // strings: escapes, UTF-8, faults
        R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u00e9")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\q")", "\"\\",
        "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x9F\xBF\"",
        "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"", "\"\xFF\"",
        "\"a\x01\"", "\"a\x7F\"", "\"tab\there\"", "\"unterminated", std::string("\"a\0b\"", 5),
        // literals and syntax faults
        "true", "false", "null", "nul", "truex", "[true false]", "\xEF\xBB\xBF{}", "{} x", "{}{}", "[1,]",
        R"({"a":1,})", "{,}", "[", "{", R"({"a")", R"({"a":)", R"({"a" 1})", "{1:2}", "", "   ", "[1 2]",
        R"(["a" "b"])", "]", "/* note */ 1", std::string("[1]\0", 4)};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The false turns exceptions off, so a faulty text yields a discarded value to compare
        // with.
        const Json expected = Json::parse(text, nullptr, false);
        const Json value = parse_json(text);
        EXPECT_EQ(value.is_discarded(), expected.is_discarded());
        if (!expected.is_discarded()) {
            EXPECT_TRUE(same(value, expected)) << value.dump() << " against " << expected.dump();
            EXPECT_TRUE(same(parse_json_or_throw(text), expected));
        } else {
            // The base class is expected because a refusal is not always a parse_error: for a
            // number such as 1e309 the library throws out_of_range.
            EXPECT_THROW(parse_json_or_throw(text), Json::exception);
        }
    }
}

TEST(JsonParse, ReadsStreamsAndQuotesValuesAsExcerpts) {
    // The text has b before a, so a reader that sorted its members would fail the comparison
    // below.
    std::istringstream good(R"({"b": [1, 2], "a": "x"})");
    EXPECT_EQ(parse_json_or_throw(good).dump(), R"({"b":[1,2],"a":"x"})");
    std::istringstream deep(nested_arrays(100'000));
    EXPECT_THROW(parse_json_or_throw(deep), Json::parse_error);

    EXPECT_EQ(json_excerpt(Json{{"error", "bad"}}), R"({"error":"bad"})");
    const Json long_value = Json::array({std::string(1'000'000, 'y')});
    const std::string quoted = json_excerpt(long_value);
    EXPECT_LE(quoted.size(), LONGEST_PROBLEM);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // excerpt begins as the written value does.
    EXPECT_EQ(quoted.rfind("[\"yyy", 0), 0u);
}

}  // namespace
}  // namespace quillane
