#pragma once
#include <cmath>

namespace quillane {

// Nearest whole number, ties to the even one (0.5 -> 0, 1.5 -> 2, 2.5 -> 2). nearbyint rounds so
// in the default rounding mode; the value must lie well inside long long's range.
inline long long round_half_even(double value) { return static_cast<long long>(std::nearbyint(value)); }

}  // namespace quillane
