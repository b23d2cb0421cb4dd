#include "world/render_modes.hpp"

#include <array>
#include <string_view>

namespace render_modes {

namespace {

constexpr std::array<std::string_view, 3> GRASS_KEYS{"grass_top", "short_grass", "fern"};

// Shown in their own texture colours in the unlit look.
constexpr std::array<std::string_view, 25> TEXTURE_COLOUR_KEYS{
    "path_top",    "dirt",   "coarse_dirt", "gravel",       "farmland",       "sand",           "moss",
    "moss_ground", "podzol", "rooted_dirt", "cliff_stone",  "cliff_andesite", "forest_granite", "log_side",
    "log_top",     "planks", "birch_side",  "birch_top",    "hay_side",       "hay_top",        "flower",
    "dandelion",   "daisy",  "wheat_crop",  "forest_litter"};

bool uses(const engine::StandardMaterial& material, const TextureMap& textures, std::string_view key) {
    auto found = textures.find(std::string(key));
    return found != textures.end() && found->second.id == material.base_color_texture->id;
}

template <std::size_t N>
bool uses_any(const engine::StandardMaterial& material, const TextureMap& textures,
              const std::array<std::string_view, N>& keys) {
    for (std::string_view key : keys)
        if (uses(material, textures, key)) return true;
    return false;
}

}  // namespace

engine::Color style_color(const engine::StandardMaterial& material, const TextureMap& textures) {
    if (!material.base_color_texture) return material.base_color;
    if (uses_any(material, textures, GRASS_KEYS)) return engine::Color::srgb_u8(121, 192, 90);
    if (uses(material, textures, "leaves")) return engine::Color::srgb_u8(119, 171, 47);
    if (uses(material, textures, "birch_leaves")) return engine::Color::srgb_u8(128, 167, 85);
    if (uses_any(material, textures, TEXTURE_COLOUR_KEYS)) return engine::Color::white();
    return material.base_color;
}

}  // namespace render_modes
