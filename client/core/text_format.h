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

// A fixed number of decimals, rounded from the exact binary value with halves to the even digit
// (0.125 with two decimals is 0.12): 3.14, 0.5000, 1000.00.
std::string format_fixed(double value, int decimals);

// format_fixed with a comma between groups of three digits of the whole part: 12,345.7.
std::string format_grouped(double value, int decimals);

}  // namespace quillane
