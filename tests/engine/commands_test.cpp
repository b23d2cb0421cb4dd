#include "engine/prelude.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace engine;

struct Marker {
    int value = 0;
};
struct Spawned {
    Entity entity;
};

TEST(engine_commands, spawns_are_visible_to_later_systems_of_the_same_schedule) {
    App app;
    std::vector<std::size_t> seen_before;
    std::vector<std::size_t> seen_after;
    app.add_systems(Update, chain(
                                [&](Query<const Marker&> markers) { seen_before.push_back(markers.count()); },
                                [](Commands commands, Local<bool> done) {
                                    if (!*done) {
                                        commands.spawn(Marker{1});
                                        *done = true;
                                    }
                                },
                                [&](Query<const Marker&> markers) { seen_after.push_back(markers.count()); }));
    app.update();
    app.update();
    EXPECT_EQ(seen_before, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(seen_after, (std::vector<std::size_t>{1, 1}));
}

TEST(engine_commands, queued_changes_wait_for_the_sync_point) {
    World world;
    const Entity target = world.spawn(Marker{1});
    run_system_once(world, [target](Commands commands, Query<const Marker&> markers) {
        commands.entity(target).insert(Marker{2});
        const Entity fresh = commands.spawn(Marker{3}).id();
        EXPECT_EQ(markers.get(target)->value, 1);  // not applied yet
        EXPECT_EQ(markers.get(fresh), nullptr);
    });
    EXPECT_EQ(world.get<Marker>(target)->value, 2);
    EXPECT_EQ(world.query<const Marker&>().count(), 2u);
}

TEST(engine_commands, commands_run_in_order_and_skip_gone_entities) {
    World world;
    const Entity doomed = world.spawn(Marker{1});
    run_system_once(world, [doomed](Commands commands) {
        commands.despawn(doomed);
        commands.entity(doomed).insert(Marker{5});  // dropped: gone by then
        commands.entity(doomed).remove<Marker>();
        commands.insert_resource(Spawned{commands.spawn(Marker{7}).id()});
    });
    EXPECT_FALSE(world.is_alive(doomed));
    const Entity spawned = world.resource<Spawned>().entity;
    EXPECT_EQ(world.get<Marker>(spawned)->value, 7);
    EXPECT_EQ(world.entity_count(), 1u);
}

TEST(engine_commands, children_spawn_under_their_parent_in_order) {
    World world;
    Entity root;
    run_system_once(world, [&root](Commands commands) {
        root = commands.spawn(Name("root"))
                   .with_children([](ChildSpawner& children) {
                       children.spawn(Name("first"));
                       children.spawn(Name("second"));
                   })
                   .id();
    });
    const auto children = world.children_of(root);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(*world.get<Name>(children[0]), "first");
    EXPECT_EQ(*world.get<Name>(children[1]), "second");
    EXPECT_EQ(world.parent_of(children[1]), root);
}

}  // namespace
