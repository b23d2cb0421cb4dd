#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "run/combat.hpp"
#include "world/cartography.hpp"

namespace {

using glm::vec3;
using Rgba = std::array<std::uint8_t, 4>;

// The 19 map textures as solid 16 x 16 colours, each key its own red level.
struct Textures {
    engine::Assets<engine::Image> store;
    texture_lookup::Textures map;

    Textures() {
        std::uint8_t level = 10;
        for (std::string_view key : cartography::MAP_TEXTURES) {
            map.emplace(std::string(key), store.add(engine::Image::filled(16, 16, {level, 100, 200, 255})));
            level = static_cast<std::uint8_t>(level + 10);
        }
    }
    std::uint8_t red_of(std::string_view key) const { return store.get(texture_lookup::require(map, key))->data[0]; }
};

Rgba raster_pixel(const cartography::MapRaster& raster, std::size_t column, std::size_t row) {
    const std::size_t at = (row * cartography::RASTER_SIDE + column) * 4;
    return {raster.pixels[at], raster.pixels[at + 1], raster.pixels[at + 2], raster.pixels[at + 3]};
}

// The top-left pixel of ground cell (i, j).
Rgba cell_pixel(const cartography::MapRaster& raster, int i, int j) {
    return raster_pixel(raster, static_cast<std::size_t>(8 * (i + 72)), static_cast<std::size_t>(8 * (j + 72)));
}

std::uint8_t shaded(std::uint8_t channel, float tint, float shade) {
    return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(channel) * tint * shade));
}

TEST(cartography_raster, missing_or_misshapen_textures_give_no_raster) {
    const forest_map::ForestLayout layout;
    {
        Textures textures;
        textures.map.erase("podzol");
        EXPECT_FALSE(cartography::rasterize_terrain(layout, textures.map, textures.store).has_value());
    }
    {
        Textures textures;  // a handle whose image is still loading
        textures.map.set("dirt", textures.store.reserve_handle());
        EXPECT_FALSE(cartography::rasterize_terrain(layout, textures.map, textures.store).has_value());
    }
    {
        Textures textures;  // not square: reading it as square would run past its pixels
        *textures.store.get_mut(texture_lookup::require(textures.map, "leaves")) =
            engine::Image::filled(16, 8, {1, 2, 3, 255});
        EXPECT_FALSE(cartography::rasterize_terrain(layout, textures.map, textures.store).has_value());
    }
    {
        Textures textures;  // square but short of pixels
        textures.store.get_mut(texture_lookup::require(textures.map, "sand"))->data.resize(16 * 16 * 2);
        EXPECT_FALSE(cartography::rasterize_terrain(layout, textures.map, textures.store).has_value());
    }
    Textures textures;
    const auto first = cartography::rasterize_terrain(layout, textures.map, textures.store);
    const auto second = cartography::rasterize_terrain(layout, textures.map, textures.store);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->pixels.size(), 1152u * 1152u * 4u);
    EXPECT_EQ(first->pixels, second->pixels);
}

TEST(cartography_raster, cells_take_the_highest_surface_and_shade_by_the_row_above) {
    Textures textures;
    forest_map::ForestLayout layout;  // all grass
    // A 2-high box over cells (0..1, 0), a leaf at height 2 on cell (1, 0), a lower leaf on (0, 0).
    layout.blocks.push_back({forest_map::BoxKind::Planks, {1.0f, 1.0f, 0.5f}, {2.0f, 2.0f, 1.0f}});
    layout.leaves.insert({1, 2, 0});
    layout.leaves.insert({0, 1, 0});
    layout.birch_leaves.insert({5, 0, 5});
    layout.leaves.insert({5, 0, 5});
    const auto raster = cartography::rasterize_terrain(layout, textures.map, textures.store);
    ASSERT_TRUE(raster.has_value());

    const auto& grass = forest_map::GROUND_STYLES[0];
    const std::uint8_t grass_red = textures.red_of("grass_top");
    EXPECT_EQ(cell_pixel(*raster, 10, 10),
              (Rgba{shaded(grass_red, grass.tint[0] / 255.0f, 1.0f), shaded(100, grass.tint[1] / 255.0f, 1.0f),
                    shaded(200, grass.tint[2] / 255.0f, 1.0f), 255}));
    // Cell (0, 0): planks top (2) above the grass row, brighter.
    EXPECT_EQ(cell_pixel(*raster, 0, 0)[0], shaded(textures.red_of("planks"), 1.0f, 1.12f));
    // Cell (1, 0): a leaf at the same height as the block top replaces it.
    EXPECT_EQ(cell_pixel(*raster, 1, 0)[0], shaded(textures.red_of("leaves"), 0.47f, 1.12f));
    // Cell (0, 1) lies below the raised row: darker.
    EXPECT_EQ(cell_pixel(*raster, 0, 1)[0], shaded(grass_red, grass.tint[0] / 255.0f, 0.72f));
    // A birch leaf at ground height replaces the ground (top 0 >= 0).
    EXPECT_EQ(cell_pixel(*raster, 5, 5)[0], shaded(textures.red_of("birch_leaves"), 0.5f, 1.0f));
    // The first row compares with itself.
    EXPECT_EQ(cell_pixel(*raster, 0, -72)[3], 255);
}

TEST(cartography_raster, transparent_texels_become_ground_green) {
    Textures textures;
    textures.store.get_mut(texture_lookup::require(textures.map, "grass_top"))->set_pixel(1, 1, {255, 255, 255, 127});
    const auto raster = cartography::rasterize_terrain(forest_map::ForestLayout{}, textures.map, textures.store);
    ASSERT_TRUE(raster.has_value());
    // Pixel (px, py) = (0, 0) of a cell samples texel (1, 1) of a 16-wide texture.
    const auto& tint = forest_map::GROUND_STYLES[0].tint;
    EXPECT_EQ(cell_pixel(*raster, 3, 3)[1], shaded(112, tint[1] / 255.0f, 1.0f));
}

std::vector<std::uint8_t> gradient_raster() {
    std::vector<std::uint8_t> pixels(1152u * 1152u * 4u);
    for (std::size_t row = 0; row < 1152; ++row)
        for (std::size_t column = 0; column < 1152; ++column) {
            std::uint8_t* p = &pixels[(row * 1152 + column) * 4];
            p[0] = static_cast<std::uint8_t>(column % 251);
            p[1] = static_cast<std::uint8_t>(row % 251);
            p[2] = static_cast<std::uint8_t>((column / 251) * 16 + row / 251);
            p[3] = 255;
        }
    return pixels;
}

Rgba view_pixel(const cartography::MapView& view, int q, int r) {
    const std::size_t at = (static_cast<std::size_t>(r) * 512 + static_cast<std::size_t>(q)) * 4;
    return {view.pixels[at], view.pixels[at + 1], view.pixels[at + 2], view.pixels[at + 3]};
}

TEST(cartography_view, whole_field_view_and_outside_colour) {
    const auto raster = gradient_raster();
    const auto view = cartography::sample_map_view(raster, {0, 0, 0}, 144.0f);
    for (int q : {0, 1, 100, 255, 511}) {
        for (int r : {0, 7, 300, 511}) {
            const auto column = static_cast<std::size_t>(std::floor((q + 0.5) * 2.25));
            const auto row = static_cast<std::size_t>(std::floor((r + 0.5) * 2.25));
            const std::size_t at = (row * 1152 + column) * 4;
            EXPECT_EQ(view_pixel(view, q, r), (Rgba{raster[at], raster[at + 1], raster[at + 2], 255})) << q << "," << r;
        }
    }
    const auto edge = cartography::sample_map_view(raster, {70, 0, 0}, 40.0f);
    EXPECT_EQ(view_pixel(edge, 511, 256), (Rgba{21, 38, 22, 255}));
    EXPECT_NE(view_pixel(edge, 0, 256), (Rgba{21, 38, 22, 255}));
}

cartography::MapView blank_view() {
    cartography::MapView view;
    view.pixels.assign(512u * 512u * 4u, 0);
    view.span = 144.0f;
    return view;
}

TEST(cartography_overlay, route_dashes_run_across_segment_joints) {
    auto view = blank_view();
    combat::RunState run;
    // 144 units on 512 pixels: a world step of 9 / 32 units is one pixel.
    const float pixel = 144.0f / 512.0f;
    navigation::Route route;
    route.points = {vec3(-100 * pixel, 0, -100 * pixel), vec3(-88 * pixel, 0, -100 * pixel),
                    vec3(-60 * pixel, 0, -100 * pixel)};
    route.camp = 99;
    cartography::draw_map_overlay(view, run, {100, 0, 100}, 0.0f, route);  // the player far off the view
    const int row = 156;
    auto at = [&](int column) { return view_pixel(view, column, row); };
    const Rgba fill{248, 204, 82, 255}, outline{35, 28, 12, 255};
    // Steps 0..7 are drawn (columns 156..163) and 8..15 skipped; the second
    // segment begins at step 12, inside the gap, and draws again from step 16
    // (column 172). Later dots overwrite earlier ones, so a dash ends in fill.
    EXPECT_EQ(at(163), fill);
    EXPECT_EQ(at(164), fill);
    EXPECT_EQ(at(165), outline);
    EXPECT_EQ(at(166), outline);
    EXPECT_EQ(at(167)[3], 0);
    EXPECT_EQ(at(168)[3], 0);
    EXPECT_EQ(at(169), outline);
    EXPECT_EQ(at(180), fill);
    EXPECT_EQ(at(182), outline);
    EXPECT_EQ(view_pixel(view, 156, row - 3), (Rgba{35, 28, 12, 255}));

    auto single = blank_view();
    navigation::Route one;
    one.points = {vec3(0, 0, 0)};
    cartography::draw_map_overlay(single, run, {100, 0, 100}, 0.0f, one);
    EXPECT_EQ(single.pixels, blank_view().pixels);
}

TEST(cartography_overlay, far_camps_sit_on_the_ring_with_an_arrow) {
    auto view = blank_view();
    combat::RunState run;
    forest_run::GuardianCamp camp;
    camp.position = {0, 0, -70};  // pixel row floor(-70 / 144 * 512 + 256) = 7
    run.camps.push_back(camp);
    cartography::draw_map_overlay(view, run, {100, 0, 100}, 0.0f, std::nullopt);
    // Offset (0, -249) scaled to 220: anchor (256, 36); the flag in the awake colour.
    EXPECT_EQ(view_pixel(view, 256 - 6, 36), (Rgba{240, 240, 235, 255}));
    EXPECT_EQ(view_pixel(view, 256, 30), (Rgba{80, 220, 240, 255}));
    // The arrow tip: anchor + 19 u = (256, 17).
    EXPECT_EQ(view_pixel(view, 256, 18), (Rgba{80, 220, 240, 255}));
    EXPECT_EQ(view_pixel(view, 256, 16)[3], 0);

    // Waiting for its respawn: the waiting colour.
    auto later = blank_view();
    run.camps[0].respawn_at = run.elapsed + 10.0f;
    cartography::draw_map_overlay(later, run, {100, 0, 100}, 0.0f, std::nullopt);
    EXPECT_EQ(view_pixel(later, 256, 30), (Rgba{90, 110, 120, 255}));
}

TEST(cartography_overlay, chest_icon_and_player_arrow) {
    auto view = blank_view();
    combat::RunState run;
    forest_run::Chest chest;
    chest.position = {-36, 0, -36};  // pixel (128, 128)
    run.chests.push_back(chest);
    cartography::draw_map_overlay(view, run, {0, 0, 0}, 0.0f, std::nullopt);
    EXPECT_EQ(view_pixel(view, 125, 126), (Rgba{31, 20, 10, 255}));
    EXPECT_EQ(view_pixel(view, 127, 127), (Rgba{235, 178, 61, 255}));
    EXPECT_EQ(view_pixel(view, 126, 128), (Rgba{145, 91, 27, 255}));
    EXPECT_EQ(view_pixel(view, 128, 129), (Rgba{255, 232, 134, 255}));
    // Heading 0 points the arrow up the image (towards -z): fill at the centre, outline at the tip.
    EXPECT_EQ(view_pixel(view, 256, 256), (Rgba{232, 66, 48, 255}));
    EXPECT_EQ(view_pixel(view, 256, 256 - 14), (Rgba{12, 12, 12, 255}));
    EXPECT_EQ(view_pixel(view, 256, 256 + 14)[3], 0);
}

TEST(cartography_frame, minimap_is_a_framed_disc) {
    auto view = blank_view();
    std::fill(view.pixels.begin(), view.pixels.end(), std::uint8_t{200});
    cartography::round_map_frame(view);
    EXPECT_EQ(view_pixel(view, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(view_pixel(view, 256, 256), (Rgba{200, 200, 200, 200}));
    EXPECT_EQ(view_pixel(view, 256, 2), (Rgba{25, 25, 25, 255}));     // e = 126.75: dark rim
    EXPECT_EQ(view_pixel(view, 256, 4), (Rgba{160, 160, 160, 255}));  // e = 125.75: bevel, upper left
    EXPECT_EQ(view_pixel(view, 256, 507), (Rgba{80, 80, 80, 255}));   // lower right
    EXPECT_EQ(view_pixel(view, 511, 256), (Rgba{0, 0, 0, 0}));
}

}  // namespace
