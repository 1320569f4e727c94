#pragma once
#include <cmath>

namespace quillane {

// Nearest whole number, ties to the even one (0.5 -> 0, 1.5 -> 2, 2.5 -> 2). nearbyint rounds so
// in the default rounding mode; the value must lie well inside long long's range.
inline long long round_half_even(double value) { return static_cast<long long>(std::nearbyint(value)); }

// The value in whole hundredths, an exact half going to the even hundredth. The hundredths are
// first taken to 9 decimals, so a product that binary fractions leave just beside a half (100 ×
// 0.025 is 2.5000000000000004) rounds as the decimal value does. Values too large to hold
// hundredths come back as they are.
inline double round_hundredths_half_even(double value) {
    const double hundredths = value * 100;
    if (!std::isfinite(hundredths) || std::fabs(hundredths) >= 1e15) return value;
    const double cleaned = std::round(hundredths * 1e9) / 1e9;
    return std::nearbyint(cleaned) / 100;
}

}  // namespace quillane
