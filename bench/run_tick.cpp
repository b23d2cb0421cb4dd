// The cost of one simulation tick of a forest run in the glade with many live enemies.
#include <benchmark/benchmark.h>

#include <cmath>

#include "combat/combat_calls.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "support/xorshift.hpp"
#include "world/forest_map.hpp"

namespace {

constexpr std::string_view CONFIG = R"({
  "zone_strength": 1.0,
  "enemy": {"base_hp": 20, "base_damage": 4, "base_speed": 5, "attack_interval": 1.6, "spawn_cost": 1},
  "player": {"hp": 230, "damage_reduction": 0.05, "regeneration": 0.5, "crit_chance": 0.05, "crit_multiplier": 1.5},
  "weapon": {"damage": 30, "cooldown": 0.6, "range_yards": 5, "targets": 3, "forward_dot": 0.3},
  "attack_telegraph": 0.35,
  "spawn": {"initial_count": 6, "start_budget": 4, "hard_cap": 120, "min_radius_yards": 16, "max_radius_yards": 30}
})";

const physics::BlockWorld& glade() {
    static const physics::BlockWorld world = [] {
        physics::BlockWorld w;
        forest_map::generate_forest_map(w);
        return w;
    }();
    return world;
}

// Every count spreads over the same disc of the glade (from the clearing round the player out
// into the trees), so each enemy meets the same mix of open ground and obstacles and the sizes
// compare the cost per enemy. A ring that grows with the count would keep small crowds in the
// open clearing and send only large ones among the trees, where steering needs more sight tests.
constexpr float RING_INNER = 8.0f;
constexpr float RING_OUTER = 68.0f;

// A forest run with `count` enemies that never die; the player's sword still swings at them
// every time it is ready. A fresh run each time, so nothing of an earlier run carries over.
combat::RunState crowded_run(const combat::CombatConfig& config, std::size_t count) {
    combat::RunState state = combat::new_run_state(config, combat_calls::table());
    state.mode = combat::RunMode::Forest;
    state.spawning = false;
    state.enemy_attacks = false;
    for (auto& camp : state.camps) camp.respawn_at = 1e9f;
    const auto& world = glade();
    navigation::update_flow_field(state.flow, glm::vec3(0.0f), world);
    const float inner_squared = RING_INNER * RING_INNER;
    const float ring_squared = RING_OUTER * RING_OUTER - inner_squared;
    std::uint32_t seed = 12345;
    while (state.enemies.size() < count) {
        const float a = support::draw_fraction(seed) * 6.2831855f;
        // Uniform over the ring's area.
        const float r = std::sqrt(inner_squared + ring_squared * support::draw_fraction(seed));
        const glm::vec3 at{r * std::cos(a), 0.0f, r * std::sin(a)};
        if (!physics::footprint_is_free(at, world) || !state.flow.reaches(physics::cell_of(at))) continue;
        forest_run::spawn_enemy(state, state.enemies.size() % 9, combat::KIND_NORMAL, at);
        state.enemies.back().hp = state.enemies.back().max_hp = 1e30f;
    }
    return state;
}

void drain(combat::RunState& state) {
    state.hit_popups.clear();
    state.cues.clear();
    state.voices.clear();
    state.sounds.clear();
    state.killed.clear();
}

void BM_combat_tick(benchmark::State& bench) {
    const auto config = *combat::parse_combat_config(CONFIG);
    const auto count = static_cast<std::size_t>(bench.range(0));
    combat::RunState state = crowded_run(config, count);
    std::size_t ticks = 0;
    for (auto _ : bench) {
        combat::tick(state, config, glm::vec3(0.0f), 0.0f, glade(), 1.0f / 120.0f);
        drain(state);
        // Start over now and then so that the crowd does not settle into one heap. A copy of
        // the first run would keep its run id, and with it what the combat effects keep beside
        // the state: a new run starts all of that afresh.
        if (++ticks % 240 == 0) {
            bench.PauseTiming();
            state = crowded_run(config, count);
            bench.ResumeTiming();
        }
    }
    bench.counters["enemies"] = static_cast<double>(state.enemies.size());
    // The time of one tick divided by the enemies it moved.
    bench.counters["per_enemy"] =
        benchmark::Counter(static_cast<double>(state.enemies.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Whole rounds of the restart above, so that every size averages the same mix of spread-out and
// gathered crowds.
BENCHMARK(BM_combat_tick)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(4 * 240)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
