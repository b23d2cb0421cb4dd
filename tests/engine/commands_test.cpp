/*
 * Checks that commands given inside a system are queued and change the world only at a sync point.
 * A spawn command gives out its entity id at once, so later commands can use it, while queries and
 * the world do not see the entity yet. With run_system_once the queue is applied by the time the
 * call returns, so expectations inside the lambda look at the old state and those after it at the
 * new one. In a chain of systems the queue is applied before the next reader runs.
 */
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
    // The chain fixes the order: count, spawn, count. The middle system's Local keeps its value
    // between updates, so it spawns in the first one only.
    app.add_systems(Update, chain([&](Query<const Marker&> markers) { seen_before.push_back(markers.count()); },
                                  [](Commands commands, Local<bool> done) {
                                      if (!*done) {
                                          commands.spawn(Marker{1});
                                          *done = true;
                                      }
                                  },
                                  [&](Query<const Marker&> markers) { seen_after.push_back(markers.count()); }));
    app.update();
    app.update();
    // The first reader sees nothing in the first update and the marker in the second. The last
    // reader sees it both times, so the spawn was applied within the same update.
    EXPECT_EQ(seen_before, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(seen_after, (std::vector<std::size_t>{1, 1}));
}

TEST(engine_commands, queued_changes_wait_for_the_sync_point) {
    World world;
    const Entity target = world.spawn(Marker{1});
    run_system_once(world, [target](Commands commands, Query<const Marker&> markers) {
        commands.entity(target).insert(Marker{2});
        // The id is valid as a name straight away, but looking it up in the query gives null until
        // the queue is applied.
        const Entity fresh = commands.spawn(Marker{3}).id();
        EXPECT_EQ(markers.get(target)->value, 1);  // not applied yet
        EXPECT_EQ(markers.get(fresh), nullptr);
    });
    EXPECT_EQ(world.get<Marker>(target)->value, 2);
    EXPECT_EQ(world.query<const Marker&>().count(), 2u);
}

TEST(engine_commands, a_spawned_entity_stays_out_of_sight_until_the_sync_point) {
    World world;
    world.spawn(Marker{1});
    Entity fresh;
    run_system_once(world, [&fresh, &world](Commands commands, Query<Entity> all, Query<Entity, Without<Marker>> bare) {
        fresh = commands.spawn().id();
        const Entity tagged = commands.spawn(Marker{2}).id();
        commands.entity(fresh).insert(Spawned{tagged});  // the ids are usable in later commands
        EXPECT_FALSE(world.is_alive(fresh));
        EXPECT_EQ(all.count(), 1u);
        // A bare new entity would match Without<Marker> if it were already in the world, so this
        // catches one that shows up early without its components.
        EXPECT_TRUE(bare.is_empty());
        EXPECT_FALSE(all.contains(fresh));
        EXPECT_EQ(world.entity_count(), 1u);
    });
    EXPECT_TRUE(world.is_alive(fresh));
    // One from the start plus the two queued spawns.
    EXPECT_EQ(world.entity_count(), 3u);
    const Entity tagged = world.get<Spawned>(fresh)->entity;
    EXPECT_EQ(world.get<Marker>(tagged)->value, 2);
}

TEST(engine_commands, a_reserved_id_is_never_handed_out_twice) {
    World world;
    const Entity recycled = world.spawn(Marker{1});
    // Frees a slot, so the next spawn has an old index to use again.
    world.despawn(recycled);
    Entity queued;
    Entity direct;
    run_system_once(world, [&](Commands commands, World& inner) {
        // The queued spawn reserves its slot now, before the direct spawn below asks for one. Were
        // the slot taken only at the sync point, both could end up with the same index.
        queued = commands.spawn(Marker{2}).id();
        direct = inner.spawn(Marker{3});                          // outside the queue, in the same run
        EXPECT_FALSE(inner.spawn_reserved(recycled, Marker{9}));  // a stale id is no reservation
    });
    EXPECT_NE(queued.index, direct.index);
    EXPECT_EQ(queued.index, recycled.index);  // the freed slot went to the first taker
    // The index is the same but the entities differ, so old ids do not come to mean the new
    // entity.
    EXPECT_NE(queued, recycled);
    EXPECT_EQ(world.get<Marker>(queued)->value, 2);
    EXPECT_EQ(world.get<Marker>(direct)->value, 3);
    EXPECT_FALSE(world.is_alive(recycled));
}

TEST(engine_commands, commands_run_in_order_and_skip_gone_entities) {
    World world;
    const Entity doomed = world.spawn(Marker{1});
    run_system_once(world, [doomed](Commands commands) {
        // The despawn is queued first, so by the time the next two commands run their target is
        // gone. They are passed over, and the commands after them still run.
        commands.despawn(doomed);
        commands.entity(doomed).insert(Marker{5});  // dropped: gone by then
        commands.entity(doomed).remove<Marker>();
        // The inner spawn is queued while the argument is being built, ahead of the resource that
        // stores its id.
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
        // The children are spawned through the parent's own queue entry, so they can be linked to
        // a parent that is not in the world yet.
        root = commands.spawn(Name("root"))
                   .with_children([](ChildSpawner& children) {
                       children.spawn(Name("first"));
                       children.spawn(Name("second"));
                   })
                   .id();
    });
    const auto children = world.children_of(root);
    // Fatal on failure, because the lines below index into the list.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(*world.get<Name>(children[0]), "first");
    EXPECT_EQ(*world.get<Name>(children[1]), "second");
    EXPECT_EQ(world.parent_of(children[1]), root);
}

}  // namespace
