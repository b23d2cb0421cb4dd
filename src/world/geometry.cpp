#include "world/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace geometry {

namespace {

struct FaceCorners {
    glm::vec3 normal;
    std::array<glm::vec3, 4> signs;  // corner offsets in units of the half size
};

constexpr std::array<FaceCorners, 6> FACES{{
    {{0, 0, -1}, {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}},
    {{0, 0, 1}, {{{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}}},
    {{1, 0, 0}, {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}}},
    {{-1, 0, 0}, {{{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}}},
    {{0, 1, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}},
    {{0, -1, 0}, {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}}},
}};

void push_quad_indices(MeshParts& parts, std::uint32_t base)
{
    parts.indices.insert(parts.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

std::uint32_t vertex_count(const MeshParts& parts)
{
    return static_cast<std::uint32_t>(parts.positions.size());
}

// The box layout's rectangle of one face, in texels.
TextureRect box_layout_rect(std::uint64_t face, float u, float v, glm::vec3 size)
{
    const float w = size.x, h = size.y, d = size.z;
    switch (face) {
    case 0: return {u + d, v + d, w, h};
    case 1: return {u + 2 * d + w, v + d, w, h};
    case 2: return {u, v + d, d, h};
    case 3: return {u + d + w, v + d, d, h};
    case 4: return {u + d, v, w, d};
    default: return {u + d + w, v, w, d};
    }
}

// Flips the last quad's texture left to right within its rectangle.
void mirror_last_quad(MeshParts& parts, TextureRect rect)
{
    const float left_plus_right = rect.u + (rect.u + rect.w);
    for (std::size_t i = parts.uvs.size() - 4; i < parts.uvs.size(); ++i) parts.uvs[i].x = left_plus_right - parts.uvs[i].x;
}

std::uint32_t texel_count(glm::vec2 span, std::uint32_t width, std::uint32_t height)
{
    const float a = span.x * static_cast<float>(width);
    const float b = span.y * static_cast<float>(height);
    return support::saturating_cast<std::uint32_t>(std::round(std::sqrt(a * a + b * b)));
}

}  // namespace

void push_box_face(MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face, TextureRect rect)
{
    if (face > 5) support::stop("geometry: box face number above 5");
    const glm::vec3 half = size * 0.5f;
    const FaceCorners& corners = FACES[face];
    const std::uint32_t base = vertex_count(parts);
    const float shade = FACE_SHADES[face];
    const std::array<glm::vec2, 4> uvs{
        glm::vec2(rect.u, rect.v + rect.h),
        glm::vec2(rect.u, rect.v),
        glm::vec2(rect.u + rect.w, rect.v),
        glm::vec2(rect.u + rect.w, rect.v + rect.h),
    };
    for (std::size_t k = 0; k < 4; ++k) {
        parts.positions.push_back(centre + corners.signs[k] * half);
        parts.normals.push_back(corners.normal);
        parts.colours.emplace_back(shade, shade, shade, 1.0f);
        parts.uvs.push_back(uvs[k]);
    }
    push_quad_indices(parts, base);
}

void push_model_box(MeshParts& parts, glm::vec3 from, glm::vec3 size, float tex_u, float tex_v, float tex_width,
                    float tex_height, glm::vec3 inflate, bool mirror)
{
    const glm::vec3 centre{-(from.x + size.x / 2) / 16, -(from.y + size.y / 2) / 16, (from.z + size.z / 2) / 16};
    const glm::vec3 box_size = (size + 2.0f * inflate) / 16.0f;
    for (std::uint64_t face = 0; face < 6; ++face) {
        TextureRect rect = box_layout_rect(face, tex_u, tex_v, size);
        rect.u /= tex_width;
        rect.w /= tex_width;
        rect.v /= tex_height;
        rect.h /= tex_height;
        push_box_face(parts, centre, box_size, face, rect);
        const bool side_face = face == 2 || face == 3;
        if (side_face == mirror) mirror_last_quad(parts, rect);
    }
}

engine::Mesh build_mesh(MeshParts parts)
{
    engine::Mesh mesh;
    mesh.insert_attribute(engine::VertexAttribute::Position, std::move(parts.positions));
    mesh.insert_attribute(engine::VertexAttribute::Normal, std::move(parts.normals));
    mesh.insert_attribute(engine::VertexAttribute::Uv0, std::move(parts.uvs));
    mesh.insert_attribute(engine::VertexAttribute::Color, std::move(parts.colours));
    mesh.set_indices(std::move(parts.indices));
    return mesh;
}

std::optional<engine::Mesh> cut_out_mesh(const engine::Mesh& mesh, std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> pixels)
{
    const auto* positions = mesh.positions();
    const auto* normals = mesh.normals();
    const auto* uvs = mesh.uvs();
    const auto* colours = mesh.colors();
    if (!positions || !normals || !uvs || !colours) return std::nullopt;
    const std::size_t count = positions->size();
    if (count % 4 != 0 || normals->size() != count || uvs->size() != count || colours->size() != count)
        support::stop("geometry: cut-out mesh with uneven vertex lists");
    if (pixels.size() < static_cast<std::size_t>(width) * height * 4)
        support::stop("geometry: cut-out image shorter than its size");

    MeshParts out;
    for (std::size_t i = 0; i + 3 < count; i += 4) {
        const glm::vec3 p0 = (*positions)[i], e1 = (*positions)[i + 1] - p0, e3 = (*positions)[i + 3] - p0;
        const glm::vec2 t0 = (*uvs)[i], d1 = (*uvs)[i + 1] - t0, d3 = (*uvs)[i + 3] - t0;
        const glm::vec3 normal = (*normals)[i];
        const glm::vec4 colour = (*colours)[i];
        const std::uint32_t a_count = texel_count(d1, width, height);
        const std::uint32_t b_count = texel_count(d3, width, height);
        for (std::uint32_t a = 0; a < a_count; ++a) {
            for (std::uint32_t b = 0; b < b_count; ++b) {
                const glm::vec2 t = t0 + ((static_cast<float>(a) + 0.5f) / static_cast<float>(a_count)) * d1 +
                                    ((static_cast<float>(b) + 0.5f) / static_cast<float>(b_count)) * d3;
                const std::int64_t x = std::clamp<std::int64_t>(
                    support::saturating_cast<std::int64_t>(std::floor(static_cast<float>(width) * t.x)), 0, width - 1);
                const std::int64_t y = std::clamp<std::int64_t>(
                    support::saturating_cast<std::int64_t>(std::floor(static_cast<float>(height) * t.y)), 0, height - 1);
                if (pixels[static_cast<std::size_t>(x + y * width) * 4 + 3] < 26) continue;
                const std::uint32_t base = vertex_count(out);
                constexpr std::array<glm::vec2, 4> CELL_CORNERS{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
                for (const glm::vec2 c : CELL_CORNERS) {
                    const float fx = (static_cast<float>(b) + c.x) / static_cast<float>(b_count);
                    const float fy = (static_cast<float>(a) + c.y) / static_cast<float>(a_count);
                    out.positions.push_back(p0 + fx * e3 + fy * e1);
                    out.uvs.push_back(t);
                    out.normals.push_back(normal);
                    out.colours.push_back(colour);
                }
                push_quad_indices(out, base);
            }
        }
    }
    return build_mesh(std::move(out));
}

}  // namespace geometry
