#pragma once
// Blanks around a text.
#include <string_view>

namespace quillane {

// The text without the blanks (space, tab, line ends, form feed, vertical tab) at either end;
// whatever the process locale, so "\xa0" and other bytes above 127 stay.
constexpr std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace quillane
