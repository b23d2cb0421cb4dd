/*
 * Checks how a flow field is searched outward from the player's cell over a block world, and how
 * steering, traced routes and the choice of a guardian camp read it. The helpers build worlds of
 * unit blocks and walls on integer lattice points; a world takes its boxes first and then a
 * rebuild(), and only after that is a field updated against it. Some tests let update_flow_field
 * fill the field and compare it with worked distances or with the reference search. Others write a
 * few distances by hand through distances_to_edit(), so that a single steering rule decides the
 * result.
 */
#include "run/navigation.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "run/combat.hpp"
#include "support/xorshift.hpp"
#include "world/forest_map.hpp"

namespace {

using glm::vec3;
using navigation::FlowField;
using physics::BlockBox;
using physics::BlockWorld;
using physics::Cell;

// The box is one unit wide and centred on the lattice point, so it blocks that cell alone: x = 3
// spans 2.5 to 3.5, leaving the points 2 and 4 free. At 2 high it also stands in the way of sight,
// unlike the 0.5 high cage used further down.
BlockBox block_at(int x, int z) {
    BlockBox b;
    b.min = {x - 0.5f, 0.0f, z - 0.5f};
    b.max = {x + 0.5f, 2.0f, z + 0.5f};
    b.obstacle = true;
    return b;
}

// Obstacles stand on a ground slab whose top is y = 0 and which reaches one unit past the
// outermost lattice points at -71 and 71. The world comes back already rebuilt, so a test that
// pushes more boxes must call rebuild() again before it uses them.
BlockWorld world_with_blocks(std::initializer_list<std::pair<int, int>> cells) {
    BlockWorld world;
    BlockBox ground;
    ground.min = {-72.0f, -1.0f, -72.0f};
    ground.max = {72.0f, 0.0f, 72.0f};
    world.boxes.push_back(ground);
    for (const auto& [x, z] : cells) {
        world.boxes.push_back(block_at(x, z));
    }
    world.rebuild();
    return world;
}

// A wall along z at column x from z0 to z1, as one box.
void add_wall_along_z(BlockWorld& world, int x, int z0, int z1) {
    // Both ends are inclusive: z0 = -10 and z1 = 10 give a box from -10.5 to 10.5, which covers 21
    // cells. The caller has to rebuild the world afterwards, which lets several walls share one
    // rebuild.
    BlockBox wall;
    wall.min = {x - 0.5f, 0.0f, z0 - 0.5f};
    wall.max = {x + 0.5f, 2.0f, z1 + 0.5f};
    wall.obstacle = true;
    world.boxes.push_back(wall);
}

std::optional<std::uint16_t> distance_of(const FlowField& field, Cell cell) { return field.distance().get(cell); }

// Finds the cell at distance 0, which differs from field.target when the player's own cell is
// blocked.
Cell seed_of(const FlowField& field) {
    std::optional<Cell> seed;
    field.distance().for_each([&](const Cell& cell, std::uint16_t distance) {
        if (distance == 0) {
            seed = cell;
        }
    });
    if (!seed) {
        // ASSERT macros return without a value and can't be used in a function that returns a
        // Cell, so the failure is recorded and a default cell handed back. The caller's comparison
        // still runs after it.
        ADD_FAILURE() << "field has no seed";
        return {};
    }
    return *seed;
}

// Lattice points lie on whole world coordinates, so a cell converts without scale or offset.
vec3 at(Cell cell, float y = 0.0f) { return vec3{static_cast<float>(cell.x), y, static_cast<float>(cell.z)}; }

TEST(navigation, an_open_lattice_is_searched_with_diagonal_steps) {
    const BlockWorld world = world_with_blocks({});
    FlowField field;
    // The position is rounded to the nearest lattice point: 0.2 and -0.4 both go to 0.
    navigation::update_flow_field(field, {0.2f, 0.0f, -0.4f}, world);

    EXPECT_EQ(field.target, (Cell{0, 0}));
    EXPECT_EQ(field.generation, world.generation);
    // Cells run from -71 to 71 on each axis, which makes 143 a side. The seed has a distance but
    // no next step, hence one entry fewer in next().
    EXPECT_EQ(field.distance().size(), 143u * 143u);
    EXPECT_EQ(field.next().size(), 143u * 143u - 1);
    EXPECT_EQ(distance_of(field, {0, 0}), 0);
    // A diagonal step costs the same as a straight one, so on open ground the distance is the
    // larger of the two offsets: (3, -4) takes three diagonal steps and one straight, 4 in all.
    EXPECT_EQ(distance_of(field, {3, -4}), 4);
    EXPECT_EQ(distance_of(field, {71, 71}), 71);
    EXPECT_EQ(distance_of(field, {-71, 10}), 71);
    EXPECT_FALSE(distance_of(field, {72, 0}).has_value()) << "outside the lattice";

    // The first neighbour in the fixed order claims a cell.
    EXPECT_EQ(field.next().at({1, 0}), (Cell{0, 0}));
    // (1, 0) and (1, 1) are both one step from the seed and both touch (2, 1), so only the order
    // of the search decides between them. A change of that order alters the steps while every
    // distance stays right.
    EXPECT_EQ(field.next().at({2, 1}), (Cell{1, 0}));
    EXPECT_EQ(field.next().at({-2, -1}), (Cell{-1, 0}));

    // Each step must lead to a cell exactly one closer, so following next() from any reached cell
    // ends at the seed and can't loop.
    field.next().for_each([&](const Cell& cell, const Cell& towards) {
        ASSERT_EQ(field.distance().at(cell), field.distance().at(towards) + 1);
    });
}

TEST(navigation, a_player_on_an_obstacle_is_reached_through_the_nearest_free_cell) {
    // The lists refer to temporary arrays that live as long as cases only because Case is an
    // aggregate filled by braces. With a constructor taking the list, blocked would dangle by the
    // time the loop reads it.
    struct Case {
        std::initializer_list<std::pair<int, int>> blocked;
        Cell seed;
    };
    // Player at (10, 10); equal distances keep the order (-1, 0), (0, -1), (0, 1), (1, 0).
    const Case cases[] = {
        {{}, {10, 10}},
        {{{10, 10}}, {9, 10}},
        {{{10, 10}, {9, 10}}, {10, 9}},
        {{{10, 10}, {9, 10}, {10, 9}}, {10, 11}},
        {{{10, 10}, {9, 10}, {10, 9}, {10, 11}}, {11, 10}},
        {{{10, 10}, {9, 10}, {10, 9}, {10, 11}, {11, 10}}, {9, 9}},
    };
    // Each row blocks the seed of the row before, so the seed moves through the straight
    // neighbours in order. Once all four are taken it falls to a diagonal one, (9, 9), at about
    // 1.41 instead of 1.
    for (const Case& c : cases) {
        const BlockWorld world = world_with_blocks(c.blocked);
        FlowField field;
        navigation::update_flow_field(field, {10.0f, 0.0f, 10.0f}, world);
        EXPECT_EQ(seed_of(field), c.seed) << "blocked " << c.blocked.size();
        // The target stays the player's own cell even when the seed lies beside it, as the target
        // is what later updates compare to see whether the player has moved.
        EXPECT_EQ(field.target, (Cell{10, 10}));
    }
}

TEST(navigation, a_player_walled_in_within_two_cells_leaves_the_field_empty) {
    BlockWorld world = world_with_blocks({});
    BlockBox cage;
    // From -2.5 to 2.5 the cage covers the 5 by 5 cells around the player, which are all the cells
    // within two steps on either axis, so no free cell is near enough to become the seed.
    cage.min = {-2.5f, 0.0f, -2.5f};
    cage.max = {2.5f, 2.0f, 2.5f};
    cage.obstacle = true;
    cage.max.y = 0.5f;  // low enough to see over
    world.boxes.push_back(cage);
    world.rebuild();

    FlowField field;
    navigation::update_flow_field(field, {0.0f, 0.0f, 0.0f}, world);
    EXPECT_TRUE(field.distance().empty());
    EXPECT_TRUE(field.next().empty());
    // The target is recorded even though nothing could be searched, so an empty field still says
    // which cell it was made for.
    EXPECT_EQ(field.target, (Cell{0, 0}));

    // A mob with a clear line still heads straight for the player.
    const vec3 d = navigation::steer_toward(field, {10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, world);
    EXPECT_FLOAT_EQ(d.x, -1.0f);
    EXPECT_FLOAT_EQ(d.z, 0.0f);

    // A player outside the lattice also gives an empty field.
    FlowField outside;
    // At x = 90 the player is 19 cells past the last column, too far for a seed within two cells.
    navigation::update_flow_field(outside, {90.0f, 0.0f, 0.0f}, world);
    EXPECT_TRUE(outside.distance().empty());
}

TEST(navigation, the_field_is_rebuilt_only_for_a_new_cell_or_a_rebuilt_world) {
    BlockWorld world = world_with_blocks({});
    FlowField field;
    navigation::update_flow_field(field, {5.0f, 0.0f, 5.0f}, world);
    field.distances_to_edit().set({0, 0}, 999);  // a marker that only a rebuild would clear

    // 5.4 and 4.6 both round to 5 and the height plays no part, so this is still cell (5, 5) and
    // the marker must survive.
    navigation::update_flow_field(field, {5.4f, 3.0f, 4.6f}, world);
    EXPECT_EQ(field.distance().at({0, 0}), 999) << "same cell: untouched";

    // No box has changed here: the rebuild alone gives the world a new generation, and that is
    // enough to make the field out of date.
    world.rebuild();
    navigation::update_flow_field(field, {5.4f, 3.0f, 4.6f}, world);
    EXPECT_EQ(field.distance().at({0, 0}), 5) << "rebuilt world: rebuilt field";
    EXPECT_EQ(field.generation, world.generation);

    field.distances_to_edit().set({0, 0}, 999);
    // 5.6 rounds to 6, so the player has entered cell (6, 5) and the field is searched again. The
    // marker gives way to the larger offset from there to (0, 0), which is 6.
    navigation::update_flow_field(field, {5.6f, 0.0f, 5.0f}, world);
    EXPECT_EQ(field.target, (Cell{6, 5}));
    EXPECT_EQ(field.distance().at({0, 0}), 6);
}

TEST(navigation, diagonal_steps_never_cut_a_blocked_corner) {
    const BlockWorld world = world_with_blocks({{1, 0}});
    FlowField field;
    navigation::update_flow_field(field, {0.0f, 0.0f, 0.0f}, world);

    EXPECT_FALSE(distance_of(field, {1, 0}).has_value());
    // (1, 1) and (1, -1) each have the blocked cell as a corner from (0, 0).
    EXPECT_EQ(distance_of(field, {1, 1}), 2);
    EXPECT_EQ(field.next().at({1, 1}), (Cell{0, 1}));
    EXPECT_EQ(distance_of(field, {1, -1}), 2);
    EXPECT_EQ(field.next().at({1, -1}), (Cell{0, -1}));
    // Beyond the block, (2, 0) is reached around it, straight from (2, 1).
    EXPECT_EQ(distance_of(field, {2, 0}), 4);
    EXPECT_EQ(field.next().at({2, 0}), (Cell{2, 1}));

    field.next().for_each([&](const Cell& cell, const Cell& towards) {
        // A step that changes both coordinates is diagonal, and the two cells beside it share one
        // coordinate with each end. Both have to be free, not just one of them.
        if (cell.x != towards.x && cell.z != towards.z) {
            ASSERT_FALSE(world.blocked_cells.contains({cell.x, towards.z}));
            ASSERT_FALSE(world.blocked_cells.contains({towards.x, cell.z}));
        }
    });
}

TEST(navigation, cells_behind_walls_are_reached_around_them_or_not_at_all) {
    BlockWorld world = world_with_blocks({});
    // A wall at x = 5 from z = -10 to 10, and a closed pocket around (20, 20).
    add_wall_along_z(world, 5, -10, 10);
    for (int x = 18; x <= 22; ++x) {
        world.boxes.push_back(block_at(x, 18));
        world.boxes.push_back(block_at(x, 22));
    }
    // The first loop has already placed the corners at z = 18 and 22, so only the rows between
    // them remain. The ring leaves the nine cells from 19 to 21 free but closed off, so they get
    // no distance though nothing stands on them.
    for (int z = 19; z <= 21; ++z) {
        world.boxes.push_back(block_at(18, z));
        world.boxes.push_back(block_at(22, z));
    }
    world.rebuild();

    FlowField field;
    navigation::update_flow_field(field, {0.0f, 0.0f, 0.0f}, world);
    EXPECT_EQ(distance_of(field, {4, 0}), 4);
    // Around an end of the wall, never through it or across its corners.
    EXPECT_EQ(distance_of(field, {5, 11}), 12);
    EXPECT_EQ(distance_of(field, {6, 0}), 24);
    for (int x = 19; x <= 21; ++x) {
        for (int z = 19; z <= 21; ++z) {
            EXPECT_FALSE(distance_of(field, {x, z}).has_value()) << x << ", " << z;
        }
    }
}

// Every cell's distance and step, row by row, for comparing two fields whole.
std::vector<std::tuple<int, int, int, int, int>> cells_of(const FlowField& field) {
    std::vector<std::tuple<int, int, int, int, int>> cells;
    field.distance().for_each([&](const Cell& cell, std::uint16_t distance) {
        // The seed has a distance but no step. (999, 999) lies far outside the lattice, so it
        // can't be mistaken for a real step and a missing one shows up in the comparison.
        const auto towards = field.next().get(cell).value_or(Cell{999, 999});
        cells.emplace_back(cell.x, cell.z, distance, towards.x, towards.z);
    });
    return cells;
}

TEST(navigation, the_fast_search_builds_the_plain_searchs_field_cell_for_cell) {
    // Scattered blocks and walls, a winding corridor, the glade itself, and targets on a block,
    // at the lattice's edge and walled in.
    BlockWorld scattered = world_with_blocks({});
    // The fixed start value gives the same blocks on every run, so a mismatch can be reproduced.
    std::uint32_t seed = 99;
    for (int n = 0; n < 1500; ++n) {
        // The fraction is stretched over the 143 columns and shifted to start at -71: 0.5 gives
        // 71.5, cut to 71, and so column 0. The same cell may be drawn twice, which just stacks
        // two equal boxes.
        const int x = static_cast<int>(support::draw_fraction(seed) * 143.0f) - 71;
        const int z = static_cast<int>(support::draw_fraction(seed) * 143.0f) - 71;
        scattered.boxes.push_back(block_at(x, z));
    }
    // This wall covers (5, 0), which puts one of the targets below on an obstacle.
    add_wall_along_z(scattered, 5, -40, 40);
    scattered.rebuild();
    BlockWorld winding;
    for (int x = -69; x <= 69; x += 2) {
        // Walls open alternately at z = 71 and z = -71. Division rounds toward zero, so x = -1 and
        // x = 1 both give 0 and these two neighbours open at the same end; on either side of them
        // the ends alternate.
        add_wall_along_z(winding, x, (x / 2) % 2 == 0 ? -71 : -70, (x / 2) % 2 == 0 ? 70 : 71);
    }
    winding.rebuild();
    BlockWorld glade;
    forest_map::generate_forest_map(glade);
    // All eight neighbours of the origin are blocked but the origin itself is free, so the field
    // holds the seed alone: one distance and no steps. That differs from the cage above, where
    // even the seed is missing.
    const BlockWorld walled_in =
        world_with_blocks({{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}});

    struct Case {
        const BlockWorld* world;
        vec3 target;
    };
    const Case cases[] = {
        {&scattered, {0.0f, 0.0f, 0.0f}}, {&scattered, {30.4f, 0.0f, -12.6f}}, {&scattered, {71.0f, 0.0f, 71.0f}},
        {&scattered, {5.0f, 0.0f, 0.0f}}, {&winding, {-71.0f, 0.0f, 0.0f}},    {&winding, {70.0f, 0.0f, -71.0f}},
        {&glade, {0.0f, 0.0f, 2.0f}},     {&glade, {-25.0f, 0.0f, -18.0f}},    {&walled_in, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target.x << ", " << c.target.z);
        FlowField fast;
        FlowField plain;
        navigation::update_flow_field(fast, c.target, *c.world);
        navigation::reference_update_flow_field(plain, c.target, *c.world);
        EXPECT_EQ(fast.distance().size(), plain.distance().size());
        EXPECT_EQ(fast.next().size(), plain.next().size());
        EXPECT_EQ(cells_of(fast), cells_of(plain));

        // Asked one cell at a time, near the target and then out to the edges, in a scattered
        // order, the search stops and resumes, and every answer is already the final one.
        FlowField asked;
        // update_flow_field alone need not finish the search. The questions below drive it on
        // piece by piece, which reading distance() first would hide by searching everything at
        // once.
        navigation::update_flow_field(asked, c.target, *c.world);
        const Cell centre = *asked.target;
        for (int n = 0; n < 400; ++n) {
            // The reach grows from 2 to 101 cells, so the later questions also fall outside the
            // lattice, where both fields must answer with nothing.
            const int reach = 2 + n / 4;
            // The remainder keeps each offset between -reach and reach, while the multipliers make
            // the cells jump about. For n = 4 the reach is 3: 148 % 7 = 1 gives x offset -2, and
            // 244 % 7 = 6 gives z offset 3.
            const Cell cell{centre.x + (n * 37) % (2 * reach + 1) - reach,
                            centre.z + (n * 61) % (2 * reach + 1) - reach};
            ASSERT_EQ(asked.distance_to(cell), plain.distance().get(cell)) << cell.x << ", " << cell.z;
            ASSERT_EQ(asked.step_from(cell), plain.next().get(cell)) << cell.x << ", " << cell.z;
        }
        // After all the partial answers the search is run to its end, which shows that stopping
        // and resuming left no cell out and changed none.
        EXPECT_EQ(cells_of(asked), cells_of(plain));
    }
    // A field rebuilt toward another cell keeps nothing of the one before, however far that one
    // was searched, and a copy taken in the middle of a search goes on alone.
    FlowField fresh;
    navigation::reference_update_flow_field(fresh, {-60.0f, 0.0f, 50.0f}, scattered);
    using Read = void (*)(const FlowField&);
    // The three reads leave the search not begun by any question, stopped partway, and complete.
    // They take a const field, so searching further has to work through const calls.
    const Read reads[] = {
        [](const FlowField&) {},
        [](const FlowField& field) {
            for (int x = -20; x <= 20; x += 5) field.distance_to({x, 10});
        },
        [](const FlowField& field) { field.distance(); },
    };
    for (const Read read : reads) {
        FlowField reused;
        navigation::update_flow_field(reused, {0.0f, 0.0f, 0.0f}, scattered);
        read(reused);
        // The copy is taken before the field is turned to other cells and compared only after both
        // turns. Search state shared between the two would show as distances toward the wrong
        // target.
        const FlowField copy = reused;
        navigation::update_flow_field(reused, {-60.0f, 0.0f, 50.0f}, scattered);
        EXPECT_EQ(cells_of(reused), cells_of(fresh));
        navigation::update_flow_field(reused, {30.4f, 0.0f, -12.6f}, scattered);
        FlowField other;
        navigation::reference_update_flow_field(other, {30.4f, 0.0f, -12.6f}, scattered);
        EXPECT_EQ(cells_of(reused), cells_of(other));
        FlowField first;
        navigation::reference_update_flow_field(first, {0.0f, 0.0f, 0.0f}, scattered);
        EXPECT_EQ(cells_of(copy), cells_of(first));
    }
}

TEST(navigation, steering_goes_straight_when_the_target_is_in_sight) {
    const BlockWorld world = world_with_blocks({});
    FlowField field;
    // The field was never updated, so the direction can come only from the sight line. The offset
    // (-3, -4) has length 5 and is scaled to (-0.6, -0.8).
    const vec3 d = navigation::steer_toward(field, {3.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 0.0f}, world);
    EXPECT_FLOAT_EQ(d.x, -0.6f);
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    EXPECT_FLOAT_EQ(d.z, -0.8f);

    // Standing on the target: no direction at all.
    EXPECT_EQ(navigation::steer_toward(field, {1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, world), vec3{0.0f});
}

TEST(navigation, steering_follows_the_field_around_a_wall) {
    BlockWorld world = world_with_blocks({});
    add_wall_along_z(world, 5, -10, 10);
    world.rebuild();
    FlowField field;
    const vec3 player{0.0f, 0.0f, 0.0f};
    navigation::update_flow_field(field, player, world);

    const vec3 mob{8.0f, 0.0f, 0.0f};
    const vec3 d = navigation::steer_toward(field, mob, player, world);
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-6f);
    EXPECT_GT(std::fabs(d.z), 0.5f) << "heads along the wall, not into it";

    // Walking by the steering leads around the wall to the player.
    vec3 position = mob;
    // 600 steps of 0.1 allow 60 units of walking, against a detour of some twenty-odd, so the
    // bound only ends a walk that is stuck. The field needs no update on the way because the
    // player stays in one cell.
    for (int step = 0; step < 600 && std::hypot(position.x, position.z) > 0.5f; ++step) {
        const vec3 heading = navigation::steer_toward(field, position, player, world);
        // The move goes through collision, so a heading into the wall would stall the mob instead
        // of carrying it through.
        physics::slide_footprint(position, heading * 0.1f, world);
    }
    EXPECT_LT(std::hypot(position.x, position.z), 0.5f);
}

TEST(navigation, steering_takes_only_visible_neighbours_that_are_closer) {
    BlockWorld world = world_with_blocks({});
    add_wall_along_z(world, 2, -3, 3);  // hides the player at the origin
    // A thin obstacle that covers no lattice point: (5, 0) stays navigable
    // but cannot be seen from (4, 0).
    BlockBox screen;
    // The screen stands between x = 4.55 and 4.65, clear of the lattice points at 4 and 5. It cuts
    // the sight line between the two cells without blocking either.
    screen.min = {4.55f, 0.0f, -0.4f};
    screen.max = {4.65f, 2.0f, 0.4f};
    screen.obstacle = true;
    world.boxes.push_back(screen);
    world.rebuild();
    // The hidden case below relies on this: were (5, 0) blocked, it could be passed over for that
    // and not for being out of sight.
    ASSERT_TRUE(navigation::is_navigable({5, 0}, world));
    const vec3 player{0.0f, 0.0f, 0.0f};

    // Of the neighbours of (4, 0) only closer ones count, the closest first.
    FlowField field;
    // Distances are set by hand and no update follows, since an update would replace them. (4, 1)
    // at 12 is farther than the mob's own 10 and is left out; (3, 0) at 2 wins.
    field.distances_to_edit().set({4, 0}, 10);
    field.distances_to_edit().set({4, 1}, 12);
    field.distances_to_edit().set({3, 0}, 2);
    EXPECT_EQ(navigation::steer_toward(field, {4.0f, 0.0f, 0.0f}, player, world), (vec3{-1.0f, 0.0f, 0.0f}));

    // The only closer neighbour is hidden: the mob is drawn to its own
    // lattice point instead.
    FlowField hidden;
    hidden.distances_to_edit().set({4, 0}, 10);
    hidden.distances_to_edit().set({4, 1}, 12);
    hidden.distances_to_edit().set({5, 0}, 9);
    // The mob at (3.8, 0.2) belongs to cell (4, 0). Its line to (5, 0) crosses x = 4.6 at z of
    // about 0.07, inside the screen, so it turns to (4, 0): offset (0.2, -0.2), or about (0.71,
    // -0.71) at unit length.
    const vec3 back = navigation::steer_toward(hidden, {3.8f, 0.0f, 0.2f}, player, world);
    EXPECT_NEAR(back.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(back.z, -std::sqrt(0.5f), 1e-6f);

    // A mob in a cell the field never reached counts it as 65535 and takes
    // any reachable neighbour it can see.
    FlowField unreached;
    // Even a distance as large as 40000 counts as closer than 65535, so a mob that strays off the
    // field can find its way back onto it.
    unreached.distances_to_edit().set({4, -1}, 40000);
    const vec3 d = navigation::steer_toward(unreached, {4.0f, 0.0f, 0.0f}, player, world);
    EXPECT_FLOAT_EQ(d.x, 0.0f);
    EXPECT_FLOAT_EQ(d.z, -1.0f);
}

TEST(navigation, steering_ties_go_to_the_neighbour_nearer_the_target_then_the_earlier_one) {
    BlockWorld world = world_with_blocks({});
    add_wall_along_z(world, 2, -3, 3);
    world.rebuild();
    FlowField field;
    // Both neighbours at 4 are closer than the mob's 10, which leaves the tie to the target. For a
    // target at z = -6 the squared distances are 25 + 25 = 50 from (5, -1) and 25 + 49 = 74 from
    // (5, 1). The wall hides all three targets, so straight steering never decides.
    field.distances_to_edit().set({5, 0}, 10);
    field.distances_to_edit().set({5, 1}, 4);
    field.distances_to_edit().set({5, -1}, 4);
    const vec3 mob{5.0f, 0.0f, 0.0f};
    struct Case {
        vec3 target;
        float z;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -6.0f}, -1.0f},  // (5, -1) is nearer the target
        {{0.0f, 0.0f, 6.0f}, 1.0f},    // (5, 1) is nearer the target
        {{0.0f, 0.0f, 0.0f}, 1.0f},    // equally near: (0, 1) comes before (0, -1)
    };
    for (const Case& c : cases) {
        const vec3 d = navigation::steer_toward(field, mob, c.target, world);
        EXPECT_FLOAT_EQ(d.x, 0.0f);
        EXPECT_FLOAT_EQ(d.z, c.z) << c.target.z;
    }
}

TEST(navigation, steering_follows_a_field_changed_after_it_was_asked) {
    BlockWorld world = world_with_blocks({});
    add_wall_along_z(world, 2, -3, 3);
    world.rebuild();
    const vec3 mob{5.0f, 0.0f, 0.0f};
    const vec3 player{0.0f, 0.0f, 0.0f};
    FlowField field;
    field.distances_to_edit().set({5, 0}, 10);
    field.distances_to_edit().set({5, 1}, 4);
    // This first call is what makes the field remember a step; without it the later checks would
    // have nothing out of date to catch.
    EXPECT_FLOAT_EQ(navigation::steer_toward(field, mob, player, world).z, 1.0f);
    // The step it found is remembered, but not past a change of the distances, the target cell
    // or the world.
    field.distances_to_edit().set({5, -1}, 3);
    EXPECT_FLOAT_EQ(navigation::steer_toward(field, mob, player, world).z, -1.0f);
    // The distances and the target change together here, and (5, 1) at 2 now beats (5, -1) at 3
    // outright, with no tie to settle.
    field.distances_to_edit().set({5, 1}, 2);
    EXPECT_FLOAT_EQ(navigation::steer_toward(field, mob, {0.0f, 0.0f, 6.0f}, world).z, 1.0f);
    BlockWorld walled = world;
    // The block takes away (5, 1), the step just found. Field, mob and target are unchanged, so
    // only the different world can turn the mob to (5, -1).
    walled.boxes.push_back(block_at(5, 1));
    walled.rebuild();
    EXPECT_FLOAT_EQ(navigation::steer_toward(field, mob, {0.0f, 0.0f, 6.0f}, walled).z, -1.0f);
}

TEST(navigation, steering_without_field_or_sight_gives_no_direction) {
    BlockWorld world = world_with_blocks({});
    add_wall_along_z(world, 2, -3, 3);
    world.boxes.push_back(block_at(5, 0));
    world.rebuild();
    // The mob stands on a blocked cell, with no field and no sight.
    const vec3 d = navigation::steer_toward(FlowField{}, {5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, world);
    EXPECT_EQ(d, vec3{0.0f});
}

// A crowd steering through the glade gets the same directions once its sight lines into the
// player's cell are filed as from the full tests, and a new cell starts the count afresh.
TEST(navigation, a_crowd_steers_the_same_with_its_sight_lines_filed) {
    BlockWorld glade;
    forest_map::generate_forest_map(glade);
    const vec3 player{0.3f, 0.0f, 1.8f};
    FlowField filed;
    navigation::update_flow_field(filed, player, glade);
    // Copied before any steering, so both fields start from the same search and no filed sight
    // lines.
    FlowField plain = filed;
    plain.sight_queries = 1u << 31;  // never reaches the count that files them
    std::uint32_t seed = 99;
    int straight = 0;
    for (int n = 0; n < 3000; ++n) {
        // A random angle and a radius from 1 to 70 spread the mobs around the origin, at ground
        // height, out to the edge of the map.
        const float a = support::draw_fraction(seed) * 6.2831855f;
        const float r = 1.0f + 69.0f * support::draw_fraction(seed);
        const vec3 mob{r * std::cos(a), 0.0f, r * std::sin(a)};
        const vec3 way = navigation::steer_toward(filed, mob, player, glade);
        ASSERT_EQ(way, navigation::steer_toward(plain, mob, player, glade)) << n;
        // The cross product of the heading and the offset to the player is near zero when the two
        // are parallel, which counts the mob as going straight. It grows with the distance: at 50
        // units, 1e-3 allows an angle of only 0.00002 radians.
        straight += way.y == -0.0f && std::fabs(way.x * (player.z - mob.z) - way.z * (player.x - mob.x)) < 1e-3f;
    }
    EXPECT_TRUE(filed.sight.built);
    EXPECT_FALSE(plain.sight.built);
    // The two bounds make sure the crowd holds both kinds of mob, those that go straight and those
    // that follow the field. A map that was all open or all hidden would leave half of the
    // comparison untested.
    EXPECT_GT(straight, 500);
    EXPECT_LT(straight, 2900);
    // The player moves from cell (0, 2) to (3, 2). Sight lines filed for the old cell would be
    // wrong for the new one, so they must be dropped with it.
    navigation::update_flow_field(filed, player + vec3{3.0f, 0.0f, 0.0f}, glade);
    EXPECT_FALSE(filed.sight.built);
}

TEST(navigation, a_route_runs_from_the_player_end_to_the_camp) {
    const BlockWorld world = world_with_blocks({});
    FlowField field;
    navigation::update_flow_field(field, {0.0f, 0.0f, 0.0f}, world);

    const vec3 camp{3.2f, 0.0f, 0.1f};
    // The camp rounds to cell (3, 0), three steps from the seed, so the route has four points. The
    // last is the camp's exact position and not its lattice point; the others are lattice points.
    const auto route = navigation::trace_route(field, camp, 7);
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->camp, 7u);
    ASSERT_EQ(route->points.size(), 4u);
    EXPECT_EQ(route->points.front(), (vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(route->points[1], (vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(route->points.back(), camp);

    EXPECT_FALSE(navigation::trace_route(FlowField{}, camp, 0).has_value());

    // A camp standing on the seed is a one-point route.
    const auto here = navigation::trace_route(field, {0.1f, 0.0f, 0.0f}, 1);
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(here->points.size(), 1u);
}

// Walls at every second column, open at alternating ends, so that the way
// from one side of the lattice to the other snakes through all of it.
BlockWorld serpentine() {
    // Each wall leaves a single cell open, so going from one gap to the next costs about 144
    // steps. Distances pass 1024 some eight walls in, well before the far side.
    BlockWorld world = world_with_blocks({});
    bool gap_high = true;
    for (int x = -69; x <= 69; x += 2) {
        if (gap_high) {
            add_wall_along_z(world, x, -71, 70);
        } else {
            add_wall_along_z(world, x, -70, 71);
        }
        gap_high = !gap_high;
    }
    world.rebuild();
    return world;
}

TEST(navigation, a_route_of_more_than_1024_points_is_not_returned) {
    const BlockWorld world = serpentine();
    FlowField field;
    navigation::update_flow_field(field, {-71.0f, 0.0f, 0.0f}, world);

    // Find cells whose routes hold exactly 1024 and 1025 points.
    std::optional<Cell> fits;
    std::optional<Cell> too_long;
    field.distance().for_each([&](const Cell& cell, std::uint16_t distance) {
        // A route has one point more than its distance, as it includes the seed, so 1023 steps
        // make the longest route that is kept. Several cells may share a distance; the last one
        // visited is used, and any would do.
        if (distance == 1023) {
            fits = cell;
        } else if (distance == 1024) {
            too_long = cell;
        }
    });
    ASSERT_TRUE(fits && too_long);
    const auto kept = navigation::trace_route(field, at(*fits), 0);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->points.size(), 1024u);
    EXPECT_FALSE(navigation::trace_route(field, at(*too_long), 0).has_value());
}

combat::Enemy guardian(std::uint32_t id) {
    combat::Enemy enemy;
    enemy.id = id;
    enemy.hp = 100.0f;
    enemy.max_hp = 100.0f;
    return enemy;
}

// The defaults describe an active camp once the run has passed 20 seconds, provided a living
// guardian with this id is in the list. Each test row then breaks just one of these conditions.
forest_run::GuardianCamp camp_at(vec3 position, std::uint32_t guardian_id) {
    forest_run::GuardianCamp camp;
    camp.position = position;
    camp.occupied = true;
    camp.guardian_id = guardian_id;
    camp.respawn_at = 20.0f;
    return camp;
}

TEST(navigation, the_guardian_route_leads_to_the_nearest_active_camp) {
    const BlockWorld world = world_with_blocks({});
    combat::RunState run;
    run.elapsed = 30.0f;
    run.enemies = {guardian(1), guardian(2), guardian(3)};
    // The first two camps are both 10 steps away and the third is 4. The route names a camp by its
    // index in this list, not by its guardian's id, so guardian 3 goes with camp 2.
    run.camps = {camp_at({10.0f, 0.0f, 0.0f}, 1), camp_at({0.0f, 0.0f, -10.0f}, 2), camp_at({0.0f, 0.0f, 4.0f}, 3)};

    FlowField field;
    const vec3 player{0.0f, 0.0f, 0.0f};
    // The field is passed in without an update: guardian_route brings it to the player's cell
    // itself.
    auto route = navigation::guardian_route(run, player, world, field);
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->camp, 2u);
    EXPECT_EQ(field.target, (Cell{0, 0})) << "the field follows the player";

    struct Case {
        const char* name;
        void (*change)(combat::RunState&);
        std::optional<std::size_t> camp;
    };
    const Case cases[] = {
        {"dead guardian", [](combat::RunState& r) { r.enemies[2].hp = 0.0f; }, 0},
        {"returning guardian", [](combat::RunState& r) { r.enemies[2].returning = true; }, 0},
        {"guardian gone from the list", [](combat::RunState& r) { r.enemies.pop_back(); }, 0},
        {"camp not occupied", [](combat::RunState& r) { r.camps[2].occupied = false; }, 0},
        {"respawn time not reached", [](combat::RunState& r) { r.camps[2].respawn_at = 31.0f; }, 0},
        {"no active camp", [](combat::RunState& r) { r.elapsed = 1.0f; }, std::nullopt},
    };
    for (const Case& c : cases) {
        // Every row changes its own copy, so the changes don't add up. With camp 2 out, camps 0
        // and 1 tie at 10 steps and the earlier one must win.
        combat::RunState changed = run;
        c.change(changed);
        route = navigation::guardian_route(changed, player, world, field);
        ASSERT_EQ(route.has_value(), c.camp.has_value()) << c.name;
        if (c.camp) {
            EXPECT_EQ(route->camp, *c.camp) << c.name << ": equal routes go to the first camp";
        }
    }
}

TEST(navigation, the_guardian_route_skips_camps_without_a_way) {
    BlockWorld world = world_with_blocks({});
    // The ring closes off the cells from 9 to 11 around (10, 10). The first camp is much the
    // nearer in a straight line, but its cell has no distance and it must not be chosen.
    for (int x = 8; x <= 12; ++x) {
        world.boxes.push_back(block_at(x, 8));
        world.boxes.push_back(block_at(x, 12));
    }
    for (int z = 9; z <= 11; ++z) {
        world.boxes.push_back(block_at(8, z));
        world.boxes.push_back(block_at(12, z));
    }
    world.rebuild();
    combat::RunState run;
    run.elapsed = 30.0f;
    run.enemies = {guardian(1), guardian(2)};
    run.camps = {camp_at({10.0f, 0.0f, 10.0f}, 1), camp_at({-30.0f, 0.0f, 0.0f}, 2)};

    FlowField field;
    const auto route = navigation::guardian_route(run, {0.0f, 0.0f, 0.0f}, world, field);
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->camp, 1u);
    // Thirty straight steps to (-30, 0) and the starting point make 31.
    EXPECT_EQ(route->points.size(), 31u);
}

}  // namespace
