#include "world/geometry.hpp"

#include <array>

namespace geometry {

namespace {

struct FaceFrame {
    glm::vec3 normal;
    std::array<glm::vec3, 4> corners;  // signs of the half size, in corner order
    float shade;
};

constexpr std::array<FaceFrame, 6> FACES = {{
    {{0, 0, -1}, {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}, 0.8f},
    {{0, 0, 1}, {{{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}}, 0.8f},
    {{1, 0, 0}, {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}}, 0.6f},
    {{-1, 0, 0}, {{{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}}, 0.6f},
    {{0, 1, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}, 1.0f},
    {{0, -1, 0}, {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}}, 0.5f},
}};

}  // namespace

void push_box_face(MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face, TextureRect rect) {
    const FaceFrame& frame = FACES[face % FACES.size()];
    const glm::vec3 half = size * 0.5f;
    const auto first = static_cast<std::uint32_t>(parts.positions.size());
    const std::array<glm::vec2, 4> uvs = {glm::vec2{rect.u, rect.v + rect.h}, glm::vec2{rect.u, rect.v},
                                          glm::vec2{rect.u + rect.w, rect.v},
                                          glm::vec2{rect.u + rect.w, rect.v + rect.h}};
    for (std::size_t corner = 0; corner < 4; ++corner) {
        parts.positions.push_back(centre + frame.corners[corner] * half);
        parts.normals.push_back(frame.normal);
        parts.uvs.push_back(uvs[corner]);
        parts.colours.push_back(glm::vec4(frame.shade, frame.shade, frame.shade, 1.0f));
    }
    for (std::uint32_t offset : {0u, 1u, 2u, 0u, 2u, 3u}) parts.indices.push_back(first + offset);
}

engine::Mesh build_mesh(MeshParts parts) {
    engine::Mesh mesh;
    mesh.insert_attribute(engine::VertexAttribute::Position, std::move(parts.positions));
    mesh.insert_attribute(engine::VertexAttribute::Normal, std::move(parts.normals));
    mesh.insert_attribute(engine::VertexAttribute::Uv0, std::move(parts.uvs));
    mesh.insert_attribute(engine::VertexAttribute::Color, std::move(parts.colours));
    mesh.set_indices(std::move(parts.indices));
    return mesh;
}

}  // namespace geometry
