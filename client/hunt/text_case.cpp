/*
 * Lower-cases and trims copies of text one byte at a time; the caller's text is left as it was.
 */
#include "hunt/text_case.h"

#include <algorithm>
#include <cctype>

namespace quillane {

std::string to_lower(std::string_view text) {
    std::string out(text);
    // std::tolower needs a value in the unsigned char range, so a negative char is converted
    // first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view text) {
    const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace quillane
