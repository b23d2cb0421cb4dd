/*
 * Turns the integer generator into fractions and a weighted choice; each function advances the
 * caller's state once per result.
 */
#include "support/xorshift.hpp"

#include <algorithm>

#include "support/stop.hpp"

namespace support {

float draw_fraction(std::uint32_t& state) {
    return static_cast<float>(static_cast<double>(xorshift32(state)) / 4294967295.0);
}

float draw_fraction_below_one(std::uint32_t& state) { return std::min(draw_fraction(state), 0.9999999f); }

std::size_t weighted_pick(std::uint32_t& state, std::span<const float> weights) {
    SUPPORT_ASSERT(!weights.empty());
    float total = 0.0f;
    for (const float weight : weights) total += weight;
    float target = draw_fraction_below_one(state) * total;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] > target) return i;
        target -= weights[i];
    }
    // Reached when all weights are zero, as 0 > 0 is false, or when float rounding leaves the
    // target at or above the last weight.
    return weights.size() - 1;
}

}  // namespace support
