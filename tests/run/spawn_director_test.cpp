// The spawn director, one call of one step at a time on an open glade: its budget rate and
// kill-pressure boost, the slower stream while a boss lives, the elite, chest, rune and horde
// periods, the horde shapes and the magnet drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/hordes.hpp"
#include "run_fixture.hpp"
#include "support/stop.hpp"

namespace {

using run_fixture::config;
using run_fixture::open_world;
using run_fixture::quiet_forest;

// A run past its opening whose periodic arrivals are all far off.
combat::RunState director_run(float minute, std::uint16_t density = 100) {
    auto state = quiet_forest(config());
    state.spawning = true;
    state.opening_spawned = true;
    state.options.density = density;
    state.elapsed = 60.0f * minute;
    state.bosses_spawned = 5;
    state.next_elite = state.next_chest = state.next_rune = state.next_horde = 1e9f;
    state.spawn_budget = 0.0f;
    state.kill_pressure = 0.0f;
    return state;
}

void direct(combat::RunState& state, float dt = 0.1f) {
    forest_run::direct_spawns(state, config(), glm::vec3(0.0f), open_world(), dt);
}

TEST(spawn_director, the_budget_grows_by_rate_boost_and_boss_factor) {
    enum class Boss { none, other, final };
    struct Case {
        float minute;
        std::uint16_t density;
        Boss boss;
        float boost;  // 0: no kills; otherwise the boost the kill pressure is set to give
        float rate;   // expected budget points per second before the boost
    };
    // rate = (0.025 m^2 + 0.32 m + 0.9) x 0.6 x g x d
    const Case cases[] = {
        {0.0f, 100, Boss::none, 0.0f, 0.54f},          {10.0f, 100, Boss::none, 0.0f, 3.96f},
        {10.0f, 200, Boss::none, 0.0f, 7.92f},         {10.0f, 100, Boss::other, 0.0f, 3.96f * 0.45f},
        {10.0f, 100, Boss::final, 0.0f, 3.96f * 0.3f}, {0.0f, 100, Boss::none, 2.0f, 0.54f},
        {0.0f, 100, Boss::none, 3.0f, 0.54f},          {0.0f, 100, Boss::none, 50.0f, 0.54f},  // clamped to 3
    };
    const float dt = 0.1f;
    for (const Case& c : cases) {
        auto state = director_run(c.minute, c.density);
        if (c.boss != Boss::none) forest_run::spawn_boss(state, c.boss == Boss::final ? 4 : 0, {30, 0, 30});
        // The pressure decays by exp(-dt / 12) before it counts.
        if (c.boost > 0.0f) state.kill_pressure = c.boost * c.rate * 12.0f / 1.25f / std::exp(-dt / 12.0f);
        direct(state, dt);
        const float boost = std::clamp(c.boost, 1.0f, 3.0f);
        EXPECT_NEAR(state.spawn_budget, dt * c.rate * boost, 1e-4f) << c.minute << " " << c.density << " " << c.boost;
    }
}

TEST(spawn_director, a_full_glade_caps_the_budget_at_twelve_and_a_dear_row_keeps_it) {
    auto full = director_run(10.0f);
    full.spawn_budget = 500.0f;
    for (int i = 0; i < 50; ++i) forest_run::spawn_enemy(full, 0, combat::KIND_NORMAL, {20.0f + i * 0.1f, 0, 20});
    direct(full);
    EXPECT_EQ(full.enemies.size(), 50u);
    EXPECT_EQ(full.spawn_budget, 12.0f);
    auto poor = director_run(0.0f);
    direct(poor);
    EXPECT_GT(poor.spawn_budget, 0.0f);  // the row costs more: no spawn, no cap
    EXPECT_LT(poor.spawn_budget, 1.0f);
}

TEST(spawn_director, periods_move_on_whether_or_not_anything_arrives) {
    struct Case {
        float minute;
        float elite, chest, rune, horde;  // the next arrival, seconds after now
    };
    const Case cases[] = {{5.0f, 42.5f, 70.0f, 45.0f, 52.5f}, {20.0f, 25.0f, 70.0f, 45.0f, 35.0f}};
    for (const Case& c : cases) {
        auto state = director_run(c.minute);
        state.next_elite = state.next_chest = state.next_rune = state.next_horde = state.elapsed;
        const std::size_t before = state.enemies.size();
        direct(state);
        EXPECT_FLOAT_EQ(state.next_elite, state.elapsed + c.elite) << c.minute;
        EXPECT_FLOAT_EQ(state.next_chest, state.elapsed + c.chest) << c.minute;
        EXPECT_FLOAT_EQ(state.next_rune, state.elapsed + c.rune) << c.minute;
        EXPECT_FLOAT_EQ(state.next_horde, state.elapsed + c.horde) << c.minute;
        EXPECT_GT(state.enemies.size(), before);
        EXPECT_TRUE(std::any_of(state.enemies.begin(), state.enemies.end(),
                                [](const combat::Enemy& e) { return e.kind == combat::KIND_ELITE; }));
        EXPECT_EQ(state.chests.size() + state.deferred_chests.size(), 1u);
        EXPECT_EQ(std::count_if(state.pickups.begin(), state.pickups.end(),
                                [](const forest_run::Pickup& p) { return p.kind >= 2 && p.kind <= 4; }),
                  1);
    }
    // Before the first elite row unlocks the elite is skipped, and its period still moves on.
    auto early = director_run(1.0f);
    early.next_elite = early.elapsed;
    direct(early);
    EXPECT_FLOAT_EQ(early.next_elite, early.elapsed + 52.5f);
    EXPECT_TRUE(std::none_of(early.enemies.begin(), early.enemies.end(),
                             [](const combat::Enemy& e) { return e.kind == combat::KIND_ELITE; }));
}

// Runs horde events at minute 1 from fresh runs until one of the kind comes; its members.
std::vector<combat::Enemy> horde_of(hordes::HordeKind kind, std::uint64_t last) {
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        auto state = director_run(1.0f);
        state.rng = seed;
        state.last_horde = last;
        state.next_horde = state.elapsed;
        direct(state);
        if (state.last_horde != static_cast<std::uint64_t>(kind)) continue;
        EXPECT_EQ(state.notice, hordes::notice(kind));
        std::vector<combat::Enemy> members;
        // The top-up (3 mobs at minute 1: at most 3 a step) runs first; the horde's members follow.
        const std::size_t top_up = 3;
        for (std::size_t i = top_up; i < state.enemies.size(); ++i) members.push_back(state.enemies[i]);
        return members;
    }
    ADD_FAILURE() << "no seed drew the kind";
    return {};
}

float distance(glm::vec3 a) { return std::sqrt(a.x * a.x + a.z * a.z); }

TEST(spawn_director, horde_shapes_by_kind) {
    const auto swarm = horde_of(hordes::HordeKind::Swarm, 3);
    ASSERT_EQ(swarm.size(), 8u);
    for (const auto& e : swarm) EXPECT_NEAR(distance(e.position), 13.0f, 1e-3f);  // a ring around the player
    const auto wall = horde_of(hordes::HordeKind::Wall, 3);
    ASSERT_EQ(wall.size(), 7u);
    for (const auto& e : wall) EXPECT_NEAR(distance(e.position), 15.0f, 1e-3f);
    const auto pack = horde_of(hordes::HordeKind::Pack, 0);
    ASSERT_EQ(pack.size(), 3u);
    for (const auto& e : pack) EXPECT_NEAR(distance(e.position), 16.0f, 3.5f);  // around the anchor behind
    const auto stampede = horde_of(hordes::HordeKind::Stampede, 0);
    ASSERT_EQ(stampede.size(), 7u);
    for (const auto& e : stampede) {
        ASSERT_TRUE(e.stampede.has_value());
        // The charge runs through the player: its target lies on the far side.
        EXPECT_GT(distance(e.stampede->target), distance(e.position));
    }
}

TEST(spawn_director, a_stampede_runs_with_the_fastest_unlocked_row) {
    const auto stampede = horde_of(hordes::HordeKind::Stampede, 0);
    ASSERT_FALSE(stampede.empty());
    auto state = director_run(1.0f);
    const auto rows = hordes::horde_rows(state);
    std::uint64_t fastest = rows.front();
    for (std::uint64_t row : rows)
        if (state.forest.enemies[row].base_speed >= state.forest.enemies[fastest].base_speed) fastest = row;
    for (const auto& e : stampede) EXPECT_EQ(e.row, fastest);
}

TEST(spawn_director, a_boss_table_shorter_than_five_rows_stops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto state = director_run(30.0f);
    state.bosses_spawned = 2;
    state.forest.bosses.resize(2);
    EXPECT_EXIT(direct(state), testing::ExitedWithCode(support::STOP_EXIT_CODE),
                "index out of bounds: the len is 2 but the index is 2");
}

TEST(spawn_director, magnets_due_in_one_step_all_drop) {
    auto state = director_run(5.0f);
    state.magnet_schedule = {{0.0f, 100.0f}, {240.0f, 299.0f}, {480.0f, 700.0f}};
    direct(state);
    ASSERT_EQ(state.magnet_schedule.size(), 1u);
    EXPECT_EQ(state.magnet_schedule[0].second, 700.0f);
    std::size_t magnets = 0;
    for (const auto& p : state.pickups)
        if (p.kind == 5) {
            ++magnets;
            EXPECT_GE(distance(p.position), 3.0f - 1e-3f);
            EXPECT_LE(distance(p.position), 8.0f + 1e-3f);
        }
    EXPECT_EQ(magnets, 2u);
}

}  // namespace
