/*
 * Checks the parent and child links kept by the world: both directions must agree after adding,
 * moving, removing and despawning. Despawning goes down the tree and also clears the link from
 * above.
 */
#include "engine/prelude.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine;

struct Part {};

TEST(engine_hierarchy, despawn_takes_all_descendants_and_detaches_from_the_parent) {
    World world;
    const Entity root = world.spawn(Part{});
    const Entity middle = world.spawn(Part{});
    const Entity leaf = world.spawn(Part{});
    const Entity sibling = world.spawn(Part{});
    world.add_child(root, middle);
    world.add_child(middle, leaf);
    world.add_child(root, sibling);

    // The middle of the tree is removed, so the effect shows both ways: the leaf goes along, while
    // the root stays and loses one of its two children.
    world.despawn(middle);
    EXPECT_FALSE(world.is_alive(middle));
    EXPECT_FALSE(world.is_alive(leaf));
    EXPECT_TRUE(world.is_alive(root));
    EXPECT_TRUE(world.is_alive(sibling));
    ASSERT_EQ(world.children_of(root).size(), 1u);
    EXPECT_EQ(world.children_of(root)[0], sibling);

    world.despawn(root);
    EXPECT_EQ(world.entity_count(), 0u);
}

TEST(engine_hierarchy, reparenting_moves_the_child) {
    World world;
    const Entity first = world.spawn(Part{});
    const Entity second = world.spawn(Part{});
    const Entity child = world.spawn(Part{});
    world.add_child(first, child);
    // Adding a child that already has a parent takes it away from the old one first. The old
    // parent's Children component goes with its last child.
    world.add_child(second, child);
    EXPECT_TRUE(world.children_of(first).empty());
    EXPECT_FALSE(world.has<Children>(first));
    EXPECT_EQ(world.parent_of(child), second);
    EXPECT_TRUE(world.remove_parent(child));
    // A placeholder entity stands for having no parent.
    EXPECT_TRUE(world.parent_of(child).is_placeholder());
}

TEST(engine_hierarchy, links_that_would_make_a_loop_are_refused) {
    World world;
    const Entity top = world.spawn(Part{});
    const Entity below = world.spawn(Part{});
    ASSERT_TRUE(world.add_child(top, below));
    // The first link put below under top, so this one would close a circle. Refusing it leaves the
    // existing links as they were, and an entity cannot be its own parent either.
    EXPECT_FALSE(world.add_child(below, top));
    EXPECT_FALSE(world.add_child(top, top));
    EXPECT_TRUE(world.parent_of(top).is_placeholder());
}

}  // namespace
