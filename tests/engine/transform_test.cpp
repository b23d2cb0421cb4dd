/*
 * Checks that a Transform, placed relative to its parent, yields the right GlobalTransform in the
 * world. Tests spawn entities, run app.update() to carry placements down the tree and compare the
 * results within a small tolerance. One test needs no update, as spawning alone already gives a
 * usable global placement.
 */
#include "engine/prelude.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

namespace {

using namespace engine;

void expect_near(glm::vec3 found, glm::vec3 expected) {
    EXPECT_NEAR(found.x, expected.x, 1e-5f);
    EXPECT_NEAR(found.y, expected.y, 1e-5f);
    EXPECT_NEAR(found.z, expected.z, 1e-5f);
}

TEST(engine_transform, placement_propagates_through_three_levels) {
    App app;
    World& world = app.world();
    const Entity root = world.spawn(Transform::from_xyz(10.0f, 0.0f, 0.0f)
                                        .with_rotation(glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0))));
    // The arm's scale of 2 acts on its child, not on its own offset: the hand's local height of 1
    // becomes 2 in the world.
    const Entity arm = world.spawn(Transform::from_xyz(1.0f, 0.0f, 0.0f).with_scale(glm::vec3(2.0f)));
    const Entity hand = world.spawn(Transform::from_xyz(0.0f, 1.0f, 0.0f));
    world.add_child(root, arm);
    world.add_child(arm, hand);

    app.update();
    // Root turned a quarter about +y: local +x points to world -z.
    expect_near(world.get<GlobalTransform>(root)->translation(), {10.0f, 0.0f, 0.0f});
    expect_near(world.get<GlobalTransform>(arm)->translation(), {10.0f, 0.0f, -1.0f});
    expect_near(world.get<GlobalTransform>(hand)->translation(), {10.0f, 2.0f, -1.0f});

    // Only the root is edited, so the hand two levels below must follow without a change of its
    // own.
    world.get_mut<Transform>(root)->translation = glm::vec3(0.0f);
    app.update();
    expect_near(world.get<GlobalTransform>(hand)->translation(), {0.0f, 2.0f, -1.0f});
}

TEST(engine_transform, a_transform_brings_its_global_placement_at_once) {
    World world;
    const Entity entity = world.spawn(Transform::from_xyz(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(world.has<GlobalTransform>(entity));
    expect_near(world.get<GlobalTransform>(entity)->translation(), {1.0f, 2.0f, 3.0f});
}

TEST(engine_transform, looking_at_points_forward_at_the_target) {
    const Transform eye = Transform::from_xyz(0.0f, 0.0f, 5.0f).looking_at(glm::vec3(0.0f), glm::vec3(0, 1, 0));
    expect_near(eye.forward(), {0.0f, 0.0f, -1.0f});
    // Facing +x needs a real turn, while the first case already looks along -z, the direction an
    // unrotated transform faces.
    const Transform side = Transform::identity().looking_at(glm::vec3(3.0f, 0.0f, 0.0f), glm::vec3(0, 1, 0));
    expect_near(side.forward(), {1.0f, 0.0f, 0.0f});
    expect_near(side.up(), {0.0f, 1.0f, 0.0f});
}

TEST(engine_transform, an_unmoved_tree_is_not_reported_changed) {
    App app;
    int changed = 0;
    // Counts in Last, so that it sees what the same update wrote. The total grows by one for the
    // spawn and one for the move, and the quiet update between them adds nothing.
    app.add_systems(Last, [&changed](Query<const GlobalTransform&, Changed<GlobalTransform>> moved) {
        changed += static_cast<int>(moved.count());
    });
    const Entity entity = app.world().spawn(Transform::from_xyz(1.0f, 0.0f, 0.0f));
    app.update();
    EXPECT_EQ(changed, 1);
    app.update();
    EXPECT_EQ(changed, 1);
    app.world().get_mut<Transform>(entity)->translation.x = 4.0f;
    app.update();
    EXPECT_EQ(changed, 2);
}

}  // namespace
