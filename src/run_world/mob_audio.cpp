/*
 * Draws one pseudo-random fraction per pick and scales it to an index, stepping over the group's
 * previous one; equal picker states and equal calls give equal picks.
 */
#include "run_world/mob_audio.hpp"

#include "support/stop.hpp"

namespace mob_audio {

float next_fraction(VariantPicker& picker) {
    std::uint32_t x = picker.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    picker.state = x;
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

std::uint64_t pick_variant(VariantPicker& picker, std::string_view group, std::uint64_t count) {
    if (count == 0) support::stop_assertion("count > 0");
    const auto found = picker.last.find(group);
    const bool skip = found != picker.last.end() && count > 1;
    const float r = next_fraction(picker);
    const std::uint64_t n = skip ? count - 1 : count;
    const float scaled = r * static_cast<float>(n);
    auto index = scaled > 0.0f ? static_cast<std::uint64_t>(scaled) : 0;
    // With count 3 and last index 1, n is 2: a draw of 0 stays 0 and a draw of 1 becomes 2.
    if (skip && index >= found->second) ++index;
    if (found != picker.last.end()) found->second = index;
    else picker.last.emplace(std::string(group), index);
    return index;
}

}  // namespace mob_audio
