#pragma once
// Case-blind text tests of the notification filters. Names and chat text are compared after
// lower-casing ASCII letters; other characters compare as they are.
#include <string>
#include <string_view>

namespace quillane {

std::string lower_ascii(std::string_view text);

// Whether needle occurs in haystack, ignoring the case of ASCII letters.
bool contains_ignoring_case(std::string_view haystack, std::string_view needle);

}  // namespace quillane
