#include "engine/prelude.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine;

struct Position {
    float x = 0.0f;
};
struct Velocity {
    float x = 0.0f;
};

TEST(engine_world, spawned_components_are_readable) {
    World world;
    const Entity entity = world.spawn(Position{1.0f}, Velocity{2.0f});
    ASSERT_TRUE(world.is_alive(entity));
    EXPECT_EQ(world.get<Position>(entity)->x, 1.0f);
    EXPECT_EQ(world.get<Velocity>(entity)->x, 2.0f);
}

}  // namespace
