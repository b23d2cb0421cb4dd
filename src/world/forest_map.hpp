#pragma once

// The glade every run takes place in. It is not stored: it is generated, the
// same every time, from fixed integer hashes of grid coordinates. Generation
// gives the layout that the world build and the map images draw (ground
// classes, blocks, plants, details, leaves) and fills the collision block
// world the simulation and the player move in. Free of engine headers, so
// the headless forest run uses it too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "run/physics.hpp"

namespace forest_map {

// The playing field spans -72..72 on x and z; the ground grid divides it
// into unit cells (i, j), i and j from -72 to 71, cell (i, j) covering
// x in [i, i + 1) and z in [j, j + 1).
inline constexpr std::int32_t GRID_HALF = 72;
inline constexpr std::int32_t GRID_SIDE = 2 * GRID_HALF;
inline constexpr std::size_t GROUND_CELLS = static_cast<std::size_t>(GRID_SIDE) * GRID_SIDE;

// Rows by z, x fastest.
constexpr std::size_t ground_index(std::int32_t i, std::int32_t j) {
    return static_cast<std::size_t>(j + GRID_HALF) * GRID_SIDE + static_cast<std::size_t>(i + GRID_HALF);
}

constexpr bool on_ground_grid(std::int32_t i, std::int32_t j) {
    return i >= -GRID_HALF && i < GRID_HALF && j >= -GRID_HALF && j < GRID_HALF;
}

// The material of a layout box; values above 13 count as cliff stone.
enum class BoxKind : std::uint64_t {
    Planks = 0,
    OakLog = 1,
    CabinPlanks = 2,
    Moss = 3,
    OakLogEnd = 4,
    BirchLog = 5,
    BirchLogEnd = 6,
    HayBale = 7,
    HayBaleEnd = 8,
    CliffStone = 9,
    MossyStone = 10,
    Granite = 11,
    RootedDirt = 12,
    Leaves = 13,
};

// Texture keys of a box's sides and of its ends (top and bottom faces).
struct BoxTextures {
    std::string_view side;
    std::string_view end;
};
BoxTextures box_textures(BoxKind kind);

// One box of the layout, from centre - size / 2 to centre + size / 2.
struct LayoutBox {
    BoxKind kind = BoxKind::Planks;
    glm::vec3 centre{0.0f};
    glm::vec3 size{0.0f};

    friend bool operator==(const LayoutBox&, const LayoutBox&) = default;
};

// Plant texture kinds; Litter is a flat decal lying on the ground.
enum class PlantKind : std::uint8_t {
    ShortGrass = 0,
    Flower = 1,
    Dandelion = 2,
    Daisy = 3,
    WheatCrop = 4,
    Fern = 5,
    Azalea = 6,
    Litter = 7,
};
inline constexpr std::array<std::string_view, 8> PLANT_TEXTURES{
    "short_grass", "flower", "dandelion", "daisy", "wheat_crop", "fern", "forest_azalea", "forest_litter",
};

struct Plant {
    glm::vec3 position{0.0f};  // the foot of the plant
    PlantKind kind = PlantKind::ShortGrass;

    friend bool operator==(const Plant&, const Plant&) = default;
};

// The ground class of one cell: a row of GROUND_STYLES.
using GroundKind = std::uint8_t;
namespace ground {
inline constexpr GroundKind GRASS = 0;
inline constexpr GroundKind PATH = 1;
inline constexpr GroundKind ROOTED_DIRT = 2;
inline constexpr GroundKind MOSS = 3;
inline constexpr GroundKind MOSS_GROUND = 4;
inline constexpr GroundKind COARSE_DIRT = 5;
inline constexpr GroundKind GRAVEL = 6;
inline constexpr GroundKind FARMLAND = 7;
inline constexpr GroundKind PODZOL = 8;
inline constexpr GroundKind DARK_GRASS = 9;
inline constexpr GroundKind STONE = 10;
inline constexpr GroundKind DIRT = 11;
}  // namespace ground

// Texture of a ground cell's top face and the tint applied to its colour.
struct GroundStyle {
    std::string_view texture;
    std::array<std::uint8_t, 3> tint;
};
inline constexpr std::array<GroundStyle, 12> GROUND_STYLES{{
    {"grass_top", {126, 156, 96}},
    {"path_top", {216, 200, 171}},
    {"rooted_dirt", {225, 216, 194}},
    {"moss", {217, 224, 201}},
    {"moss_ground", {186, 198, 152}},
    {"coarse_dirt", {205, 191, 165}},
    {"gravel", {208, 204, 183}},
    {"farmland", {238, 228, 207}},
    {"podzol", {231, 219, 185}},
    {"grass_top", {105, 140, 88}},
    {"cliff_stone", {199, 199, 176}},
    {"dirt", {231, 215, 187}},
}};

// A unit block at integer coordinates.
struct BlockKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    friend bool operator==(const BlockKey&, const BlockKey&) = default;
};

struct BlockKeyHash {
    std::size_t operator()(const BlockKey& key) const noexcept {
        std::uint64_t h = static_cast<std::uint32_t>(key.x);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.y);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.z);
        return std::hash<std::uint64_t>{}(h * 0x9E3779B97F4A7C15ull);
    }
};

struct TreeStyle {
    bool birch = false;
    std::uint8_t variant = 0;

    friend bool operator==(const TreeStyle&, const TreeStyle&) = default;
};

struct TreeStyleHash {
    std::size_t operator()(const TreeStyle& style) const noexcept { return (style.birch ? 256u : 0u) | style.variant; }
};

struct ForestLayout {
    std::array<GroundKind, GROUND_CELLS> ground{};             // by ground_index
    std::vector<LayoutBox> blocks;                             // trunks, branches, walls, posts, roof, hay
    std::vector<Plant> plants;                                 // crossed-quad plants and litter decals
    std::vector<LayoutBox> details;                            // root flares, bushes, rocks, fallen branches
    std::unordered_set<BlockKey, BlockKeyHash> leaves;         // every leaf block of every tree
    std::unordered_set<BlockKey, BlockKeyHash> birch_leaves;   // the leaves of birches (a subset)
    std::unordered_set<TreeStyle, TreeStyleHash> tree_styles;  // the styles that occur
    std::uint64_t tree_count = 0;
};

// Replaces the whole contents of the block world with the glade's boxes and
// returns the layout.
ForestLayout generate_forest_map(physics::BlockWorld& world);

// Whether a point lies on a forest path.
bool is_path(float x, float z);

// Height of the mountain rim at an integer column: 0 or an even number.
std::int32_t rim_height(std::int32_t x, std::int32_t z);

// Appends the rim's collision boxes, merged along x.
void add_rim_colliders(physics::BlockWorld& world);

// Integer hashes of grid coordinates, and the value noise built on them.
std::uint32_t hash_cell(std::int32_t x, std::int32_t z);
std::uint32_t hash_mix(std::int32_t x, std::int32_t z, std::uint32_t k);
float value_noise(float u, float v);

// The x and z centre of the lowest block of every trunk, in list order.
std::vector<std::pair<float, float>> trunk_bases(const std::vector<LayoutBox>& boxes);

}  // namespace forest_map
