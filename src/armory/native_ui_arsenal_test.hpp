#pragma once
// The later half of the scripted armory walk: class buttons and their starters,
// a live fight of each regular class, the class talent trees and builds, the
// pages side by side at two sizes, the rebuilt menus and their warm look.

#include <cstdint>

namespace engine {
class World;
}

namespace armory {

// The first frames of these groups; a walk may be started at one of them.
inline constexpr std::uint32_t ARSENAL_FIRST_FRAME = 584;
inline constexpr std::uint32_t CLASS_DEPTH_FIRST_FRAME = 676;
inline constexpr std::uint32_t PARITY_FIRST_FRAME = 1000;
inline constexpr std::uint32_t REBUILD_FIRST_FRAME = 1152;

// The stages of frame `n` (584 to 996). False when the frame is to be tried again next frame.
bool arsenal_stages(engine::World& world, std::uint32_t n);
// The stages of frame `n` (1000 to 1330).
void menu_parity_stages(engine::World& world, std::uint32_t n);

// A walk started at `first` (one of the frames above, or 1) gets in one step the profile that the
// frames before it leave behind and that its own checks build on.
void prepare_walk_from(engine::World& world, std::uint32_t first);

}  // namespace armory
