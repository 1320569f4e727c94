#pragma once
// The one reader of JSON text from outside the program: service replies, files of the data folder,
// records kept in the store. Nesting is bounded while the text is parsed, so whatever walks the
// value afterwards (copying, writing, comparing, a recursive reader) stays within a known depth;
// the library parses without recursion, everything after it recurses once per level.
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// Far beyond any real reply or file (a few levels): a crafted value nested 100,000 levels would
// exhaust a thread's stack in the first copy.
inline constexpr int JSON_MAX_DEPTH = 512;

// The text's value, or a discarded value (is_discarded()) when it is not JSON or nests deeper
// than JSON_MAX_DEPTH levels. problem, when given, then says why in one line of bounded length
// ("nested deeper than 512 levels", or the parser's message cut to an excerpt).
Json parse_json(std::string_view text, std::string* problem = nullptr);

// The same, raising Json::parse_error for either fault, with a message of bounded length, for
// readers that already catch the library's errors.
Json parse_json_or_throw(std::string_view text);
Json parse_json_or_throw(std::istream& in);

// A value from outside as a message may quote it: its compact JSON text, cut as excerpt() cuts
// (core/text_format.h).
std::string json_excerpt(const Json& value);

}  // namespace quillane
