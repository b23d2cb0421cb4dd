#pragma once

// The glade's static meshes. Built once at scene creation from the forest
// layout: ground, blocks and undergrowth, canopy, ground plants and the
// mountain rim, each a few batches of quads with one material, cut into
// 24 x 24 chunk entities so that the renderer culls what is out of view.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "world/forest_map.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace engine {
class Commands;
}

namespace forest_world {

// One chunk mesh of one batch; the graphics plugin shades the faces of
// those that ask for it in unlit mode.
struct LandscapeChunk {
    bool shade_faces = true;
};

// Texture key to the handle of its loaded image.

// Whether the integer cell (x, y, z) is solid.
using Occupancy = std::function<bool(std::int32_t, std::int32_t, std::int32_t)>;

// The four light factors of one face of a block, in the face's corner order:
// 1.0, 0.915, 0.83 or 0.72 by the solid cells around the corner.
std::array<float, 4> face_occlusion(forest_map::BlockKey block, std::uint64_t face, const Occupancy& solid);

// A rough, non-reflective block material; cutout makes it alpha-masked,
// double-sided and unculled.
engine::Handle<engine::StandardMaterial> block_material(engine::Assets<engine::StandardMaterial>& materials,
                                                        const texture_lookup::Textures& textures, std::string_view key,
                                                        glm::vec3 tint, bool cutout);

void build_forest_world(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures,
                        const forest_map::ForestLayout& layout);

// Appends one unit-textured face whose four vertex colours are the given
// light factors (opaque grey levels), replacing the kit's face shade.
void push_lit_face(geometry::MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face,
                   const std::array<float, 4>& light);

// Tint bytes as a colour factor.
inline glm::vec3 tint_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return glm::vec3(r, g, b) / 255.0f; }

}  // namespace forest_world
