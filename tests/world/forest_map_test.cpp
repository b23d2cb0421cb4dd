/*
 * Checks the generated forest map: hashes and noise, paths, the rim, trees, structures, ground
 * cells and the collision world filled along with the layout. Tests of a finished map read one
 * shared result, made on first use by glade(), while those that need a second or a used world
 * build their own. Small helpers turn layout blocks and world boxes into counts at integer
 * positions, so that exact placement, gaps and duplicates can be compared. Several checks rely on
 * list order as well as content, so reordering the generation steps can fail them even when the
 * map looks the same.
 */
#include "world/forest_map.hpp"

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "combat/combat_calls.hpp"
#include "run/forest_run.hpp"

namespace {

using forest_map::BoxKind;
using forest_map::ForestLayout;
using forest_map::LayoutBox;
using glm::vec3;

// One generation shared by the read-only checks.
struct Glade {
    // World and layout come from the same generate_forest_map call, so blocks in one can be
    // checked against boxes in the other.
    physics::BlockWorld world;
    ForestLayout layout;
};

// The function-local static runs the lambda on the first call and hands out the same object
// afterwards. It is returned as const because the tests share it and may run in any order or
// alone.
const Glade& glade() {
    static const Glade generated = [] {
        Glade g;
        g.layout = forest_map::generate_forest_map(g.world);
        return g;
    }();
    return generated;
}

// Takes the sites from the guardian camps of the run itself instead of from the layout, so the map
// is held to the places where camps really stand.
std::vector<vec3> guardian_sites() {
    std::vector<vec3> sites;
    for (const auto& camp : forest_run::new_guardian_camps(combat_calls::table())) {
        sites.push_back(camp.position);
    }
    return sites;
}

// Does no range check of its own; callers must pass a cell of the ground grid, which the
// undergrowth test ensures with on_ground_grid.
forest_map::GroundKind ground_of(const ForestLayout& layout, int i, int j) {
    return layout.ground[forest_map::ground_index(i, j)];
}

// Layout blocks keyed by their integer centre (x, floor(y), z).
std::multiset<std::tuple<int, int, int>> unit_blocks_of(const ForestLayout& layout, BoxKind kind) {
    // A multiset keeps repeated blocks, which the moss ring test counts. The casts suit
    // whole-number x and z centres, and floor turns a block's half-height into its layer: centre
    // (31, 0.5, 31) becomes (31, 0, 31).
    std::multiset<std::tuple<int, int, int>> found;
    for (const LayoutBox& b : layout.blocks) {
        if (b.kind == kind && b.size == vec3{1.0f}) {
            found.insert(
                {static_cast<int>(b.centre.x), static_cast<int>(std::floor(b.centre.y)), static_cast<int>(b.centre.z)});
        }
    }
    return found;
}

// Here x and z are the middle of the block but y is its underside: (31, 0, 31) matches a box from
// (30.5, 0, 30.5) to (31.5, 1, 31.5). Halves are exact in float, so plain equality works. It
// returns a count so that two boxes in one place can be told from one.
std::size_t world_boxes_at(const physics::BlockWorld& world, int x, int y, int z) {
    std::size_t count = 0;
    for (const physics::BlockBox& b : world.boxes) {
        if (b.min == vec3{x - 0.5f, static_cast<float>(y), z - 0.5f} && b.max == vec3{x + 0.5f, y + 1.0f, z + 0.5f}) {
            ++count;
        }
    }
    return count;
}

// Pins exact results, negative inputs included, since other map features are derived from these
// hashes and would move if one changed.
TEST(forest_map, hashes_wrap_on_32_bits) {
    EXPECT_EQ(forest_map::hash_cell(0, 0), 0u);
    EXPECT_EQ(forest_map::hash_cell(1, 0), 2182377942u);
    EXPECT_EQ(forest_map::hash_cell(0, 1), 3299714085u);
    EXPECT_EQ(forest_map::hash_cell(-1, -1), 266528168u);
    EXPECT_EQ(forest_map::hash_cell(123456, -987654), 1698063928u);
    EXPECT_EQ(forest_map::hash_mix(1, 0, 1274126177u), 1997055114u);
    EXPECT_EQ(forest_map::hash_mix(-9, 9, 1274126177u), 3294906094u);
    EXPECT_EQ(forest_map::hash_mix(25, -25, 1856364491u), 2914013596u);
    // The smallest int is written as a subtraction because the literal 2147483648 does not fit in
    // an int. Together with the largest int it covers both ends of the input range.
    EXPECT_EQ(forest_map::hash_mix(-2147483647 - 1, 2147483647, 1274126177u), 768440293u);
}

TEST(forest_map, value_noise_meets_the_hashes_at_lattice_points_and_stays_in_range) {
    // At whole coordinates the noise is the cell's hash scaled by 2 to the power -32: 2182377942
    // becomes about 0.508.
    EXPECT_FLOAT_EQ(forest_map::value_noise(1.0f, 0.0f), static_cast<float>(2182377942u) * 0x1p-32f);
    EXPECT_FLOAT_EQ(forest_map::value_noise(-1.0f, -1.0f), static_cast<float>(266528168u) * 0x1p-32f);
    EXPECT_EQ(forest_map::value_noise(0.0f, 0.0f), 0.0f);
    // The uneven steps land at many different fractions between lattice points, on both sides of
    // zero. The upper bound is inclusive because the largest 32-bit hashes round up to 2 to the
    // power 32 as floats, which scales to exactly 1.
    for (float u = -40.0f; u < 40.0f; u += 0.37f) {
        for (float v = -40.0f; v < 40.0f; v += 0.41f) {
            const float n = forest_map::value_noise(u, v);
            ASSERT_GE(n, 0.0f);
            ASSERT_LE(n, 1.0f);
        }
    }
}

TEST(forest_map, paths_follow_the_roads_and_spurs) {
    struct Case {
        float x, z;
        bool path;
    };
    const Case cases[] = {
        {46.0f, 0.0f, true},    // ring road
        {0.0f, -47.5f, true},   // ring road, other side
        {-4.9f, 50.0f, true},   // winding road along z
        {60.0f, -4.0f, true},   // winding road along x (3 sin(5.4) - 2 = -4.3)
        {-14.0f, 11.5f, true},  // middle of the first spur
        {12.5f, 11.5f, true},   // middle of the second spur
        {30.0f, 30.0f, false}, {-30.0f, -30.0f, false}, {20.0f, 60.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(forest_map::is_path(c.x, c.z), c.path) << c.x << ", " << c.z;
    }
}

TEST(forest_map, the_rim_is_even_and_only_between_its_edges) {
    // Without this flag a rim of height 0 everywhere would pass all the checks inside the loop.
    bool saw_crest = false;
    // The scan runs to 110, past the outer edge at 104, so the outside is tested too.
    for (int x = -110; x <= 110; ++x) {
        for (int z = -110; z <= 110; ++z) {
            const int h = forest_map::rim_height(x, z);
            const float r = std::sqrt(static_cast<float>(x * x + z * z));
            ASSERT_GE(h, 0);
            ASSERT_EQ(h % 2, 0) << x << ", " << z;
            // Only the outside of the ring is forced to 0. Between radius 58 and 104 a height of 0
            // is still allowed, because the inner edge need not be a circle.
            if (r > 104.0f || r < 58.0f) {
                ASSERT_EQ(h, 0) << x << ", " << z;
            }
            saw_crest = saw_crest || h >= 10;
        }
    }
    EXPECT_TRUE(saw_crest);
    EXPECT_EQ(forest_map::rim_height(0, 0), 0);
    EXPECT_GT(forest_map::rim_height(78, 0), 0);
}

TEST(forest_map, two_generations_are_identical) {
    physics::BlockWorld world;
    const ForestLayout again = forest_map::generate_forest_map(world);
    const Glade& first = glade();
    EXPECT_EQ(again.ground, first.layout.ground);
    EXPECT_EQ(again.blocks, first.layout.blocks);
    EXPECT_EQ(again.plants, first.layout.plants);
    EXPECT_EQ(again.details, first.layout.details);
    EXPECT_EQ(again.leaves, first.layout.leaves);
    EXPECT_EQ(again.birch_leaves, first.layout.birch_leaves);
    EXPECT_EQ(again.tree_styles, first.layout.tree_styles);
    EXPECT_EQ(again.tree_count, first.layout.tree_count);
    // Must stop the test on a mismatch, as the loop below indexes both lists with one counter.
    // Boxes are compared in order, since the obstacle lists hold indexes into them.
    ASSERT_EQ(world.boxes.size(), first.world.boxes.size());
    for (std::size_t i = 0; i < world.boxes.size(); ++i) {
        ASSERT_EQ(world.boxes[i].min, first.world.boxes[i].min) << i;
        ASSERT_EQ(world.boxes[i].max, first.world.boxes[i].max) << i;
        ASSERT_EQ(world.boxes[i].obstacle, first.world.boxes[i].obstacle) << i;
    }
    EXPECT_EQ(world.obstacles, first.world.obstacles);
    EXPECT_EQ(world.blocked_cells, first.world.blocked_cells);
}

TEST(forest_map, generation_replaces_the_world_and_keeps_its_counter_growing) {
    const Glade& g = glade();
    ASSERT_FALSE(g.world.boxes.empty());
    // The first box is the floor, 144 by 144 with its top at y = 0. It is solid but no obstacle.
    const physics::BlockBox& slab = g.world.boxes.front();
    EXPECT_EQ(slab.min, (vec3{-72.0f, -1.0f, -72.0f}));
    EXPECT_EQ(slab.max, (vec3{72.0f, 0.0f, 72.0f}));
    EXPECT_FALSE(slab.obstacle);
    EXPECT_EQ(g.world.generation, 1u);
    for (const physics::BlockBox& b : g.world.boxes) {
        ASSERT_TRUE(b.solid);
        ASSERT_EQ(b.state, 0);
        ASSERT_EQ(b.initial_state, 0);
    }

    // Old contents go; the counter moves on so that cached fields notice.
    physics::BlockWorld used;
    physics::BlockBox stray;
    stray.min = {0.0f, 0.0f, 0.0f};
    stray.max = {1.0f, 1.0f, 1.0f};
    stray.obstacle = true;
    used.boxes.push_back(stray);
    used.rebuild();
    used.rebuild();
    forest_map::generate_forest_map(used);
    // Two rebuilds above and one during generation make 3. A counter that restarted would read 1
    // here.
    EXPECT_EQ(used.generation, 3u);
    EXPECT_EQ(used.boxes.size(), g.world.boxes.size());
    EXPECT_EQ(used.blocked_cells, g.world.blocked_cells);
}

TEST(forest_map, the_rim_colliders_come_last_and_cover_the_rim_exactly) {
    physics::BlockWorld rim;
    forest_map::add_rim_colliders(rim);
    const Glade& g = glade();
    // The sizes are unsigned, so the subtraction below would wrap to a huge offset if the rim had
    // more boxes than the world.
    ASSERT_GE(g.world.boxes.size(), rim.boxes.size());
    const std::size_t offset = g.world.boxes.size() - rim.boxes.size();
    for (std::size_t i = 0; i < rim.boxes.size(); ++i) {
        ASSERT_EQ(g.world.boxes[offset + i].min, rim.boxes[i].min);
        ASSERT_EQ(g.world.boxes[offset + i].max, rim.boxes[i].max);
    }

    // Every rim column lies in exactly one base box and, from height 2, in
    // exactly one stacked box of its own height; runs are maximal.
    std::map<std::pair<int, int>, int> base_cover;
    std::map<std::pair<int, int>, int> stack_cover;
    for (const physics::BlockBox& b : rim.boxes) {
        // Each box is read as one row deep in z and a run of columns in x. A box from x = 10.5 to
        // 13.5 covers columns 11 to 13.
        const int z = static_cast<int>(b.min.z + 0.5f);
        const int x0 = static_cast<int>(std::lround(b.min.x + 0.5f));
        const int x1 = static_cast<int>(std::lround(b.max.x - 0.5f));
        // The obstacle flag separates the two layers. Base boxes span y 0 to 1 and join
        // neighbouring rim columns of whatever height; stacked boxes start at 1 and join only
        // equal heights. Heights 2, 2, 4 in a row give one base box three columns wide, then a
        // stack two wide up to 2 and another one wide up to 4.
        if (b.obstacle) {
            ASSERT_EQ(b.min.y, 0.0f);
            ASSERT_EQ(b.max.y, 1.0f);
            // A run may end only where the next column is no rim, or at the border column 73 of
            // the covered square.
            ASSERT_FALSE(x0 > -73 && forest_map::rim_height(x0 - 1, z) > 0);
            ASSERT_FALSE(x1 < 73 && forest_map::rim_height(x1 + 1, z) > 0);
        } else {
            ASSERT_EQ(b.min.y, 1.0f);
            const int h = static_cast<int>(b.max.y);
            ASSERT_FALSE(x0 > -73 && forest_map::rim_height(x0 - 1, z) == h);
            ASSERT_FALSE(x1 < 73 && forest_map::rim_height(x1 + 1, z) == h);
        }
        for (int x = x0; x <= x1; ++x) {
            if (b.obstacle) {
                ++base_cover[{x, z}];
            } else {
                ASSERT_EQ(forest_map::rim_height(x, z), static_cast<int>(b.max.y));
                ++stack_cover[{x, z}];
            }
        }
    }
    for (int z = -73; z <= 73; ++z) {
        for (int x = -73; x <= 73; ++x) {
            const int h = forest_map::rim_height(x, z);
            const std::pair column{x, z};
            // Indexing the map creates a 0 for a column that no box touched, which is the expected
            // count where the height is 0.
            ASSERT_EQ(base_cover[column], h > 0 ? 1 : 0) << x << ", " << z;
            ASSERT_EQ(stack_cover[column], h >= 2 ? 1 : 0) << x << ", " << z;
        }
    }
}

TEST(forest_map, trees_keep_clear_of_the_centre_rim_paths_and_sites) {
    const Glade& g = glade();
    const auto bases = forest_map::trunk_bases(g.layout.blocks);
    ASSERT_EQ(bases.size(), g.layout.tree_count);
    ASSERT_GT(g.layout.tree_count, 20u);
    const auto sites = guardian_sites();
    ASSERT_FALSE(sites.empty());
    for (const auto& [x, z] : bases) {
        EXPECT_GE(std::hypot(x, z), 15.0f);
        EXPECT_EQ(forest_map::rim_height(static_cast<int>(x), static_cast<int>(z)), 0);
        EXPECT_FALSE(forest_map::is_path(x, z));
        for (const vec3& site : sites) {
            EXPECT_GE(std::hypot(x - site.x, z - site.z), 8.0f);
        }
        // Each trunk blocks mobs at its foot.
        EXPECT_TRUE(
            g.world.blocked_cells.contains(physics::Cell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)}));
    }
}

TEST(forest_map, trees_have_their_styles_heights_and_canopies) {
    const Glade& g = glade();
    // Trunk heights: count the trunk blocks standing on each base.
    std::map<std::pair<int, int>, std::pair<BoxKind, int>> trunks;
    for (const LayoutBox& b : g.layout.blocks) {
        if ((b.kind == BoxKind::OakLog || b.kind == BoxKind::BirchLog) && b.size == vec3{1.0f}) {
            // A new entry starts with height 0, so the increment counts from there. The cabin's
            // corner posts are unit oak logs and land in this map too, but the checks below look
            // up tree bases only.
            auto& [kind, height] = trunks[{static_cast<int>(b.centre.x), static_cast<int>(b.centre.z)}];
            kind = b.kind;
            ++height;
        }
    }
    int birches = 0;
    for (const auto& [x, z] : forest_map::trunk_bases(g.layout.blocks)) {
        const auto [kind, height] = trunks.at({static_cast<int>(x), static_cast<int>(z)});
        EXPECT_GE(height, 6);
        EXPECT_LE(height, 10);
        const bool birch = kind == BoxKind::BirchLog;
        // The grove is a circle of radius 20 around (-39, -30), and oaks may not stand in it.
        if (std::hypot(x + 39.0f, z + 30.0f) < 20.0f) {
            EXPECT_TRUE(birch) << x << ", " << z << " stands in the birch grove";
        }
        if (birch) {
            ++birches;
            // Recomputes the hash from the trunk's position: a remainder of 2 marks a birch that
            // must reach at least 9 instead of the general 6.
            if (forest_map::hash_mix(static_cast<int>(x), static_cast<int>(z), 1274126177u) % 3 == 2) {
                EXPECT_GE(height, 9);
            }
        }
    }
    EXPECT_GT(birches, 0);

    int birch_styles = 0;
    int oak_styles = 0;
    for (const forest_map::TreeStyle& style : g.layout.tree_styles) {
        (style.birch ? birch_styles : oak_styles) += 1;
        EXPECT_LT(style.variant, style.birch ? 3 : 5);
    }
    // With more than 20 trees, a list holding one style per tree would break these limits; styles
    // are shared between trees.
    EXPECT_LE(birch_styles, 3);
    EXPECT_LE(oak_styles, 5);

    ASSERT_FALSE(g.layout.leaves.empty());
    ASSERT_FALSE(g.layout.birch_leaves.empty());
    // Birch leaves are also listed among all leaves, so code that only asks where foliage is can
    // read the one set.
    for (const forest_map::BlockKey& leaf : g.layout.birch_leaves) {
        ASSERT_TRUE(g.layout.leaves.contains(leaf));
    }
    for (const forest_map::BlockKey& leaf : g.layout.leaves) {
        ASSERT_GE(leaf.y, 4);
    }
}

TEST(forest_map, the_clearing_and_the_farm_plot) {
    const Glade& g = glade();
    const auto centre = ground_of(g.layout, 0, 0);
    EXPECT_TRUE(centre == forest_map::ground::PATH || centre == forest_map::ground::COARSE_DIRT ||
                centre == forest_map::ground::GRAVEL);

    // Row 24 is left out: it separates two strips of three farmland rows.
    const int rows[] = {21, 22, 23, 25, 26, 27};
    for (const int j : rows) {
        for (int i = 20; i <= 28; ++i) {
            EXPECT_EQ(ground_of(g.layout, i, j), forest_map::ground::FARMLAND) << i << ", " << j;
        }
    }
    ASSERT_GE(g.layout.plants.size(), 30u);
    // Wheat comes first in the plant list, row by row at every second cell: i = 20, 22, 24, 26, 28
    // in six rows gives 30 plants.
    std::size_t n = 0;
    for (const int j : rows) {
        for (int i = 20; i <= 28; i += 2) {
            const forest_map::Plant& wheat = g.layout.plants[n++];
            EXPECT_EQ(wheat.kind, forest_map::PlantKind::WheatCrop);
            EXPECT_EQ(wheat.position, (vec3{i + 0.5f, 0.5f, j + 0.5f}));
        }
    }
    EXPECT_NE(g.layout.plants[30].kind, forest_map::PlantKind::WheatCrop);
}

TEST(forest_map, the_structures_leave_their_openings) {
    const Glade& g = glade();
    const auto ruin = unit_blocks_of(g.layout, BoxKind::Moss);
    for (const int z : {-25, -15}) {
        for (int x = 20; x <= 30; ++x) {
            const bool open = x >= 25 && x <= 27;
            EXPECT_EQ(ruin.count({x, 0, z}), open ? 0u : 1u) << x << ", " << z;
        }
    }
    for (const int x : {20, 30}) {
        // Starts and ends one short of the corners, which the loop above has already checked. Here
        // each corner is listed once, unlike in the moss ring.
        for (int z = -24; z <= -16; ++z) {
            EXPECT_EQ(ruin.count({x, 0, z}), z == -20 ? 0u : 1u) << x << ", " << z;
        }
    }

    const auto cabin = unit_blocks_of(g.layout, BoxKind::CabinPlanks);
    for (int x = -29; x <= -20; ++x) {
        EXPECT_EQ(cabin.count({x, 0, -23}), 1u);
        EXPECT_EQ(cabin.count({x, 0, -14}), (x >= -26 && x <= -22) ? 0u : 1u) << x;
    }
    // The posts begin at layer 1 because the corners at layer 0 are planks, as counted above.
    const auto posts = unit_blocks_of(g.layout, BoxKind::OakLog);
    for (int y = 1; y <= 3; ++y) {
        EXPECT_EQ(posts.count({-29, y, -23}), 1u);
        EXPECT_EQ(posts.count({-20, y, -14}), 1u);
    }

    // The moss ring: openings 35..37 on every side, corners listed twice.
    for (int u = 31; u <= 41; ++u) {
        const bool open = u >= 35 && u <= 37;
        const bool corner = u == 31 || u == 41;
        const std::size_t expected = open ? 0u : (corner ? 2u : 1u);
        EXPECT_EQ(ruin.count({u, 0, 31}), expected) << u;
        EXPECT_EQ(ruin.count({u, 0, 41}), expected) << u;
        EXPECT_EQ(ruin.count({31, 0, u}), expected) << u;
        EXPECT_EQ(ruin.count({41, 0, u}), expected) << u;
    }
    // The doubled corners must reach the collision world as well, one box per listed block. The
    // first pair is spelled out so that the list's element type can be deduced from it.
    for (const auto& [x, z] : {std::pair{31, 31}, {41, 31}, {31, 41}, {41, 41}}) {
        EXPECT_EQ(world_boxes_at(g.world, x, 0, z), 2u) << x << ", " << z;
    }

    const auto hay = unit_blocks_of(g.layout, BoxKind::HayBale);
    // Compares the whole set, so an extra or repeated bale fails as well as a missing one.
    EXPECT_EQ(hay, (std::multiset<std::tuple<int, int, int>>{{30, 0, 26}, {30, 0, 27}, {31, 0, 26}}));
}

TEST(forest_map, only_solid_ground_level_things_block_mobs) {
    const Glade& g = glade();
    // Roof and canopies carry the player but are no obstacles; the cabin's
    // upper posts are obstacle boxes that sit above the walking layer.
    ASSERT_FALSE(g.world.obstacles.empty());
    // The list holds indexes into boxes. A block starting at y = 1 is still below the 1.8 limit,
    // while one starting at y = 2 must not appear.
    for (const std::uint64_t index : g.world.obstacles) {
        const physics::BlockBox& b = g.world.boxes[index];
        ASSERT_TRUE(b.obstacle);
        ASSERT_LT(b.min.y, 1.8f);
    }
    EXPECT_FALSE(g.world.blocked_cells.contains(physics::Cell{-25, -18}));  // under the roof
    EXPECT_TRUE(g.world.blocked_cells.contains(physics::Cell{-29, -23}));   // a corner post
    EXPECT_TRUE(g.world.blocked_cells.contains(physics::Cell{30, 26}));     // a hay bale
    EXPECT_TRUE(g.world.blocked_cells.contains(physics::Cell{0, 70}));      // the rim
    EXPECT_FALSE(g.world.blocked_cells.contains(physics::Cell{0, 0}));      // the clearing
}

TEST(forest_map, undergrowth_keeps_site_marks_and_reclassifies_only_shade) {
    const Glade& g = glade();
    const auto sites = guardian_sites();
    ASSERT_FALSE(sites.empty());
    for (const vec3& site : sites) {
        const int sx = static_cast<int>(site.x);
        const int sz = static_cast<int>(site.z);
        for (const auto& [dx, dz] : {std::pair{-2, -2}, {-2, 2}, {2, -2}, {2, 2}}) {
            // The marks lie within the 6-unit circle around a site that undergrowth leaves alone,
            // so they must survive that later change of ground.
            EXPECT_EQ(ground_of(g.layout, sx + dx, sz + dz), forest_map::ground::MOSS);
        }
    }

    // Shaded cells where undergrowth grows never keep open grass or bare dirt.
    std::set<std::pair<int, int>> shaded;
    // Drops the height, so a column with several leaves counts as one shaded cell.
    for (const forest_map::BlockKey& leaf : g.layout.leaves) {
        shaded.insert({leaf.x, leaf.z});
    }
    const auto bases = forest_map::trunk_bases(g.layout.blocks);
    int checked = 0;
    for (const auto& [i, j] : shaded) {
        // Canopies can reach past the ground grid, where ground_of has no cell to read.
        if (!forest_map::on_ground_grid(i, j)) {
            continue;
        }
        const float fx = i + 0.5f;
        const float fz = j + 0.5f;
        const float r = std::hypot(fx, fz);
        // Cells exempt from the shade rule: the clearing, the outer edge, paths and the farm plot
        // with a margin of one cell around its farmland. Distances are taken from the cell's
        // middle, half a unit beyond its indexes.
        bool skipped =
            r < 12.0f || r > 57.0f || forest_map::is_path(fx, fz) || (i >= 19 && i <= 29 && j >= 20 && j <= 28);
        for (const vec3& site : sites) {
            skipped = skipped || std::hypot(fx - site.x, fz - site.z) < 6.0f;
        }
        for (const auto& [bx, bz] : bases) {
            // Ground at a trunk's foot is exempt too. For a trunk at (10, 10), cell (11, 10) has
            // its middle about 1.58 away and is skipped, while cell (11, 11) at about 2.12 is
            // checked.
            skipped = skipped || std::hypot(fx - bx, fz - bz) < 1.6f;
        }
        if (skipped) {
            continue;
        }
        const auto kind = ground_of(g.layout, i, j);
        EXPECT_NE(kind, forest_map::ground::GRASS) << i << ", " << j;
        EXPECT_NE(kind, forest_map::ground::DIRT) << i << ", " << j;
        ++checked;
    }
    // Shows that the exemptions did not skip nearly everything, which would leave the loop proving
    // nothing.
    EXPECT_GT(checked, 100);
}

TEST(forest_map, layout_tables_name_their_textures) {
    EXPECT_EQ(forest_map::box_textures(BoxKind::OakLog).side, "log_side");
    EXPECT_EQ(forest_map::box_textures(BoxKind::OakLog).end, "log_top");
    EXPECT_EQ(forest_map::box_textures(BoxKind::BirchLog).end, "birch_top");
    EXPECT_EQ(forest_map::box_textures(BoxKind::Leaves).side, "leaves");
    EXPECT_EQ(forest_map::box_textures(static_cast<BoxKind>(40)).side, "cliff_stone");
    // These tables are read by position, so inserting or moving an entry shifts the styles after
    // it. Entry 9 has the same grass texture name as plain grass could use, but its own tint.
    EXPECT_EQ(forest_map::GROUND_STYLES[9].texture, "grass_top");
    EXPECT_EQ(forest_map::GROUND_STYLES[9].tint, (std::array<std::uint8_t, 3>{105, 140, 88}));
    EXPECT_EQ(forest_map::PLANT_TEXTURES[7], "forest_litter");
}

}  // namespace
