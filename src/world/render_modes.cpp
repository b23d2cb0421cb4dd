/*
 * Chooses the flat colour a material shows when the world is drawn unlit, by comparing its base
 * texture with the textures registered under known keys. Grass and the two kinds of leaves get
 * fixed greens, ground, wood and plants get white, and everything else keeps its own colour. The
 * same key lists are declared to the texture lookup, so a key added to them is declared as well.
 */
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

// The material must have a base texture, as it is dereferenced here; style_color returns early
// when there is none. A key without a texture simply doesn't match.
bool uses(const engine::StandardMaterial& material, const texture_lookup::Textures& textures, std::string_view key) {
    const auto* found = texture_lookup::find(textures, key);
    return found != nullptr && found->id == material.base_color_texture->id;
}

template <std::size_t N>
bool uses_any(const engine::StandardMaterial& material, const texture_lookup::Textures& textures,
              const std::array<std::string_view, N>& keys) {
    for (std::string_view key : keys)
        if (uses(material, textures, key)) return true;
    return false;
}

// Every key the unlit look tells apart.
texture_lookup::Keys styled_keys() {
    texture_lookup::Keys keys(GRASS_KEYS.begin(), GRASS_KEYS.end());
    keys.insert(keys.end(), TEXTURE_COLOUR_KEYS.begin(), TEXTURE_COLOUR_KEYS.end());
    keys.insert(keys.end(), {"leaves", "birch_leaves"});
    return keys;
}

// Hands over the function, not its result; the lookup calls it when it first needs the keys.
const texture_lookup::Declared style_keys(&styled_keys);

}  // namespace

engine::Color style_color(const engine::StandardMaterial& material, const texture_lookup::Textures& textures) {
    if (!material.base_color_texture) return material.base_color;
    if (uses_any(material, textures, GRASS_KEYS)) return engine::Color::srgb_u8(121, 192, 90);
    if (uses(material, textures, "leaves")) return engine::Color::srgb_u8(119, 171, 47);
    if (uses(material, textures, "birch_leaves")) return engine::Color::srgb_u8(128, 167, 85);
    // White leaves the texture's colours unchanged when multiplied with them.
    if (uses_any(material, textures, TEXTURE_COLOUR_KEYS)) return engine::Color::white();
    return material.base_color;
}

}  // namespace render_modes
