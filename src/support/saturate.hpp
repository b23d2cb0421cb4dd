#pragma once
// Conversions and counters that clamp instead of overflowing. A plain cast of
// an out-of-range float to an integer is undefined behaviour; these are not.
#include <cmath>
#include <concepts>
#include <limits>

namespace support {

// Float to integer, cut toward zero: NaN gives 0, values below the target's
// range give its minimum (0 for unsigned), values above give its maximum.
template <std::integral I, std::floating_point F>
    requires(!std::same_as<I, bool>)
constexpr I saturating_cast(F value) {
    using limits = std::numeric_limits<I>;
    if (value != value) return 0;  // NaN
    // 2^digits is exact in every floating type and one past the maximum.
    const F upper = static_cast<F>(limits::max() / 2 + 1) * F(2);
    if (value >= upper) return limits::max();
    if constexpr (limits::is_signed) {
        if (value < -upper) return limits::min();
    } else {
        if (value <= F(0)) return 0;
    }
    return static_cast<I>(value);
}

template <std::unsigned_integral U>
constexpr U saturating_add(U a, U b) {
    const U sum = static_cast<U>(a + b);
    return sum < a ? std::numeric_limits<U>::max() : sum;
}

template <std::unsigned_integral U>
constexpr U saturating_sub(U a, U b) {
    return a > b ? static_cast<U>(a - b) : U(0);
}

template <std::unsigned_integral U>
constexpr U saturating_mul(U a, U b) {
    if (a != 0 && b > std::numeric_limits<U>::max() / a) return std::numeric_limits<U>::max();
    return static_cast<U>(a * b);
}

}  // namespace support
