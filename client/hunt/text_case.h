#pragma once
// Case folding and trimming of game names, which the hunt engine compares without regard to case.
#include <string>
#include <string_view>

namespace quillane {

std::string to_lower(std::string_view text);
std::string trim(std::string_view text);

}  // namespace quillane
