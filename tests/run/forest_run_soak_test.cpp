// A long forest run in the glade with the shipped configuration, driven by a simple scripted
// player: it walks a circle, picks the first card it may whenever a choice is open, and never
// stops. Built with the sanitizers, this is the run that must go 30 minutes without a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "combat/combat_calls.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run_fixture.hpp"
#include "world/forest_map.hpp"

namespace {

using run_fixture::pick_something;
using run_fixture::read_shipped;

struct Soak {
    float minutes = 0.0f;
    std::uint32_t kills = 0;
    std::uint64_t bosses = 0;
    std::uint32_t level = 0;
    bool dead = false;
    bool won = false;
    std::uint32_t rng = 0;
};

// With `endless`, no boss ends the run: the last one falls like the others and the run goes on
// to the time limit, through the late minutes where the enemy curves climb highest.
Soak soak(bool enemy_attacks, float minutes, bool endless = false) {
    const auto config = combat::parse_combat_config(read_shipped("combat.json"));
    EXPECT_TRUE(config) << (config ? "" : config.error());
    const auto forest = combat::parse_forest_data(read_shipped("forest.json"));
    EXPECT_TRUE(forest) << (forest ? "" : forest.error());
    if (!config || !forest) return {};
    physics::BlockWorld world;
    forest_map::generate_forest_map(world);

    combat::RunState state = combat::new_run_state(*config, combat_calls::table());
    state.forest = *forest;
    if (endless)
        for (auto& boss : state.forest.bosses) boss.final = false;
    state.mode = combat::RunMode::Forest;
    state.enemy_attacks = enemy_attacks;
    state.hp = forest_run::max_health(state, *config);

    const float dt = 1.0f / 60.0f;
    float angle = 0.0f;
    while (state.elapsed < minutes * 60.0f && !state.dead && !state.won) {
        int picks = 0;
        while (combat::choice_open(state)) {
            if (!pick_something(state, *config)) {
                ADD_FAILURE() << "a choice is open with nothing to pick at " << state.elapsed << " s";
                return {};
            }
            if (++picks > 1000) {
                ADD_FAILURE() << "choices never end at " << state.elapsed << " s";
                return {};
            }
        }
        angle += dt * 0.3f;
        const glm::vec3 player{10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle)};
        state.player_height = 1.8f;
        combat::tick(state, *config, player, angle, world, dt);
        // The presentation drains its queues every frame.
        run_fixture::drain_presentation(state);
    }
    return {state.elapsed / 60.0f,
            state.kills,
            state.bosses_spawned,
            state.progress.level,
            state.dead,
            state.won,
            state.rng};
}

TEST(forest_run_soak, thirty_minutes_with_the_shipped_files) {
    const Soak run = soak(false, 30.0f, true);
    std::printf("soak: %.1f min, %u kills, %llu bosses, level %u, won %d\n", run.minutes, run.kills,
                static_cast<unsigned long long>(run.bosses), run.level, int(run.won));
    EXPECT_GE(run.minutes, 30.0f);
    EXPECT_FALSE(run.won);
    EXPECT_GT(run.kills, 200u);
    EXPECT_EQ(run.bosses, 5u);
    EXPECT_GT(run.level, 10u);
}

TEST(forest_run_soak, a_fought_run_repeats_exactly_from_its_seed) {
    const Soak first = soak(true, 4.0f);
    const Soak second = soak(true, 4.0f);
    EXPECT_GT(first.kills, 0u);
    EXPECT_EQ(first.kills, second.kills);
    EXPECT_EQ(first.rng, second.rng);
    EXPECT_EQ(first.minutes, second.minutes);
}

}  // namespace
