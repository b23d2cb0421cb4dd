/*
 * Checks which entities a query selects, what it hands out for them, and when it reports additions
 * and changes. The earlier tests query a bare World directly. The later ones run systems, because
 * Added and Changed are judged for each system against its own previous run. Order therefore
 * matters there: a write must come before the watcher in the chain to be counted in the same
 * update.
 */
#include "engine/prelude.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace engine;

struct Position {
    float x = 0.0f;
};
struct Velocity {
    float x = 0.0f;
};
// Enemy and Dead carry no data; their presence on an entity is what the With and Without filters
// test.
struct Enemy {};
struct Dead {};

TEST(engine_query, filters_and_optional_components_select_entities) {
    World world;
    const Entity walker = world.spawn(Position{0.0f}, Velocity{1.0f}, Enemy{});
    const Entity corpse = world.spawn(Position{5.0f}, Velocity{1.0f}, Enemy{}, Dead{});
    const Entity rock = world.spawn(Position{9.0f});

    std::vector<Entity> live_enemies;
    // Filters narrow the selection without adding to the tuple, so four type arguments give two
    // bindings. The corpse fails Without<Dead> and the rock fails With<Enemy>, which leaves the
    // walker.
    for (auto [entity, position] : world.query<Entity, const Position&, With<Enemy>, Without<Dead>>()) {
        live_enemies.push_back(entity);
        EXPECT_EQ(position.x, 0.0f);
    }
    EXPECT_EQ(live_enemies, std::vector<Entity>{walker});

    int with_velocity = 0;
    int without_velocity = 0;
    // A pointer term makes the component optional: the rock is still visited, with null in place
    // of a velocity, where a reference term would have skipped it.
    for (auto [entity, velocity] : world.query<Entity, const Velocity*>()) {
        (velocity ? with_velocity : without_velocity) += 1;
        if (entity == rock) {
            EXPECT_EQ(velocity, nullptr);
        }
    }
    EXPECT_EQ(with_velocity, 2);
    EXPECT_EQ(without_velocity, 1);
    EXPECT_EQ(world.query<Entity>().count(), 3u);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE((world.query<const Position&, With<Dead>>().contains(corpse)));
}

TEST(engine_query, writes_through_a_query_reach_the_world) {
    World world;
    const Entity entity = world.spawn(Position{1.0f}, Velocity{2.0f});
    // The tuple is taken by value, but its elements are references, so the addition lands in the
    // stored component: 1 + 2 gives 3.
    for (auto [position, velocity] : world.query<Position&, const Velocity&>()) {
        position.x += velocity.x;
    }
    EXPECT_EQ(world.get<Position>(entity)->x, 3.0f);
}

TEST(engine_query, get_and_single_look_up_matching_entities) {
    World world;
    const Entity player = world.spawn(Position{4.0f}, Enemy{});
    const Entity other = world.spawn(Velocity{1.0f});

    // With one fetched term, get returns a pointer that is null for an entity that does not match.
    // With several terms, as in pairs below, it returns an optional tuple instead.
    auto positions = world.query<Position&>();
    ASSERT_NE(positions.get(player), nullptr);
    EXPECT_EQ(positions.get(player)->x, 4.0f);
    EXPECT_EQ(positions.get(other), nullptr);

    auto pairs = world.query<Entity, const Position&>();
    auto found = pairs.get(player);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(std::get<0>(*found), player);
    EXPECT_FALSE(pairs.get(other).has_value());

    // single() gives a result while exactly one entity matches. The second enemy spawned next
    // makes the answer ambiguous, and it turns null rather than picking one of the two.
    ASSERT_NE((world.query<Position&, With<Enemy>>().single()), nullptr);
    world.spawn(Position{1.0f}, Enemy{});
    EXPECT_EQ((world.query<Position&, With<Enemy>>().single()), nullptr);  // two now

    world.despawn(player);
    // This query object was made before the despawn, yet it answers from the world's present
    // state, not from a snapshot.
    EXPECT_EQ(positions.get(player), nullptr);
}

TEST(engine_query, a_component_type_never_stored_gives_an_empty_query) {
    World world;
    world.spawn(Position{});
    // No entity has ever carried Dead, so With<Dead> can match nothing, while Without<Dead> holds
    // for the one entity there is.
    EXPECT_TRUE((world.query<const Position&, With<Dead>>().is_empty()));
    EXPECT_EQ((world.query<const Position&, Without<Dead>>().count()), 1u);
}

// Each system counts what it sees as added or changed; run by hand, frame by frame.
struct Seen {
    int added_by_first = 0;
    int added_by_second = 0;
    int changed_by_second = 0;
};

// The count covers additions since this system's own previous run, so the total grows by one per
// added entity however many updates follow.
void count_added_first(Query<const Position&, Added<Position>> added, ResMut<Seen> seen) {
    seen->added_by_first += static_cast<int>(added.count());
}

// Added and Changed are counted side by side in one system, which shows that a new component
// passes both filters while a later write passes Changed alone.
void count_second(Query<const Position&, Added<Position>> added, Query<const Position&, Changed<Position>> changed,
                  ResMut<Seen> seen) {
    seen->added_by_second += static_cast<int>(added.count());
    seen->changed_by_second += static_cast<int>(changed.count());
}

TEST(engine_query, added_and_changed_are_seen_once_by_each_system) {
    App app;
    app.init_resource<Seen>();
    // Both systems must report the same addition: the first one looking at it does not use it up
    // for the second.
    app.add_systems(Update, chain(count_added_first, count_second));

    const Entity entity = app.world().spawn(Position{});
    app.update();
    EXPECT_EQ(app.world().resource<Seen>().added_by_first, 1);
    EXPECT_EQ(app.world().resource<Seen>().added_by_second, 1);
    EXPECT_EQ(app.world().resource<Seen>().changed_by_second, 1);  // an addition is a change

    app.update();  // nothing new
    EXPECT_EQ(app.world().resource<Seen>().added_by_first, 1);
    EXPECT_EQ(app.world().resource<Seen>().added_by_second, 1);
    EXPECT_EQ(app.world().resource<Seen>().changed_by_second, 1);

    // This write comes from outside any system, between two updates. The first update below
    // reports it and the second does not, so the change count goes from 1 to 2 while the added
    // counts stay at 1.
    app.world().get_mut<Position>(entity)->x = 2.0f;
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Seen>().added_by_first, 1);
    EXPECT_EQ(app.world().resource<Seen>().changed_by_second, 2);
}

// Tags one of two otherwise equal entities, so that a system can write to that one alone.
struct Mover {};

TEST(engine_query, writing_in_one_system_is_a_change_for_later_ones_only_once) {
    App app;
    int changes_seen = 0;
    app.add_systems(Update, chain(
                                [](Query<Position&, With<Mover>> movers) {
                                    for (Position& position : movers) {
                                        position.x += 1.0f;
                                    }
                                },
                                [&changes_seen](Query<const Position&, Changed<Position>> changed) {
                                    changes_seen += static_cast<int>(changed.count());
                                }));
    app.world().spawn(Position{}, Mover{});
    app.world().spawn(Position{});
    app.update();
    EXPECT_EQ(changes_seen, 2);  // both added before the first run
    app.update();
    EXPECT_EQ(changes_seen, 3);  // only the mover was written
}

// The rule a `Changed<T>` user relies on: a mutable fetch is a change whether
// or not it writes, a const read is not, and each watcher sees it once.
TEST(engine_query, a_mutable_fetch_is_one_change_and_a_const_read_is_none) {
    App app;
    bool fetch_mutably = false;
    std::vector<std::size_t> seen;
    // The watcher runs last and appends one count per update, so the entries of seen line up with
    // the four updates: the addition, const reads alone, the mutable fetch, const reads again.
    app.add_systems(
        Update, chain(
                    [&fetch_mutably](Query<Position&> positions) {
                        if (fetch_mutably) {
                            // The empty body is the point: stepping through a mutable query marks
                            // the component as changed without any assignment.
                            for ([[maybe_unused]] Position& position : positions) {}
                        }
                    },
                    [](Query<const Position&> positions) {
                        for ([[maybe_unused]] const Position& position : positions) {}
                    },
                    [&seen](Query<const Position&, Changed<Position>> changed) { seen.push_back(changed.count()); }));
    app.world().spawn(Position{});
    app.update();  // the addition
    app.update();  // only const reads
    fetch_mutably = true;
    app.update();
    fetch_mutably = false;
    app.update();
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 0, 1, 0}));
}

void write_positions(Query<Position&> positions) {
    for (Position& position : positions) {
        position.x += 1.0f;
    }
}

// A system run from inside another writes after the outer run began: the
// outer one sees that change on its next run only, not on this one and again.
TEST(engine_query, a_change_made_during_a_run_is_seen_once_on_the_next_run) {
    World world;
    world.spawn(Position{});
    std::vector<std::size_t> seen;
    // The same system object is run four times because its Local counter and its record of the
    // last run live in it and must carry over from one run to the next.
    auto watcher =
        make_system<void>([&seen](World& inner, Local<int> runs, Query<const Position&, Changed<Position>> changed) {
            // The counter goes up on every run, so the write happens on the second one only.
            // Although it comes before the count below, that run still records 0; the third run
            // records 1 and the fourth 0.
            if (++*runs == 2) {
                run_system_once(inner, write_positions);
            }
            seen.push_back(changed.count());
        });
    for (int run = 0; run < 4; ++run) {
        watcher->run(world);
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 0, 1, 0}));
}

}  // namespace
