#pragma once
// The run's random generator: 32-bit xorshift with shifts 13, 17 and 5. Every
// random rule of a run draws from one state in a fixed order, so a seed
// repeats a run exactly. A state of 0 never changes; seeders map 0 to 1.
#include <cstddef>
#include <cstdint>
#include <span>

namespace support {

// Advances the state and returns the new state.
constexpr std::uint32_t xorshift32(std::uint32_t& state) {
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// Advances, then the new state / 4294967295 in double, rounded to float.
// Can be exactly 1.0.
float draw_fraction(std::uint32_t& state);

// draw_fraction, then at most 0.9999999f.
float draw_fraction_below_one(std::uint32_t& state);

// One draw below one; target = draw * (sum of weights, added in list order,
// in float); walks the list taking the first weight greater than the
// remaining target, else subtracting it; the last entry when none is taken.
// Stops the program on an empty list.
std::size_t weighted_pick(std::uint32_t& state, std::span<const float> weights);

}  // namespace support
