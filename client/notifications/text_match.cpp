/*
 * Folds only A to Z, byte by byte and independent of the locale, so the bytes of other characters
 * pass unchanged.
 */
#include "notifications/text_match.h"

#include <algorithm>

namespace quillane {
namespace {

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_char(c);
    return out;
}

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
    // Needed for an empty haystack, where the search would return end and report an empty needle
    // as missing.
    if (needle.empty()) return true;
    const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                   [](char a, char b) { return lower_char(a) == lower_char(b); });
    return found != haystack.end();
}

}  // namespace quillane
