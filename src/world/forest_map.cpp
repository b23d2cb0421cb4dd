/*
 * Generates the glade from integer hashes, value noise and fixed coordinates, so the same guardian
 * sites give the same forest. generate_forest_map runs its steps in a fixed order and fills two
 * results side by side: a layout for drawing and a block world for collision, which often hold
 * different boxes for the same object. Later steps read what earlier ones left; the undergrowth,
 * for instance, needs the leaves, trunks and ground classes. rim_height and value_noise also shape
 * the mountain mesh, and rim_height the map image, so a changed constant shows in all of them.
 */
#include "world/forest_map.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "combat/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "support/saturate.hpp"

namespace forest_map {

namespace {

// Multipliers for hash_mix. Trees and undergrowth share the first; the ruin's walls use the
// second, so their pattern is independent of the trees.
constexpr std::uint32_t TREE_HASH = 1274126177u;
constexpr std::uint32_t WALL_HASH = 1856364491u;

// Guardian sites keep trees and undergrowth away and mark their corners.
std::vector<glm::vec3> guardian_site_positions() {
    std::vector<glm::vec3> positions;
    for (const forest_run::GuardianCamp& camp : forest_run::new_guardian_camps(combat_calls::table())) {
        positions.push_back(camp.position);
    }
    return positions;
}

float distance(float ax, float az, float bx, float bz) {
    const float dx = ax - bx;
    const float dz = az - bz;
    return std::sqrt(dx * dx + dz * dz);
}

float smoothstep_weight(float f) { return f * f * (3.0f - 2.0f * f); }

// Scales a hash to 0..1. The upper end is included, because the largest hashes round up to 2^32
// when they become floats.
float unit_value(std::uint32_t h) { return static_cast<float>(h) * 0x1p-32f; }

// Rounding halves away from zero, as a 32-bit integer.
std::int32_t round_to_int(float value) { return support::saturating_cast<std::int32_t>(std::round(value)); }

// ---------------------------------------------------------------------------------------------
// Appending blocks: the layout's list and the block world's boxes.

void add_world_box(physics::BlockWorld& world, glm::vec3 min, glm::vec3 max, bool obstacle) {
    // Every generated box is solid. The obstacle flag is what separates boxes that stop mobs, such
    // as trunks and walls, from those that do not, such as canopies and roofs.
    physics::BlockBox box;
    box.min = min;
    box.max = max;
    box.state = 0;
    box.initial_state = 0;
    box.solid = true;
    box.obstacle = obstacle;
    world.boxes.push_back(box);
}

// A unit block standing on layer y at the integer point (x, z): an obstacle
// box in the world and a unit block in the layout.
void add_unit_block(ForestLayout& layout, physics::BlockWorld& world, BoxKind kind, std::int32_t x, std::int32_t y,
                    std::int32_t z) {
    // The world stores corners and the layout a centre, so the block on layer y reaches from y to
    // y + 1 in one and is centred at y + 0.5 in the other.
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fz = static_cast<float>(z);
    add_world_box(world, {fx - 0.5f, fy, fz - 0.5f}, {fx + 0.5f, fy + 1.0f, fz + 0.5f}, true);
    layout.blocks.push_back(LayoutBox{kind, {fx, fy + 0.5f, fz}, {1.0f, 1.0f, 1.0f}});
}

GroundKind& ground_at(ForestLayout& layout, std::int32_t i, std::int32_t j) {
    // There is no range check, so i and j must lie in -GRID_HALF .. GRID_HALF - 1;
    // mark_guardian_sites tests this before calling.
    return layout.ground[ground_index(i, j)];
}

// ---------------------------------------------------------------------------------------------
// Step 1: an empty world with the ground slab.

void reset_world(physics::BlockWorld& world) {
    // Everything from an earlier glade goes, then the ground slab becomes the first box. Its top
    // is at y = 0, and it is no obstacle, or it would block mobs everywhere.
    world.boxes.clear();
    world.obstacles.clear();
    world.blocked_cells = physics::CellSet{};
    // The generation counter keeps counting across generations, so that a
    // cache built against the previous glade (a flow field) sees the change.
    add_world_box(world, {-72.0f, -1.0f, -72.0f}, {72.0f, 0.0f, 72.0f}, false);
}

// ---------------------------------------------------------------------------------------------
// Step 2: ground classes.

bool in_farm_plot(std::int32_t i, std::int32_t j) {
    // Row 24 is left out, which leaves a strip of ordinary ground between two beds of three rows.
    return i >= 20 && i <= 28 && (j == 21 || j == 22 || j == 23 || j == 25 || j == 26 || j == 27);
}

// Probes four points at the given offset instead of measuring a distance, so a path that is near
// only diagonally can be missed.
bool near_path_at(float x, float z, float offset) {
    return is_path(x + offset, z) || is_path(x, z + offset) || is_path(x - offset, z) || is_path(x, z - offset);
}

// The first matching rule wins, so special places come before the general noise bands. na varies
// over 9 units and picks the band, nb over 4 units and picks between variants.
GroundKind off_path_class(float gx, float gz, float na, float nb) {
    // Two squares 12 units wide, centred on the ruin and on the moss ring.
    const bool moss_zone = (std::fabs(gx - 25.0f) < 6.0f && std::fabs(gz + 20.0f) < 6.0f) ||
                           (std::fabs(gx - 36.0f) < 6.0f && std::fabs(gz - 36.0f) < 6.0f);
    const bool near_ruin = distance(gx, gz, 25.0f, -20.0f) < 5.0f;
    if (na > 0.52f && (near_ruin || moss_zone)) {
        return nb < 0.35f ? ground::STONE : ground::MOSS;
    }
    if (moss_zone && na < 0.38f) {
        return ground::GRAVEL;
    }
    // An ellipse around (-25, 23); the limit of 1.55 widens its half axes from 7 and 5 to about
    // 8.7 and 6.2.
    const float ex = (gx + 25.0f) / 7.0f;
    const float ez = (gz - 23.0f) / 5.0f;
    if (ex * ex + ez * ez < 1.55f) {
        return na < 0.42f ? ground::MOSS_GROUND : ground::DARK_GRASS;
    }
    // The middle of the birch grove and the surroundings of the cabin get forest floor.
    if (distance(gx, gz, -39.0f, -30.0f) < 5.0f || (distance(gx, gz, -24.0f, -18.0f) < 8.0f && na > 0.32f)) {
        if (nb < 0.35f) {
            return ground::PODZOL;
        }
        return nb <= 0.68f ? ground::COARSE_DIRT : ground::ROOTED_DIRT;
    }
    if (na < 0.22f) {
        return ground::MOSS_GROUND;
    }
    if (na > 0.75f) {
        return ground::DIRT;
    }
    if (na < 0.48f) {
        return ground::DARK_GRASS;
    }
    // Only na from 0.48 to 0.75 gets this far, so path edges look worn in patches and not along
    // their whole length.
    if (near_path_at(gx, gz, 1.4f)) {
        return nb < 0.55f ? ground::COARSE_DIRT : ground::ROOTED_DIRT;
    }
    return ground::GRASS;
}

void classify_ground(ForestLayout& layout) {
    for (std::int32_t j = -GRID_HALF; j < GRID_HALF; ++j) {
        for (std::int32_t i = -GRID_HALF; i < GRID_HALF; ++i) {
            // Classes are sampled at the cell's centre, half a unit from its integer corner.
            const float gx = static_cast<float>(i) + 0.5f;
            const float gz = static_cast<float>(j) + 0.5f;
            if (in_farm_plot(i, j)) {
                ground_at(layout, i, j) = ground::FARMLAND;
                // Wheat stands on even columns only: 20, 22, 24, 26 and 28 in each of the six
                // rows.
                if (i % 2 == 0) {
                    layout.plants.push_back(Plant{{gx, 0.5f, gz}, PlantKind::WheatCrop});
                }
                continue;
            }
            const float nb = value_noise((gx + 71.0f) / 4.0f, (gz - 29.0f) / 4.0f);
            const float na = value_noise(gx / 9.0f, gz / 9.0f);
            const float clearing = std::sqrt(gx * gx + (gz - 2.0f) * (gz - 2.0f));
            GroundKind kind;
            // The circle of radius 4.5 around (0, 2) is surfaced like a path, so the roads meet in
            // an open place.
            if (is_path(gx, gz) || clearing < 4.5f) {
                kind = nb > 0.77f ? ground::COARSE_DIRT : (nb < 0.16f ? ground::GRAVEL : ground::PATH);
            } else {
                kind = off_path_class(gx, gz, na, nb);
            }
            ground_at(layout, i, j) = kind;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Step 3: trees.

struct Canopy {
    // Radii of an ellipsoid along x, z and y, in that order, and its displacement along x. The
    // vertical radius is the third value in the tables below.
    float rx, rz, ry, shift;
};

constexpr std::array<Canopy, 3> BIRCH_CANOPIES{{
    {1.7f, 1.8f, 2.8f, 0.0f},
    {2.0f, 1.5f, 3.2f, 0.5f},
    {1.6f, 2.2f, 2.5f, -0.5f},
}};
constexpr std::array<Canopy, 5> OAK_CANOPIES{{
    {3.8f, 3.0f, 2.0f, 0.0f},
    {2.6f, 2.5f, 3.1f, 0.0f},
    {3.4f, 2.5f, 2.3f, 1.4f},
    {3.0f, 3.6f, 2.0f, -0.8f},
    {3.2f, 3.0f, 2.8f, 0.6f},
}};

struct Point {
    float x, z;
};

// Clearings kept free of trees.
constexpr std::array<Point, 5> TREE_FREE_CENTRES{{
    {0.0f, 2.0f},
    {-24.0f, -18.0f},
    {25.0f, -20.0f},
    {-25.0f, 23.0f},
    {24.0f, 24.0f},
}};

// Trees within 20 units of this point are birches and stand more densely.
constexpr Point BIRCH_GROVE{-39.0f, -30.0f};

bool tree_is_dropped(std::int32_t x, std::int32_t z, const std::vector<glm::vec3>& sites) {
    const float fx = static_cast<float>(x);
    const float fz = static_cast<float>(z);
    // Keeps the middle of the glade open and trees off the mountains.
    if (std::sqrt(fx * fx + fz * fz) < 15.0f || rim_height(x, z) > 0) {
        return true;
    }
    // Also tests one unit further along x and z, so a trunk does not stand right at a path's edge
    // on those sides.
    if (is_path(fx, fz) || is_path(fx + 1.0f, fz) || is_path(fx, fz + 1.0f)) {
        return true;
    }
    for (const Point& centre : TREE_FREE_CENTRES) {
        if (distance(fx, fz, centre.x, centre.z) < 9.0f) {
            return true;
        }
    }
    for (const glm::vec3& site : sites) {
        if (distance(fx, fz, site.x, site.z) < 8.0f) {
            return true;
        }
    }
    return false;
}

void add_leaves(ForestLayout& layout, std::int32_t x, std::int32_t z, std::int32_t height, bool birch,
                const Canopy& canopy) {
    for (std::int32_t dy = -3; dy <= 3; ++dy) {
        const std::int32_t y = height + dy;
        // Keeps the space below layer 4 free of leaves; a tree of height 6 would otherwise start
        // them at y = 3.
        if (y < 4) {
            continue;
        }
        for (std::int32_t dx = -5; dx <= 5; ++dx) {
            for (std::int32_t dz = -4; dz <= 4; ++dz) {
                // The trunk's logs end at height - 1, so from dy = 0 upwards the middle column
                // needs leaves to close the crown.
                if (dx == 0 && dz == 0 && dy < 0) {
                    continue;  // the trunk runs through here
                }
                const float a = (static_cast<float>(dx) - canopy.shift) / canopy.rx;
                const float b = static_cast<float>(dy) / canopy.ry;
                const float c = static_cast<float>(dz) / canopy.rz;
                // The limit wavers between 0.92 and 1.22, which gives the crown a ragged edge. The
                // noise is read at world positions, so equal variants still differ from tree to
                // tree.
                const float limit =
                    0.92f + 0.3f * value_noise(static_cast<float>(x + dx) / 2.8f, static_cast<float>(z + dz) / 2.8f);
                if (a * a + b * b + c * c <= limit) {
                    const BlockKey key{x + dx, y, z + dz};
                    // Sets merge overlapping crowns. A leaf that a birch and an oak share ends up
                    // in both sets, and the map image then draws it as birch.
                    layout.leaves.insert(key);
                    if (birch) {
                        layout.birch_leaves.insert(key);
                    }
                }
            }
        }
    }
}

void add_oak_branches(ForestLayout& layout, std::int32_t x, std::int32_t z, std::int32_t height, std::uint8_t variant) {
    // Unsigned arithmetic wraps for negative coordinates; one bit of the result turns the branches
    // along z or x.
    const std::uint32_t mixed = static_cast<std::uint32_t>(z) * 419761u + static_cast<std::uint32_t>(x) * 322351u;
    const bool along_z = ((mixed >> 19) & 1u) == 1u;
    const std::int32_t length = variant == 0 ? 3 : 2;
    const glm::vec3 size{0.72f, 0.72f, 0.72f};
    for (const std::int32_t sign : {-1, 1}) {
        for (std::int32_t k = 1; k <= length; ++k) {
            // Integer division raises the branch once: at height 7 the pieces k = 1, 2, 3 lie at
            // 5.5, 6.5 and 6.5.
            const float y = static_cast<float>(height) - 1.5f + static_cast<float>(k / 2);
            const std::int32_t reach = sign * k;
            const glm::vec3 centre = along_z ? glm::vec3{static_cast<float>(x), y, static_cast<float>(z + reach)}
                                             : glm::vec3{static_cast<float>(x + reach), y, static_cast<float>(z)};
            // Branches are drawn but get no collider of their own. They hang at 4.5 or higher, so
            // trunk_bases does not take them for trunks.
            layout.blocks.push_back(LayoutBox{BoxKind::OakLog, centre, size});
        }
    }
}

void add_root_flares(ForestLayout& layout, float x, float z, BoxKind kind) {
    // These go to details and not to blocks: they are logs centred below y = 1, and in blocks
    // trunk_bases would count each as another trunk.
    layout.details.push_back(LayoutBox{kind, {x + 0.6f, 0.12f, z}, {0.9f, 0.24f, 0.3f}});
    layout.details.push_back(LayoutBox{kind, {x - 0.6f, 0.12f, z}, {0.9f, 0.24f, 0.3f}});
    layout.details.push_back(LayoutBox{kind, {x, 0.12f, z + 0.6f}, {0.3f, 0.24f, 0.9f}});
    layout.details.push_back(LayoutBox{kind, {x, 0.12f, z - 0.6f}, {0.3f, 0.24f, 0.9f}});
}

void add_tree(ForestLayout& layout, physics::BlockWorld& world, std::int32_t x, std::int32_t z, std::uint32_t h,
              bool birch) {
    // Hashed from the tree's position, whereas h comes from its planting slot, so style and
    // placement vary separately.
    const std::uint32_t style_hash = hash_mix(x, z, TREE_HASH);
    // The divisors must equal the sizes of the canopy tables, which are indexed with the variant.
    const auto variant = static_cast<std::uint8_t>(birch ? style_hash % 3u : style_hash % 5u);
    layout.tree_styles.insert(TreeStyle{birch, variant});
    ++layout.tree_count;

    const std::int32_t style_height = birch ? variant + 1 : (variant % 2 == 0 ? 1 : 0);
    // Birches come out 7 to 10 high and oaks 6 to 8: a birch of variant 2 with an odd h is 6 + 1 +
    // 3 = 10.
    const std::int32_t height = 6 + static_cast<std::int32_t>(h & 1u) + style_height;
    const float fx = static_cast<float>(x);
    const float fz = static_cast<float>(z);
    const float fh = static_cast<float>(height);
    const BoxKind trunk = birch ? BoxKind::BirchLog : BoxKind::OakLog;

    // One tall box is enough for collision, while the layout gets a separate log per layer for
    // drawing.
    add_world_box(world, {fx - 0.5f, 0.0f, fz - 0.5f}, {fx + 0.5f, fh, fz + 0.5f}, true);
    for (std::int32_t k = 0; k < height; ++k) {
        layout.blocks.push_back(LayoutBox{trunk, {fx, static_cast<float>(k) + 0.5f, fz}, {1.0f, 1.0f, 1.0f}});
    }
    add_leaves(layout, x, z, height, birch, birch ? BIRCH_CANOPIES[variant] : OAK_CANOPIES[variant]);
    if (!birch) {
        add_oak_branches(layout, x, z, height, variant);
    }
    add_root_flares(layout, fx, fz, trunk);
    // The canopy carries the player but does not stop mobs.
    add_world_box(world, {fx - 1.5f, fh - 2.0f, fz - 1.5f}, {fx + 1.5f, fh + 1.0f, fz + 1.5f}, false);
}

// Goes through 19 by 19 slots that are 7 units apart and decides for each whether a tree stands
// there.
void plant_trees(ForestLayout& layout, physics::BlockWorld& world, const std::vector<glm::vec3>& sites) {
    for (std::int32_t s = -9; s <= 9; ++s) {
        for (std::int32_t o = -9; o <= 9; ++o) {
            const std::uint32_t h = hash_mix(s, o, TREE_HASH);
            // Shifts the tree by -2 to 2 within its slot: s = 1 and h % 5 = 3 give 7 - 2 + 3 = 8.
            // Trees of neighbouring slots therefore stay at least 3 units apart on that axis.
            const std::int32_t x = 7 * s - 2 + static_cast<std::int32_t>(h % 5u);
            const std::int32_t z = 7 * o - 2 + static_cast<std::int32_t>((h >> 6) % 5u);
            const float grove_distance =
                distance(static_cast<float>(x), static_cast<float>(z), BIRCH_GROVE.x, BIRCH_GROVE.z);
            const bool in_grove = grove_distance < 20.0f;
            const std::uint32_t chance = in_grove ? 66u : 35u;
            // h % 100 acts as a percentage: 66 in 100 slots are kept in the grove and 35
            // elsewhere, before the clearings take theirs.
            if (h % 100u >= chance || tree_is_dropped(x, z, sites)) {
                continue;
            }
            add_tree(layout, world, x, z, h, in_grove || h % 6u == 0u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Steps 4 to 8: built structures and site marks.

void build_ruin(ForestLayout& layout, physics::BlockWorld& world) {
    for (std::int32_t x = 20; x <= 30; ++x) {
        for (const std::int32_t z : {-25, -15}) {
            if (x >= 25 && x <= 27) {
                continue;  // the gap in both long walls
            }
            // The threshold is a third of the 32-bit range, so about one column in three is a
            // single block high and the others two.
            const std::int32_t layers = hash_mix(x, z, WALL_HASH) < 1431655766u ? 1 : 2;
            for (std::int32_t y = 0; y < layers; ++y) {
                add_unit_block(layout, world, BoxKind::Moss, x, y, z);
            }
        }
    }
    // Runs from -24 to -16 because the long walls already hold the corners; z = -20 stays open as
    // a passage.
    for (std::int32_t z = -24; z <= -16; ++z) {
        for (const std::int32_t x : {20, 30}) {
            if (z == -20) {
                continue;
            }
            add_unit_block(layout, world, BoxKind::Moss, x, 0, z);
        }
    }
}

void build_cabin(ForestLayout& layout, physics::BlockWorld& world) {
    for (std::int32_t x = -29; x <= -20; ++x) {
        for (const std::int32_t z : {-23, -14}) {
            if (z == -14 && x >= -26 && x <= -22) {
                continue;  // the doorway
            }
            add_unit_block(layout, world, BoxKind::CabinPlanks, x, 0, z);
        }
    }
    constexpr std::array<std::pair<std::int32_t, std::int32_t>, 4> posts{
        {{-29, -23}, {-20, -23}, {-29, -14}, {-20, -14}}};
    // The posts start at y = 1 on top of the corner planks. Being centred at 1.5 or higher, these
    // logs are not mistaken for tree trunks later.
    for (const auto& [x, z] : posts) {
        for (std::int32_t y = 1; y <= 3; ++y) {
            add_unit_block(layout, world, BoxKind::OakLog, x, y, z);
        }
    }
    for (std::int32_t x = -29; x <= -20; ++x) {
        for (std::int32_t z = -23; z <= -14; ++z) {
            layout.blocks.push_back(LayoutBox{
                BoxKind::CabinPlanks, {static_cast<float>(x), 4.25f, static_cast<float>(z)}, {1.0f, 0.5f, 1.0f}});
        }
    }
    // One slab covers the hundred roof tiles drawn above. It is no obstacle, so mobs can still
    // walk through the cabin beneath it.
    add_world_box(world, {-29.5f, 4.0f, -23.5f}, {-19.5f, 4.5f, -13.5f}, false);
}

void stack_hay(ForestLayout& layout, physics::BlockWorld& world) {
    add_unit_block(layout, world, BoxKind::HayBale, 30, 0, 26);
    add_unit_block(layout, world, BoxKind::HayBale, 30, 0, 27);
    add_unit_block(layout, world, BoxKind::HayBale, 31, 0, 26);
}

void mark_guardian_sites(ForestLayout& layout, const std::vector<glm::vec3>& sites) {
    for (const glm::vec3& site : sites) {
        const auto sx = support::saturating_cast<std::int32_t>(site.x);
        const auto sz = support::saturating_cast<std::int32_t>(site.z);
        for (const auto& [dx, dz] : std::array<std::pair<int, int>, 4>{{{-2, -2}, {-2, 2}, {2, -2}, {2, 2}}}) {
            // Widened to 64 bits so that adding the offset cannot overflow, even for a site at the
            // limit of the 32-bit range.
            const std::int64_t i = static_cast<std::int64_t>(sx) + dx;
            const std::int64_t j = static_cast<std::int64_t>(sz) + dz;
            // Corners that fall off the grid are skipped, since ground_at would index outside the
            // array.
            if (i >= -GRID_HALF && i < GRID_HALF && j >= -GRID_HALF && j < GRID_HALF) {
                ground_at(layout, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)) = ground::MOSS;
            }
        }
    }
}

void build_moss_ring(ForestLayout& layout, physics::BlockWorld& world) {
    for (std::int32_t o = -5; o <= 5; ++o) {
        if (o > -2 && o < 2) {
            continue;  // the opening in the middle of every side
        }
        // The ring is centred on (36, 36) with sides at 31 and 41; skipping -1 to 1 opens each
        // side at 35, 36 and 37.
        const std::int32_t u = 36 + o;
        add_unit_block(layout, world, BoxKind::Moss, u, 0, 31);
        add_unit_block(layout, world, BoxKind::Moss, u, 0, 41);
        add_unit_block(layout, world, BoxKind::Moss, 31, 0, u);
        add_unit_block(layout, world, BoxKind::Moss, 41, 0, u);
    }
}

// ---------------------------------------------------------------------------------------------
// Step 9: undergrowth.

struct ColumnHash {
    // std::pair has no standard hash, so the column borrows the one for physics cells.
    std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& column) const noexcept {
        return physics::CellHash{}(physics::Cell{column.first, column.second});
    }
};

using ColumnSet = std::unordered_set<std::pair<std::int32_t, std::int32_t>, ColumnHash>;

float nearest_trunk_distance(float x, float z, const std::vector<std::pair<float, float>>& bases) {
    // Without trunks the result stays at the largest float, which reads as far from any tree.
    float nearest = std::numeric_limits<float>::max();
    for (const auto& [bx, bz] : bases) {
        nearest = std::min(nearest, distance(x, z, bx, bz));
    }
    return nearest;
}

void add_fallen_branch(ForestLayout& layout, float x, float z) {
    layout.details.push_back(LayoutBox{BoxKind::OakLog, {x, 0.075f, z}, {1.6f, 0.15f, 0.18f}});
}

PlantKind undergrowth_plant(bool shaded, float fx, float fz, float noise, std::uint32_t h) {
    if (shaded) {
        return noise < 0.45f ? PlantKind::Fern : PlantKind::ShortGrass;
    }
    if (fz > 10.0f && fx > 5.0f && noise > 0.55f) {
        // Picks one of the three kinds numbered 1 to 3, so this depends on the order of the
        // PlantKind enumerators. It uses higher bits of h, because the lower ones already took
        // part in the spacing test.
        return static_cast<PlantKind>((h >> 8) % 3u + 1u);
    }
    return PlantKind::ShortGrass;
}

void add_details(ForestLayout& layout, float fx, float fz, bool shaded, bool near_path, float noise, std::uint32_t h) {
    // Fallen branches lie in the shade only: each use below also requires shaded.
    const bool fallen_branch = h % 197u == 0u && !near_path;
    if (shaded && !near_path && h % 61u == 0u) {
        // Bushes are 0.5, 0.63 or 0.76 high, and centring them at half that height stands them on
        // the ground.
        const float height = 0.5f + 0.13f * static_cast<float>(h % 3u);
        layout.details.push_back(LayoutBox{BoxKind::Leaves, {fx, height / 2.0f, fz}, {0.9f, height, 0.8f}});
        if (fallen_branch) {
            add_fallen_branch(layout, fx, fz);
        }
    } else if (h % 173u == 0u && noise > 0.4f && !near_path) {
        const BoxKind kind = shaded ? BoxKind::MossyStone : BoxKind::CliffStone;
        layout.details.push_back(LayoutBox{kind, {fx, 0.09f, fz}, {0.45f, 0.18f, 0.38f}});
        if (shaded && fallen_branch) {
            add_fallen_branch(layout, fx, fz);
        }
    } else if (fallen_branch && shaded) {
        add_fallen_branch(layout, fx, fz);
    }
}

bool undergrowth_skipped(std::int32_t i, std::int32_t j, float fx, float fz, const std::vector<glm::vec3>& sites) {
    const float r = std::sqrt(fx * fx + fz * fz);
    // Undergrowth fills the ring from 12 to 57 units, which ends just before the rim can begin at
    // 58.
    if (r < 12.0f || r > 57.0f || is_path(fx, fz)) {
        return true;
    }
    for (const glm::vec3& site : sites) {
        if (distance(fx, fz, site.x, site.z) < 6.0f) {
            return true;
        }
    }
    return i >= 19 && i <= 29 && j >= 20 && j <= 28;  // around the farm plot
}

void grow_undergrowth(ForestLayout& layout, const std::vector<glm::vec3>& sites) {
    ColumnSet shaded_columns;
    // Heights are dropped: a single leaf anywhere above a column makes it shaded.
    for (const BlockKey& leaf : layout.leaves) {
        shaded_columns.insert({leaf.x, leaf.z});
    }
    // Collected once, because the distance to every trunk is then measured for each cell that is
    // not skipped.
    const std::vector<std::pair<float, float>> bases = trunk_bases(layout.blocks);

    for (std::int32_t j = -GRID_HALF; j < GRID_HALF; ++j) {
        for (std::int32_t i = -GRID_HALF; i < GRID_HALF; ++i) {
            const float fx = static_cast<float>(i) + 0.5f;
            const float fz = static_cast<float>(j) + 0.5f;
            if (undergrowth_skipped(i, j, fx, fz, sites)) {
                continue;
            }
            const float trunk_distance = nearest_trunk_distance(fx, fz, bases);
            if (trunk_distance < 1.6f) {
                continue;
            }
            const bool shaded = shaded_columns.contains({i, j});
            const float noise = value_noise((fx + 13.0f) / 5.0f, (fz - 17.0f) / 5.0f);
            const std::uint32_t h = hash_mix(i, j, TREE_HASH);
            const bool near_path = near_path_at(fx, fz, 1.5f);

            // A reference into the layout, so the assignments below repaint the ground itself.
            GroundKind& cell = ground_at(layout, i, j);
            // Only grassy or bare cells change under trees; gravel, stone and the moss that marks
            // guardian sites stay as they are.
            if (shaded && (cell == ground::GRASS || cell == ground::DARK_GRASS || cell == ground::DIRT)) {
                if (trunk_distance < 2.8f) {
                    cell = ground::ROOTED_DIRT;
                } else if (noise < 0.34f) {
                    cell = ground::PODZOL;
                } else {
                    cell = noise <= 0.64f ? ground::DARK_GRASS : ground::MOSS_GROUND;
                }
            }

            // About one cell in 7 grows a plant in the shade or near a path, and one in 23 in the
            // open.
            const std::uint32_t spacing = (shaded || near_path) ? 7u : 23u;
            if (h % spacing == 0u) {
                layout.plants.push_back(Plant{{fx, 0.34f, fz}, undergrowth_plant(shaded, fx, fz, noise, h)});
            }
            // Independent of the plant above: when h is divisible by both 7 and 19, a shaded cell
            // gets both.
            if (shaded && h % 19u == 0u) {
                layout.plants.push_back(Plant{{fx, 0.012f, fz}, PlantKind::Litter});
            }
            add_details(layout, fx, fz, shaded, near_path, noise, h);
        }
    }
}

}  // namespace

// -------------------------------------------------------------------------------------------------

BoxTextures box_textures(BoxKind kind) {
    // The first name is for the sides and the second for the ends, which the map image uses as the
    // colour seen from above. The default makes sure that an unlisted kind still has textures.
    switch (kind) {
        case BoxKind::Planks:
        case BoxKind::CabinPlanks: return {"planks", "planks"};
        case BoxKind::OakLog: return {"log_side", "log_top"};
        case BoxKind::Moss: return {"moss", "moss"};
        case BoxKind::OakLogEnd: return {"log_top", "log_top"};
        case BoxKind::BirchLog: return {"birch_side", "birch_top"};
        case BoxKind::BirchLogEnd: return {"birch_top", "birch_top"};
        case BoxKind::HayBale: return {"hay_side", "hay_top"};
        case BoxKind::HayBaleEnd: return {"hay_top", "hay_top"};
        case BoxKind::MossyStone: return {"moss_ground", "moss_ground"};
        case BoxKind::Granite: return {"forest_granite", "forest_granite"};
        case BoxKind::RootedDirt: return {"rooted_dirt", "rooted_dirt"};
        case BoxKind::Leaves: return {"leaves", "leaves"};
        case BoxKind::CliffStone:
        default: return {"cliff_stone", "cliff_stone"};
    }
}

std::uint32_t hash_cell(std::int32_t x, std::int32_t z) {
    // Cast to unsigned first, because the products are meant to wrap and signed overflow would be
    // undefined.
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 374761393u) ^ (static_cast<std::uint32_t>(z) * 668265263u);
    h = h ^ (h >> 13);
    h = h * 1274126177u;
    h = h ^ (h >> 16);
    return h;
}

// A second, shorter hash: k selects the series, so the same cell can give unrelated values for
// different uses.
std::uint32_t hash_mix(std::int32_t x, std::int32_t z, std::uint32_t k) {
    const std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(z) * 668265263u;
    return std::rotl(h, 13) * k;
}

// Blends the hashes of the four surrounding lattice points, giving a smooth value from 0 to 1 that
// is repeatable for the same input. At u = 2.5, v = 3 it is the mean of the points (2, 3) and (3,
// 3); at whole numbers it is the point's own hash.
float value_noise(float u, float v) {
    const float fi = std::floor(u);
    const float fj = std::floor(v);
    const float fu = u - fi;
    const float fv = v - fj;
    const float su = smoothstep_weight(fu);
    const float sv = smoothstep_weight(fv);
    // Neighbouring lattice points wrap like the hashes' own arithmetic.
    const auto i = static_cast<std::uint32_t>(support::saturating_cast<std::int32_t>(fi));
    const auto j = static_cast<std::uint32_t>(support::saturating_cast<std::int32_t>(fj));
    const auto corner = [](std::uint32_t m, std::uint32_t n) {
        return unit_value(hash_cell(static_cast<std::int32_t>(m), static_cast<std::int32_t>(n)));
    };
    const float c00 = corner(i, j);
    const float c10 = corner(i + 1u, j);
    const float c01 = corner(i, j + 1u);
    const float c11 = corner(i + 1u, j + 1u);
    const float p = c00 + (c10 - c00) * su;
    const float q = c01 + (c11 - c01) * su;
    return p + (q - p) * sv;
}

// True on any of five roads, tested one after the other. The winding roads are measured along one
// axis only, so they get narrower where they run at a slant.
bool is_path(float x, float z) {
    // The ring road.
    if (std::fabs(std::sqrt(x * x + z * z) - 46.0f) < 2.2f) {
        return true;
    }
    // The winding roads along z and along x.
    if (std::fabs(x - (2.5f * std::sin(0.08f * z) - 3.0f)) < 2.6f) {
        return true;
    }
    if (std::fabs(z - (3.0f * std::sin(0.09f * x) - 2.0f)) < 2.2f) {
        return true;
    }
    // The spur from (-3, 0) to (-25, 23).
    const float t1 = std::clamp((23.0f * z - 22.0f * (x + 3.0f)) / 1013.0f, 0.0f, 1.0f);
    // t1 is the projection onto the spur, with 1013 = 22² + 23² as its squared length. The end
    // (-25, 23) gives (529 + 484) / 1013 = 1. Clamping rounds off both ends; the second spur works
    // alike with 1354 = 25² + 27².
    if (distance(x, z, -3.0f - 22.0f * t1, 23.0f * t1) < 1.3f) {
        return true;
    }
    // The spur from (0, -2) to (25, 25).
    const float t2 = std::clamp((25.0f * x + 27.0f * (z + 2.0f)) / 1354.0f, 0.0f, 1.0f);
    return distance(x, z, 25.0f * t2, 27.0f * t2 - 2.0f) < 1.3f;
}

std::int32_t rim_height(std::int32_t x, std::int32_t z) {
    const float fx = static_cast<float>(x);
    const float fz = static_cast<float>(z);
    const float r = std::sqrt(fx * fx + fz * fz);
    // The same limit as RIM_REACH in the mountain mesh, so no column rises beyond its grid.
    if (r > 104.0f) {
        return 0;
    }
    const float a = std::atan2(fz, fx);
    // The foot wanders between 58 and 63 units from the middle and the crest line below between 74
    // and 82, so neither divisor in rise can reach zero.
    const float inner = 60.5f + 1.5f * std::sin(3.0f * a) + std::sin(7.0f * a);
    if (r < inner) {
        return 0;
    }
    const float outer = 78.0f + 2.5f * std::sin(3.0f * a + 0.6f) + 1.5f * std::cos(9.0f * a);
    const float rise = r <= outer ? (r - inner) / (outer - inner) : (104.0f - r) / (104.0f - outer);
    const float t = std::clamp(rise, 0.0f, 1.0f);
    const float peak = 27.0f + 8.0f * std::sin(5.0f * a + 0.5f) + 5.0f * std::cos(11.0f * a - 0.8f);
    const float ripple = std::sin(0.31f * fx) * std::cos(0.27f * fz) + 0.5f * std::sin(0.13f * fx + 0.19f * fz);
    // The ripple is scaled by t, so it fades out at the foot and does not leave loose blocks on
    // the glade's floor.
    const std::int32_t n = std::max(round_to_int(smoothstep_weight(t) * peak + t * ripple), 0);
    // Only even heights: the rim is built of two-block steps.
    if (n == 0 || n == 2) {
        return n;
    }
    // A height of 1 is raised to 2, so the rim never begins with a half step.
    if (n == 1) {
        return 2;
    }
    const std::int32_t even = n & ~1;
    // Keeps the first two blocks and shrinks the rest to 62 percent in steps of two: n = 11
    // becomes 10, then 2 + 2 * round(2.48) = 6. Even the tallest peaks stay at 26 or below.
    return 2 + 2 * round_to_int(static_cast<float>(even - 2) * 0.62f * 0.5f);
}

void add_rim_colliders(physics::BlockWorld& world) {
    // One column further than the ground slab, which ends at 72, so its edge is covered.
    constexpr std::int32_t reach = 73;
    std::array<std::int32_t, 2 * reach + 1> heights{};
    for (std::int32_t z = -reach; z <= reach; ++z) {
        for (std::int32_t x = -reach; x <= reach; ++x) {
            heights[static_cast<std::size_t>(x + reach)] = rim_height(x, z);
        }
        const auto height_at = [&](std::int32_t x) { return heights[static_cast<std::size_t>(x + reach)]; };
        const float fz = static_cast<float>(z);

        // The first layer blocks mobs.
        for (std::int32_t x = -reach; x <= reach;) {
            if (height_at(x) <= 0) {
                ++x;
                continue;
            }
            const std::int32_t x0 = x;
            // Height does not matter in the first layer, so neighbours of 2, 4, 4 and 6 share one
            // box here, while the loop below needs three.
            while (x + 1 <= reach && height_at(x + 1) > 0) {
                ++x;
            }
            add_world_box(world, {static_cast<float>(x0) - 0.5f, 0.0f, fz - 0.5f},
                          {static_cast<float>(x) + 0.5f, 1.0f, fz + 0.5f}, true);
            ++x;
        }
        // The rest of the rim stacks on it and only stops the player.
        for (std::int32_t x = -reach; x <= reach;) {
            const std::int32_t h = height_at(x);
            // rim_height gives 0 or at least 2, so every column of the first layer also gets an
            // upper box starting at y = 1.
            if (h < 2) {
                ++x;
                continue;
            }
            const std::int32_t x0 = x;
            while (x + 1 <= reach && height_at(x + 1) == h) {
                ++x;
            }
            add_world_box(world, {static_cast<float>(x0) - 0.5f, 1.0f, fz - 0.5f},
                          {static_cast<float>(x) + 0.5f, static_cast<float>(h), fz + 0.5f}, false);
            ++x;
        }
    }
}

std::vector<std::pair<float, float>> trunk_bases(const std::vector<LayoutBox>& boxes) {
    std::vector<std::pair<float, float>> bases;
    for (const LayoutBox& box : boxes) {
        // The lowest log of a trunk is centred at 0.5, so the height test gives one entry per tree
        // and leaves out posts and branches.
        if ((box.kind == BoxKind::OakLog || box.kind == BoxKind::BirchLog) && box.centre.y < 1.0f) {
            bases.emplace_back(box.centre.x, box.centre.z);
        }
    }
    return bases;
}

// The order carries meaning. Trees need the guardian sites; the moss marks must follow
// classify_ground, which would overwrite them; the undergrowth comes after both because it reads
// leaves and trunks and repaints the ground.
ForestLayout generate_forest_map(physics::BlockWorld& world) {
    const std::vector<glm::vec3> sites = guardian_site_positions();
    ForestLayout layout;
    reset_world(world);
    classify_ground(layout);
    plant_trees(layout, world, sites);
    build_ruin(layout, world);
    build_cabin(layout, world);
    stack_hay(layout, world);
    mark_guardian_sites(layout, sites);
    build_moss_ring(layout, world);
    grow_undergrowth(layout, sites);
    add_rim_colliders(world);
    // The steps only append to world.boxes, so this has to follow the last of them.
    world.rebuild();
    return layout;
}

}  // namespace forest_map
