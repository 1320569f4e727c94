#pragma once
// What every fuzz target does with its input first: the bytes as text, and the text read as a
// reply or file of JSON the way the program reads one (a value, or discarded when it is no JSON).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"

namespace quillane::fuzz {

inline std::string input_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Today a plain parse: nlohmann's parser and destructor keep their own stacks, so depth alone
// does not end them; what a reader then does with a deep value is what the deep seeds test. Once
// the program reads outside JSON through one bounded parser, this calls that parser.
inline Json input_json(const std::string& text) { return Json::parse(text, nullptr, false); }

}  // namespace quillane::fuzz
