#pragma once
// Chooses which recorded variant of a sound group plays: deterministic, and
// never the same variant twice in a row for a group with two or more.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace mob_audio {

inline constexpr std::uint32_t PICKER_START = 0x915E41B3u;

struct VariantPicker {
    std::map<std::string, std::uint64_t, std::less<>> last;
    std::uint32_t state = PICKER_START;
};

// One xorshift step (13, 17, 5) of the picker's state and the fraction in
// [0, 1) of its top 24 bits: the shared random source of the world audio.
float next_fraction(VariantPicker& picker);

// An index in 0..count-1; count must be at least 1.
std::uint64_t pick_variant(VariantPicker& picker, std::string_view group, std::uint64_t count);

}  // namespace mob_audio
