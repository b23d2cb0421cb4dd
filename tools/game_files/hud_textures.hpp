#pragma once
// The in-run interface's pixel art: the hotbar and its selection frame, the
// experience, rage and boss bars, hearts and armour, the hovered button and
// the toast banner.

#include <vector>

#include "textures.hpp"

namespace hud_textures {

// Adds every interface texture that `list` does not hold yet.
void append_missing(std::vector<textures::Texture>& list);

}  // namespace hud_textures
