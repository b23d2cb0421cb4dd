#pragma once
// The images every screen draws with: the textures and composed icons by key, and the map raster.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/ui/text.hpp"
#include "world/texture_lookup.hpp"

namespace hud {

struct IconCache {
    engine::Handle<engine::Font> font;
    texture_lookup::Textures images;          // by key, byte order
    bool ready = false;                       // class item icons rendered
    std::set<std::string> unfinished;         // composed icons already reported as stuck
    std::vector<std::uint8_t> map_pixels;     // the terrain raster (RGBA), built on first use
    engine::Handle<engine::Image> map_image;  // 512 x 512, minimap and large map
};

// The image of `key` looked up as it is; a missing key stops the program, naming it.
inline engine::Handle<engine::Image> required_image(const IconCache& icons, std::string_view key) {
    return texture_lookup::require(icons.images, key);
}

}  // namespace hud
