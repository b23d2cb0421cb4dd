/*
 * Checks the mesh-building helpers of geometry by pushing faces and cuboids into a MeshParts and
 * comparing the raw vertex arrays with values worked out by hand. A quad takes four consecutive
 * vertices and six indices, and the offsets in the tests rest on that. Later tests turn such parts
 * into an engine::Mesh with build_mesh and pass meshes through cut_out_texels, which splits a
 * textured face into one quad per opaque texel of an RGBA image. Each test builds its own parts,
 * so no state passes between tests.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "world/geometry.hpp"

namespace {

using glm::vec2;
using glm::vec3;
using glm::vec4;

// Compares per component with an absolute tolerance, so a failure names the axis that is off.
void expect_vec(vec3 found, vec3 expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(found.x, expected.x, tolerance);
    EXPECT_NEAR(found.y, expected.y, tolerance);
    EXPECT_NEAR(found.z, expected.z, tolerance);
}

// The texture coordinates of quad k, scaled to texels.
std::array<vec2, 4> quad_texels(const geometry::MeshParts& parts, std::size_t quad, vec2 texture) {
    std::array<vec2, 4> out{};
    // Quad k owns uvs 4k to 4k + 3, so the parts must already hold that quad; the index is not
    // checked here.
    for (std::size_t c = 0; c < 4; ++c) out[c] = parts.uvs[quad * 4 + c] * texture;
    return out;
}

// The tolerance is in texels, not in uv units: 1e-4 of a texel on a 64 wide texture is about
// 1.6e-6 in u.
void expect_texels(const std::array<vec2, 4>& found, const std::array<vec2, 4>& expected) {
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(found[c].x, expected[c].x, 1e-4f) << "corner " << c;
        EXPECT_NEAR(found[c].y, expected[c].y, 1e-4f) << "corner " << c;
    }
}

TEST(geometry_kit, top_face_has_the_corner_order_uvs_and_indices) {
    geometry::MeshParts parts;
    // This face takes vertices 0 to 3 and indices 0 to 5, so the second face shows whether its
    // indices are offset by the vertices already present.
    geometry::push_box_face(parts, {5, 5, 5}, {1, 1, 1}, 0, geometry::WHOLE_TEXTURE);  // b = 4 below
    geometry::push_box_face(parts, {0, 0, 0}, {2, 4, 8}, 4, {0.1f, 0.2f, 0.3f, 0.4f});
    ASSERT_EQ(parts.positions.size(), 8u);
    // Size {2, 4, 8} around the origin gives half extents 1, 2 and 4, so the top face lies at y =
    // 2.
    const std::array<vec3, 4> corners{vec3(-1, 2, -4), vec3(-1, 2, 4), vec3(1, 2, 4), vec3(1, 2, -4)};
    // The rectangle is x, y, width, height: u runs from 0.1 to 0.1 + 0.3 = 0.4 and v from 0.2 to
    // 0.2 + 0.4 = 0.6. Corner 0 takes the larger v, the lower edge in the picture.
    const std::array<vec2, 4> uvs{vec2(0.1f, 0.6f), vec2(0.1f, 0.2f), vec2(0.4f, 0.2f), vec2(0.4f, 0.6f)};
    for (std::size_t c = 0; c < 4; ++c) {
        expect_vec(parts.positions[4 + c], corners[c]);
        expect_vec(parts.normals[4 + c], {0, 1, 0});
        EXPECT_EQ(parts.colours[4 + c], vec4(1, 1, 1, 1));
        EXPECT_NEAR(parts.uvs[4 + c].x, uvs[c].x, 1e-6f);
        EXPECT_NEAR(parts.uvs[4 + c].y, uvs[c].y, 1e-6f);
    }
    // Skips the first quad's six indices. The second quad's triangles are 0-1-2 and 0-2-3 with 4
    // added to each index.
    EXPECT_EQ(std::vector<std::uint32_t>(parts.indices.begin() + 6, parts.indices.end()),
              (std::vector<std::uint32_t>{4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(parts.colours[0], vec4(0.8f, 0.8f, 0.8f, 1));
}

TEST(geometry_kit, every_face_winds_counter_clockwise_towards_its_normal_with_its_shade) {
    for (std::uint64_t face = 0; face < 6; ++face) {
        geometry::MeshParts parts;
        geometry::push_box_face(parts, {0, 0, 0}, {1, 1, 1}, face, geometry::WHOLE_TEXTURE);
        // The cross product of two edges from corner 0 points to the side from which the corners
        // run counter-clockwise, so its dot product with the normal must be positive.
        const vec3 winding =
            glm::cross(parts.positions[1] - parts.positions[0], parts.positions[2] - parts.positions[0]);
        EXPECT_GT(glm::dot(winding, parts.normals[0]), 0.0f) << "face " << face;
        EXPECT_EQ(parts.colours[0].r, geometry::FACE_SHADES[face]);
        // The face lies half a unit out along its normal.
        EXPECT_NEAR(glm::dot(parts.positions[2], parts.normals[0]), 0.5f, 1e-6f);
    }
}

TEST(geometry_kit, model_cuboid_takes_the_box_layout_mirrored_or_not) {
    const vec2 texture{64, 32};
    geometry::MeshParts plain;
    // Origin {1, 2, 3}, size {4, 5, 6}, texture offset (10, 20) on a 64 x 32 texture. Three
    // different sizes make a swapped axis show up in the numbers.
    geometry::push_model_box(plain, {1, 2, 3}, {4, 5, 6}, 10, 20, 64, 32, {0, 0, 0}, false);
    ASSERT_EQ(plain.positions.size(), 24u);
    ASSERT_EQ(plain.indices.size(), 36u);
    for (std::size_t c = 0; c < 4; ++c) {
        // Model units are sixteenths of a block, with x and y negated and z kept: x 1..5 becomes
        // -5..-1, y 2..7 becomes -7..-2, and this quad stays at z = 3.
        EXPECT_NEAR(plain.positions[c].z, 3.0f / 16, 1e-6f);
        EXPECT_TRUE(plain.positions[c].x == -5.0f / 16 || plain.positions[c].x == -1.0f / 16);
        EXPECT_TRUE(std::abs(plain.positions[c].y + 7.0f / 16) < 1e-6f ||
                    std::abs(plain.positions[c].y + 2.0f / 16) < 1e-6f);
    }
    // The depth of 6 comes before the front in the layout: u starts at 10 + 6 = 16 and spans the
    // width 4, v starts at 20 + 6 = 26 and spans the height 5.
    expect_texels(quad_texels(plain, 0, texture), {vec2(20, 31), vec2(20, 26), vec2(16, 26), vec2(16, 31)});
    // A side face is as wide as the box is deep, so it runs from u = 10 to 10 + 6 = 16 beside the
    // front.
    expect_texels(quad_texels(plain, 2, texture), {vec2(10, 31), vec2(10, 26), vec2(16, 26), vec2(16, 31)});

    geometry::MeshParts mirrored;
    geometry::push_model_box(mirrored, {1, 2, 3}, {4, 5, 6}, 10, 20, 64, 32, {0, 0, 0}, true);
    // Mirroring swaps the two u ends within each quad, here 20 and 16, and leaves v alone.
    expect_texels(quad_texels(mirrored, 0, texture), {vec2(16, 31), vec2(16, 26), vec2(20, 26), vec2(20, 31)});
    expect_texels(quad_texels(mirrored, 2, texture), {vec2(16, 31), vec2(16, 26), vec2(10, 26), vec2(10, 31)});
}

TEST(geometry_kit, inflate_grows_the_box_but_keeps_the_texture) {
    geometry::MeshParts plain, inflated;
    geometry::push_model_box(plain, {0, 0, 0}, {8, 8, 8}, 0, 0, 64, 64, {0, 0, 0}, false);
    geometry::push_model_box(inflated, {0, 0, 0}, {8, 8, 8}, 0, 0, 64, 64, {0.5f, 0.5f, 0.5f}, false);
    // An exact comparison: the uvs must come from the size before inflation, or the larger box
    // would reach into neighbouring texels.
    EXPECT_EQ(plain.uvs, inflated.uvs);
    // One value fills the three components. The bounds start inside out, so the first position
    // replaces both.
    vec3 low{1e9f}, high{-1e9f};
    for (vec3 p : inflated.positions) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    // Half a unit is added on each side, so 8 + 2 * 0.5 = 9 units, while the centre below stays
    // where the plain box has it.
    expect_vec(high - low, vec3(9.0f / 16));
    expect_vec((high + low) * 0.5f, vec3(-4.0f / 16, -4.0f / 16, 4.0f / 16));
}

// Seen from outside (looking against the normal, the texture's up as up), the
// direction in which u grows points to the viewer's right for a block face and to
// the left for a plain box face.
TEST(geometry_kit, block_faces_read_the_right_way_round_from_outside) {
    for (std::uint64_t face = 0; face < 6; ++face) {
        for (bool block : {false, true}) {
            geometry::MeshParts parts;
            if (block) geometry::push_block_face(parts, {0, 0, 0}, {1, 1, 1}, face, {0.25f, 0.5f, 0.25f, 0.5f});
            else geometry::push_box_face(parts, {0, 0, 0}, {1, 1, 1}, face, {0.25f, 0.5f, 0.25f, 0.5f});
            // Corners 1 -> 0 run down the texture; the u edge runs between corners 0 and 3.
            const vec3 down = parts.positions[0] - parts.positions[1];
            const vec3 u_edge = parts.positions[3] - parts.positions[0];
            const float du = parts.uvs[3].x - parts.uvs[0].x;
            // Normal cross down gives the viewer's right: with the normal on +z and down on -y it
            // is +x.
            const vec3 right = glm::cross(parts.normals[0], down);
            // Scaling the edge by du makes it point to where u grows. For the plain top face the
            // edge is +x, du is 0.25 and right is -x, so the reading is -0.25.
            const float reading = glm::dot(u_edge * du, right);
            EXPECT_EQ(reading > 0.0f, block) << "face " << face << (block ? " block" : " box");
            // The same rectangle is covered either way.
            float low = 1, high = 0;
            for (const auto& uv : parts.uvs) low = std::min(low, uv.x), high = std::max(high, uv.x);
            EXPECT_FLOAT_EQ(low, 0.25f);
            EXPECT_FLOAT_EQ(high, 0.5f);
        }
    }
}

TEST(geometry_kit, built_mesh_keeps_its_vertex_data_readable) {
    const engine::Mesh empty = geometry::build_mesh({});
    // Empty parts still give a mesh with its attributes present, so readers get an empty array and
    // not a null pointer.
    ASSERT_NE(empty.positions(), nullptr);
    EXPECT_EQ(empty.vertex_count(), 0u);
    ASSERT_TRUE(empty.indices().has_value());
    EXPECT_TRUE(empty.indices()->empty());

    geometry::MeshParts parts;
    geometry::push_box_face(parts, {0, 0, 0}, {1, 1, 1}, 2, geometry::WHOLE_TEXTURE);
    const engine::Mesh mesh = geometry::build_mesh(parts);
    EXPECT_EQ(*mesh.positions(), parts.positions);
    EXPECT_EQ(*mesh.normals(), parts.normals);
    EXPECT_EQ(*mesh.uvs(), parts.uvs);
    EXPECT_EQ(*mesh.colors(), parts.colours);
    EXPECT_EQ(*mesh.indices(), parts.indices);
}

// A face spanning the top-left 8 x 8 texels of a 16 x 16 image.
engine::Mesh eight_by_eight_face() {
    geometry::MeshParts parts;
    // Half of 16 texels in each direction is 8, so the rectangle covers 64 texels.
    geometry::push_box_face(parts, {0, 0, 0}, {1, 1, 1}, 0, {0, 0, 0.5f, 0.5f});
    return geometry::build_mesh(parts);
}

TEST(geometry_kit, cut_out_keeps_one_quad_per_opaque_texel) {
    // Four bytes per texel, all 255, so each texel is opaque.
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 255);
    auto cut =
        geometry::cut_out_texels(std::vector<std::pair<engine::Mesh, int>>{{eight_by_eight_face(), 7}}, 16, 16, pixels);
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->size(), 1u);
    // The value paired with a mesh comes back with its cut version.
    EXPECT_EQ((*cut)[0].second, 7);
    const engine::Mesh& mesh = (*cut)[0].first;
    EXPECT_EQ(mesh.vertex_count(), 64u * 4);
    // Each quad samples one texel centre and keeps the source's winding.
    const auto& uvs = *mesh.uvs();
    EXPECT_EQ(uvs[0], uvs[3]);
    const auto& p = *mesh.positions();
    EXPECT_GT(glm::dot(glm::cross(p[1] - p[0], p[2] - p[0]), (*mesh.normals())[0]), 0.0f);
}

TEST(geometry_kit, cut_out_drops_texels_below_alpha_26) {
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 255);
    // The alpha byte of texel (x, y) is at (x + y * 16) * 4 + 3.
    pixels[(0 + 0 * 16) * 4 + 3] = 25;
    pixels[(1 + 0 * 16) * 4 + 3] = 26;
    pixels[(2 + 0 * 16) * 4 + 3] = 0;
    auto cut =
        geometry::cut_out_texels(std::vector<std::pair<engine::Mesh, int>>{{eight_by_eight_face(), 0}}, 16, 16, pixels);
    ASSERT_TRUE(cut.has_value());
    // Alpha 25 and 0 fall out while 26 stays, so 62 of the 64 texels remain.
    EXPECT_EQ((*cut)[0].first.vertex_count(), 62u * 4);
}

TEST(geometry_kit, cut_out_of_a_zero_sized_rectangle_is_empty_and_a_mesh_without_colours_fails_the_list) {
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 255);
    geometry::MeshParts point;
    geometry::push_box_face(point, {0, 0, 0}, {1, 1, 1}, 0, {0.25f, 0.25f, 0, 0});
    auto cut = geometry::cut_out_texels(std::vector<std::pair<engine::Mesh, int>>{{geometry::build_mesh(point), 0}}, 16,
                                        16, pixels);
    ASSERT_TRUE(cut.has_value());
    // A rectangle that covers no texel keeps its entry in the list, with an empty mesh.
    EXPECT_EQ((*cut)[0].first.vertex_count(), 0u);

    engine::Mesh colourless = eight_by_eight_face();
    colourless.remove_attribute(engine::VertexAttribute::Color);
    // The first mesh is valid, yet one mesh without colours makes the whole call return nothing,
    // not a shorter list.
    auto failed = geometry::cut_out_texels(
        std::vector<std::pair<engine::Mesh, int>>{{eight_by_eight_face(), 0}, {std::move(colourless), 1}}, 16, 16,
        pixels);
    EXPECT_FALSE(failed.has_value());
}

}  // namespace
