// Generating the glade: the whole layout with its block world (done once per
// scene), and its parts that other modules call on their own.

#include <benchmark/benchmark.h>

#include "run/physics.hpp"
#include "world/forest_map.hpp"

namespace {

void generate_forest_map(benchmark::State& state) {
    physics::BlockWorld world;
    for (auto _ : state) {
        // The qualified name is needed, since this benchmark has the same name as the function it
        // times.
        forest_map::ForestLayout layout = forest_map::generate_forest_map(world);
        benchmark::DoNotOptimize(layout.tree_count);
    }
    state.counters["boxes"] = static_cast<double>(world.boxes.size());
    state.counters["obstacles"] = static_cast<double>(world.obstacles.size());
}
BENCHMARK(generate_forest_map)->Unit(benchmark::kMillisecond);

void rim_colliders(benchmark::State& state) {
    for (auto _ : state) {
        // A new world for each pass keeps the colliders of earlier passes from piling up; creating
        // and destroying it is part of the measured time.
        physics::BlockWorld world;
        forest_map::add_rim_colliders(world);
        benchmark::DoNotOptimize(world.boxes.size());
    }
}
BENCHMARK(rim_colliders)->Unit(benchmark::kMillisecond);

void block_world_rebuild(benchmark::State& state) {
    physics::BlockWorld world;
    // The layout is generated once outside the loop, so only rebuilding from an already filled
    // world is timed.
    forest_map::generate_forest_map(world);
    for (auto _ : state) {
        world.rebuild();
        benchmark::DoNotOptimize(world.blocked_cells.size());
    }
}
BENCHMARK(block_world_rebuild)->Unit(benchmark::kMicrosecond);

void value_noise_grid(benchmark::State& state) {
    for (auto _ : state) {
        float sum = 0.0f;
        for (int j = -72; j < 72; ++j) {
            for (int i = -72; i < 72; ++i) {
                // Dividing by 9 takes nine samples per unit along each axis, from -8 to just under
                // 8. Adding them up and handing over the sum keeps the compiler from dropping the
                // calls.
                sum += forest_map::value_noise(static_cast<float>(i) / 9.0f, static_cast<float>(j) / 9.0f);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // One item is one noise sample; 144 is the number of steps from -72 to 71 and must follow the
    // loop bounds.
    state.SetItemsProcessed(state.iterations() * 144 * 144);
}
BENCHMARK(value_noise_grid)->Unit(benchmark::kMicrosecond);

}  // namespace
