#pragma once
// The textures of the class item models and companions: one 16 by 16 face
// for every block texture the model table names, the table's item sprites,
// the box-layout skins of the five companions, and the shield and trident
// textures of the held items.

#include <string_view>
#include <vector>

#include "pixel_art.hpp"
#include "textures.hpp"

namespace model_textures {

// The 16 by 16 face of a block texture by its name (anvil_top, tnt_side ...).
pixel_art::Image block_face(std::string_view name);

// Adds every texture above that `list` does not hold yet.
void append_missing(std::vector<textures::Texture>& list);

}  // namespace model_textures
