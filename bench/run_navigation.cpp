// The flow field toward the player: a rebuild over the glade searched as far as a forest step
// asks and searched to its end, the cheap path when the cell stays, the worst case of a lattice
// that snakes end to end; and the per-mob calls of a behaviour step against the glade: steering,
// sight and sliding.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "run/navigation.hpp"
#include "run/physics.hpp"
#include "world/forest_map.hpp"

namespace {

const physics::BlockWorld& glade() {
    static const physics::BlockWorld world = [] {
        physics::BlockWorld w;
        forest_map::generate_forest_map(w);
        return w;
    }();
    return world;
}

physics::BlockWorld serpentine() {
    physics::BlockWorld world;
    bool gap_high = true;
    for (int x = -69; x <= 69; x += 2) {
        physics::BlockBox wall;
        wall.min = {x - 0.5f, 0.0f, gap_high ? -71.5f : -70.5f};
        wall.max = {x + 0.5f, 2.0f, gap_high ? 70.5f : 71.5f};
        wall.obstacle = true;
        world.boxes.push_back(wall);
        gap_high = !gap_high;
    }
    world.rebuild();
    return world;
}

using Update = void (*)(navigation::FlowField&, const glm::vec3&, const physics::BlockWorld&);

// Alternating between two cells forces a rebuild on every update, searched to its end.
// `per_cell` is the time of one rebuild divided by the cells it reached.
void rebuild_over(benchmark::State& state, Update update, const physics::BlockWorld& world, glm::vec3 a, glm::vec3 b) {
    navigation::FlowField field;
    bool flip = false;
    for (auto _ : state) {
        update(field, flip ? a : b, world);
        flip = !flip;
        benchmark::DoNotOptimize(field.distance().size());
    }
    state.counters["cells"] = static_cast<double>(field.distance().size());
    state.counters["per_cell"] =
        benchmark::Counter(static_cast<double>(field.distance().size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What a forest step pays: a rebuild toward the player's new cell, then the questions of mobs
// on the ring where they spawn (18 m out), each asking for its own cell, as spawning and
// steering do. The field is searched only as far as they need; `searched` is the cells it
// reached and `per_rebuild` the time of one rebuild with its questions.
void rebuild_asked_from_spawn_ring(benchmark::State& state) {
    const glm::vec3 a{0.0f, 0.0f, 2.0f}, b{1.0f, 0.0f, 2.0f};
    std::vector<physics::Cell> ring;
    for (int n = 0; n < 64; ++n) {
        const float angle = 6.2831855f * static_cast<float>(n) / 64.0f;
        ring.push_back(physics::cell_of({18.0f * std::sin(angle), 0.0f, 2.0f + 18.0f * std::cos(angle)}));
    }
    navigation::FlowField field;
    bool flip = false;
    for (auto _ : state) {
        navigation::update_flow_field(field, flip ? a : b, glade());
        flip = !flip;
        for (const physics::Cell& cell : ring) benchmark::DoNotOptimize(field.distance_to(cell));
    }
    // Only reads the count so far; a full read would finish the search.
    state.counters["searched"] = static_cast<double>(field.searched_cells());
    state.counters["per_rebuild"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(rebuild_asked_from_spawn_ring)->Unit(benchmark::kMicrosecond);

// Each map with the search the game uses and, beside it, the plainer one it replaced.
void register_rebuilds() {
    static const physics::BlockWorld empty;
    static const physics::BlockWorld winding = serpentine();
    struct Map {
        const char* name;
        const physics::BlockWorld* world;
        glm::vec3 a, b;
    };
    const Map maps[] = {
        {"glade", &glade(), {0.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 2.0f}},
        {"open", &empty, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"serpentine", &winding, {-71.0f, 0.0f, 0.0f}, {-71.0f, 0.0f, 1.0f}},
    };
    for (const Map& map : maps) {
        for (const auto& [kind, update] : {std::pair<const char*, Update>{"", navigation::update_flow_field},
                                           {"reference_", navigation::reference_update_flow_field}}) {
            benchmark::RegisterBenchmark(
                (std::string(kind) + "flow_field_rebuild_" + map.name).c_str(),
                [map, update](benchmark::State& state) { rebuild_over(state, update, *map.world, map.a, map.b); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
}
[[maybe_unused]] const bool registered = (register_rebuilds(), true);

// The per-step call when the player stays in the same cell.
void flow_field_update_same_cell(benchmark::State& state) {
    navigation::FlowField field;
    navigation::update_flow_field(field, {0.0f, 0.0f, 2.0f}, glade());
    for (auto _ : state) {
        navigation::update_flow_field(field, {0.2f, 0.0f, 2.1f}, glade());
        benchmark::DoNotOptimize(field.generation);
    }
}
BENCHMARK(flow_field_update_same_cell);

// A mob whose sight of the player is blocked, so it follows the field.
void steer_toward_behind_cover(benchmark::State& state) {
    navigation::FlowField field;
    const glm::vec3 player{-25.0f, 0.0f, -18.0f};  // inside the cabin
    navigation::update_flow_field(field, player, glade());
    const glm::vec3 mob{-25.0f, 0.0f, -28.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(navigation::steer_toward(field, mob, player, glade()));
    }
}
BENCHMARK(steer_toward_behind_cover);

// A mob with a clear line to the player: one sight test.
void steer_toward_in_sight(benchmark::State& state) {
    navigation::FlowField field;
    const glm::vec3 player{0.0f, 0.0f, 2.0f};
    navigation::update_flow_field(field, player, glade());
    const glm::vec3 mob{8.0f, 0.0f, 10.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(navigation::steer_toward(field, mob, player, glade()));
    }
}
BENCHMARK(steer_toward_in_sight);

// Mobs spread over the glade, each asking for its way to the player, with the field's sight
// lines into the player's cell and, beside it, with every sight line through the full test.
// `per_mob` is the time of one call.
void steer_crowd(benchmark::State& state, bool with_fan) {
    navigation::FlowField field;
    const glm::vec3 player{0.3f, 0.0f, 1.8f};
    navigation::update_flow_field(field, player, glade());
    // Far more calls than the steering waits for before it files the sight lines: never filed.
    if (!with_fan) field.sight_queries = 1u << 31;
    std::vector<glm::vec3> mobs;
    for (int n = 0; mobs.size() < 1024; ++n) {
        const float a = 2.3999632f * static_cast<float>(n);
        const float r = 8.0f + 60.0f * std::sqrt(static_cast<float>(n % 997) / 997.0f);
        const glm::vec3 at{r * std::cos(a), 0.0f, r * std::sin(a)};
        if (physics::footprint_is_free(at, glade())) mobs.push_back(at);
    }
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(navigation::steer_toward(field, mobs[n++ % mobs.size()], player, glade()));
    }
    state.counters["per_mob"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void steer_toward_crowd(benchmark::State& state) { steer_crowd(state, true); }
void reference_steer_toward_crowd(benchmark::State& state) { steer_crowd(state, false); }
BENCHMARK(steer_toward_crowd);
BENCHMARK(reference_steer_toward_crowd);

// Filing the glade's obstacles for the sight lines into one cell, paid once a crowd steers
// toward a new cell.
void sight_fan_build(benchmark::State& state) {
    physics::SightFan fan;
    for (auto _ : state) {
        physics::build_sight_fan(fan, glade(), physics::Cell{0, 2}, 0.31f);
        benchmark::DoNotOptimize(fan.entries.data());
    }
    state.counters["entries"] = static_cast<double>(fan.entries.size());
}
BENCHMARK(sight_fan_build)->Unit(benchmark::kMicrosecond);

// A long sight line across the glade.
void segment_blocked_across(benchmark::State& state) {
    const glm::vec3 from{-50.0f, 1.0f, -40.0f};
    const glm::vec3 to{50.0f, 1.0f, 45.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(physics::segment_blocked(from, to, glade(), 0.31f));
    }
}
BENCHMARK(segment_blocked_across);

void slide_footprint_step(benchmark::State& state) {
    for (auto _ : state) {
        glm::vec3 position{-24.0f, 0.0f, -28.0f};
        physics::slide_footprint(position, {0.05f, 0.0f, 0.08f}, glade());
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(slide_footprint_step);

}  // namespace
