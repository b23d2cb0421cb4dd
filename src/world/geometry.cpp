/*
 * Builds textured quad meshes for blocks, items, creatures and terrain, and spawns the terrain
 * ones as chunk entities. Box builders append to a MeshParts, where four consecutive vertices form
 * one quad and the position, normal, uv and colour lists grow in step; build_mesh then moves the
 * lists into an engine mesh. Model boxes are given in sixteenths with y pointing down and come out
 * y up, so push_model_box, pivot_translation and rest_rotation share one axis change. Creature
 * parts carry a part number beside their mesh, and the armour code uses the same numbers to look
 * up player parts.
 */
#include "world/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/commands.hpp"
#include "engine/name.hpp"
#include "engine/render/components.hpp"
#include "engine/render/light.hpp"
#include "engine/transform.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"
#include "world/forest_world.hpp"

namespace geometry {

namespace {

// Corners run counter-clockwise seen from outside, so the triangles of push_quad_indices face
// along the normal. For face 0 the edges (0, 2, 0) and (2, 2, 0) cross to (0, 0, -4), the
// direction of its normal.
struct FaceCorners {
    glm::vec3 normal;
    std::array<glm::vec3, 4> signs;  // corner offsets in units of the half size
};

// The row index is the face number: -z, +z, +x, -x, +y, -y. FACE_SHADES and box_layout_rect go by
// the same number, so reordering rows would put shades and texture regions on the wrong sides.
constexpr std::array<FaceCorners, 6> FACES{{
    {{0, 0, -1}, {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}},
    {{0, 0, 1}, {{{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}}},
    {{1, 0, 0}, {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}}},
    {{-1, 0, 0}, {{{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}}},
    {{0, 1, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}},
    {{0, -1, 0}, {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}}},
}};

// Expects the vertex count from before the quad's four vertices went in: base 8 gives the
// triangles 8, 9, 10 and 8, 10, 11.
void push_quad_indices(MeshParts& parts, std::uint32_t base) {
    parts.indices.insert(parts.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

std::uint32_t vertex_count(const MeshParts& parts) { return static_cast<std::uint32_t>(parts.positions.size()); }

// The box layout's rectangle of one face, in texels.
TextureRect box_layout_rect(std::uint64_t face, float u, float v, glm::vec3 size) {
    const float w = size.x, h = size.y, d = size.z;
    // The regions form an unfolded box. For an 8 x 8 x 8 box at (0, 0), the row at v = 8 holds
    // faces 2, 0, 3 and 1 at u = 0, 8, 16 and 24, and the row at v = 0 holds faces 4 and 5 at u =
    // 8 and 16.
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
void mirror_last_quad(MeshParts& parts, TextureRect rect) {
    // Subtracting from the sum of both edges swaps them: with u = 0.25 and w = 0.5 the sum is 1.0,
    // so 0.25 and 0.75 trade places. The rectangle must be the one the last quad was pushed with.
    const float left_plus_right = rect.u + (rect.u + rect.w);
    for (std::size_t i = parts.uvs.size() - 4; i < parts.uvs.size(); ++i)
        parts.uvs[i].x = left_plus_right - parts.uvs[i].x;
}

// Length in pixels of a texture-space edge, which sets how finely cut_out_mesh divides it.
// Rounding absorbs float error from the uv division; a span of (0.5, 0) on a 16-pixel-wide image
// gives 8.
std::uint32_t texel_count(glm::vec2 span, std::uint32_t width, std::uint32_t height) {
    const float a = span.x * static_cast<float>(width);
    const float b = span.y * static_cast<float>(height);
    return support::saturating_cast<std::uint32_t>(std::round(std::sqrt(a * a + b * b)));
}

}  // namespace

void push_box_face(MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face, TextureRect rect) {
    // Must come before the two table lookups below, which are not range-checked.
    if (face > 5) support::stop("geometry: box face number above 5");
    const glm::vec3 half = size * 0.5f;
    const FaceCorners& corners = FACES[face];
    const std::uint32_t base = vertex_count(parts);
    const float shade = FACE_SHADES[face];
    // Corners 1 and 2 take the rectangle's upper edge, matching the side faces, whose corners 1
    // and 2 are the high ones. Corners 0 and 1 take its left edge, although they lie on the right
    // when the face is seen from outside.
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

// A plain box face shows its picture reversed from outside, so the extra flip makes it read left
// to right.
void push_block_face(MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face, TextureRect rect) {
    push_box_face(parts, centre, size, face, rect);
    mirror_last_quad(parts, rect);
}

void push_model_box(MeshParts& parts, glm::vec3 from, glm::vec3 size, float tex_u, float tex_v, float tex_width,
                    float tex_height, glm::vec3 inflate, bool mirror) {
    // Negating x and y is a half turn about z, which takes the y-down model frame to y up without
    // mirroring. A box from (-4, -8, -4) of size 8 gets its centre at (0, 0.25, 0).
    const glm::vec3 centre{-(from.x + size.x / 2) / 16, -(from.y + size.y / 2) / 16, (from.z + size.z / 2) / 16};
    // Inflation grows the box on both sides but leaves the centre alone: size 8 with inflate 0.5
    // becomes 9 / 16. The texture rectangles below keep the uninflated size, so an inflated shell
    // stretches the same texels.
    const glm::vec3 box_size = (size + 2.0f * inflate) / 16.0f;
    for (std::uint64_t face = 0; face < 6; ++face) {
        TextureRect rect = box_layout_rect(face, tex_u, tex_v, size);
        rect.u /= tex_width;
        rect.w /= tex_width;
        rect.v /= tex_height;
        rect.h /= tex_height;
        push_box_face(parts, centre, box_size, face, rect);
        const bool side_face = face == 2 || face == 3;
        // Unmirrored boxes flip faces 0, 1, 4 and 5; mirrored ones flip the side faces 2 and 3
        // instead. Each face's picture is thus reversed between the two cases, but the side faces
        // keep their own regions.
        if (side_face == mirror) mirror_last_quad(parts, rect);
    }
}

// Leaves out vertex colours, unlike build_mesh, so a mesh made here gets no result from
// cut_out_mesh.
engine::Mesh mesh_of(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals, std::vector<glm::vec2> uvs,
                     std::vector<std::uint32_t> indices) {
    engine::Mesh mesh;
    mesh.insert_attribute(engine::VertexAttribute::Position, std::move(positions));
    mesh.insert_attribute(engine::VertexAttribute::Normal, std::move(normals));
    mesh.insert_attribute(engine::VertexAttribute::Uv0, std::move(uvs));
    mesh.set_indices(std::move(indices));
    return mesh;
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

// Replaces each quad by one small flat-coloured quad per visible texel, so the outline is real
// geometry and not alpha. The mesh's index list is not read: four consecutive vertices are taken
// as a quad. Returns nothing when an attribute is missing, but stops on lists of unequal length.
std::optional<engine::Mesh> cut_out_mesh(const engine::Mesh& mesh, std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> pixels) {
    const auto* positions = mesh.positions();
    const auto* normals = mesh.normals();
    const auto* uvs = mesh.uvs();
    const auto* colours = mesh.colors();
    if (!positions || !normals || !uvs || !colours) return std::nullopt;
    const std::size_t count = positions->size();
    if (count % 4 != 0 || normals->size() != count || uvs->size() != count || colours->size() != count)
        support::stop("geometry: cut-out mesh with uneven vertex lists");
    // Widening before the multiplication keeps the byte count from wrapping at 32 bits. Four bytes
    // per pixel are expected, with alpha last.
    if (pixels.size() < static_cast<std::size_t>(width) * height * 4)
        support::stop("geometry: cut-out image shorter than its size");

    MeshParts out;
    for (std::size_t i = 0; i + 3 < count; i += 4) {
        // The quad is treated as a parallelogram spanned by the edges from corner 0 to corners 1
        // and 3; corner 2 is not read. The first vertex's normal and colour serve for the whole
        // quad, so differing corner colours are flattened.
        const glm::vec3 p0 = (*positions)[i], e1 = (*positions)[i + 1] - p0, e3 = (*positions)[i + 3] - p0;
        const glm::vec2 t0 = (*uvs)[i], d1 = (*uvs)[i + 1] - t0, d3 = (*uvs)[i + 3] - t0;
        const glm::vec3 normal = (*normals)[i];
        const glm::vec4 colour = (*colours)[i];
        // An edge with no extent in the texture counts zero texels, so its quad is dropped and the
        // divisions by the counts below are never reached.
        const std::uint32_t a_count = texel_count(d1, width, height);
        const std::uint32_t b_count = texel_count(d3, width, height);
        for (std::uint32_t a = 0; a < a_count; ++a) {
            for (std::uint32_t b = 0; b < b_count; ++b) {
                // Samples at the middle of the cell, hence the halves: with 8 steps the first
                // sample lies at 1/16 of the edge. Sampling on a cell border could pick the
                // neighbouring texel.
                const glm::vec2 t = t0 + ((static_cast<float>(a) + 0.5f) / static_cast<float>(a_count)) * d1 +
                                    ((static_cast<float>(b) + 0.5f) / static_cast<float>(b_count)) * d3;
                // The clamp keeps uvs at or beyond the border inside the image: t.x = 1 on a
                // 16-pixel-wide image floors to 16 and is brought back to 15.
                const std::int64_t x = std::clamp<std::int64_t>(
                    support::saturating_cast<std::int64_t>(std::floor(static_cast<float>(width) * t.x)), 0, width - 1);
                const std::int64_t y = std::clamp<std::int64_t>(
                    support::saturating_cast<std::int64_t>(std::floor(static_cast<float>(height) * t.y)), 0,
                    height - 1);
                // Alpha runs from 0 to 255, so texels below about a tenth of full opacity leave a
                // hole.
                if (pixels[static_cast<std::size_t>(x + y * width) * 4 + 3] < 26) continue;
                const std::uint32_t base = vertex_count(out);
                // Here x runs along e3 and y along e1, so the cell visits its corners in the
                // source quad's order and keeps its winding.
                constexpr std::array<glm::vec2, 4> CELL_CORNERS{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
                for (const glm::vec2 c : CELL_CORNERS) {
                    const float fx = (static_cast<float>(b) + c.x) / static_cast<float>(b_count);
                    const float fy = (static_cast<float>(a) + c.y) / static_cast<float>(a_count);
                    out.positions.push_back(p0 + fx * e3 + fy * e1);
                    // The four corners share one uv, so the cell is filled with a single texel and
                    // cannot bleed into its neighbours.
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

// --- block models -----------------------------------------------------------

namespace {

// Mesh units per arrow unit: the 16-unit shaft comes out 0.9 long.
constexpr float ARROW_UNIT = 0.05625f;

// Moves the last n vertices.
void move_last(MeshParts& parts, std::size_t n, glm::vec3 by) {
    for (std::size_t i = parts.positions.size() - n; i < parts.positions.size(); ++i) parts.positions[i] += by;
}

// Overwrites a quad counted from the start of the list. Texels are divided by one number, so the
// texture must be square.
void set_quad_uvs(MeshParts& parts, std::size_t quad, const std::array<glm::vec2, 4>& texels, float texture) {
    for (std::size_t c = 0; c < 4; ++c) parts.uvs[quad * 4 + c] = texels[c] / texture;
}

}  // namespace

void push_arrow_quad(MeshParts& parts, const std::array<glm::vec3, 4>& corners, TextureRect rect) {
    std::array<glm::vec3, 4> mapped{};
    // Swapping x and z mirrors the shape and negating the three axes mirrors it back, so the
    // winding survives. The arrow's +x becomes -z: the head at x = 4 lands at z = -0.225 and the
    // tail at x = -12 at z = 0.675.
    for (std::size_t k = 0; k < 4; ++k) mapped[k] = -ARROW_UNIT * glm::vec3(corners[k].z, corners[k].y, corners[k].x);
    // Taken from the mapped corners, so it follows their winding. The first three corners must not
    // lie on one line, or there is no direction to normalise.
    const glm::vec3 normal = glm::normalize(glm::cross(mapped[1] - mapped[0], mapped[2] - mapped[0]));
    const std::array<glm::vec2, 4> uvs{
        glm::vec2(rect.u, rect.v + rect.h),
        glm::vec2(rect.u, rect.v),
        glm::vec2(rect.u + rect.w, rect.v),
        glm::vec2(rect.u + rect.w, rect.v + rect.h),
    };
    const std::uint32_t base = vertex_count(parts);
    for (std::size_t k = 0; k < 4; ++k) {
        parts.positions.push_back(mapped[k]);
        parts.normals.push_back(normal);
        parts.colours.emplace_back(1.0f, 1.0f, 1.0f, 1.0f);
        parts.uvs.push_back(uvs[k] / 32.0f);
    }
    push_quad_indices(parts, base);
}

engine::Mesh arrow_mesh() {
    MeshParts parts;
    // Two shaft quads at right angles to each other, crossing along the x axis.
    for (const float turn_degrees : {45.0f, 135.0f}) {
        // The turn about the x axis, as the unit quaternion of half the angle.
        const glm::quat turn = glm::angleAxis(glm::radians(turn_degrees), glm::vec3(1, 0, 0));
        const glm::vec3 across = turn * glm::vec3(0, 1, 0);
        const glm::vec3 tail(-12, 0, 0), head(4, 0, 0);
        push_arrow_quad(parts, {tail + 2.0f * across, tail - 2.0f * across, head - 2.0f * across, head + 2.0f * across},
                        {0, 0, 16, 3.2f});
    }
    // Corners 2 * sqrt(2) from the axis make a square with sides of 4, standing on its corner. The
    // shaft quads, 2 to each side at 45 and 135 degrees, therefore meet the middles of its sides.
    const float r = 2.0f * std::sqrt(2.0f);
    push_arrow_quad(parts, {glm::vec3(-11, r, 0), glm::vec3(-11, 0, -r), glm::vec3(-11, -r, 0), glm::vec3(-11, 0, r)},
                    {0, 5, 5, 5});
    return build_mesh(std::move(parts));
}

// Two strips, 1 long in z and 0.2 wide, crossing at right angles along the z axis. Both windings
// share the same vertices, so the back of a strip has the front's normal.
engine::Mesh crossed_quads_mesh() {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    auto quad = [&](glm::vec3 across, glm::vec3 normal) {
        const auto base = static_cast<std::uint32_t>(positions.size());
        const glm::vec3 front(0.0f, 0.0f, -0.5f);
        const glm::vec3 back(0.0f, 0.0f, 0.5f);
        positions.insert(positions.end(), {front + across, back + across, back - across, front - across});
        normals.insert(normals.end(), 4, normal);
        // The picture's top right, where an item arrow's head is, leads.
        uvs.insert(uvs.end(), {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}});
        // Both windings, so that a material that culls back faces still shows both sides.
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3, base, base + 2, base + 1,
                                       base, base + 3, base + 2});
    };
    quad({0.0f, 0.1f, 0.0f}, {1.0f, 0.0f, 0.0f});
    quad({0.1f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    return mesh_of(std::move(positions), std::move(normals), std::move(uvs), std::move(indices));
}

engine::Mesh chest_mesh() {
    struct ChestBox {
        glm::vec3 corner;  // least corner, y up
        glm::vec3 size;
        float u, v;
    };
    // The second box starts at y = 9 while the first ends at 10, so the two overlap by one unit.
    constexpr std::array<ChestBox, 3> BOXES{{
        {{1, 0, 1}, {14, 10, 14}, 0, 19},
        {{1, 9, 1}, {14, 5, 14}, 0, 0},
        {{7, 7, 15}, {2, 4, 1}, 0, 0},
    }};
    MeshParts parts;
    for (const ChestBox& box : BOXES) {
        const std::size_t first_quad = parts.positions.size() / 4;
        // push_model_box negates y, so the y-up box is passed with its upper end, negated, as the
        // least corner. A box from 0 to 10 goes in as -10 and comes out from 0 to 10/16.
        push_model_box(parts, {box.corner.x, -box.corner.y - box.size.y, box.corner.z}, box.size, box.u, box.v, 64, 64,
                       {0, 0, 0}, false);
        // Covers the six faces of four vertices just pushed. The x range 1 to 15 was negated to
        // -15/16 to -1/16, and the shift centres it on 0; z is centred likewise, while y still
        // starts at the floor.
        move_last(parts, 24, {0.5f, 0.0f, -0.5f});
        // Upside-down mapping on every face: corners 0 and 1, 2 and 3 trade places.
        for (std::size_t quad = first_quad; quad < first_quad + 6; ++quad) {
            std::swap(parts.uvs[quad * 4], parts.uvs[quad * 4 + 1]);
            std::swap(parts.uvs[quad * 4 + 2], parts.uvs[quad * 4 + 3]);
        }
        const float u = box.u, v = box.v, w = box.size.x, d = box.size.z;
        // With y turned over, the upper and lower faces trade layout regions: face 4 takes the one
        // box_layout_rect gives to face 5, and the reverse below. For the first box face 4 spans u
        // 28 to 42 and v 19 to 33. These calls must follow the swaps, which would otherwise flip
        // the new uvs.
        set_quad_uvs(parts, first_quad + 4,
                     {glm::vec2(u + d + 2 * w, v + d), glm::vec2(u + d + w, v + d), glm::vec2(u + d + w, v),
                      glm::vec2(u + d + 2 * w, v)},
                     64.0f);
        set_quad_uvs(
            parts, first_quad + 5,
            {glm::vec2(u + d + w, v), glm::vec2(u + d + w, v + d), glm::vec2(u + d, v + d), glm::vec2(u + d, v)},
            64.0f);
    }
    return build_mesh(std::move(parts));
}

// The second box begins at z = -1, where the first ends, so they touch without a gap.
engine::Mesh shield_mesh() {
    MeshParts parts;
    push_model_box(parts, {-6, -11, -2}, {12, 22, 1}, 0, 0, 64, 64, {0, 0, 0}, false);
    push_model_box(parts, {-1, -3, -1}, {2, 6, 6}, 26, 0, 64, 64, {0, 0, 0}, false);
    return build_mesh(std::move(parts));
}

engine::Mesh trident_mesh() {
    struct TridentBox {
        glm::vec3 from, size;
        float u, v;
        bool mirror;
    };
    // y points down, so the negative values are the upper ends; the long first box hangs below the
    // others. The last box shares the third one's texture region, mirrored.
    constexpr std::array<TridentBox, 5> BOXES{{
        {{-0.5f, 2, -0.5f}, {1, 25, 1}, 0, 6, false},
        {{-1.5f, 0, -0.5f}, {3, 2, 1}, 4, 0, false},
        {{-2.5f, -3, -0.5f}, {1, 4, 1}, 4, 3, false},
        {{-0.5f, -4, -0.5f}, {1, 4, 1}, 0, 0, false},
        {{1.5f, -3, -0.5f}, {1, 4, 1}, 4, 3, true},
    }};
    MeshParts parts;
    for (const TridentBox& box : BOXES)
        push_model_box(parts, box.from, box.size, box.u, box.v, 64, 32, {0, 0, 0}, box.mirror);
    // Laid out on 64 x 32; the texture is 32 x 32.
    for (glm::vec2& uv : parts.uvs) uv.x *= 2.0f;
    return build_mesh(std::move(parts));
}

// Turns each texel with alpha of at least 128 into a box 1/16 deep, in a unit square centred on
// the origin. Six faces are pushed even between neighbours, so a full 16 x 16 picture costs 256 *
// 24 = 6144 vertices.
engine::Mesh extrude_sprite_mesh(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> pixels) {
    // A picture with no columns needs no bytes, however many rows it claims.
    if (width != 0 && pixels.size() / 4 / width < height)
        support::stop("geometry: sprite pixels shorter than its size");
    MeshParts parts;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (std::uint64_t row = 0; row < height; ++row) {
        for (std::uint64_t column = 0; column < width; ++column) {
            if (pixels[4 * (width * row + column) + 3] < 128) continue;
            const float fx = static_cast<float>(column) + 0.5f, fy = static_cast<float>(row) + 0.5f;
            // Row 0 is the top of the picture, hence the subtraction in y: on 16 x 16 the first
            // texel is centred at (-0.46875, 0.46875).
            const glm::vec3 centre{fx / w - 0.5f, 0.5f - fy / h, 0.0f};
            // A rectangle without extent gives the box's corners the same uv, at the texel's
            // middle, so the box has one colour apart from the face shade.
            const TextureRect texel{fx / w, fy / h, 0.0f, 0.0f};
            for (std::uint64_t face = 0; face < 6; ++face)
                push_box_face(parts, centre, {1 / w, 1 / h, 1.0f / 16}, face, texel);
        }
    }
    return build_mesh(std::move(parts));
}

// --- creature parts ---------------------------------------------------------

glm::vec3 pivot_translation(glm::vec3 pivot) { return {-pivot.x / 16, (24 - pivot.y) / 16, pivot.z / 16}; }

// The half turn about z between the frames reverses rotations about x and y but not those about z,
// hence the two minus signs. The x turn applies first, then y, then z.
glm::quat rest_rotation(glm::vec3 angles) {
    return glm::angleAxis(angles.z, glm::vec3(0, 0, 1)) * glm::angleAxis(-angles.y, glm::vec3(0, 1, 0)) *
           glm::angleAxis(-angles.x, glm::vec3(1, 0, 0));
}

namespace {

struct HumanoidRow {
    glm::vec3 pivot, from, size;
    glm::vec2 base, separate_base, overlay;
    float inflate;
    bool left;  // reuses the right limb's region, mirrored, on the classic layout
};

// The row index is the part number that is_leg, is_arm, the armour table and the player part
// lookup rely on, so rows must keep their order. Rows 2 and 4 have the pivots at negative x, rows
// 3 and 5 those at positive x.
constexpr std::array<HumanoidRow, 6> HUMANOID{{
    {{0, 0, 0}, {-4, -8, -4}, {8, 8, 8}, {0, 0}, {0, 0}, {32, 0}, 0.5f, false},
    {{0, 0, 0}, {-4, 0, -2}, {8, 12, 4}, {16, 16}, {16, 16}, {16, 32}, 0.25f, false},
    {{-1.9f, 12, 0}, {-2, 0, -2}, {4, 12, 4}, {0, 16}, {0, 16}, {0, 32}, 0.25f, false},
    {{1.9f, 12, 0}, {-2, 0, -2}, {4, 12, 4}, {0, 16}, {16, 48}, {0, 48}, 0.25f, true},
    {{-5, 2, 0}, {-3, -2, -2}, {4, 12, 4}, {40, 16}, {40, 16}, {40, 32}, 0.25f, false},
    {{5, 2, 0}, {-1, -2, -2}, {4, 12, 4}, {40, 16}, {32, 48}, {48, 48}, 0.25f, true},
}};

bool is_leg(std::size_t part) { return part == 2 || part == 3; }
bool is_arm(std::size_t part) { return part == 4 || part == 5; }

PartMesh part_mesh(MeshParts parts, glm::vec3 translation, glm::quat rotation, std::uint64_t part) {
    return PartMesh{build_mesh(std::move(parts)), PartPlacement{translation, rotation, glm::vec3(1.0f)}, part};
}

// For textures laid out on 64 x 32, with the same inflation along the three axes.
void push_plain_box(MeshParts& parts, const ModelBox& box, float inflate, bool mirror) {
    push_model_box(parts, box.from, box.size, box.u, box.v, 64, 32, glm::vec3(inflate), mirror);
}

}  // namespace

// With separate set, each limb has its own base region and an inflated overlay. Without it, left
// limbs mirror the right ones' region and the head alone gets an overlay, unless thin is set. Thin
// also takes precedence over slim for the arms.
std::vector<PartMesh> humanoid_limb_meshes(bool thin, bool separate, bool slim) {
    std::vector<PartMesh> out;
    const float base_height = thin ? 32.0f : 64.0f;
    for (std::size_t part = 0; part < HUMANOID.size(); ++part) {
        const HumanoidRow& row = HUMANOID[part];
        glm::vec3 from = row.from, size = row.size;
        if (thin && is_leg(part)) {
            from = {-1, 0, -1};
            size = {2, 12, 2};
        } else if (thin && is_arm(part)) {
            from = {-1, -2, -1};
            size = {2, 12, 2};
        } else if (slim && is_arm(part)) {
            // The unit is taken off the outer side, so the arms still touch the body: with its
            // pivot at x = -5 the part 4 arm spans -7 to -4 instead of -8 to -4, and the body
            // begins at -4.
            from = part == 4 ? glm::vec3(-2, -2, -2) : glm::vec3(-1, -2, -2);
            size = {3, 12, 4};
        }
        const glm::vec2 base = separate ? row.separate_base : row.base;
        const bool mirror = !separate && row.left;
        MeshParts parts;
        push_model_box(parts, from, size, base.x, base.y, 64, base_height, glm::vec3(0.0f), mirror);
        const bool overlay = separate || (part == 0 && !thin);
        // The overlay goes into the same mesh as the base, so both draw with one material. Its
        // inflation keeps it from sharing planes with the base box.
        if (overlay)
            push_model_box(parts, from, size, row.overlay.x, row.overlay.y, 64, 64, glm::vec3(row.inflate), false);
        out.push_back(part_mesh(std::move(parts), pivot_translation(row.pivot), glm::quat(1, 0, 0, 0), part));
    }
    return out;
}

// One entry per humanoid part, in part order; next_slot_part_mesh indexes this list by part
// number.
std::vector<std::pair<engine::Mesh, glm::vec3>> player_meshes() {
    std::vector<std::pair<engine::Mesh, glm::vec3>> out;
    for (PartMesh& part : humanoid_limb_meshes(false, true, false))
        out.emplace_back(std::move(part.mesh), part.placement.translation);
    return out;
}

// The boxes share one pivot and one rotation and become a single mesh, so they move as one part.
void build_model_part(std::vector<PartMesh>& list, std::span<const ModelBox> boxes, glm::vec3 pivot, glm::vec3 angles,
                      std::uint64_t part, bool mirror) {
    MeshParts parts;
    for (const ModelBox& box : boxes) push_plain_box(parts, box, 0.0f, mirror);
    list.push_back(part_mesh(std::move(parts), pivot_translation(pivot), rest_rotation(angles), part));
}

namespace {

// Part numbers have gaps (0, 1, 8, then 10 to 17), so a list index here is not the part number.
std::vector<PartMesh> spider_meshes() {
    std::vector<PartMesh> out;
    const ModelBox head{{-4, -4, -8}, {8, 8, 8}, 32, 4};
    const ModelBox neck{{-3, -3, -3}, {6, 6, 6}, 0, 0};
    const ModelBox body{{-5, -4, -6}, {10, 8, 12}, 0, 12};
    build_model_part(out, std::span(&head, 1), {0, 15, -3}, {0, 0, 0}, 0, false);
    build_model_part(out, std::span(&neck, 1), {0, 15, 0}, {0, 0, 0}, 1, false);
    build_model_part(out, std::span(&body, 1), {0, 15, 9}, {0, 0, 0}, 8, false);
    const float quarter = glm::pi<float>() / 4, eighth = glm::pi<float>() / 8;
    // The outer leg pairs are swept further round and reach less far sideways, so they need more
    // droop to end level. At 15/16 from the pivot a leg of pair 0 drops 0.469 and one of pair 1
    // about 0.476, from a pivot height of 0.5625.
    const std::array<float, 4> droop{quarter, 0.5811946f, 0.5811946f, quarter};
    const std::array<float, 4> sweep{quarter, eighth, -eighth, -quarter};
    for (std::uint64_t c = 0; c < 4; ++c) {
        for (std::uint64_t side = 0; side < 2; ++side) {
            const float sigma = side == 0 ? -1.0f : 1.0f;
            MeshParts parts;
            // The pivot sits one unit inside the leg's inner end. Model x is negated, so side 0,
            // modelled from -15 to 1, stretches towards +x.
            const ModelBox leg{side == 0 ? glm::vec3(-15, -1, -1) : glm::vec3(-1, -1, -1), {16, 2, 2}, 18, 0};
            push_plain_box(parts, leg, 0.0f, side == 1);
            const glm::vec3 translation{side == 0 ? 4.0f / 16 : -4.0f / 16, 9.0f / 16,
                                        (2.0f - static_cast<float>(c)) / 16};
            // Given directly in the y-up frame, without rest_rotation. The sweep about y applies
            // first and the droop about z second; sigma mirrors both for the other side.
            const glm::quat rotation = glm::angleAxis(sigma * droop[c], glm::vec3(0, 0, 1)) *
                                       glm::angleAxis(sigma * sweep[c], glm::vec3(0, 1, 0));
            out.push_back(part_mesh(std::move(parts), translation, rotation, 10 + 2 * c + side));
        }
    }
    return out;
}

std::vector<PartMesh> wolf_meshes() {
    std::vector<PartMesh> out;
    // The value is pi / 2, so 90 degrees: it lays the body and mane boxes, modelled upright along
    // y, along z.
    const float half_turn = glm::pi<float>() / 2;
    // The last box is raised by 0.001, which keeps its lower face out of the plane of the first
    // box's lower face at y = 3 where they overlap.
    const std::array<ModelBox, 4> head{{
        {{-2, -3, -2}, {6, 6, 4}, 0, 0},
        {{-2, -5, 0}, {2, 2, 1}, 16, 14},
        {{2, -5, 0}, {2, 2, 1}, 16, 14},
        {{-0.5f, -0.001f, -5}, {3, 3, 4}, 0, 10},
    }};
    const ModelBox body{{-3, -2, -3}, {6, 9, 6}, 18, 14};
    const ModelBox mane{{-3, -3, -3}, {8, 6, 7}, 21, 0};
    const ModelBox leg{{0, 0, -1}, {2, 8, 2}, 0, 18};
    const ModelBox tail{{0, 0, -1}, {2, 8, 2}, 9, 18};
    // Parts are pushed in the order 0, 1, 6, 2, 3, 4, 5, 7, so use the part field and not the list
    // position. The legs' pivots at y = 16 plus their length of 8 reach 24, the ground.
    build_model_part(out, head, {-1, 13.5f, -7}, {0, 0, 0}, 0, false);
    build_model_part(out, std::span(&body, 1), {0, 14, 2}, {half_turn, 0, 0}, 1, false);
    build_model_part(out, std::span(&mane, 1), {-1, 14, -3}, {half_turn, 0, 0}, 6, false);
    build_model_part(out, std::span(&leg, 1), {-2.5f, 16, 7}, {0, 0, 0}, 2, true);
    build_model_part(out, std::span(&leg, 1), {0.5f, 16, 7}, {0, 0, 0}, 3, false);
    build_model_part(out, std::span(&leg, 1), {-2.5f, 16, -4}, {0, 0, 0}, 4, true);
    build_model_part(out, std::span(&leg, 1), {0.5f, 16, -4}, {0, 0, 0}, 5, false);
    build_model_part(out, std::span(&tail, 1), {-1, 12, 8}, {1.35f, 0, 0}, 7, false);
    return out;
}

}  // namespace

// A variant of 3 or above falls through to the wolf.
std::vector<PartMesh> mob_meshes(std::uint64_t variant) {
    switch (variant) {
        case 0: return humanoid_limb_meshes(false, false, false);
        case 1: return humanoid_limb_meshes(true, false, false);
        case 2: return spider_meshes();
        default: return wolf_meshes();
    }
}

std::vector<PartMesh> sheep_meshes() {
    struct SheepRow {
        ModelBox box;
        float inflate;
    };
    // In the y-up frame, so this equals rest_rotation with +90 degrees about x.
    const glm::quat lying = glm::angleAxis(-glm::pi<float>() / 2, glm::vec3(1, 0, 0));
    const std::array<glm::vec3, 6> pivots{glm::vec3(0, 6, -8), glm::vec3(0, 5, 2),    glm::vec3(-3, 12, 7),
                                          glm::vec3(3, 12, 7), glm::vec3(-3, 12, -5), glm::vec3(3, 12, -5)};
    const ModelBox leg{{-2, 0, -2}, {4, 12, 4}, 0, 16};
    const ModelBox wool_leg{{-2, 0, -2}, {4, 6, 4}, 0, 16};
    // The second layer reuses the first one's pivots and is inflated to enclose it; its legs are 6
    // long instead of 12, leaving the lower half uncovered.
    const std::array<std::array<SheepRow, 6>, 2> layers{{
        {{{{{-3, -4, -6}, {6, 6, 8}, 0, 0}, 0.0f},
          {{{-4, -10, -7}, {8, 16, 6}, 28, 8}, 0.0f},
          {leg, 0.0f},
          {leg, 0.0f},
          {leg, 0.0f},
          {leg, 0.0f}}},
        {{{{{-3, -4, -4}, {6, 6, 6}, 0, 0}, 0.6f},
          {{{-4, -10, -7}, {8, 16, 6}, 28, 8}, 1.75f},
          {wool_leg, 0.5f},
          {wool_leg, 0.5f},
          {wool_leg, 0.5f},
          {wool_leg, 0.5f}}},
    }};
    std::vector<PartMesh> out;
    for (std::size_t layer = 0; layer < 2; ++layer) {
        for (std::size_t part = 0; part < 6; ++part) {
            MeshParts parts;
            push_plain_box(parts, layers[layer][part].box, layers[layer][part].inflate, false);
            const glm::quat rotation = part == 1 ? lying : glm::quat(1, 0, 0, 0);
            // The first layer gets parts 0 to 5 and the second 6 to 11, so part + 6 is the
            // covering of part.
            out.push_back(part_mesh(std::move(parts), pivot_translation(pivots[part]), rotation, layer * 6 + part));
        }
    }
    return out;
}

namespace {

// The boxes repeat the humanoid rows, so armour lines up with the player's limbs. Rows 3 and 5
// share the texture regions of rows 2 and 4 and are mirrored when built.
constexpr std::array<SlotBox, 6> ARMOUR_TABLE{{
    {0, {-4, -8, -4}, {8, 8, 8}, 0, 0},
    {1, {-4, 0, -2}, {8, 12, 4}, 16, 16},
    {2, {-2, 0, -2}, {4, 12, 4}, 0, 16},
    {3, {-2, 0, -2}, {4, 12, 4}, 0, 16},
    {4, {-3, -2, -2}, {4, 12, 4}, 40, 16},
    {5, {-1, -2, -2}, {4, 12, 4}, 40, 16},
}};

// The inflate of a part in an armour piece, or none when the piece lacks it.
std::optional<float> armour_inflate(std::uint64_t piece, std::uint64_t part) {
    switch (piece) {
        case 0: return part == 0 ? std::optional(1.0f) : std::nullopt;
        case 1: return part == 2 || part == 3 ? std::optional(0.9f) : std::nullopt;
        // Smaller inflation than pieces 1 and 3 keeps this one beneath them: 0.4 against 0.9 on
        // the legs, 0.5 against 1.0 on the body.
        case 2:
            if (part == 1) return 0.5f;
            return part == 2 || part == 3 ? std::optional(0.4f) : std::nullopt;
        case 3: return part == 1 || part == 4 || part == 5 ? std::optional(1.0f) : std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

// Builds the player meshes once, up front; later steps read just their translations. The armour
// meshes themselves are made one per next_slot_part_mesh call.
SlotPartIterator slot_part_meshes(std::uint64_t piece) { return SlotPartIterator{piece, 0, player_meshes()}; }

std::optional<SlotPartMesh> next_slot_part_mesh(SlotPartIterator& iterator) {
    while (iterator.row < ARMOUR_TABLE.size()) {
        // The row advances before the piece is checked, so skipped rows are not visited again and
        // a finished iterator keeps returning nothing. Piece 3 yields parts 1, 4 and 5 and then
        // ends.
        const SlotBox& row = ARMOUR_TABLE[iterator.row++];
        const std::optional<float> inflate = armour_inflate(iterator.piece, row.part);
        if (!inflate) continue;
        if (row.part >= iterator.player_parts.size()) support::stop("geometry: armour part without a player part");
        MeshParts parts;
        const bool mirror = row.part == 3 || row.part == 5;
        push_model_box(parts, row.from, row.size, row.u, row.v, 64, 32, glm::vec3(*inflate), mirror);
        return SlotPartMesh{build_mesh(std::move(parts)), iterator.player_parts[row.part].second, row.part};
    }
    return std::nullopt;
}

// --- landscape chunks -------------------------------------------------------

std::int32_t chunk_key(float coordinate) {
    // Flooring keeps chunks 24 wide across zero: 23.9 gives 0, 24 gives 1 and -0.5 gives -1.
    // Truncation would merge -24 to 24 into one double-width chunk.
    return support::saturating_cast<std::int32_t>(std::floor(coordinate / 24.0f));
}

// Sorts whole quads into chunks and spawns one entity per chunk that received a quad. The batch's
// own indices are ignored and rebuilt, so its vertices must come in fours, in the corner order of
// push_quad_indices.
void spawn_landscape_chunks(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes, MeshParts parts,
                            engine::Handle<engine::StandardMaterial> material, std::string_view name) {
    const std::size_t quads = parts.positions.size() / 4;
    const std::size_t needed = quads * 4;
    if (parts.normals.size() < needed || parts.uvs.size() < needed || parts.colours.size() < needed)
        support::stop("geometry: landscape batch with short vertex lists");
    std::map<std::pair<std::int32_t, std::int32_t>, MeshParts> chunks;
    for (std::size_t q = 0; q < quads; ++q) {
        const std::size_t i = q * 4;
        const auto& p = parts.positions;
        const float cx = (p[i].x + p[i + 1].x + p[i + 2].x + p[i + 3].x) * 0.25f;
        const float cz = (p[i].z + p[i + 1].z + p[i + 2].z + p[i + 3].z) * 0.25f;
        // The quad's centre picks the chunk, so a quad is never split and may reach over the
        // chunk's border.
        MeshParts& chunk = chunks[{chunk_key(cx), chunk_key(cz)}];
        const std::uint32_t base = vertex_count(chunk);
        chunk.positions.insert(chunk.positions.end(), p.begin() + i, p.begin() + i + 4);
        chunk.normals.insert(chunk.normals.end(), parts.normals.begin() + i, parts.normals.begin() + i + 4);
        chunk.uvs.insert(chunk.uvs.end(), parts.uvs.begin() + i, parts.uvs.begin() + i + 4);
        chunk.colours.insert(chunk.colours.end(), parts.colours.begin() + i, parts.colours.begin() + i + 4);
        push_quad_indices(chunk, base);
    }
    // Releases the source lists before the meshes are built, as the chunks already hold their own
    // copies.
    parts = MeshParts{};
    // The batch name selects behaviour as well as labelling the entity: renaming either of these
    // two batches changes its shading or its shadows.
    const bool shade_faces = name != "Forest groundcover";
    const bool floor = name == "Forest floor";
    for (auto& [key, chunk] : chunks) {
        const engine::Handle<engine::Mesh> mesh = meshes.add(build_mesh(std::move(chunk)));
        // Vertices keep their original coordinates, so each chunk has the identity transform, and
        // the chunks share one material handle.
        engine::EntityCommands entity =
            commands.spawn(engine::Name(std::string(name)), forest_world::LandscapeChunk{shade_faces},
                           engine::Mesh3d{mesh}, engine::MeshMaterial3d{material}, engine::Transform::identity());
        if (floor) entity.insert(engine::NotShadowCaster{});
    }
}

}  // namespace geometry
