#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/commands.hpp"
#include "engine/name.hpp"
#include "engine/query.hpp"
#include "engine/render/components.hpp"
#include "engine/render/light.hpp"
#include "engine/world.hpp"
#include "world/forest_border.hpp"
#include "world/forest_world.hpp"
#include "world/geometry.hpp"

namespace {

using forest_map::BlockKey;
using forest_map::BoxKind;
using forest_map::LayoutBox;
using glm::vec3;

struct Chunk {
    engine::Entity entity;
    std::string name;
    bool shade_faces = false;
    bool casts_shadows = true;
    const engine::Mesh* mesh = nullptr;
    engine::Handle<engine::StandardMaterial> material;
};

// Commands, stores and the chunks they produced, in spawn order.
struct Scene {
    engine::World world;
    engine::CommandQueue queue;
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;

    engine::Commands commands() { return engine::Commands(world, queue); }

    std::vector<Chunk> chunks() {
        queue.apply(world);
        std::vector<Chunk> out;
        for (auto [entity, name, chunk, mesh, material] :
             world.query<engine::Entity, const engine::Name&, const forest_world::LandscapeChunk&,
                         const engine::Mesh3d&, const engine::MeshMaterial3d&>()) {
            out.push_back({entity, name.value, chunk.shade_faces, !world.has<engine::NotShadowCaster>(entity),
                           meshes.get(mesh.handle), material.handle});
        }
        std::sort(out.begin(), out.end(),
                  [](const Chunk& a, const Chunk& b) { return a.entity.index < b.entity.index; });
        return out;
    }
};

// One quad of a built batch: where it is and how it is lit.
struct Quad {
    vec3 centre;
    vec3 normal;
    std::array<float, 4> light;
    engine::Handle<engine::StandardMaterial> material;
};

std::vector<Quad> quads_of(const std::vector<Chunk>& chunks, std::string_view batch) {
    std::vector<Quad> out;
    for (const Chunk& chunk : chunks) {
        if (chunk.name != batch) continue;
        const auto& p = *chunk.mesh->positions();
        for (std::size_t i = 0; i + 3 < p.size(); i += 4) {
            Quad q{(p[i] + p[i + 1] + p[i + 2] + p[i + 3]) * 0.25f, (*chunk.mesh->normals())[i], {}, chunk.material};
            for (std::size_t k = 0; k < 4; ++k) q.light[k] = (*chunk.mesh->colors())[i + k].r;
            out.push_back(q);
        }
    }
    return out;
}

std::size_t count_near(const std::vector<Quad>& quads, vec3 centre, vec3 normal) {
    return static_cast<std::size_t>(std::count_if(quads.begin(), quads.end(), [&](const Quad& q) {
        return glm::length(q.centre - centre) < 1e-4f && glm::length(q.normal - normal) < 1e-4f;
    }));
}

geometry::MeshParts quads_at(const std::vector<float>& xs, float z) {
    geometry::MeshParts parts;
    for (float x : xs) geometry::push_box_face(parts, {x, 0.0f, z}, {0.2f, 0.2f, 0.2f}, 4, geometry::WHOLE_TEXTURE);
    return parts;
}

TEST(forest_world_chunks, quads_go_to_chunks_by_their_mean_corner_in_key_order) {
    Scene scene;
    auto commands = scene.commands();
    geometry::MeshParts parts = quads_at({24.0f, 23.9f, -0.1f, 1.0f}, 0.5f);
    geometry::MeshParts far = quads_at({0.5f}, 130.0f);      // key (0, 5)
    geometry::MeshParts behind = quads_at({30.0f}, -50.0f);  // key (1, -3)
    for (auto* extra : {&far, &behind}) {
        parts.positions.insert(parts.positions.end(), extra->positions.begin(), extra->positions.end());
        parts.normals.insert(parts.normals.end(), extra->normals.begin(), extra->normals.end());
        parts.uvs.insert(parts.uvs.end(), extra->uvs.begin(), extra->uvs.end());
        parts.colours.insert(parts.colours.end(), extra->colours.begin(), extra->colours.end());
    }
    parts.positions.push_back(vec3(0.0f));  // a fifth, lone vertex is ignored
    geometry::spawn_landscape_chunks(commands, scene.meshes, std::move(parts), {}, "Mountain rim");
    const auto chunks = scene.chunks();
    ASSERT_EQ(chunks.size(), 5u);
    // (-1, 0), (0, 0), (0, 5), (1, -3), (1, 0): kx first, then kz.
    const std::vector<std::pair<float, std::size_t>> expected{
        {-0.1f, 1}, {23.9f, 2}, {0.5f, 1}, {30.0f, 1}, {24.0f, 1}};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].mesh->vertex_count(), expected[i].second * 4) << i;
        EXPECT_NEAR((*chunks[i].mesh->positions())[0].x, expected[i].first, 0.11f) << i;
        EXPECT_TRUE(chunks[i].shade_faces);
        EXPECT_TRUE(chunks[i].casts_shadows);
    }
    EXPECT_EQ(*chunks[1].mesh->indices(), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(geometry::chunk_key(23.9f), 0);
    EXPECT_EQ(geometry::chunk_key(24.0f), 1);
    EXPECT_EQ(geometry::chunk_key(-0.1f), -1);
    EXPECT_EQ(geometry::chunk_key(std::nanf("")), 0);
    EXPECT_EQ(geometry::chunk_key(1e30f), INT32_MAX);
}

TEST(forest_world_chunks, batch_name_sets_face_shading_and_shadows) {
    struct Case {
        const char* name;
        bool shade;
        bool shadows;
    };
    for (const Case& c : {Case{"Forest groundcover", false, true}, Case{"Forest Groundcover", true, true},
                          Case{"Forest floor", true, false}, Case{"Forest canopy", true, true}}) {
        Scene scene;
        auto commands = scene.commands();
        geometry::spawn_landscape_chunks(commands, scene.meshes, quads_at({1.0f}, 1.0f), {}, c.name);
        geometry::spawn_landscape_chunks(commands, scene.meshes, {}, {}, c.name);  // empty: nothing
        const auto chunks = scene.chunks();
        ASSERT_EQ(chunks.size(), 1u) << c.name;
        EXPECT_EQ(chunks[0].shade_faces, c.shade) << c.name;
        EXPECT_EQ(chunks[0].casts_shadows, c.shadows) << c.name;
        EXPECT_EQ(chunks[0].name, c.name);
    }
}

TEST(forest_world_occlusion, corner_factors_count_side_and_diagonal_cells) {
    // Face 4 of the block at the origin looks at the cell (0, 1, 0); its
    // corner 0 is (-x, -z).
    const std::vector<BlockKey> cells{{-1, 1, 0}, {0, 1, -1}};
    const forest_world::Occupancy both_sides = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return std::find(cells.begin(), cells.end(), BlockKey{x, y, z}) != cells.end();
    };
    const auto factors = forest_world::face_occlusion({0, 0, 0}, 4, both_sides);
    EXPECT_FLOAT_EQ(factors[0], 0.72f);   // both sides, diagonal empty
    EXPECT_FLOAT_EQ(factors[1], 0.915f);  // (-x, +z): one side
    EXPECT_FLOAT_EQ(factors[3], 0.915f);
    EXPECT_FLOAT_EQ(factors[2], 1.0f);
    const forest_world::Occupancy diagonal = [](std::int32_t x, std::int32_t y, std::int32_t z) {
        return x == 1 && y == 1 && z == 1;
    };
    EXPECT_FLOAT_EQ(forest_world::face_occlusion({0, 0, 0}, 4, diagonal)[2], 0.915f);
    const forest_world::Occupancy all = [](std::int32_t, std::int32_t, std::int32_t) { return true; };
    for (float f : forest_world::face_occlusion({3, 4, 5}, 1, all)) EXPECT_FLOAT_EQ(f, 0.72f);
}

texture_lookup::Textures every_texture() {
    texture_lookup::Textures map;
    std::uint64_t id = 1;
    for (const char* key :
         {"grass_top",      "path_top",   "rooted_dirt",  "moss",          "moss_ground",   "coarse_dirt",
          "gravel",         "farmland",   "podzol",       "cliff_stone",   "dirt",          "planks",
          "log_side",       "log_top",    "birch_side",   "birch_top",     "hay_side",      "hay_top",
          "forest_granite", "leaves",     "birch_leaves", "short_grass",   "flower",        "dandelion",
          "daisy",          "wheat_crop", "fern",         "forest_azalea", "forest_litter", "cliff_andesite"})
        map.emplace(key, engine::Handle<engine::Image>{engine::AssetId{1000000 + id++}});
    return map;
}

// A small glade: two unit blocks side by side, a tall box beside one, a
// unit-size detail, a leaf column and two plants.
forest_map::ForestLayout fixture_layout() {
    forest_map::ForestLayout layout;
    layout.blocks = {
        LayoutBox{BoxKind::Planks, {10, 0.5f, 10}, {1, 1, 1}},
        LayoutBox{BoxKind::Planks, {11, 0.5f, 10}, {1, 1, 1}},
        LayoutBox{BoxKind::CliffStone, {9, 1.0f, 10}, {1, 2, 1}},
        LayoutBox{BoxKind::OakLog, {20, 0.5f, 20}, {1, 1, 1}},
    };
    layout.details = {LayoutBox{BoxKind::Granite, {21, 0.5f, 20}, {1, 1, 1}}};
    for (std::int32_t y : {5, 6, 7}) layout.leaves.insert({-10, y, -10});
    layout.leaves.insert({-20, 5, -20});
    layout.birch_leaves.insert({-20, 5, -20});
    layout.plants = {forest_map::Plant{{3.0f, 0.4f, 3.0f}, forest_map::PlantKind::Fern},
                     forest_map::Plant{{5.0f, 0.012f, 5.0f}, forest_map::PlantKind::Litter}};
    return layout;
}

struct BuiltGlade {
    Scene scene;
    std::vector<Chunk> chunks;
};

const BuiltGlade& built_glade() {
    static BuiltGlade* glade = [] {
        auto* g = new BuiltGlade;
        auto commands = g->scene.commands();
        forest_world::build_forest_world(commands, g->scene.meshes, g->scene.materials, every_texture(),
                                         fixture_layout());
        g->chunks = g->scene.chunks();
        return g;
    }();
    return *glade;
}

TEST(forest_world_build, ground_covers_the_disc_of_radius_104) {
    const auto ground = quads_of(built_glade().chunks, "Forest floor");
    std::size_t expected = 0;
    for (int z = -104; z <= 103; ++z)
        for (int x = -104; x <= 103; ++x) expected += x * x + z * z <= 104 * 104;
    EXPECT_EQ(ground.size(), expected);
    EXPECT_EQ(count_near(ground, {-103.5f, 0, 0.5f}, {0, 1, 0}), 1u);  // column (-104, 0)
    EXPECT_EQ(count_near(ground, {74.5f, 0, 74.5f}, {0, 1, 0}), 0u);
    for (const Quad& q : ground) EXPECT_LT(q.centre.x, 104.0f);
    // Outside the ground grid the ground is the second grass style: its own material.
    const auto outside = std::find_if(ground.begin(), ground.end(), [](const Quad& q) {
        return std::abs(q.centre.x + 90.5f) < 1e-4f && std::abs(q.centre.z - 0.5f) < 1e-4f;
    });
    ASSERT_NE(outside, ground.end());
    const engine::StandardMaterial* m = built_glade().scene.materials.get(outside->material);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->base_color, engine::Color::srgb_u8(105, 140, 88));
    EXPECT_EQ(m->cull_mode, std::optional(engine::Face::Back));
    EXPECT_FALSE(m->unlit);
}

TEST(forest_world_build, ground_corners_darken_under_canopy_and_beside_blocks) {
    // A leaf column at (-10, -10) darkens the four corners of its ground cell
    // that touch it; the lights are brightness x occlusion.
    const auto ground = quads_of(built_glade().chunks, "Forest floor");
    auto cell = [&](int x, int z) {
        return *std::find_if(ground.begin(), ground.end(), [&](const Quad& q) {
            return glm::length(q.centre - vec3(x + 0.5f, 0, z + 0.5f)) < 1e-4f;
        });
    };
    auto brightness = [](float x, float z) {
        return 0.91f + 0.16f * forest_map::value_noise((x + 31.0f) / 11.0f, (z - 47.0f) / 11.0f);
    };
    // Corner 2 of cell (-11, -11) is (-10, -10): its columns include (-10, -10).
    EXPECT_NEAR(cell(-11, -11).light[2], brightness(-10, -10) * (1 - 0.035f), 1e-5f);
    // Corner (10, 10) touches the unit block (10, 0, 10); the 1 x 2 x 1 box at (9, 10) is no unit block.
    EXPECT_NEAR(cell(10, 10).light[0], brightness(10, 10) * (1 - 0.065f), 1e-5f);
    // Corner (11, 11) touches (10, 10) and (11, 10).
    EXPECT_NEAR(cell(10, 10).light[2], brightness(11, 11) * (1 - 0.13f), 1e-5f);
}

TEST(forest_world_build, ground_occlusion_is_clamped_at_068) {
    // The vertex (31, 31) between four canopy columns, and (41, 41) between
    // four canopy columns that also hold unit blocks on the ground.
    forest_map::ForestLayout layout;
    for (std::int32_t dx : {0, 1})
        for (std::int32_t dz : {0, 1}) {
            layout.leaves.insert({30 + dx, 6, 30 + dz});
            layout.leaves.insert({40 + dx, 6, 40 + dz});
            layout.blocks.push_back(LayoutBox{BoxKind::Planks, {40.0f + dx, 0.5f, 40.0f + dz}, {1, 1, 1}});
        }
    Scene scene;
    auto commands = scene.commands();
    forest_world::build_forest_world(commands, scene.meshes, scene.materials, every_texture(), layout);
    const auto ground = quads_of(scene.chunks(), "Forest floor");
    auto corner_light = [&](vec3 cell_centre, std::size_t corner) {
        return std::find_if(ground.begin(), ground.end(),
                            [&](const Quad& q) { return glm::length(q.centre - cell_centre) < 1e-4f; })
            ->light[corner];
    };
    auto brightness = [](float x, float z) {
        return 0.91f + 0.16f * forest_map::value_noise((x + 31.0f) / 11.0f, (z - 47.0f) / 11.0f);
    };
    // Corner 0 of cell (31, 31) is its (x, z) corner.
    EXPECT_NEAR(corner_light({31.5f, 0, 31.5f}, 0), brightness(31, 31) * 0.86f, 1e-5f);
    EXPECT_NEAR(corner_light({41.5f, 0, 41.5f}, 0), brightness(41, 41) * 0.68f, 1e-5f);
}

TEST(forest_world_build, hidden_faces_follow_unit_blocks_only) {
    const auto blocks = quads_of(built_glade().chunks, "Forest blocks and undergrowth");
    EXPECT_EQ(count_near(blocks, {10.5f, 0.5f, 10}, {1, 0, 0}), 0u);  // between the two unit blocks
    EXPECT_EQ(count_near(blocks, {10.5f, 0.5f, 10}, {-1, 0, 0}), 0u);
    EXPECT_EQ(count_near(blocks, {9.5f, 0.5f, 10}, {-1, 0, 0}), 1u);   // the unit block keeps its face to the tall box
    EXPECT_EQ(count_near(blocks, {9.5f, 1.0f, 10}, {1, 0, 0}), 1u);    // and the tall box keeps all six
    EXPECT_EQ(count_near(blocks, {20.5f, 0.5f, 20}, {-1, 0, 0}), 0u);  // the detail drops its face to the block
    EXPECT_EQ(count_near(blocks, {20.5f, 0.5f, 20}, {1, 0, 0}), 1u);   // the block keeps its face to the detail
    // 12 unit-block faces less the 2 shared, 6 of the tall box, 6 + 5 of log and detail.
    EXPECT_EQ(blocks.size(), 10u + 6u + 6u + 5u);
}

TEST(forest_world_build, leaves_hide_faces_two_deep_and_groundcover_stands_on_the_ground) {
    const auto canopy = quads_of(built_glade().chunks, "Forest canopy");
    // Leaves at y 5, 6, 7 of one column: the top of 5 and the bottom of 7
    // face two leaves and go; the top of 6 faces one leaf, then air, and stays.
    EXPECT_EQ(count_near(canopy, {-10, 6, -10}, {0, 1, 0}), 0u);
    EXPECT_EQ(count_near(canopy, {-10, 7, -10}, {0, -1, 0}), 0u);
    EXPECT_EQ(count_near(canopy, {-10, 7, -10}, {0, 1, 0}), 1u);
    EXPECT_EQ(count_near(canopy, {-10, 6, -10}, {0, -1, 0}), 1u);
    EXPECT_EQ(canopy.size(), 3u * 6u - 2u + 6u);
    const auto& materials = built_glade().scene.materials;
    for (const Quad& q : canopy) {
        const engine::StandardMaterial* m = materials.get(q.material);
        EXPECT_EQ(m->cull_mode, std::optional(engine::Face::Back));
        EXPECT_TRUE(m->double_sided);
        EXPECT_EQ(m->alpha_mode, engine::AlphaMode::mask(0.5f));
    }

    const auto cover = quads_of(built_glade().chunks, "Forest groundcover");
    ASSERT_EQ(cover.size(), 3u);
    EXPECT_NEAR(cover[0].centre.y, 0.35f, 1e-6f);  // the fern ignores its own height
    EXPECT_NEAR(cover[0].centre.x, 3.0f, 1e-6f);
    EXPECT_NEAR(std::abs(cover[0].normal.x), std::abs(cover[0].normal.z), 1e-6f);  // turned 45 degrees
    EXPECT_NEAR(cover[2].centre.y, 0.012f, 1e-6f);                                 // litter keeps its own
    for (const auto& chunk : built_glade().chunks) {
        if (chunk.name == "Forest groundcover") {
            EXPECT_FALSE(chunk.shade_faces);
        }
    }
}

TEST(forest_world_build, fixed_batches_make_their_materials_even_when_empty) {
    // 12 ground kinds, 5 textured block keys, 2 canopy groups, 8 plant kinds,
    // the rim's keys and the scrub.
    const forest_border::RimParts rim = forest_border::mesh_rim(forest_border::rim_heights());
    const std::size_t rim_materials = rim.blocks.size() + (rim.scrub.positions.empty() ? 0 : 1);
    EXPECT_EQ(built_glade().scene.materials.size(), 12u + 5u + 2u + 8u + rim_materials);
}

forest_border::RimHeights flat_grid() {
    forest_border::RimHeights grid;
    grid.heights.assign(static_cast<std::size_t>(forest_border::RIM_SIDE) * forest_border::RIM_SIDE, 0);
    return grid;
}

void set_height(forest_border::RimHeights& grid, std::int32_t x, std::int32_t z, std::int32_t h) {
    grid.heights[static_cast<std::size_t>(z + 104) * 209 + static_cast<std::size_t>(x + 104)] = h;
}

std::size_t quad_count(const forest_border::RimParts& parts, vec3 normal) {
    std::size_t n = 0;
    for (const auto& [key, p] : parts.blocks)
        for (std::size_t i = 0; i < p.normals.size(); i += 4) n += glm::length(p.normals[i] - normal) < 1e-5f;
    return n;
}

TEST(forest_border, columns_draw_only_exposed_sides_and_their_top) {
    forest_border::RimHeights grid = flat_grid();
    set_height(grid, 0, 0, 2);
    auto parts = forest_border::mesh_rim(grid);
    std::size_t total = 0;
    for (const auto& [key, p] : parts.blocks) total += p.positions.size() / 4;
    EXPECT_EQ(total, 9u);
    EXPECT_EQ(quad_count(parts, {0, 1, 0}), 1u);

    set_height(grid, 1, 0, 4);
    parts = forest_border::mesh_rim(grid);
    // The height-2 column has no +x face; the height-4 one shows two blocks above it.
    std::size_t plus_x_low = 0;
    for (const auto& [key, p] : parts.blocks)
        for (std::size_t i = 0; i < p.normals.size(); i += 4)
            plus_x_low += p.normals[i] == vec3(1, 0, 0) && p.positions[i].x < 1.0f;
    EXPECT_EQ(plus_x_low, 0u);
    EXPECT_EQ(quad_count(parts, {-1, 0, 0}), 2u + 2u);  // two of the low column, two of the tall one above it

    // At the grid edge the outside counts as empty.
    forest_border::RimHeights edge = flat_grid();
    set_height(edge, 104, 0, 2);
    EXPECT_EQ(quad_count(forest_border::mesh_rim(edge), {1, 0, 0}), 2u);
    EXPECT_EQ(edge.at(105, 0), 0);
}

struct ColumnNoise {
    std::int32_t x, z;
    float a, b;
};

// The first rim-grid column whose two texture noises pass the test.
ColumnNoise find_column(const std::function<bool(float, float)>& wanted) {
    for (std::int32_t z = -100; z <= 100; z += 3) {
        for (std::int32_t x = -100; x <= 100; x += 3) {
            const float fx = static_cast<float>(x), fz = static_cast<float>(z);
            const float a = forest_map::value_noise((fx + 23.0f) / 13.0f, (fz - 41.0f) / 13.0f);
            const float b = forest_map::value_noise((fx - 61.0f) / 7.0f, (fz + 19.0f) / 7.0f);
            if (wanted(a, b)) return {x, z, a, b};
        }
    }
    ADD_FAILURE() << "no column with the wanted noise";
    return {};
}

// Side faces and top faces per texture key of one lone column.
std::map<std::string, std::pair<std::size_t, std::size_t>> lone_column_faces(ColumnNoise column, std::int32_t height) {
    forest_border::RimHeights grid = flat_grid();
    set_height(grid, column.x, column.z, height);
    std::map<std::string, std::pair<std::size_t, std::size_t>> out;
    for (const auto& [key, p] : forest_border::mesh_rim(grid).blocks)
        for (std::size_t i = 0; i < p.normals.size(); i += 4)
            ++(p.normals[i].y > 0.5f ? out[key].second : out[key].first);
    return out;
}

TEST(forest_border, column_textures_follow_height_and_noise) {
    using Faces = std::map<std::string, std::pair<std::size_t, std::size_t>>;
    // A mossy crown: the two highest blocks are moss on their sides even where the crest would be rooted dirt.
    const ColumnNoise mossy = find_column([](float a, float b) { return a > 0.3f && a < 0.7f && b < 0.28f; });
    EXPECT_EQ(lone_column_faces(mossy, 4), (Faces{{"cliff_stone", {8, 0}}, {"moss_ground", {8, 1}}}));
    // Without it the top block is the crest, rooted dirt below height 8; the top is grass.
    const ColumnNoise plain =
        find_column([](float a, float b) { return a > 0.3f && a < 0.7f && b > 0.45f && b < 0.75f; });
    EXPECT_EQ(lone_column_faces(plain, 4),
              (Faces{{"cliff_stone", {12, 0}}, {"grass_top", {0, 1}}, {"rooted_dirt", {4, 0}}}));
    // High columns with little of the first noise are stone on top, and from height 8 the crest is stone too.
    const ColumnNoise bare = find_column([](float a, float b) { return a > 0.3f && a <= 0.36f && b > 0.45f; });
    EXPECT_EQ(lone_column_faces(bare, 16), (Faces{{"cliff_stone", {64, 1}}}));
    const ColumnNoise grey = find_column([](float a, float b) { return a < 0.25f && b > 0.45f && b < 0.75f; });
    EXPECT_EQ(lone_column_faces(grey, 16), (Faces{{"cliff_andesite", {64, 1}}}));
}

TEST(forest_border, scrub_grows_on_the_euclidean_lattice) {
    // (-80, -13): 11 * -13 + 7 * -80 = -703 = -19 * 37.
    const float b = forest_map::value_noise((-80.0f - 61.0f) / 7.0f, (-13.0f + 19.0f) / 7.0f);
    forest_border::RimHeights grid = flat_grid();
    set_height(grid, -80, -13, 6);
    set_height(grid, -79, -13, 6);  // 11 * -13 + 7 * -79 = -696: not on the lattice
    const auto parts = forest_border::mesh_rim(grid);
    EXPECT_EQ(parts.scrub.positions.size(), b < 0.48f ? 24u : 0u);
    if (b < 0.48f) {
        EXPECT_NEAR(parts.scrub.positions[0].y, 6.0f, 1e-5f);  // the box stands on the top
    }

    forest_border::RimHeights tall = flat_grid();
    set_height(tall, -80, -13, 22);
    EXPECT_TRUE(forest_border::mesh_rim(tall).scrub.positions.empty());
}

TEST(forest_border, the_real_rim_is_even_and_closes_the_glade) {
    const forest_border::RimHeights grid = forest_border::rim_heights();
    ASSERT_EQ(grid.heights.size(), 209u * 209u);
    EXPECT_EQ(grid.at(0, 0), 0);
    for (std::int32_t h : grid.heights) EXPECT_EQ(h % 2, 0);
    EXPECT_GT(grid.at(0, 80), 0);
    EXPECT_EQ(grid.at(-80, -13), forest_map::rim_height(-80, -13));
}

}  // namespace
