#pragma once
// The glade's remaining block and plant textures, 16 by 16: ground, stone,
// wood, hay, plants and leaves. Keys the world tints are drawn in greys.

#include <vector>

#include "textures.hpp"

namespace block_textures {

// Adds every texture of this set whose key the list does not hold yet.
void append_missing(std::vector<textures::Texture>& list);

}  // namespace block_textures
