#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quillane {

// Whether text begins with a literal. Its length is known when compiled, so the comparison is a
// few machine words, not a call: every line of a log is asked several of these.
template <std::size_t N>
inline bool begins_with(std::string_view text, const char (&literal)[N]) {
    constexpr std::size_t size = N - 1;
    return text.size() >= size && std::memcmp(text.data(), literal, size) == 0;
}

// The same at an offset into text.
template <std::size_t N>
inline bool has_at(std::string_view text, std::size_t at, const char (&literal)[N]) {
    constexpr std::size_t size = N - 1;
    return text.size() >= at + size && std::memcmp(text.data() + at, literal, size) == 0;
}

}  // namespace quillane
