/*
 * Checks json_text and append_json_text against the library's dump(), which is the reference both
 * for the text written and for refusing strings that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/json_write.h"

namespace quillane {
namespace {

// The writer must give the library's own text for every kind of value, escapes and numbers most.
TEST(JsonWrite, TextIsTheLibrarysCompactDump) {
    // JSON has no spelling for NaN and infinity; dump() writes both as null, so the writer has to
    // do the same.
    const std::vector<Json> values = {
        nullptr,
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::uint64_t>::max(),
        0.0,
        -0.0,
        0.1,
        1.25,
        50.0 + 0.37 * 3,
        1e300,
        -2.5e-308,
        5e-324,
        std::nan(""),
        std::numeric_limits<double>::infinity(),
        "",
        "plain text",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t",
        std::string("\x01\x1f\x7f", 3),
        std::string("nul \0 inside", 12),
        "Épée Ängel — 日本 😀",
        "tab\tand é",
        Json::array(),
        Json::object(),
        Json::array({1, "two", nullptr, Json::array({Json::object()})}),
        Json{{"z", 1}, {"a", Json{{"nested \"key\"", {1.5, false}}}}, {"é", "ü"}, {"", nullptr}},
    };
    for (const Json& value : values) EXPECT_EQ(json_text(value), value.dump()) << value.dump();

    std::string out = "prefix ";
    // The text already in the string must survive, which a writer that assigned instead of
    // appending would break.
    append_json_text(out, Json{{"k", "v"}});
    EXPECT_EQ(out, R"(prefix {"k":"v"})");
}

TEST(JsonWrite, TextThatIsNotUtf8IsRefusedAsTheLibraryRefusesIt) {
    // In turn: a byte UTF-8 never uses, a two-byte character cut short at the end, and a
    // continuation byte with nothing to continue.
    for (const std::string& bad : {std::string("\xff"), std::string("ok \xc3"), std::string("a\x80z")}) {
        EXPECT_THROW(Json(bad).dump(), Json::type_error);
        EXPECT_THROW(json_text(Json(bad)), Json::type_error);
        // Here the bad text is a member name, which needs the same check as a value.
        EXPECT_THROW(json_text(Json{{bad, 1}}), Json::type_error);
    }
}

}  // namespace
}  // namespace quillane
