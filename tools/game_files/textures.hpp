#pragma once
// The textures of the base folder, drawn in code: 16 by 16 block and item
// textures and 64 by 64 character skins in the humanoid box layout.

#include <string>
#include <vector>

#include "pixel_art.hpp"

namespace textures {

struct Texture {
    std::string key;   // the import manifest's texture key
    std::string path;  // relative to the asset folder
    pixel_art::Image image;
};

std::vector<Texture> all_textures();

}  // namespace textures
