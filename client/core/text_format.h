#pragma once
// Number-to-text forms that messages and files rely on.
#include <cstdint>
#include <string>

namespace quillane {

// The shortest text that reads back as the same double, always with a fraction or an exponent:
// 1.0, 0.85, 1e+20, nan, inf.
std::string format_real(double value);

// A whole number with a comma between groups of three digits: 12,345.
std::string format_thousands(std::int64_t value);

}  // namespace quillane
