// Hot paths of the engine core: iterating, spawning and despawning many
// entities, a system run through a schedule, and transform propagation.

#include "engine/prelude.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace engine;

struct Position {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct Velocity {
    float x = 1.0f, y = 0.0f, z = 0.5f;
};
struct Enemy {};

constexpr int ENTITIES = 100'000;

void fill(World& world, int count) {
    for (int index = 0; index < count; ++index) {
        world.spawn(Position{}, Velocity{});
    }
}

void iterate_two_components(benchmark::State& state) {
    World world;
    fill(world, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (auto [position, velocity] : world.query<Position&, const Velocity&>()) {
            position.x += velocity.x;
            position.z += velocity.z;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(iterate_two_components)->Arg(ENTITIES)->Unit(benchmark::kMicrosecond);

void iterate_with_filter(benchmark::State& state) {
    World world;
    for (int index = 0; index < ENTITIES; ++index) {
        const Entity entity = world.spawn(Position{}, Velocity{});
        if (index % 2 == 0) {
            world.insert(entity, Enemy{});
        }
    }
    for (auto _ : state) {
        for (auto [position, velocity] : world.query<Position&, const Velocity&, Without<Enemy>>()) {
            position.x += velocity.x;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(iterate_with_filter)->Unit(benchmark::kMicrosecond);

void move_all(Query<Position&, const Velocity&> movers) {
    for (auto [position, velocity] : movers) {
        position.x += velocity.x;
    }
}

void system_in_a_schedule(benchmark::State& state) {
    App app;
    fill(app.world(), ENTITIES);
    app.add_systems(FixedUpdate, move_all);
    for (auto _ : state) {
        app.run_schedule(FixedUpdate);
    }
}
BENCHMARK(system_in_a_schedule)->Unit(benchmark::kMicrosecond);

// One world serves every pass, as one serves a whole game: after the first
// pass its storage has its room, so the figures are the engine's work and not
// the system's first touch of freshly mapped pages.
// Spawns ENTITIES entities into `world`, then despawns them all.
void spawn_and_despawn_round(World& world, std::vector<Entity>& entities) {
    for (int index = 0; index < ENTITIES; ++index) {
        entities.push_back(world.spawn(Position{}, Velocity{}));
    }
    for (Entity entity : entities) {
        world.despawn(entity);
    }
    entities.clear();
    benchmark::DoNotOptimize(world.entity_count());
}

void spawn_and_despawn(benchmark::State& state) {
    World world;
    world.reserve<Position, Velocity>(ENTITIES);
    std::vector<Entity> entities;
    entities.reserve(ENTITIES);
    for (auto _ : state) spawn_and_despawn_round(world, entities);
}
BENCHMARK(spawn_and_despawn)->Unit(benchmark::kMillisecond);

// The first pass of a game: a new world without reserved room, so every
// storage grows its way up and its pages are touched for the first time.
// Where fresh pages are dear (a sandboxed machine can take ~20 us a page,
// and a plain 10 MB push_back loop ~100 ms), that first touch is most of
// this figure; spawn_and_despawn above is the engine's own share.
void spawn_and_despawn_in_a_new_world(benchmark::State& state) {
    std::vector<Entity> entities;
    entities.reserve(ENTITIES);
    for (auto _ : state) {
        World world;
        spawn_and_despawn_round(world, entities);
    }
}
BENCHMARK(spawn_and_despawn_in_a_new_world)->Unit(benchmark::kMillisecond);

void spawn_many(Commands commands) {
    for (int index = 0; index < ENTITIES; ++index) {
        commands.spawn(Position{}, Velocity{});
    }
}

void despawn_all(Commands commands, Query<Entity, With<Position>> all) {
    for (Entity entity : all) {
        commands.despawn(entity);
    }
}

void spawn_and_despawn_through_commands(benchmark::State& state) {
    World world;
    auto spawner = make_system<void>(spawn_many);
    auto despawner = make_system<void>(despawn_all);
    for (auto _ : state) {
        spawner->run(world);
        spawner->apply_commands(world);
        despawner->run(world);
        despawner->apply_commands(world);
        benchmark::DoNotOptimize(world.entity_count());
    }
}
BENCHMARK(spawn_and_despawn_through_commands)->Unit(benchmark::kMillisecond);

void propagate_transform_trees(benchmark::State& state) {
    World world;
    // Roots with two levels of children: 10,000 entities in all.
    for (int root_index = 0; root_index < 1000; ++root_index) {
        const Entity root = world.spawn(Transform::from_xyz(static_cast<float>(root_index), 0.0f, 0.0f));
        for (int arm_index = 0; arm_index < 3; ++arm_index) {
            const Entity arm = world.spawn(Transform::from_xyz(0.0f, 1.0f, 0.0f));
            world.add_child(root, arm);
            for (int leaf_index = 0; leaf_index < 2; ++leaf_index) {
                const Entity leaf = world.spawn(Transform::from_xyz(0.5f, 0.0f, 0.0f));
                world.add_child(arm, leaf);
            }
        }
    }
    int frame = 0;
    for (auto _ : state) {
        // Move every root so every placement is rewritten.
        for (Transform& transform : world.query<Transform&, Without<Parent>>()) {
            transform.translation.y = static_cast<float>(frame);
        }
        ++frame;
        propagate_transforms(world);
    }
}
BENCHMARK(propagate_transform_trees)->Unit(benchmark::kMicrosecond);

}  // namespace
