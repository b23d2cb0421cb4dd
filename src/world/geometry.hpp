#pragma once
// The mesh kit: meshes under construction as quads of box faces, turned into
// engine meshes whose vertex data stays readable.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/render/mesh.hpp"

namespace geometry {

struct MeshParts {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    std::vector<glm::vec4> colours;
};

// A texture rectangle: top-left corner (u, v), width and height.
struct TextureRect {
    float u = 0.0f;
    float v = 0.0f;
    float w = 1.0f;
    float h = 1.0f;
};

// Appends face 0..5 (-z, +z, +x, -x, +y, -y) of the box: four vertices with
// the face's shade (0.8, 0.8, 0.6, 0.6, 1.0, 0.5) as colour, and two triangles.
void push_box_face(MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face, TextureRect rect);

// A triangle-list mesh with positions, normals, texture coordinates, colours and 32-bit indices.
engine::Mesh build_mesh(MeshParts parts);

}  // namespace geometry
