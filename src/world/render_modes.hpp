#pragma once
// The two looks of the world's materials: lit in their own colours, or unlit
// in a style colour per texture (grass and leaves tinted green, ground, wood
// and plants in their texture colours alone).

#include <map>
#include <string>
#include <unordered_map>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/color.hpp"
#include "engine/render/material.hpp"
#include "world/texture_lookup.hpp"

namespace render_modes {

struct MaterialStyle {
    engine::Color lit_color;
    engine::Color unlit_color;
    bool own_unlit = false;  // unlit when first seen: never restyled, casts no shadow
};

// One entry per material styled so far, by material asset id.
struct MaterialStyles {
    std::unordered_map<engine::AssetId, MaterialStyle> entries;
};

// The base colour the material shows in the unlit look.
engine::Color style_color(const engine::StandardMaterial& material, const texture_lookup::Textures& textures);

}  // namespace render_modes
