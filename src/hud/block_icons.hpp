#pragma once
// Small pictures of 3-D things drawn on the processor into 64 x 64 RGBA
// icons: an isometric block from its side and top textures, and a textured
// mesh seen orthographically with a depth buffer and flat vertex colours.

#include <optional>

#include <glm/vec3.hpp>

#include "engine/assets/image.hpp"
#include "engine/render/mesh.hpp"

namespace block_icons {

inline constexpr std::uint32_t SIDE = 64;

// None when either texture lacks pixels or has a data length other than width x height x 4.
std::optional<engine::Image> render_cube_icon(const engine::Image& side, const engine::Image& top);

// `centre` lands on pixel (32, 32); `toward_viewer` must not be vertical.
// None when the texture is unusable or the mesh lacks positions, first
// texture coordinates, colours or indices.
std::optional<engine::Image> render_mesh_icon(const engine::Image& texture, engine::Mesh mesh, glm::vec3 centre,
                                              glm::vec3 toward_viewer, float scale);

}  // namespace block_icons
