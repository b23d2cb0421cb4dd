#pragma once
// The IEEE total order of floats as unsigned keys: -NaN < -inf < ... < -0 <
// +0 < ... < +inf < +NaN. Sorting by these keys is what "total order" sorts
// of distances, fractions and health use.
#include <bit>
#include <compare>
#include <cstdint>

namespace support {

constexpr std::uint32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

constexpr std::uint64_t total_order_key(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
}

constexpr bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }
constexpr bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

constexpr std::strong_ordering total_compare(float a, float b) { return total_order_key(a) <=> total_order_key(b); }
constexpr std::strong_ordering total_compare(double a, double b) { return total_order_key(a) <=> total_order_key(b); }

}  // namespace support
