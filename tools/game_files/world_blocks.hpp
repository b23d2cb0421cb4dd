#pragma once
// The glade's block and plant textures that the texture list does not draw
// yet: simple 16 by 16 stand-ins, added only for keys still missing.

#include <vector>

#include "textures.hpp"

namespace world_blocks {

void append_missing(std::vector<textures::Texture>& list);

}  // namespace world_blocks
