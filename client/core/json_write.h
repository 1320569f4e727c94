#pragma once
// Compact JSON text written without the library's general serialiser, for the large values the
// program writes often (upload batches, the response cache's elements): the same text as
// Json::dump(), byte for byte, and the same type_error for a string that is not UTF-8.
#include <string>

#include "core/json.h"

namespace quillane {

// value as compact JSON text, appended to out.
void append_json_text(std::string& out, const Json& value);

// value as compact JSON text: value.dump().
std::string json_text(const Json& value);

}  // namespace quillane
