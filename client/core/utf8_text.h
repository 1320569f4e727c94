#pragma once
// Characters of UTF-8 texts: counted, cut and changed in case by code point, never inside one.
// Texts from outside may hold bytes that start no valid sequence: each such byte counts as one
// character and is kept as it is.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillane {

// The number of characters (code points).
std::size_t utf8_length(std::string_view text);

// The first count characters of the text (all of it when it has no more).
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// The text with the capital letters of the Latin, Greek, Cyrillic and Armenian alphabets (the
// letters keyboards carry) in lower or upper case, whatever the process locale; other
// characters stay as they are.
std::string utf8_lower(std::string_view text);
std::string utf8_upper(std::string_view text);

// The UTF-8 form of one code point (below 0x110000).
std::string utf8_encode(char32_t code);

}  // namespace quillane
