// Pixel rules of the icon operations: dye and tint rounding, the cube's
// faces and shading, and the mesh rasterizer's projection, depth and cut-outs.

#include <gtest/gtest.h>

#include "hud/block_icons.hpp"
#include "hud/item_icons.hpp"
#include "preview/held_items.hpp"

namespace {

using engine::Image;
using Px = std::array<std::uint8_t, 4>;

Image one(Px p) { return Image::filled(1, 1, p); }

TEST(item_icons, dye_with_overlay_follows_the_straight_alpha_over_rule) {
    struct Case {
        Px base, overlay, expected;
    };
    // The base is dyed before the overlay goes on. In the third case red is 200 x 160 / 255, about
    // 125.5, and a black overlay of alpha 128 leaves 127 / 255 of it, just under 62.5, so 62. With
    // both clear there is no alpha to divide the colour by, and the base bytes come out undyed.
    const Case cases[] = {
        {{255, 255, 255, 255}, {9, 9, 9, 0}, {160, 101, 64, 255}},     // transparent overlay: dyed base
        {{255, 255, 255, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}},  // opaque overlay wins
        {{200, 100, 50, 255}, {0, 0, 0, 128}, {62, 20, 6, 255}},       // half over: rounded halves away
        {{7, 8, 9, 0}, {1, 2, 3, 0}, {7, 8, 9, 0}},                    // both clear: base bytes kept
    };
    for (const Case& c : cases) {
        const auto out = item_icons::dye_with_overlay(one(c.base), one(c.overlay), {160, 101, 64});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixel(0, 0), c.expected);
    }
}

TEST(item_icons, dye_gives_no_image_for_mismatched_or_empty_inputs) {
    EXPECT_FALSE(item_icons::dye_with_overlay(Image::filled(2, 2, {0, 0, 0, 255}), one({0, 0, 0, 255}), {1, 1, 1}));
    Image empty = one({0, 0, 0, 255});
    // The pixel data is gone but width and height still say 1 x 1, so comparing sizes is not
    // enough to catch it.
    empty.data.clear();
    EXPECT_FALSE(item_icons::dye_with_overlay(empty, one({0, 0, 0, 255}), {1, 1, 1}));
    EXPECT_FALSE(item_icons::dye_with_overlay(one({0, 0, 0, 255}), empty, {1, 1, 1}));
}

TEST(item_icons, tint_multiplies_colour_and_keeps_alpha) {
    // The products 200 x 160 / 255 = 125.49, 100 x 101 / 255 = 39.61 and 50 x 64 / 255 = 12.55 are
    // rounded to the nearest whole number.
    EXPECT_EQ(item_icons::tint_image(one({200, 100, 50, 77}), {160, 101, 64}).pixel(0, 0), (Px{125, 40, 13, 77}));
}

TEST(item_icons, tinted_composition_lays_the_top_over_the_tinted_bottom) {
    // The first image is the top and the tint acts on the second: 200 x 0.5 = 100, 100 x 1 = 100
    // and 50 x 0 = 0 show through the clear top.
    const auto out = item_icons::compose_tinted_image(one({0, 0, 0, 0}), one({200, 100, 50, 255}), {0.5f, 1.0f, 0.0f});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixel(0, 0), (Px{100, 100, 0, 255}));
    const auto covered = item_icons::compose_tinted_image(one({10, 20, 30, 255}), one({200, 100, 50, 255}), {1, 1, 1});
    EXPECT_EQ(covered->pixel(0, 0), (Px{10, 20, 30, 255}));
}

TEST(block_icons, cube_faces_are_shaded_and_own_their_pixels) {
    const auto icon = block_icons::render_cube_icon(one({200, 200, 200, 255}), one({255, 0, 0, 255}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 64u);
    EXPECT_EQ(icon->pixel(32, 16), (Px{255, 0, 0, 255}));
    // The left face shows 0.82 and the right face 0.65 of the side colour, so 200 becomes 164 and
    // 130. For 255 the right face gives 165.75, which is cut to 165 and not rounded.
    EXPECT_EQ(icon->pixel(10, 40), (Px{164, 164, 164, 255}));
    EXPECT_EQ(icon->pixel(50, 40), (Px{130, 130, 130, 255}));
    EXPECT_EQ(icon->pixel(0, 0), (Px{0, 0, 0, 0}));
    const auto white = block_icons::render_cube_icon(one({255, 255, 255, 255}), one({255, 0, 0, 255}));
    EXPECT_EQ(white->pixel(10, 40)[0], 209);
    EXPECT_EQ(white->pixel(50, 40)[0], 165);
}

TEST(block_icons, transparent_side_texels_still_overwrite_and_unusable_faces_give_none) {
    const auto icon = block_icons::render_cube_icon(one({9, 8, 7, 0}), one({255, 0, 0, 255}));
    // The clear side texel is written with its shaded colour and alpha 0: 9 x 0.82 = 7.38 becomes
    // 7.
    EXPECT_EQ(icon->pixel(10, 40), (Px{7, 6, 5, 0}));
    Image broken = one({1, 1, 1, 255});
    broken.data.resize(3);
    EXPECT_FALSE(block_icons::render_cube_icon(broken, one({1, 1, 1, 255})));
}

// Triangles of the class model view (x right, y up, +z toward the viewer).
engine::Mesh mesh(const std::vector<glm::vec3>& points, const std::vector<glm::vec2>& uvs,
                  const std::vector<glm::vec4>& colours, std::vector<std::uint32_t> indices, bool with_colour = true) {
    engine::Mesh m;
    m.insert_attribute(engine::VertexAttribute::Position, points);
    m.insert_attribute(engine::VertexAttribute::Uv0, uvs);
    if (with_colour) m.insert_attribute(engine::VertexAttribute::Color, colours);
    m.set_indices(std::move(indices));
    return m;
}

// The scale is 64 pixels a unit, so the 64-pixel icon spans -0.5 to 0.5 and triangles whose
// corners lie at 1 run past its edges.
std::optional<Image> draw(const Image& texture, engine::Mesh m) {
    return block_icons::render_mesh_icon(texture, std::move(m), glm::vec3(0.0f), glm::vec3(0, 0, 1), 64.0f);
}

TEST(block_icons, mesh_projection_depth_and_flat_vertex_colour) {
    const glm::vec4 half(0.5f, 0.5f, 0.5f, 1.0f), full(1.0f);
    // A far triangle over the whole icon and a near one over its top-right corner.
    auto m = mesh({{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {0, 0, 0.1f}, {0.5f, 0.5f, 0.1f}, {0.5f, 0, 0.1f}, {1, 1, 0}},
                  std::vector<glm::vec2>(7, {0.5f, 0.5f}), {full, full, full, half, half, half, full},
                  {0, 1, 2, 1, 6, 2, 3, 4, 5, 0, 1});  // two trailing indices draw nothing
    const auto icon = draw(one({200, 100, 50, 255}), std::move(m));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixel(5, 60), (Px{200, 100, 50, 255}));  // far triangle
    // Pixel (45, 25) lies near (0.21, 0.10) in the view, where both depths are covered; z 0.1
    // beats 0, and half of (200, 100, 50) is (100, 50, 25).
    EXPECT_EQ(icon->pixel(45, 25), (Px{100, 50, 25, 255}));  // near one wins, its first vertex's colour
}

TEST(block_icons, cut_out_texels_show_what_lies_behind_and_equal_depths_keep_the_first) {
    Image texture = Image::filled(2, 1, {10, 10, 10, 255});
    texture.set_pixel(1, 0, {0, 0, 0, 0});
    const glm::vec4 w(1.0f);
    const std::vector<glm::vec3> quad = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}};
    const std::vector<glm::vec3> near = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}};
    std::vector<glm::vec3> points = quad;
    points.insert(points.end(), near.begin(), near.end());
    // near triangle samples the clear texel (u = 1.0 takes the last column)
    auto cut = mesh(points, {{0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}}, std::vector<glm::vec4>(6, w),
                    {0, 1, 2, 3, 4, 5});
    // The clear texel of the nearer triangle writes no colour, so the far one stays visible.
    EXPECT_EQ(draw(texture, std::move(cut))->pixel(10, 50), (Px{10, 10, 10, 255}));

    Image two = Image::filled(2, 1, {10, 10, 10, 255});
    two.set_pixel(1, 0, {90, 90, 90, 255});
    points = quad;
    points.insert(points.end(), quad.begin(), quad.end());
    // u = -0.2 must take the first column; wrapped round to 0.8 it would read the lighter one. At
    // equal depth the second triangle does not replace the first, so 10 remains.
    auto tie = mesh(points, {{-0.2f, 0}, {-0.2f, 0}, {-0.2f, 0}, {1, 0}, {1, 0}, {1, 0}}, std::vector<glm::vec4>(6, w),
                    {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(draw(two, std::move(tie))->pixel(10, 50), (Px{10, 10, 10, 255}));
}

TEST(block_icons, edge_on_triangles_and_incomplete_meshes_draw_nothing) {
    const glm::vec4 w(1.0f);
    // All three points lie on y = x, so the triangle has no area. An icon is still returned, with
    // each pixel clear.
    auto edge_on =
        mesh({{-1, -1, 0}, {1, 1, 0}, {0, 0, 0}}, std::vector<glm::vec2>(3), std::vector<glm::vec4>(3, w), {0, 1, 2});
    const auto icon = draw(one({1, 2, 3, 255}), std::move(edge_on));
    ASSERT_TRUE(icon);
    // Starting at 3 and stepping by 4 reads just the alpha bytes.
    for (std::size_t i = 3; i < icon->data.size(); i += 4) ASSERT_EQ(icon->data[i], 0);
    EXPECT_FALSE(draw(one({1, 2, 3, 255}), mesh({{0, 0, 0}}, {{0, 0}}, {}, {0}, false)));
}

TEST(block_icons, the_model_view_puts_the_origin_at_the_centre_and_half_a_unit_at_the_corner) {
    const glm::vec4 w(1.0f);
    // A small triangle around (0.5, 0.5, 0) covers the top-right pixel (63, 0).
    auto corner = mesh({{0.45f, 0.45f, 0}, {0.55f, 0.45f, 0}, {0.45f, 0.55f, 0}}, std::vector<glm::vec2>(3),
                       std::vector<glm::vec4>(3, w), {0, 1, 2});
    // x = 0.5 lands at 32 + 0.5 x 64 = 64, the right edge, so part of the triangle falls outside
    // the icon and has to be clipped.
    auto icon = draw(one({1, 2, 3, 255}), std::move(corner));
    EXPECT_EQ(icon->pixel(63, 0)[3], 255);
    EXPECT_EQ(icon->pixel(32, 32)[3], 0);
}

}  // namespace
