#pragma once
// Numbers from outside the program (files, service replies, the desktop's tools) turned into
// whole numbers, sizes and durations with a range check. Converting a real value that the target
// type cannot hold is undefined behaviour in C++ (a garbage value on one compiler, a trap on
// another), and a whole number of a wider type would silently wrap; these functions answer
// "out of range" (an empty optional) instead, and the caller decides what that means.
#include <chrono>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <ratio>
#include <type_traits>
#include <utility>

namespace quillane {

// What a real value with a fractional part gives.
enum class Fraction {
    Refuse,    // not a whole number: out of range
    Truncate,  // the whole part (toward zero)
};

template <class T>
concept CheckedWhole = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool>;

template <class T>
concept CheckedSource = std::is_arithmetic_v<T> && !std::same_as<std::remove_cv_t<T>, bool>;

// value as a T; empty when value is NaN, infinite, outside T's range or (with Fraction::Refuse)
// not a whole number.
template <CheckedWhole T, CheckedSource From>
std::optional<T> checked_whole(From value, Fraction fraction = Fraction::Refuse) {
    if constexpr (std::is_integral_v<From>) {
        if (!std::in_range<T>(value)) return std::nullopt;
        return static_cast<T>(value);
    } else {
        if (!std::isfinite(value)) return std::nullopt;
        const From whole = std::trunc(value);
        if (whole != value && fraction == Fraction::Refuse) return std::nullopt;
        // Both bounds are 0 or powers of two, so the real type holds them exactly; the upper one
        // is the first value past T's maximum.
        const From lowest = static_cast<From>(std::numeric_limits<T>::min());
        const From past_highest = std::ldexp(From(1), std::numeric_limits<T>::digits);
        if (whole < lowest || whole >= past_highest) return std::nullopt;
        return static_cast<T>(whole);
    }
}

// count units of Unit (std::chrono::seconds by default) as a Duration with a whole-number
// count; a part of Duration's tick is dropped. Empty when Duration cannot hold it.
template <class Duration, class Unit = std::chrono::seconds, CheckedSource From>
requires CheckedWhole<typename Duration::rep> std::optional<Duration> checked_duration(From count) {
    using Scale = std::ratio_divide<typename Unit::period, typename Duration::period>;
    // long double holds every 64-bit count exactly where it is wider than double; near the ends
    // of the range elsewhere the check is on the scaled value, so it still never overflows.
    const long double ticks = static_cast<long double>(count) * Scale::num / Scale::den;
    const auto whole = checked_whole<typename Duration::rep>(ticks, Fraction::Truncate);
    if (!whole) return std::nullopt;
    return Duration(*whole);
}

// when + delta; empty when the clock's time point cannot hold the sum.
template <class Clock, class Duration>
std::optional<std::chrono::time_point<Clock, Duration>> checked_add(std::chrono::time_point<Clock, Duration> when,
                                                                    Duration delta) {
    using Rep = typename Duration::rep;
    const Rep base = when.time_since_epoch().count();
    const Rep step = delta.count();
    if (step > 0 && base > std::numeric_limits<Rep>::max() - step) return std::nullopt;
    if (step < 0 && base < std::numeric_limits<Rep>::min() - step) return std::nullopt;
    return when + delta;
}

}  // namespace quillane
