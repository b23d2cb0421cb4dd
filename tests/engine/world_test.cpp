/*
 * Exercises the entity and component store and the resource table of `engine::World` through small
 * plain structs. Each test builds its own world, so no state passes between them. Component calls
 * go through the `Entity` that `spawn` returned, an index paired with a generation, and lookups
 * that find nothing give a null pointer or false. Resources are keyed by type alone, and
 * `resource` ends the process where `get_resource` would return null.
 */
#include "engine/prelude.hpp"
#include "support/stop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace engine;

struct Position {
    float x = 0.0f;
};
struct Velocity {
    float x = 0.0f;
};
struct Score {
    int points = 0;
};

TEST(engine_world, spawned_components_are_readable_and_replaceable) {
    World world;
    const Entity entity = world.spawn(Position{1.0f}, Velocity{2.0f});
    ASSERT_TRUE(world.is_alive(entity));
    EXPECT_EQ(world.get<Position>(entity)->x, 1.0f);
    EXPECT_EQ(world.get<Velocity>(entity)->x, 2.0f);

    // Inserting a type the entity already has replaces the value and still returns true.
    EXPECT_TRUE(world.insert(entity, Position{5.0f}));
    EXPECT_EQ(world.get<Position>(entity)->x, 5.0f);
    EXPECT_TRUE(world.remove<Velocity>(entity));
    EXPECT_FALSE(world.has<Velocity>(entity));
    // The second removal finds nothing left to take, so it reports false.
    EXPECT_FALSE(world.remove<Velocity>(entity));
}

TEST(engine_world, a_stale_id_never_names_the_slot_next_owner) {
    World world;
    const Entity first = world.spawn(Position{1.0f});
    ASSERT_TRUE(world.despawn(first));
    const Entity second = world.spawn(Position{2.0f});

    EXPECT_EQ(second.index, first.index);
    EXPECT_NE(second.generation, first.generation);
    EXPECT_FALSE(world.is_alive(first));
    EXPECT_EQ(world.get<Position>(first), nullptr);
    // Both ids share one slot, so a write through the stale one must be refused and must not reach
    // `second`.
    EXPECT_FALSE(world.insert(first, Velocity{1.0f}));
    EXPECT_FALSE(world.has<Velocity>(second));
    EXPECT_FALSE(world.despawn(first));
    EXPECT_EQ(world.get<Position>(second)->x, 2.0f);
    EXPECT_EQ(world.entity_count(), 1u);
}

TEST(engine_world, despawn_keeps_the_other_entities_components_intact) {
    World world;
    std::vector<Entity> entities;
    for (int index = 0; index < 10; ++index) {
        entities.push_back(world.spawn(Position{static_cast<float>(index)}));
    }
    // One entity goes from the front and one from the middle, so lookups on both sides of each gap
    // are checked.
    world.despawn(entities[0]);
    world.despawn(entities[4]);
    for (int index : {1, 2, 3, 5, 9}) {
        EXPECT_EQ(world.get<Position>(entities[index])->x, static_cast<float>(index));
    }
}

TEST(engine_world, components_may_be_move_only) {
    World world;
    const Entity entity = world.spawn(std::make_unique<int>(7));
    // The first dereference reaches the stored `unique_ptr`, the second its int.
    EXPECT_EQ(**world.get<std::unique_ptr<int>>(entity), 7);
}

TEST(engine_world, resources_are_inserted_read_and_removed) {
    World world;
    EXPECT_FALSE(world.contains_resource<Score>());
    EXPECT_EQ(world.get_resource<Score>(), nullptr);
    world.insert_resource(Score{3});
    EXPECT_EQ(world.resource<Score>().points, 3);
    world.init_resource<Score>();  // keeps the existing value
    EXPECT_EQ(world.resource<Score>().points, 3);
    world.resource_mut<Score>().points = 9;
    EXPECT_EQ(world.get_resource<Score>()->points, 9);
    EXPECT_TRUE(world.remove_resource<Score>());
    EXPECT_FALSE(world.contains_resource<Score>());
}

TEST(engine_world, a_missing_resource_stops_with_its_name) {
    World world;
    // The engine stops the way every layer does: one message, the shared exit code.
    EXPECT_EXIT(world.resource<Score>(), testing::ExitedWithCode(support::STOP_EXIT_CODE),
                "engine: resource `Score` does not exist");
}

}  // namespace
