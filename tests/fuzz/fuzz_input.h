#pragma once
// What every fuzz target does with its input first: the bytes as text, and the text read as a
// reply or file of JSON the way the program reads one (a value, or discarded when it is no JSON).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/json_parse.h"

namespace quillane::fuzz {

inline std::string input_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Through the program's one reader of outside JSON, which bounds the nesting while it parses.
inline Json input_json(const std::string& text) { return parse_json(text); }

}  // namespace quillane::fuzz
