/*
 * Checks how bodies move and how sight lines are blocked in a world of axis-aligned boxes. Small
 * hand-built worlds pin exact positions and entry fractions; seeded random worlds then compare the
 * indexed queries with a scan over all obstacles, and the sight fan with the full segment test.
 * Boxes go into a BlockWorld, rebuild() derives the obstacle list, blocked cells and index from
 * them, and the queries work on the result, so the boxes have to be in place before the rebuild. A
 * player's state sits in a PlayerMotion, which step_player updates in place from one step to the
 * next.
 */
#include "run/physics.hpp"

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <optional>
#include <random>

#include <gtest/gtest.h>

namespace {

using glm::vec3;
using physics::BlockBox;
using physics::BlockWorld;
using physics::PlayerMotion;

// The two flags are independent: a box that is no obstacle is ignored by sight lines and by
// sliding footprints, yet stops the player's body as long as it is solid. Both default to true, so
// a plain call gives a box that stops everything tested here.
BlockBox box(vec3 min, vec3 max, bool obstacle = true, bool solid = true) {
    BlockBox b;
    b.min = min;
    b.max = max;
    b.obstacle = obstacle;
    b.solid = solid;
    return b;
}

// The top face lies at y = 0, the height the players start from. It is no obstacle, so it stays
// out of the obstacle list, but it is solid and carries the body. Its edge at 72 less the
// footprint's half-width of 0.3 gives the 71.7 that the bound cases expect.
BlockBox ground() { return box({-72.0f, -1.0f, -72.0f}, {72.0f, 0.0f, 72.0f}, false); }

// A unit block standing on the ground, centred on the lattice point (x, z).
BlockBox block_at(int x, int z, float bottom = 0.0f, float top = 1.0f, bool obstacle = true) {
    // For x = 5 the faces lie at 4.5 and 5.5, so a footprint reaching 0.3 to each side comes to
    // rest at 4.2 or 5.8. Those numbers return throughout the sliding cases.
    return box({x - 0.5f, bottom, z - 0.5f}, {x + 0.5f, top, z + 0.5f}, obstacle);
}

// The rebuild has to follow the assignment, because the obstacle list and the blocked cells are
// derived from the boxes present at that moment. A world returned from here has been rebuilt once.
BlockWorld world_of(std::initializer_list<BlockBox> boxes) {
    BlockWorld world;
    world.boxes.assign(boxes);
    world.rebuild();
    return world;
}

// Both positions get the same value, so the motion starts without a displacement left over between
// the previous and the current position.
PlayerMotion player_at(vec3 position) {
    PlayerMotion motion;
    motion.position = position;
    motion.previous_position = position;
    return motion;
}

// Yaw is fixed at 0 and no jump is requested, so input_x = 1 heads for +x and input_y = 1 for -z.
// With the default dt, 120 steps make one second.
void walk(PlayerMotion& motion, const BlockWorld& world, float input_x, float input_y, int steps,
          float dt = 1.0f / 120.0f) {
    for (int i = 0; i < steps; ++i) {
        physics::step_player(motion, input_x, input_y, 0.0f, false, dt, world);
    }
}

// Where a footprint at `from` ends up after sliding by `step`.
vec3 slid(vec3 from, const vec3& step, const BlockWorld& world) {
    // The slide moves its first argument in place. Since `from` is taken by value, the caller's
    // vector stays as it was and can be used again for a second world.
    physics::slide_footprint(from, step, world);
    return from;
}

TEST(physics, cell_of_rounds_halves_away_from_zero_and_saturates) {
    EXPECT_EQ(physics::cell_of({0.5f, 0.0f, -0.5f}), (physics::Cell{1, -1}));
    EXPECT_EQ(physics::cell_of({0.49f, 9.0f, -1.49f}), (physics::Cell{0, -1}));
    // Values beyond the int range must be clamped before the cast, as converting such a float to
    // int is undefined in C++. The lowest int is written as a difference because 2147483648 itself
    // does not fit an int.
    EXPECT_EQ(physics::cell_of({1e20f, 0.0f, -1e20f}), (physics::Cell{2147483647, -2147483647 - 1}));
    // NaN has no nearest cell and compares false with everything, so a plain clamp would not catch
    // it; the rule is that it maps to 0, while infinity saturates like a large number.
    EXPECT_EQ(physics::cell_of({NAN, 0.0f, INFINITY}), (physics::Cell{0, 2147483647}));
}

TEST(physics, segment_box_hit_follows_the_slab_rules) {
    const BlockWorld world = world_of({box({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f})});
    // `entry` is the fraction of the segment at which it first meets the padded box. From x = -1
    // to 2 the length is 3 and the face at x = 0 is met after 1, giving 1/3; a pad of 0.5 moves
    // that face to -0.5, giving 0.5/3. A segment that starts inside enters at 0.
    struct Case {
        const char* name;
        vec3 from, to, pad;
        bool hit;
        float entry;
    };
    // In the diagonal case both slabs are crossed, but not at the same time: x lies within 0 to 1
    // for fractions 0.14 to 0.43, z for 0.57 to 0.86. The intervals do not overlap, so there is no
    // hit. The zero-length cases have no direction at all and come down to whether the point is
    // inside.
    const Case cases[] = {
        {"parallel to y and above the box", {-1.0f, 2.0f, 0.5f}, {2.0f, 2.0f, 0.5f}, {0, 0, 0}, false, 0.0f},
        {"parallel to y and z inside the slabs", {-1.0f, 0.5f, 0.5f}, {2.0f, 0.5f, 0.5f}, {0, 0, 0}, true, 1.0f / 3.0f},
        {"pad brings the slab within reach", {-1.0f, 1.2f, 0.5f}, {2.0f, 1.2f, 0.5f}, {0, 0.25f, 0}, true, 1.0f / 3.0f},
        {"pad grows the entry side", {-1.0f, 0.5f, 0.5f}, {2.0f, 0.5f, 0.5f}, {0.5f, 0, 0}, true, 0.5f / 3.0f},
        {"starts inside", {0.5f, 0.5f, 0.5f}, {3.0f, 3.0f, 3.0f}, {0, 0, 0}, true, 0.0f},
        {"zero length inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, true, 0.0f},
        {"zero length outside", {1.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {0, 0, 0}, false, 0.0f},
        {"ends short of the box", {-2.0f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {0, 0, 0}, false, 0.0f},
        {"passes diagonally beyond a corner", {-0.5f, 0.5f, 3.0f}, {3.0f, 0.5f, -0.5f}, {0, 0, 0}, false, 0.0f},
        {"reversed direction", {2.0f, 0.5f, 0.5f}, {-1.0f, 0.5f, 0.5f}, {0, 0, 0}, true, 1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        const physics::SegmentHit result = physics::segment_box_hit(world, c.from, c.to, c.pad, 0);
        EXPECT_EQ(result.hit, c.hit) << c.name;
        // A miss has no meaningful entry, so the fraction is compared for hits alone.
        if (c.hit) {
            EXPECT_FLOAT_EQ(result.entry, c.entry) << c.name;
        }
    }
}

TEST(physics, segment_blocked_keeps_the_nearest_obstacle_and_grows_only_sideways) {
    // A world with no boxes that was never rebuilt has to answer as well, with an empty optional
    // rather than a fraction.
    EXPECT_FALSE(physics::segment_blocked({-50, 1, 0}, {50, 1, 0}, BlockWorld{}, 0.3f).has_value());

    // The block at x = 6 is listed before the nearer one at x = 2, so a search that returned the
    // first hit in list order would fail here.
    const BlockWorld world = world_of({
        ground(), block_at(6, 0, 0.0f, 3.0f), block_at(2, 0, 0.0f, 3.0f),
        block_at(4, 0, 0.0f, 3.0f, false),  // solid only: never blocks sight
    });
    const auto nearest = physics::segment_blocked({0, 1, 0}, {10, 1, 0}, world, 0.0f);
    ASSERT_TRUE(nearest.has_value());
    // The near face of the block at x = 2 lies at 1.5, and 1.5 of a length of 10 is 0.15.
    EXPECT_FLOAT_EQ(*nearest, 0.15f);

    // The pad grows x and z, so a segment passing 0.2 beside a block meets it.
    EXPECT_FALSE(physics::segment_blocked({0, 1, 0.7f}, {10, 1, 0.7f}, world, 0.0f).has_value());
    // The blocks end at z = 0.5. Grown by 0.31 they reach 0.81, which takes in the line at 0.7.
    EXPECT_TRUE(physics::segment_blocked({0, 1, 0.7f}, {10, 1, 0.7f}, world, 0.31f).has_value());
    // ...but not y: a segment just over the top stays clear whatever the pad.
    EXPECT_FALSE(physics::segment_blocked({0, 3.1f, 0}, {10, 3.1f, 0}, world, 0.31f).has_value());
}

TEST(physics, rebuild_indexes_the_boxes_that_reach_the_walking_layer) {
    BlockWorld world;
    world.boxes = {
        ground(),                                                      // 0 not an obstacle
        block_at(0, 0),                                                // 1 one cell
        box({-1.5f, 0.0f, 8.5f}, {1.5f, 2.0f, 11.5f}),                 // 2 three by three cells
        box({0.2f, 0.0f, 20.2f}, {0.8f, 1.0f, 20.8f}),                 // 3 covers no lattice point
        block_at(30, 30, 1.8f, 2.8f),                                  // 4 wholly above the layer
        block_at(31, 31, -1.0f, 0.0001f),                              // 5 at or below the ground
        block_at(32, 32, 1.79f, 3.0f),                                 // 6 reaches just into the layer
        box({-5.5f, 0.0f, -5.5f}, {-4.5f, 1.0f, -4.5f}, true, false),  // 7 not solid
    };
    world.boxes[1].state = 7;  // the state byte plays no part
    world.rebuild();
    // The list holds indices into `boxes`, in ascending order. Boxes 0 and 7 drop out because of a
    // flag, 4 because its bottom is at 1.8, and 5 because its top rises no more than 0.0001 above
    // the ground. Box 6, with its bottom at 1.79, still counts.
    EXPECT_EQ(world.obstacles, (std::vector<std::uint64_t>{1, 2, 3, 6}));
    EXPECT_EQ(world.generation, 1u);

    // A cell is blocked when its lattice point is covered. Box 3 runs from 0.2 to 0.8 and contains
    // no whole number, so it is an obstacle that blocks no cell; cell queries and footprint
    // queries can therefore disagree about it. Box 2 covers x from -1 to 1 and z from 9 to 11.
    physics::CellSet expected{{0, 0}, {32, 32}};
    for (int x = -1; x <= 1; ++x) {
        for (int z = 9; z <= 11; ++z) {
            expected.insert({x, z});
        }
    }
    EXPECT_EQ(world.blocked_cells, expected);

    // Rebuilding unchanged boxes yields the same cells, yet the generation still rises: it counts
    // rebuilds, not changes.
    world.rebuild();
    EXPECT_EQ(world.generation, 2u);
    EXPECT_EQ(world.blocked_cells, expected);
}

TEST(physics, slide_footprint_stops_at_faces_and_never_backs_up) {
    const BlockWorld world = world_of({ground(), block_at(5, 0)});
    struct Case {
        const char* name;
        vec3 start, step, end;
    };
    // An overlap that exists at the start does not block, so a footprint inside a box can walk out
    // either way. Likewise 4.20005, a little past the resting place of 4.2, stays put instead of
    // being pushed back. In the case with the new x, the x pass reaches 6.5 while z is still -3,
    // and the z pass then runs to 2 beyond the block; one diagonal sweep would have met it.
    const Case cases[] = {
        {"stops 0.3 before the face", {0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {4.2f, 0.0f, 0.0f}},
        {"stops on the far side too", {9.0f, 0.0f, 0.0f}, {-10.0f, 0.0f, 0.0f}, {5.8f, 0.0f, 0.0f}},
        {"a short step is untouched", {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.5f}},
        {"touching within tolerance does not move back",
         {4.20005f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f},
         {4.20005f, 0.0f, 0.0f}},
        {"slides along the face on z", {0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 3.0f}, {4.2f, 0.0f, 3.0f}},
        {"leaves a box it stands in, forward", {5.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {7.0f, 0.0f, 0.0f}},
        {"leaves a box it stands in, backward", {5.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}},
        {"z pass uses the new x", {4.0f, 0.0f, -3.0f}, {2.5f, 0.0f, 5.0f}, {6.5f, 0.0f, 2.0f}},
        {"y and the step's y are ignored", {0.0f, 3.0f, 0.0f}, {10.0f, 5.0f, 0.0f}, {4.2f, 3.0f, 0.0f}},
        {"clamped to the world bound", {70.0f, 0.0f, -70.0f}, {5.0f, 0.0f, -5.0f}, {71.7f, 0.0f, -71.7f}},
    };
    for (const Case& c : cases) {
        vec3 position = c.start;
        physics::slide_footprint(position, c.step, world);
        EXPECT_FLOAT_EQ(position.x, c.end.x) << c.name;
        EXPECT_FLOAT_EQ(position.y, c.end.y) << c.name;
        EXPECT_FLOAT_EQ(position.z, c.end.z) << c.name;
    }
}

TEST(physics, mobs_pass_boxes_that_are_not_obstacles) {
    // Each block is passable for a different reason: the first is no obstacle, the second has its
    // bottom at 2.0, above the walking layer, and the third has its top level with the ground.
    const BlockWorld world = world_of({
        ground(),
        block_at(3, 0, 0.0f, 1.0f, false),
        block_at(6, 0, 2.0f, 3.0f),
        block_at(9, 0, -1.0f, 0.0f),
    });
    vec3 position{0.0f, 0.0f, 0.0f};
    physics::slide_footprint(position, {20.0f, 0.0f, 0.0f}, world);
    EXPECT_FLOAT_EQ(position.x, 20.0f);
    // Passing through and standing within must agree: a mob that may slide across these blocks may
    // also stop inside them.
    EXPECT_TRUE(physics::footprint_is_free({3.0f, 0.0f, 0.0f}, world));
    EXPECT_TRUE(physics::footprint_is_free({6.0f, 0.0f, 0.0f}, world));
}

TEST(physics, footprint_is_free_checks_bound_and_obstacles) {
    const BlockWorld world = world_of({ground(), block_at(0, 0)});
    struct Case {
        vec3 point;
        bool free;
    };
    // The bound is exclusive here: 71.69 is free and 71.7 is not, although a slide can end at
    // exactly 71.7. The footprint is a square, so (0.79, 0.79) overlaps the block's corner at
    // (0.5, 0.5); a circle of radius 0.3 would miss it at a distance of 0.41. NaN compares false
    // with everything, so the check must ask whether the point is inside the bound, not whether it
    // is outside.
    const Case cases[] = {
        {{71.69f, 0.0f, 0.0f}, true},  {{71.7f, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, -71.7f}, false}, {{0.0f, 0.0f, 0.0f}, false},
        {{0.79f, 0.0f, 0.0f}, false},  {{0.8f, 0.0f, 0.0f}, true},   // touching the face is not overlapping
        {{0.79f, 0.0f, 0.79f}, false}, {{0.0f, 50.0f, 0.8f}, true},  // height is ignored
        {{NAN, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(physics::footprint_is_free(c.point, world), c.free) << c.point.x << ", " << c.point.z;
    }
    // The obstacle half alone does not look at the bound.
    EXPECT_TRUE(physics::footprint_clear({71.7f, 0.0f, 0.0f}, world));
    // This point lies well outside the world and still counts as clear, so a caller that needs the
    // bound as well has to use footprint_is_free.
    EXPECT_TRUE(physics::footprint_clear({0.0f, 0.0f, -80.0f}, world));
    EXPECT_FALSE(physics::footprint_clear({0.79f, 0.0f, 0.79f}, world));
    EXPECT_TRUE(physics::footprint_clear({0.8f, 0.0f, 0.0f}, world));
}

TEST(physics, move_direction_turns_the_input_by_the_yaw) {
    struct Case {
        float x, y, yaw;
        vec3 expected;
    };
    const float half_pi = std::numbers::pi_v<float> / 2.0f;
    const float r = std::sqrt(0.5f);
    // Input longer than 1 is shortened to length 1, so (1, 1) becomes 0.707 on each axis, while
    // shorter input such as 0.5 keeps its length. A yaw of half pi turns forward from -z to -x.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, {0.0f, 0.0f, -1.0f}},    {1.0f, 0.0f, 0.0f, {1.0f, 0.0f, 0.0f}},
        {1.0f, 1.0f, 0.0f, {r, 0.0f, -r}},          {0.5f, 0.0f, 0.0f, {0.5f, 0.0f, 0.0f}},
        {0.0f, 1.0f, half_pi, {-1.0f, 0.0f, 0.0f}}, {0.0f, 0.0f, 1.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const vec3 d = physics::move_direction(c.x, c.y, c.yaw);
        // The sine and cosine of a rounded half pi are not exact, so x and z get a small
        // tolerance. The y part involves no rotation and must be exactly 0.
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f);
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f);
    }
}

TEST(physics, crouch_holds_under_a_low_block_until_the_body_walks_out) {
    // The block is no obstacle, but its underside at 1.6 is below standing height. The check is
    // handed all the boxes rather than the obstacle list, and so still finds it.
    const BlockWorld world = world_of({ground(), block_at(0, 0, 1.6f, 2.6f, false)});
    PlayerMotion motion = player_at({0.0f, 0.0f, 0.0f});

    // Despite reading like a question, the call writes motion.crouched: true for the second
    // argument crouches, and false stands the body up if there is room.
    physics::can_stand_up(motion, true, world.boxes);
    EXPECT_TRUE(motion.crouched);
    physics::can_stand_up(motion, false, world.boxes);
    EXPECT_TRUE(motion.crouched) << "no room to stand";

    // At x = 2 the footprint starts at 1.7, clear of the block's edge at 0.5, so the pending
    // release takes effect.
    motion.position.x = 2.0f;
    physics::can_stand_up(motion, false, world.boxes);
    EXPECT_FALSE(motion.crouched);

    // Not crouched before: releasing under the block does not crouch.
    motion.position.x = 0.0f;
    // Lack of room prolongs a crouch but never starts one, so a body that is already upright stays
    // upright.
    physics::can_stand_up(motion, false, world.boxes);
    EXPECT_FALSE(motion.crouched);

    // A block whose bottom lies above standing height leaves room.
    const BlockWorld high = world_of({ground(), block_at(0, 0, 1.85f, 2.85f, false)});
    motion.crouched = true;
    physics::can_stand_up(motion, false, high.boxes);
    EXPECT_FALSE(motion.crouched);
}

TEST(physics, standing_on_the_ground_stays_put) {
    const BlockWorld world = world_of({ground()});
    PlayerMotion motion = player_at({0.0f, 0.0f, 2.0f});
    walk(motion, world, 0.0f, 0.0f, 240);
    // Exact equality after two seconds: gravity and the contact with the ground must not leave
    // even a rounding drift.
    EXPECT_EQ(motion.position, (vec3{0.0f, 0.0f, 2.0f}));
    EXPECT_TRUE(motion.on_ground);
    EXPECT_EQ(motion.walked, 0.0f);
}

TEST(physics, a_jump_from_the_ground_ticks_gravity_after_a_twentieth_of_a_second) {
    const BlockWorld world = world_of({ground()});
    PlayerMotion motion = player_at({0.0f, 0.0f, 0.0f});
    const float dt = 1.0f / 120.0f;

    // This is the first of six steps. Gravity works in ticks of 0.05 s, which is six steps of
    // 1/120 s, so the speed stays at its starting value until the sixth.
    physics::step_player(motion, 0.0f, 0.0f, 0.0f, true, dt, world);
    EXPECT_FALSE(motion.on_ground);
    EXPECT_EQ(motion.vertical_speed, physics::JUMP_SPEED);
    EXPECT_GT(motion.position.y, 0.0f);

    for (int i = 0; i < 4; ++i) {
        physics::step_player(motion, 0.0f, 0.0f, 0.0f, false, dt, world);
    }
    EXPECT_EQ(motion.vertical_speed, physics::JUMP_SPEED) << "no tick before 0.05 s";
    physics::step_player(motion, 0.0f, 0.0f, 0.0f, false, dt, world);
    // The tick subtracts 1.6 and then multiplies by 0.98, which turns 8.4 into 6.664. The order
    // matters: multiplying first would give 6.632.
    EXPECT_EQ(motion.vertical_speed, (8.4f - 1.6f) * 0.98f) << "first tick at 0.05 s";
    EXPECT_LT(motion.tick_clock, 1e-8) << "the clock starts over";

    // A request in the air does nothing.
    const float speed = motion.vertical_speed;
    // This is the seventh step and the next tick is due on the twelfth, so gravity cannot change
    // the speed here; a jump accepted in the air would show up at once.
    physics::step_player(motion, 0.0f, 0.0f, 0.0f, true, dt, world);
    EXPECT_EQ(motion.vertical_speed, speed);

    // The body comes back down and rests on the ground.
    walk(motion, world, 0.0f, 0.0f, 480);
    EXPECT_TRUE(motion.on_ground);
    EXPECT_EQ(motion.position.y, 0.0f);
}

TEST(physics, a_ceiling_stops_the_rise_without_landing) {
    const BlockWorld world = world_of({ground(), box({-2.0f, 2.0f, -2.0f}, {2.0f, 3.0f, 2.0f}, false)});
    PlayerMotion motion = player_at({0.0f, 0.0f, 0.0f});
    physics::step_player(motion, 0.0f, 0.0f, 0.0f, true, 1.0f / 120.0f, world);
    // At 8.4 a step lifts the body by 0.07, so the head meets the ceiling within a few steps.
    // Without the ceiling, two gravity ticks would leave a speed of about 4.96 when the loop ends,
    // so the zero below can come from the collision alone.
    for (int i = 0; i < 12 && motion.vertical_speed > 0.0f; ++i) {
        physics::step_player(motion, 0.0f, 0.0f, 0.0f, false, 1.0f / 120.0f, world);
    }
    EXPECT_EQ(motion.vertical_speed, 0.0f);
    // A vertical speed of zero must not be taken for a landing, or the body could jump again from
    // under the ceiling.
    EXPECT_FALSE(motion.on_ground);
    EXPECT_LE(motion.position.y + physics::STANDING_HEIGHT, 2.0f);
    EXPECT_GT(motion.position.y, 0.1f);
}

TEST(physics, a_tiny_frame_moves_only_horizontally) {
    const BlockWorld world = world_of({ground()});
    // Starting at x = 0 matters: the step moves the body by something like 2e-9, which a float
    // holds near zero but would lose next to a larger coordinate.
    PlayerMotion motion = player_at({0.0f, 0.5f, 0.0f});
    motion.on_ground = false;
    motion.vertical_speed = 3.0f;
    motion.velocity = {2.0f, 0.0f, 0.0f};
    physics::step_player(motion, 1.0f, 0.0f, 0.0f, false, 1e-9f, world);
    EXPECT_GT(motion.position.x, 0.0f);
    EXPECT_EQ(motion.position.y, 0.5f);
    // For so short a step the vertical part is skipped as a whole, leaving height, speed and the
    // ground flag untouched.
    EXPECT_EQ(motion.vertical_speed, 3.0f);
    EXPECT_FALSE(motion.on_ground);
}

TEST(physics, diagonal_input_walks_no_faster_and_half_input_walks_at_half_speed) {
    const BlockWorld world = world_of({ground()});
    // Two seconds of walking let the velocity settle before it is measured, so the result is the
    // final speed and not a value from the build-up.
    const auto settled_speed = [&](float x, float y) {
        PlayerMotion motion = player_at({0.0f, 0.0f, 0.0f});
        walk(motion, world, x, y, 240);
        return std::hypot(motion.velocity.x, motion.velocity.z);
    };
    EXPECT_NEAR(settled_speed(1.0f, 0.0f), 3.5f, 1e-4f);
    EXPECT_NEAR(settled_speed(1.0f, 1.0f), settled_speed(1.0f, 0.0f), 1e-5f);
    EXPECT_NEAR(settled_speed(0.5f, 0.0f), 1.75f, 1e-4f);

    PlayerMotion crouched = player_at({0.0f, 0.0f, 0.0f});
    // The flag is set by hand and step_player leaves it alone, even with room to stand. The
    // expected speed is 3.5 * 0.3 = 1.05.
    crouched.crouched = true;
    walk(crouched, world, 1.0f, 0.0f, 240);
    EXPECT_NEAR(crouched.velocity.x, 3.5f * 0.3f, 1e-4f);
}

TEST(physics, the_player_is_stopped_by_solid_boxes_and_the_world_bound) {
    // A solid box that is no obstacle still stops the body.
    const BlockWorld world = world_of({ground(), block_at(3, 0, 0.0f, 1.0f, false)});
    PlayerMotion motion = player_at({0.0f, 0.0f, 0.0f});
    walk(motion, world, 1.0f, 0.0f, 480);
    // The block's face is at 2.5, less the half-width of 0.3. `walked` counts the ground actually
    // covered: four seconds at 3.5 would make 14, but it stays near 2.2.
    EXPECT_FLOAT_EQ(motion.position.x, 2.2f);
    EXPECT_NEAR(motion.walked, 2.2f, 1e-4f);

    // A box that is not solid (opened, broken) lets the body through.
    BlockWorld open = world_of({ground(), block_at(3, 0, 0.0f, 1.0f, false)});
    // The flag is changed after the rebuild, and the body still passes. Whether a box is solid is
    // thus looked up at each step, and opening a box needs no new rebuild for the player.
    open.boxes[1].solid = false;
    PlayerMotion through = player_at({0.0f, 0.0f, 0.0f});
    walk(through, open, 1.0f, 0.0f, 480);
    EXPECT_GT(through.position.x, 10.0f);

    PlayerMotion edge = player_at({70.0f, 0.0f, -70.0f});
    // Both axes run into the bound: input (1, 1) at yaw 0 heads for +x and -z, and each has 1.7
    // left to go from 70.
    walk(edge, world, 1.0f, 1.0f, 600);
    EXPECT_FLOAT_EQ(edge.position.x, 71.7f);
    EXPECT_FLOAT_EQ(edge.position.z, -71.7f);
}

TEST(physics, walking_off_a_ledge_starts_a_fall_in_the_same_step) {
    const BlockWorld world = world_of({ground(), box({-2.0f, 0.0f, -2.0f}, {0.0f, 1.0f, 2.0f})});
    PlayerMotion motion = player_at({-0.35f, 1.0f, 0.0f});
    // Two idle steps let the body find the ledge top at y = 1 and set on_ground, which the fall
    // below depends on.
    walk(motion, world, 0.0f, 0.0f, 2);
    ASSERT_TRUE(motion.on_ground);
    ASSERT_EQ(motion.position.y, 1.0f);

    // The ledge ends at x = 0 and the footprint now begins at 0.01. The ground flag still says
    // true from the step before, so step_player has to notice the missing support itself.
    motion.position.x = 0.31f;  // the footprint has just left the ledge
    physics::step_player(motion, 0.0f, 0.0f, 0.0f, false, 1.0f / 120.0f, world);
    EXPECT_FALSE(motion.on_ground);
    EXPECT_LT(motion.position.y, 1.0f);
}

TEST(physics, the_state_byte_never_changes_a_query) {
    BlockWorld plain = world_of({ground(), block_at(2, 0, 0.0f, 2.0f)});
    BlockWorld marked = plain;
    // The ground is marked too, so the walk below would reveal any influence on support as well as
    // on blocking.
    for (BlockBox& b : marked.boxes) {
        b.state = 255;
        b.initial_state = 9;
    }
    marked.rebuild();
    plain.rebuild();
    EXPECT_EQ(marked.blocked_cells, plain.blocked_cells);
    EXPECT_EQ(physics::segment_blocked({0, 1, 0}, {5, 1, 0}, marked, 0.0f),
              physics::segment_blocked({0, 1, 0}, {5, 1, 0}, plain, 0.0f));
    PlayerMotion a = player_at({0.0f, 0.0f, 0.0f});
    PlayerMotion b = a;
    walk(a, plain, 1.0f, 0.0f, 120);
    walk(b, marked, 1.0f, 0.0f, 120);
    EXPECT_EQ(a.position, b.position);
}

// The index only narrows the scans: every query must give exactly what a
// scan over all boxes gives.
TEST(physics, queries_through_the_index_match_a_full_scan) {
    // A fixed seed repeats the same engine output on each run, so a failing `n` can be found
    // again. The distribution's algorithm is left to the standard library, so another library may
    // draw other numbers.
    std::mt19937 random(1234);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };

    BlockWorld indexed;
    indexed.boxes.push_back(ground());
    for (int n = 0; n < 400; ++n) {
        const float x = uniform(-76.0f, 76.0f);
        const float z = uniform(-76.0f, 76.0f);
        // Every tenth box is wide and every seventh is deep, so that the index also holds boxes
        // spanning many of its cells, next to small ones that fit into one or two.
        const float w = n % 10 == 0 ? uniform(5.0f, 40.0f) : uniform(0.1f, 3.0f);
        const float d = n % 7 == 0 ? uniform(5.0f, 30.0f) : uniform(0.1f, 3.0f);
        // Some boxes only stop the player: raised floors, low roofs and steps.
        const bool obstacle = n % 5 != 0;
        // An obstacle with its bottom at -0.5 and a height of 0.2 ends below the ground, so some
        // of these boxes also test that rebuild leaves them out.
        const float bottom = obstacle ? uniform(-0.5f, 1.0f) : uniform(-0.5f, 2.5f);
        indexed.boxes.push_back(box({x, bottom, z}, {x + w, bottom + uniform(0.2f, 3.0f), z + d}, obstacle));
    }
    indexed.boxes.push_back(box({-200.0f, 0.0f, 5.0f}, {-90.0f, 1.0f, 6.0f}));  // beyond the grid
    indexed.rebuild();
    // Without a built index both worlds would scan, and the comparisons would pass without testing
    // anything.
    ASSERT_TRUE(indexed.obstacle_index.built);

    // The copy is taken after the rebuild, so both worlds share the same obstacles and blocked
    // cells and differ in this one flag. Rebuilding the copy would build its index again.
    BlockWorld scanned = indexed;
    scanned.obstacle_index.built = false;  // every query scans all obstacles

    const float pads[] = {0.0f, 0.31f, 0.5f, 2.0f};
    int hits = 0;
    int free_spots = 0;
    int stopped = 0;
    int walked_into = 0;
    for (int n = 0; n < 4000; ++n) {
        const vec3 from{uniform(-75.0f, 75.0f), uniform(0.0f, 3.0f), uniform(-75.0f, 75.0f)};
        // A third of the segments are short, at most 4 per axis; the rest may end as far out as
        // 100, well beyond the ground, so lines that leave the grid are covered as well.
        vec3 to = n % 3 == 0 ? from + vec3{uniform(-4.0f, 4.0f), uniform(-1.0f, 1.0f), uniform(-4.0f, 4.0f)}
                             : vec3{uniform(-100.0f, 100.0f), uniform(0.0f, 3.0f), uniform(-100.0f, 100.0f)};
        if (n % 11 == 0) {
            to.z = from.z + uniform(-0.0002f, 0.0002f);  // nearly parallel to x
        }
        const float pad = pads[n % 4];
        const auto blocked = physics::segment_blocked(from, to, indexed, pad);
        // The optionals are compared exactly, fraction included, so the index must find the same
        // nearest entry and not just any hit.
        ASSERT_EQ(blocked, physics::segment_blocked(from, to, scanned, pad)) << n;
        ASSERT_EQ(physics::segment_clear(from, to, indexed, pad), !blocked.has_value()) << n;
        ASSERT_EQ(physics::segment_clear(from, to, scanned, pad), !blocked.has_value()) << n;
        hits += blocked.has_value();

        // Projectiles stop at any box, the ground included.
        const vec3 grow{pad, 0.0f, pad};
        // Infinity is the answer expected when no box is met, which also lets the loop take a
        // plain minimum.
        float wall = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < indexed.boxes.size(); ++i) {
            const auto hit = physics::segment_box_hit(indexed, from, to, grow, i);
            if (hit.hit) {
                wall = std::min(wall, hit.entry);
            }
        }
        ASSERT_EQ(physics::nearest_box_entry(from, to, indexed, grow), wall) << n;

        const vec3 spot{from.x, 0.0f, from.z};
        const bool free = physics::footprint_is_free(spot, indexed);
        ASSERT_EQ(free, physics::footprint_is_free(spot, scanned)) << n;
        free_spots += free;

        const vec3 step{uniform(-6.0f, 6.0f), 0.0f, uniform(-6.0f, 6.0f)};
        const vec3 a = slid(spot, step, indexed);
        ASSERT_EQ(a, slid(spot, step, scanned)) << n;
        // Counts slides that ended elsewhere than the full step would have led, whether a box or
        // the world bound held them back.
        stopped += a != spot + step;

        const physics::Cell cell = physics::cell_of(from);
        ASSERT_EQ(physics::cell_blocked(indexed, cell), scanned.blocked_cells.contains(cell)) << n;

        // A few steps of the player's body, jumping now and then, walking into
        // boxes and onto them.
        PlayerMotion body_a;
        body_a.position = vec3{from.x, uniform(0.0f, 2.0f), from.z};
        // Half of the bodies claim to stand on the ground wherever they were placed, so the first
        // step also has to deal with support that is not there.
        body_a.on_ground = n % 2 == 0;
        body_a.speed_multiplier = uniform(0.5f, 3.0f);
        PlayerMotion body_b = body_a;
        const float yaw = uniform(-3.2f, 3.2f);
        for (int t = 0; t < 8; ++t) {
            // Jumps fall on the third step for every fourth n. Those n are even, so the body began
            // with on_ground set.
            const bool jump = t == 2 && n % 4 == 0;
            physics::step_player(body_a, 0.3f, 1.0f, yaw, jump, 1.0f / 60.0f, indexed);
            physics::step_player(body_b, 0.3f, 1.0f, yaw, jump, 1.0f / 60.0f, scanned);
            ASSERT_EQ(body_a.position, body_b.position) << n << " " << t;
            ASSERT_EQ(body_a.vertical_speed, body_b.vertical_speed) << n << " " << t;
            ASSERT_EQ(body_a.on_ground, body_b.on_ground) << n << " " << t;
        }
        // Input (0.3, 1) is longer than 1 and so counts as full speed. With a multiplier of 1,
        // eight steps could cover 3.5 * 8 / 60 = 0.467; a body that managed less than half, 0.233,
        // counts as held up.
        walked_into += body_a.walked + 0.001f < body_a.speed_multiplier * 3.5f * 8.0f / 60.0f * 0.5f;
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(hits, 1000);
    EXPECT_LT(hits, 3800);
    EXPECT_GT(free_spots, 1000);
    EXPECT_LT(free_spots, 3800);
    EXPECT_GT(stopped, 500);
    EXPECT_GT(walked_into, 50);
}

// A sparse world, where most queries find no box near them at all: those answered without any
// box test must still match the full scan, also for segments and footprints that graze a box
// at the sight pad's distance, a hair inside or outside it.
TEST(physics, queries_in_the_open_match_a_full_scan_at_the_edges_of_boxes) {
    // The block's faces at x = 3.95 and z = 2.95 put the sight pad's reach in the next unit cell.
    BlockWorld indexed =
        world_of({ground(), box({2.95f, 0.0f, 1.95f}, {3.95f, 2.0f, 2.95f}), block_at(-7, -5, 0.0f, 2.0f),
                  box({20.0f, 0.0f, -30.0f}, {21.0f, 2.0f, 10.0f}), box({-79.0f, 0.0f, 60.0f}, {-60.0f, 2.0f, 61.0f})});
    BlockWorld scanned = indexed;
    scanned.obstacle_index.built = false;

    std::mt19937 random(99);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    // The gaps sit at the limit of float precision. Near 4 neighbouring floats are about 4.8e-7
    // apart, so 1e-6 is roughly two of them; near 21 they are 1.9e-6 apart, and the gap becomes
    // one float or none.
    const auto edge = [&](float face, float pad) {
        const float gap = std::array{0.0f, 1e-6f, -1e-6f, 1e-3f, -1e-3f, 0.02f}[random() % 6];
        return face + pad + gap;
    };
    const float pads[] = {0.0f, 0.05f, 0.31f};
    int hits = 0;
    int misses = 0;
    for (int n = 0; n < 20000; ++n) {
        const float pad = pads[n % 3];
        // A segment along one axis, beside a face of the block or the long wall.
        const bool wall = n % 4 == 0;
        const float face = wall ? 21.0f : 3.95f;
        const float side = edge(face, pad);
        const float y = uniform(0.5f, 1.5f);
        const float along0 = uniform(-6.0f, 6.0f), along1 = along0 + uniform(-5.0f, 5.0f);
        vec3 from{side, y, along0};
        vec3 to{side + uniform(-0.01f, 0.01f), y, along1};
        if (n % 2 == 0) {
            std::swap(from.x, from.z);
            std::swap(to.x, to.z);
            from.z += wall ? 0.0f : -1.0f;  // beside the block's face at z = 2.95
            to.z += wall ? 0.0f : -1.0f;
        }
        const auto blocked = physics::segment_blocked(from, to, indexed, pad);
        ASSERT_EQ(blocked, physics::segment_blocked(from, to, scanned, pad)) << n;
        ASSERT_EQ(physics::segment_clear(from, to, indexed, pad), !blocked.has_value()) << n;
        (blocked ? hits : misses) += 1;

        // Footprints resting against a face or a hair away, stepping toward it or along it.
        const vec3 spot{edge(face, 0.3f), 0.0f, uniform(-3.0f, 4.0f)};
        ASSERT_EQ(physics::footprint_is_free(spot, indexed), physics::footprint_is_free(spot, scanned)) << n;
        const vec3 step{uniform(-0.4f, 0.4f), 0.0f, uniform(-0.4f, 0.4f)};
        ASSERT_EQ(slid(spot, step, indexed), slid(spot, step, scanned)) << n;
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

// The fan only leaves out boxes a segment into its cell cannot meet: where it answers, the
// answer is the full test's, also for lines that graze the corners of the grown boxes.
TEST(physics, sight_lines_through_the_fan_match_the_full_test) {
    std::mt19937 random(4321);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    BlockWorld world;
    world.boxes.push_back(ground());
    for (int n = 0; n < 80; ++n) {
        const float x = uniform(-74.0f, 72.0f);
        const float z = uniform(-74.0f, 72.0f);
        const float w = n % 10 == 0 ? uniform(5.0f, 40.0f) : uniform(0.1f, 3.0f);
        const float d = n % 7 == 0 ? uniform(5.0f, 30.0f) : uniform(0.1f, 3.0f);
        world.boxes.push_back(box({x, uniform(-0.5f, 1.0f), z}, {x + w, uniform(1.0f, 3.0f), z + d}));
    }
    world.rebuild();
    const float pad = 0.31f;
    // The cells cover the middle, a place near the world's corner, one in between, and the cell at
    // the corner of a box, where the fan's own centre is crowded by an obstacle.
    const physics::Cell cells[] = {{0, 0}, {-70, 69}, {12, -33}, physics::cell_of(world.boxes[5].min)};
    int answered = 0;
    int blocked = 0;
    for (const physics::Cell& cell : cells) {
        physics::SightFan fan;
        physics::build_sight_fan(fan, world, cell, pad);
        ASSERT_TRUE(fan.built);
        for (int n = 0; n < 3000; ++n) {
            // The fan answers for ends anywhere in its cell, not just at the centre, so the end is
            // spread over half a unit to each side.
            const vec3 to{static_cast<float>(cell.x) + uniform(-0.5f, 0.5f), 1.0f,
                          static_cast<float>(cell.z) + uniform(-0.5f, 0.5f)};
            vec3 from{uniform(-75.0f, 75.0f), uniform(0.0f, 2.0f), uniform(-75.0f, 75.0f)};
            if (n % 2 == 1) {
                // Through a corner of a grown box, seen from beyond it.
                const BlockBox& b = world.boxes[1 + n % 80];
                const vec3 corner{n % 4 == 1 ? b.min.x - pad : b.max.x + pad, 1.0f,
                                  n % 8 < 4 ? b.min.z - pad : b.max.z + pad};
                // A factor of 1 starts the line at the corner itself, and larger factors start it
                // behind the corner, so that the line passes through it on the way.
                from = to + (corner - to) * uniform(1.0f, 3.0f);
                // The eye is put 1 above `from`, so this makes the line level at y = 1, where all
                // the random boxes have their bottom at or below it and their top at or above it.
                from.y = 0.0f;
            }
            const vec3 eye = from + vec3{0.0f, 1.0f, 0.0f};
            const auto fast = physics::sight_fan_clear(fan, eye, to, world, pad);
            // An empty optional means that the fan declines, which is allowed; a held false means
            // that the line is blocked. Hence the test for a value first, and the dereference
            // after it.
            if (fast) {
                ASSERT_EQ(*fast, physics::segment_clear(eye, to, world, pad)) << cell.x << " " << cell.z << " " << n;
                ++answered;
                blocked += !*fast;
            }
        }
    }
    // Four cells with 3000 lines each make 12000, so the fan may decline fewer than a twelfth of
    // them. Otherwise it could pass by hardly ever answering.
    EXPECT_GT(answered, 11000);
    EXPECT_GT(blocked, 1500);
    EXPECT_GT(answered - blocked, 1500);
}

// Segments the fan was not built for take the full test.
TEST(physics, the_fan_declines_what_it_was_not_built_for) {
    BlockWorld world;
    world.boxes = {ground(), block_at(5, 0)};
    world.rebuild();
    physics::SightFan fan;
    physics::build_sight_fan(fan, world, physics::Cell{0, 0}, 0.31f);
    const vec3 far{10.0f, 1.0f, 0.0f};
    const vec3 home{0.2f, 1.0f, -0.4f};
    // The base case has to be answered first, so that each refusal below can be put down to the
    // one thing that was changed. The block at x = 5 stands between the two points, hence false.
    ASSERT_EQ(physics::sight_fan_clear(fan, far, home, world, 0.31f), std::optional<bool>{false});
    // The copy has equal boxes and the same generation, and the fan still declines it: a fan
    // belongs to the world object it was built from, not to its contents.
    BlockWorld copy = world;
    struct Case {
        const char* what;
        vec3 from;
        vec3 to;
        float pad;
        const BlockWorld* world;
    };
    const Case cases[] = {
        {"another pad", far, home, 0.0f, &world},
        {"another world", far, home, 0.31f, &copy},
        {"an end outside the cell", far, {0.6f, 1.0f, 0.0f}, 0.31f, &world},
        {"a start next to the cell", {0.9f, 1.0f, 0.0f}, home, 0.31f, &world},
        {"a start that is not a number", {NAN, 1.0f, 0.0f}, home, 0.31f, &world},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(physics::sight_fan_clear(fan, c.from, c.to, *c.world, c.pad).has_value()) << c.what;
    }
    // The boxes have not changed, but a fan from before the rebuild is out of date all the same
    // and has to be built again.
    world.rebuild();
    EXPECT_FALSE(physics::sight_fan_clear(fan, far, home, world, 0.31f).has_value()) << "a rebuilt world";
}

TEST(physics, a_world_assembled_without_rebuild_is_still_scanned_whole) {
    BlockWorld world;
    world.boxes = {ground(), block_at(5, 0)};
    // The obstacle list is filled in by hand and names box 1, the block. With no index built, the
    // queries must fall back to going through this list, and the slide stops at 4.5 - 0.3 = 4.2 as
    // usual.
    world.obstacles = {1};
    vec3 position{0.0f, 0.0f, 0.0f};
    physics::slide_footprint(position, {10.0f, 0.0f, 0.0f}, world);
    EXPECT_FLOAT_EQ(position.x, 4.2f);
    EXPECT_TRUE(physics::segment_blocked({0, 1, 0}, {10, 1, 0}, world, 0.0f).has_value());
    EXPECT_FALSE(physics::footprint_is_free({5.0f, 0.0f, 0.0f}, world));
}

}  // namespace
