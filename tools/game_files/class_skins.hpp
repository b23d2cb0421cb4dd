#pragma once
// The class skins: one 64 by 64 character skin for each class 2 to 9, each
// dressed so that the class reads at a glance. The game embeds them as PNGs.

#include <cstdint>

#include "pixel_art.hpp"

namespace class_skins {

inline constexpr std::uint64_t FIRST_CLASS = 2;
inline constexpr std::uint64_t LAST_CLASS = 9;

pixel_art::Image class_skin(std::uint64_t class_of);

}  // namespace class_skins
