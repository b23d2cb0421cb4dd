/*
 * Drives the forest run from hand-built states and checks the fields it leaves behind. A test
 * typically takes config() and a quiet_forest state, places enemies, chests, pickups or shots on
 * it, then either advances the whole run through step and combat::tick or calls one forest_run
 * function directly, which keeps the other systems out of the result. RunState holds all that
 * carries over between calls, including the random state, so setting rng to a seed selects a
 * repeatable case. Flags such as spawning, auto_attack and enemy_attacks are switched on by the
 * tests that need them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>

#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/hordes.hpp"
#include "run/run_rules.hpp"
#include "run_fixture.hpp"
#include "support/stop.hpp"

namespace {

using run_fixture::add_enemy;
using run_fixture::config;
using run_fixture::open_world;
using run_fixture::quiet_forest;

// At 120 steps a second a loop count reads as time: 120 * 6 steps are six seconds, 48 steps are
// 0.4 seconds.
constexpr float STEP = 1.0f / 120.0f;

// Puts the player at the origin with yaw 0, which faces -z, so an enemy at negative z stands in
// front and one at positive z behind. Tests that care about position, direction or walls override
// the defaults.
void step(combat::RunState& s, const combat::CombatConfig& cfg, glm::vec3 at = {0, 0, 0}, float yaw = 0.0f,
          const physics::BlockWorld& world = open_world(), float dt = STEP) {
    combat::tick(s, cfg, at, yaw, world, dt);
}

// A world with one obstacle box between x = 2 and x = 3 (a wall across the x axis).
physics::BlockWorld wall_world() {
    physics::BlockWorld w;
    // The box spans z from -5 to 5 and y from 0 to 3, so a shot flying along the x axis near z = 0
    // at about head height has to cross it. It is pushed before rebuild() so that the rebuild sees
    // it.
    physics::BlockBox wall;
    wall.min = {2.0f, 0.0f, -5.0f};
    wall.max = {3.0f, 3.0f, 5.0f};
    wall.obstacle = true;
    w.boxes.push_back(wall);
    w.rebuild();
    return w;
}

// --- the step --------------------------------------------------------------------------------

TEST(forest_run_step, an_open_choice_freezes_the_whole_step) {
    const auto cfg = config();
    // Each round sets a single reason to freeze on a fresh state, so the printed number tells
    // which one leaked: a pending level card, an open loot choice, a queued loot source or a dead
    // player.
    for (int which = 0; which < 4; ++which) {
        auto s = quiet_forest(cfg);
        add_enemy(s, {0, 0, -5});
        if (which == 0) s.progress.pending = 1;
        if (which == 1) s.progress.loot = progression::LootChoice{};
        if (which == 2) s.progress.loot_queue.push_back(1);
        if (which == 3) s.dead = true;
        // Haste counts down while the run moves, so a leaking step would show here: twenty steps
        // would take about 0.17 seconds off it.
        s.haste = 3.0f;
        const auto before = s.enemies[0].position;
        // Twenty steps cover five rounds of enemy behaviour, which runs on every fourth step.
        // Fewer than four would leave the enemy in place even without a freeze.
        for (int i = 0; i < 20; ++i) step(s, cfg);
        EXPECT_EQ(s.elapsed, 0.0f) << which;
        EXPECT_EQ(s.haste, 3.0f) << which;
        EXPECT_EQ(s.separation_timer, 0.0f) << which;
        EXPECT_EQ(s.enemies[0].position, before) << which;
    }
}

TEST(forest_run_step, enemy_behaviour_runs_on_every_fourth_step) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    add_enemy(s, {0, 0, -10});
    // Three steps add up to 0.025 seconds and must not trigger behaviour; the fourth reaches 1/30
    // of a second. The timer is then back near zero, well under one step of 0.0083, which shows
    // that the round consumed the time gathered.
    for (int i = 0; i < 3; ++i) step(s, cfg);
    EXPECT_EQ(s.enemies[0].walked, 0.0f);
    step(s, cfg);
    EXPECT_GT(s.enemies[0].walked, 0.0f);
    EXPECT_LT(s.separation_timer, 0.001f);
}

TEST(forest_run_step, melee_reach_of_the_sweeping_and_straight_slots) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    // Reach is given in world units, at half a unit to the yard: 7 yards make 3.5 and 8 yards make
    // 4.0. A change to the table's yards has to be carried over here at that rate.
    EXPECT_FLOAT_EQ(forest_run::melee_reach(s, 0), 3.5f);  // range 7 yards
    EXPECT_FLOAT_EQ(forest_run::melee_reach(s, 1), 4.0f);  // radius 8 yards
    EXPECT_FLOAT_EQ(forest_run::melee_reach(s, 2), 5.0f);
}

// --- enemy behaviour -------------------------------------------------------------------------

TEST(forest_run_behaviour, a_melee_enemy_stops_at_its_stop_distance_and_strikes) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.enemy_attacks = true;
    add_enemy(s, {0, 0, -8});
    for (int i = 0; i < 120 * 6; ++i) step(s, cfg);
    const float reach = s.forest.enemies[0].melee_range;  // 1.64
    const float dist = std::abs(s.enemies[0].position.z);
    // With a melee range of 1.64 the enemy stops at 0.8 * 1.64 = 1.31, so the accepted band is
    // about 1.01 to 1.41. It needs some width because the enemy moves only on behaviour rounds, in
    // jumps of 1/30 of a second, and can overshoot the line.
    EXPECT_LE(dist, 0.8f * reach + 0.1f);
    EXPECT_GT(dist, 0.8f * reach - 0.3f);
    EXPECT_GT(s.damage_taken, 0.0f);
}

TEST(forest_run_behaviour, stun_slows_and_freeze_holds_everything) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    auto& free = add_enemy(s, {-3, 0, -12});
    // The id is copied before the next add_enemy, because growing the enemy list may move its
    // elements and leave the reference dangling.
    const auto free_id = free.id;
    add_enemy(s, {0, 0, -12}).stun = 100.0f;
    add_enemy(s, {3, 0, -12}).freeze = 100.0f;
    // A frozen enemy is given a half-finished windup to show that freezing cancels an attack,
    // rather than pausing it to go off at the thaw.
    s.enemies[2].windup = 0.5f;
    for (int i = 0; i < 120; ++i) step(s, cfg);
    ASSERT_EQ(s.enemies[0].id, free_id);
    // The ratio against the free enemy makes the check independent of the walking speed: a stunned
    // enemy covers 0.55 of the distance that the free one covers in the same second.
    EXPECT_NEAR(s.enemies[1].walked / s.enemies[0].walked, 0.55f, 0.03f);
    EXPECT_EQ(s.enemies[2].walked, 0.0f);
    EXPECT_EQ(s.enemies[2].windup, 0.0f);
}

TEST(forest_run_behaviour, a_fleeing_enemy_runs_away_and_a_rooted_one_stays) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    add_enemy(s, {0, 0, -3});
    add_enemy(s, {3, 0, 0});
    // Statuses are keyed by enemy id, not by place in the list, so they stay with their enemy when
    // others are removed. Indexing creates the entry when there is none.
    s.arsenal.statuses[s.enemies[0].id].flee = 10.0f;
    s.arsenal.statuses[s.enemies[1].id].root = 10.0f;
    for (int i = 0; i < 120; ++i) step(s, cfg);
    EXPECT_LT(s.enemies[0].position.z, -3.0f - 2.0f);
    // Exact equality is meant: a rooted enemy's position must not change at all, not even by a
    // rounding error.
    EXPECT_EQ(s.enemies[1].position.x, 3.0f);
}

TEST(forest_run_behaviour, holds_and_roots_wear_off_and_the_enemy_walks_again) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    add_enemy(s, {0, 0, -6});
    add_enemy(s, {6, 0, 0});
    s.arsenal.statuses[s.enemies[0].id].hold = 0.5f;
    s.arsenal.statuses[s.enemies[1].id].root = 0.5f;
    // At 0.4 seconds both 0.5 second timers still have time left, so the positions must be exactly
    // the starting ones. The next 60 steps bring the total to 0.9 seconds, which leaves about 0.4
    // seconds of walking to cover the half unit.
    for (int i = 0; i < 48; ++i) step(s, cfg);  // 0.4 s
    EXPECT_EQ(s.enemies[0].position.z, -6.0f);
    EXPECT_EQ(s.enemies[1].position.x, 6.0f);
    for (int i = 0; i < 60; ++i) step(s, cfg);
    EXPECT_GT(s.enemies[0].position.z, -6.0f + 0.5f);
    EXPECT_LT(s.enemies[1].position.x, 6.0f - 0.5f);
    // An entry whose timers have run out is erased, not kept with zeros, so the map doesn't grow
    // with every enemy that was once held.
    EXPECT_TRUE(s.arsenal.statuses.empty());
}

TEST(forest_run_behaviour, two_enemies_on_one_spot_do_not_push_and_close_ones_separate) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    add_enemy(s, {0, 0, -1.2f});
    add_enemy(s, {0.35f, 0, -1.2f});
    // Long cooldowns keep both from attacking. They also stand inside the stop distance of 1.31,
    // at 1.2 and 1.25 from the player, so neither walks and any change in their gap comes from
    // separation.
    for (auto& e : s.enemies) e.cooldown = 100.0f;
    // Four steps are the shortest run that includes one round of enemy behaviour.
    for (int i = 0; i < 4; ++i) step(s, cfg);
    EXPECT_GT(std::abs(s.enemies[1].position.x - s.enemies[0].position.x), 0.35f);
}

TEST(forest_run_behaviour, a_ranged_enemy_winds_up_and_shoots_an_arrow_a_wall_stops) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.enemy_attacks = true;
    add_enemy(s, {0, 0, -4.0f}, 3);  // Skeleton Archer, cast range 9, cast time 1.8
    // A new enemy starts with half its attack interval on the cooldown. Clearing it makes the
    // steps counted below measure the cast time alone.
    s.enemies[0].cooldown = 0.0f;
    int steps = 0;
    // The limit of four seconds turns an arrow that never comes into a failed assertion instead of
    // an endless loop.
    while (s.arrows.empty() && steps < 120 * 4) {
        step(s, cfg);
        ++steps;
    }
    ASSERT_FALSE(s.arrows.empty());
    // The tolerance covers the grid of behaviour rounds: the cast starts and ends on steps that
    // are 1/30 of a second apart, not at the exact moment.
    EXPECT_NEAR(steps * STEP, 1.8f, 0.1f);
    EXPECT_NEAR(glm::length(s.arrows[0].velocity), 7.0f, 1e-4f);
    const float hp_before = s.hp;
    // From 4 units away at 7 units a second the arrow needs about 0.57 seconds, so one second is
    // enough for it to land.
    for (int i = 0; i < 120; ++i) step(s, cfg);
    EXPECT_LT(s.hp, hp_before + 1.0f);
    EXPECT_GT(s.damage_taken, 0.0f);

    // The same shot across a wall never reaches the player.
    const auto world = wall_world();
    auto w = quiet_forest(cfg);
    w.enemy_attacks = true;
    forest_run::Arrow arrow;
    arrow.shooter = 0;
    // The arrow starts behind the wall and reaches its face at x = 3 after 2 / 7 = 0.29 seconds.
    // With a life of 3 seconds and a loop of only one, an empty list means that the wall stopped
    // it, not that it expired.
    arrow.position = {5.0f, 1.0f, 0.0f};
    arrow.velocity = {-7.0f, 0.0f, 0.0f};
    arrow.life = 3.0f;
    arrow.damage = 10.0f;
    w.arrows.push_back(arrow);
    for (int i = 0; i < 120; ++i) forest_run::update_arrows(w, cfg, {0, 0, 0}, world, STEP);
    EXPECT_TRUE(w.arrows.empty());
    EXPECT_EQ(w.damage_taken, 0.0f);
    ASSERT_FALSE(w.sounds.empty());
    EXPECT_EQ(w.sounds.back().cue, "arrow_hit");
}

TEST(forest_run_behaviour, a_guardian_waits_until_the_player_comes_near) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    // A respawn time of zero makes this camp due at once, since the run's clock also stands at
    // zero. The size check that follows confirms that no other camp was due.
    s.camps[1].respawn_at = 0.0f;
    forest_run::respawn_guardians(s);
    ASSERT_EQ(s.enemies.size(), 1u);
    EXPECT_EQ(s.enemies[0].size, 2.1f);
    EXPECT_FALSE(s.enemies[0].engaged);
    const auto home = s.enemies[0].position;
    for (int i = 0; i < 60; ++i) step(s, cfg);
    EXPECT_EQ(s.enemies[0].position, home);
    // Five units from its camp wakes the guardian; the round before, with the player at the
    // origin, must leave both its flag and its exact position untouched.
    const glm::vec3 near = home + glm::vec3(0, 0, 5);
    for (int i = 0; i < 60; ++i) step(s, cfg, near);
    EXPECT_TRUE(s.enemies[0].engaged);
    EXPECT_NE(s.enemies[0].position, home);
}

// --- spawning --------------------------------------------------------------------------------

TEST(forest_run_spawning, scaled_mobs_bosses_and_guardians) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    const auto& mob = s.forest.enemies[0];
    const auto& e = add_enemy(s, {0, 0, 5});
    // At time zero a mob gets its table health times 4.95 * 0.82, while damage takes only the
    // square root of the same 0.82. A change to that factor therefore moves health more than
    // damage.
    EXPECT_FLOAT_EQ(e.hp, mob.base_hp * 4.95f * 0.82f);
    EXPECT_FLOAT_EQ(e.damage, mob.base_damage * 1.25f * std::sqrt(0.82f));
    // Half an interval of cooldown keeps a mob from striking in the moment it appears.
    EXPECT_EQ(e.cooldown, mob.attack_interval * 0.5f);
    s.elapsed = 600.0f;
    const float normal = add_enemy(s, {0, 0, 6}).max_hp;
    forest_run::spawn_enemy(s, 9, combat::KIND_ELITE, {0, 0, 7});
    const float elite = s.enemies.back().max_hp;
    // Dividing by the health at time zero isolates the growth over ten minutes, 12.64 for a normal
    // mob. The elite is measured the same way against its own base of 600 * 4.8 * 0.82 and grows
    // by 11.54.
    EXPECT_NEAR(normal / (mob.base_hp * 4.95f * 0.82f), 12.64f, 1e-3f);
    EXPECT_NEAR(elite / (600.0f * 4.8f * 0.82f), 11.54f, 1e-3f);
    EXPECT_EQ(s.enemies.back().size, 1.45f);

    forest_run::spawn_boss(s, 0, {0, 0, 8});
    const auto& boss = s.enemies.back();
    // The product is formed in float and only then widened, as in the expected expression.
    // Comparing with the double 4.2 would fail, because 7.0f * 0.6f is not exactly that value.
    EXPECT_EQ(boss.boss->countdowns[0], static_cast<double>(7.0f * 0.6f));
    // An infinite countdown never runs out however much time is subtracted, so this entry needs no
    // separate flag to stay silent.
    EXPECT_TRUE(std::isinf(boss.boss->countdowns[2]));
    EXPECT_EQ(boss.size, 1.75f);
    EXPECT_EQ(s.notice, "The Lumberjack has appeared!");
    EXPECT_EQ(s.voices.back().cue, "zombie_ambient");
    EXPECT_FALSE(s.voices.back().enemy);
    forest_run::spawn_boss(s, 1, {0, 0, 9});
    EXPECT_EQ(s.enemies.back().size, 2.2f);

    // Options are percentages, so 200 doubles the health: 2 * 3600 * 5.75 * 0.82 = 33948. The
    // option is read at spawn time, which is why it is set just before the call.
    s.options.health = 200;
    forest_run::spawn_boss(s, 0, {0, 0, 10});
    EXPECT_FLOAT_EQ(s.enemies.back().max_hp, 2.0f * 3600.0f * 5.75f * 0.82f);
}

TEST(forest_run_spawning, mob_rows_by_minute_and_cost) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    // The pick is random, so it is repeated; one draw could hit row 0 by luck.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(forest_run::pick_mob_row(s), 0u);  // only the zombie is unlocked
    s.elapsed = 60.0f * 30.0f;
    std::array<int, 12> seen{};
    // Two thousand draws at minute 30 give each unlocked row a fair chance to appear. Rows 9 to 11
    // must still stay at zero, because elites come through their own path and not through the
    // normal pick.
    for (int i = 0; i < 2000; ++i) seen[forest_run::pick_mob_row(s)] += 1;
    for (std::size_t row = 9; row < 12; ++row) EXPECT_EQ(seen[row], 0);  // elites never
    EXPECT_GT(seen[8], 0);
}

TEST(forest_run_spawning, spawn_points_need_a_reachable_free_spot) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    const auto point = forest_run::find_spawn_point(s, 0, 0, open_world(), 13, 18);
    ASSERT_TRUE(point);
    const float r = std::sqrt(point->x * point->x + point->z * point->z);
    // The point must lie in the ring between the two radii; the small slack allows for rounding in
    // the square root.
    EXPECT_GE(r, 13.0f - 1e-4f);
    EXPECT_LE(r, 18.0f + 1e-4f);
    // Without a flow field no spot counts as reachable, and the search reports that with an empty
    // result. Callers have to handle it instead of expecting a fallback position.
    s.flow = {};
    EXPECT_FALSE(forest_run::find_spawn_point(s, 0, 0, open_world(), 13, 18));
}

TEST(run_rules_scaling, guardian_health_follows_the_boss_curve) {
    const auto cfg = config();
    const auto s = quiet_forest(cfg);
    const run_rules::RunOptions options;
    const auto at0 = run_rules::enemy_scaling(s.forest, 5, 0.0f, 0, options);
    // The guardian's health is taken from the boss curve, not from its own row: 3 * 0.6 * 2160 *
    // 0.82 = 3188.16 at the start of the run.
    EXPECT_NEAR(at0.health, 3.0f * 0.6f * 2160.0f * 0.82f, 0.01f);
    const auto at20 = run_rules::enemy_scaling(s.forest, 5, 1200.0f, 0, options);
    // Past its last point the curve goes on in a straight line. From 28000 at minute 12 it climbs
    // 11000 every three minutes, and 8 more minutes lead to 28000 + 29333 = 57333 at minute 20.
    const float b20 = 28000.0f + 11000.0f * 8.0f / 3.0f;
    EXPECT_NEAR(at20.health / (3.0f * 0.6f * b20 * 0.82f), 1.0f, 1e-4f);
    // The fourth argument raises the scaling by what was already beaten: a value of 2 gives 1.5
    // times the health but only 1.1 times the damage.
    const auto beaten = run_rules::enemy_scaling(s.forest, 5, 0.0f, 2, options);
    EXPECT_NEAR(beaten.health / at0.health, 1.5f, 1e-5f);
    EXPECT_NEAR(beaten.damage / at0.damage, 1.1f, 1e-5f);
    const auto doubled = run_rules::enemy_scaling(s.forest, 5, 0.0f, 0, {200, 200, 200, 200});
    EXPECT_NEAR(doubled.health, 2.0f * at0.health, 0.01f);
    auto all_final = s.forest;
    // Final bosses are left out of the curve. With all of them final it has no points, and the
    // health falls back to the row's own 3 * 2.05 * 120 = 738.
    for (auto& b : all_final.bosses) b.final = true;
    const auto row_only = run_rules::enemy_scaling(all_final, 5, 0.0f, 0, options);
    EXPECT_NEAR(row_only.health, 3.0f * 2.05f * 120.0f, 0.01f);

    // The curve takes the bosses in minute order whatever order they are listed in, and of two
    // at one minute the one listed first.
    auto reversed = s.forest;
    std::reverse(reversed.bosses.begin(), reversed.bosses.end());
    // The times cover the start, a moment between two bosses at 400 seconds, and two moments
    // beyond the last one. Exact equality holds because both lists lead to the same arithmetic
    // once they are in order.
    for (const float seconds : {0.0f, 400.0f, 1200.0f, 1700.0f})
        EXPECT_EQ(run_rules::enemy_scaling(reversed, 5, seconds, 0, options).health,
                  run_rules::enemy_scaling(s.forest, 5, seconds, 0, options).health);
    // At the minute of two tied bosses the curve stands on the one listed first.
    auto tied = s.forest;
    for (auto& b : tied.bosses) b.final = false;
    // Both bosses share minute 30 but differ fivefold in health, so taking the wrong one can't go
    // unnoticed. Marking the second as final in the copy removes it from the curve and leaves the
    // value that the tie must produce at 1800 seconds.
    tied.bosses[0].minute = tied.bosses[1].minute = 30.0f;
    tied.bosses[0].base_hp = 100000.0f;
    tied.bosses[1].base_hp = 500000.0f;
    auto first_only = tied;
    first_only.bosses[1].final = true;
    EXPECT_EQ(run_rules::enemy_scaling(tied, 5, 1800.0f, 0, options).health,
              run_rules::enemy_scaling(first_only, 5, 1800.0f, 0, options).health);
}

TEST(run_rules_options, four_percentages_travel_as_one_word) {
    const run_rules::RunOptions o{125, 150, 175, 200};
    // Each percentage takes 16 bits, the first in the lowest, so every value from 0 to 65535
    // survives the round trip. Swapping two fields would change the meaning of words already
    // packed.
    EXPECT_EQ(run_rules::pack(o), 125ull | (150ull << 16) | (175ull << 32) | (200ull << 48));
    EXPECT_EQ(run_rules::unpack(run_rules::pack(o)), o);
}

// --- spawn director --------------------------------------------------------------------------

TEST(forest_run_director, the_first_step_places_the_opening_and_plans_the_magnets) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.spawning = true;
    step(s, cfg);
    EXPECT_TRUE(s.opening_spawned);
    EXPECT_GE(s.enemies.size(), 4u);  // four opening mobs, plus the top-up
    for (const auto& e : s.enemies) EXPECT_EQ(e.row, 0u);
    // The two opening chests are counted over both lists, because one that lands too close to
    // another waits among the deferred.
    EXPECT_EQ(s.chests.size() + s.deferred_chests.size(), 2u);
    const auto n = s.magnet_schedule.size();
    ASSERT_TRUE(n == 2 || n == 3);
    // The 960 seconds are cut into equal windows, one per magnet. With two magnets each window
    // lasts 480 seconds, and the first magnet falls in the last 40 percent of its own, between 288
    // and 480.
    const float w = 960.0f / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(s.magnet_schedule[i].first, static_cast<float>(i) * w);
        EXPECT_GE(s.magnet_schedule[i].second, (static_cast<float>(i) + 0.6f) * w - 1e-3f);
        EXPECT_LT(s.magnet_schedule[i].second, (static_cast<float>(i) + 1.0f) * w + 1e-3f);
    }
}

TEST(forest_run_director, the_first_horde_is_never_a_pack_and_has_its_size) {
    const auto cfg = config();
    for (std::uint32_t seed = 1; seed < 30; ++seed) {
        auto s = quiet_forest(cfg);
        s.rng = seed;
        s.spawning = true;
        s.opening_spawned = true;
        // The clock stands one step before the first minute, so a single step crosses the mark and
        // starts the horde. The opening is marked as done and the other timers are pushed far
        // away, which leaves the horde and a small top-up as the only sources of enemies.
        s.elapsed = 60.0f - STEP;
        s.next_elite = s.next_chest = s.next_rune = 1e9f;
        s.spawn_budget = 0.0f;
        step(s, cfg);
        ASSERT_NE(s.last_horde, 3u);
        const auto kind = static_cast<hordes::HordeKind>(s.last_horde);
        EXPECT_EQ(s.notice, hordes::notice(kind));
        // A swarm brings 8 mobs and the other kinds 7. Up to three more are tolerated, because the
        // normal top-up may add some in the same step.
        const std::size_t expected = kind == hordes::HordeKind::Swarm ? 8 : 7;
        const auto normals = static_cast<std::size_t>(
            std::count_if(s.enemies.begin(), s.enemies.end(), [](const combat::Enemy& e) { return e.kind == 0; }));
        EXPECT_GE(normals, expected) << seed;  // the horde, plus any top-up
        EXPECT_LE(normals, expected + 3) << seed;
        if (kind == hordes::HordeKind::Stampede) {
            EXPECT_TRUE(std::any_of(s.enemies.begin(), s.enemies.end(),
                                    [](const combat::Enemy& e) { return e.stampede.has_value(); }));
        }
    }
}

TEST(forest_run_director, density_sets_the_enemy_cap) {
    const auto cfg = config();
    for (const auto& [density, cap] : {std::pair{100, 50u}, std::pair{200, 100u}}) {
        auto s = quiet_forest(cfg);
        s.options.density = static_cast<std::uint16_t>(density);
        s.spawning = true;
        s.opening_spawned = true;
        // The budget is far larger than needed, so only the cap can stop the spawning: 50 enemies
        // at 100 percent density and 100 at 200 percent.
        s.spawn_budget = 10000.0f;
        s.elapsed = 60.0f * 20.0f;
        // All five bosses count as spawned already. Otherwise, at minute 20, they would be due and
        // would add to the number compared with the cap.
        s.bosses_spawned = 5;
        s.next_elite = s.next_chest = s.next_rune = s.next_horde = 1e9f;
        for (int i = 0; i < 200; ++i) step(s, cfg);
        EXPECT_EQ(s.enemies.size(), cap);
        // Budget that can't be spent is cut to 12 at most. Without that limit the savings would
        // burst out as a wave as soon as kills made room under the cap.
        EXPECT_LE(s.spawn_budget, 12.0f);
    }
}

// --- weapons and damage ----------------------------------------------------------------------

TEST(forest_run_weapons, the_sword_fires_only_with_a_target_in_front) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.auto_attack = true;
    add_enemy(s, {0, 0, 3}).cooldown = 100.0f;  // behind a player facing -z
    step(s, cfg);
    EXPECT_EQ(s.attacks, 0u);
    // A swing without a target costs nothing: the cooldown stays at zero, so the sword is ready on
    // the very step an enemy comes into its front.
    EXPECT_EQ(s.cooldowns[0], 0.0f);
    add_enemy(s, {0, 0, -2}).cooldown = 100.0f;
    step(s, cfg);
    EXPECT_EQ(s.attacks, 1u);
    EXPECT_GT(s.cooldowns[0], 0.0f);
    EXPECT_NE(std::find(s.cues.begin(), s.cues.end(), "swing"), s.cues.end());
    EXPECT_LT(s.enemies[1].hp, s.enemies[1].max_hp);
    EXPECT_EQ(s.enemies[0].hp, s.enemies[0].max_hp);
}

TEST(forest_run_weapons, overkill_credits_only_the_health_left) {
    auto cfg = config();
    // Without critical hits the strike equals ability_damage exactly, which the health comparison
    // below relies on.
    cfg.player.crit_chance = 0.0f;
    auto s = quiet_forest(cfg);
    s.auto_attack = true;
    auto& e = add_enemy(s, {0, 0, -2});
    e.cooldown = 100.0f;
    e.hp = 20.0f;
    const float hit = progression::ability_damage(s.progress, 0, s.forest);
    ASSERT_GT(hit, 20.0f);
    step(s, cfg);
    ASSERT_EQ(s.hit_popups.size(), 1u);
    // Popups and the damage totals count only what the enemy had left, so a strike on 20 health
    // credits 20 whatever its strength.
    EXPECT_EQ(s.hit_popups[0].amount, 20.0f);
    EXPECT_EQ(s.damage_by_source[0], 20.0);
    ASSERT_EQ(s.killed.size(), 1u);
    // The kill record keeps the raw result below zero. A strike of 50, for example, would leave 20
    // - 50 = -30 here while the credited damage stays 20.
    EXPECT_FLOAT_EQ(s.killed[0].hp, 20.0f - hit);
}

TEST(forest_run_weapons, a_critical_chance_above_one_always_crits_with_a_larger_multiplier) {
    auto cfg = config();
    cfg.player.crit_chance = 1.0f;
    auto s = quiet_forest(cfg);
    // The total chance is now 1.3. A roll can't use more than 1, so the excess of 0.3 goes onto
    // the multiplier of 1.5, and 10 damage become 18.
    s.progress.permanent[progression::STAT_CRIT_CHANCE] = 0.3f;
    auto& e = add_enemy(s, {0, 0, -2});
    e.hp = e.max_hp = 1e6f;
    forest_run::damage_enemy(s, e.id, 10.0f, 4, {0, 0, 0}, cfg, open_world());
    ASSERT_EQ(s.hit_marks.size(), 1u);
    EXPECT_TRUE(s.hit_marks[0].critical);
    EXPECT_FLOAT_EQ(1e6f - s.enemies[0].hp, 10.0f * (1.5f + 0.3f));
    EXPECT_EQ(s.crits, 1u);
}

TEST(forest_run_weapons, a_returning_guardian_or_a_dead_enemy_takes_no_hit) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    auto& e = add_enemy(s, {0, 0, -2});
    e.returning = true;
    const auto rng = s.rng;
    forest_run::damage_enemy(s, e.id, 10.0f, 4, {0, 0, 0}, cfg, open_world());
    EXPECT_EQ(s.enemies[0].hp, s.enemies[0].max_hp);
    // An unchanged random state shows that the hit is turned away before the critical roll.
    // Rolling first would shift every later random result of the run.
    EXPECT_EQ(s.rng, rng);
    EXPECT_TRUE(s.cues.empty());
}

TEST(forest_run_weapons, the_finisher_triples_below_thirty_percent) {
    auto cfg = config();
    cfg.player.crit_chance = 0.0f;
    // The bound is strict: at 29 percent the strike triples, at exactly 30 percent it doesn't.
    for (const auto& [fraction, factor] : {std::pair{0.29f, 3.0f}, std::pair{0.30f, 1.0f}}) {
        auto s = quiet_forest(cfg);
        s.auto_attack = true;
        // Rank 0 takes the starting sword out of play, so the health lost comes from the
        // finisher's strike alone.
        s.progress.ranks[0] = 0;
        s.progress.ranks[3] = 1;
        auto& e = add_enemy(s, {0, 0, -2});
        e.cooldown = 100.0f;
        e.max_hp = 1e6f;
        e.hp = fraction * 1e6f;
        const float before = e.hp;
        step(s, cfg);
        const float strike = progression::ability_damage(s.progress, 3, s.forest);
        // Near 300000 neighbouring floats lie about 0.03 apart, so the difference of two health
        // values is coarse and needs this tolerance.
        EXPECT_NEAR(before - s.enemies[0].hp, factor * strike, 0.1f) << fraction;
    }
}

TEST(forest_run_weapons, the_bow_fires_a_projectile_that_hits_and_walls_stop_it) {
    auto cfg = config();
    auto s = quiet_forest(cfg);
    s.auto_attack = true;
    s.progress.ranks[0] = 0;
    s.progress.ranks[progression::WEAPON_UPGRADES[4]] = 1;
    auto& e = add_enemy(s, {0, 0, -8});
    e.cooldown = 100.0f;
    e.hp = e.max_hp = 1e6f;
    step(s, cfg);
    ASSERT_EQ(s.projectiles.size(), 1u);
    EXPECT_EQ(s.cues.back(), "bow_shoot");
    for (int i = 0; i < 60; ++i) step(s, cfg);
    EXPECT_LT(s.enemies[0].hp, 1e6f);

    const auto world = wall_world();
    auto w = quiet_forest(cfg);
    // The target stands behind the wall. At 24 units a second the shot reaches the wall after 0.08
    // seconds and would reach the target after 0.25, both within the loop of half a second. Its
    // life of one second doesn't run out in that time, and the untouched health rules out that a
    // hit used it up.
    auto& target = add_enemy(w, {6, 0, 0});
    target.hp = target.max_hp = 1e6f;
    forest_run::Projectile p;
    p.row = 4;
    p.targets_left = 1;
    p.position = {0, 0.85f, 0};
    p.velocity = {24, 0, 0};
    p.life = 1.0f;
    p.damage = 50.0f;
    w.projectiles.push_back(p);
    for (int i = 0; i < 60; ++i) forest_run::update_projectiles(w, STEP, cfg, {0, 0, 0}, world);
    EXPECT_TRUE(w.projectiles.empty());
    EXPECT_EQ(w.enemies[0].hp, 1e6f);
}

TEST(forest_run_weapons, tnt_explodes_once_and_the_wind_charge_pushes) {
    auto cfg = config();
    cfg.player.crit_chance = 0.0f;
    auto s = quiet_forest(cfg);
    auto& e = add_enemy(s, {0, 0, -5});
    e.hp = e.max_hp = 1e6f;
    forest_run::Field tnt;
    tnt.kind = 9;
    tnt.life = 5.0;  // lasts long, explodes once
    tnt.tick = 0.0;
    tnt.delay = 0.35f;
    tnt.arming = 1.2f;
    tnt.position = {0, 0, -5};
    tnt.radius = 3.0f;
    tnt.damage = 100.0f;
    s.fields.push_back(tnt);
    // Three seconds leave room for everything: even if both waits run one after the other, 0.35 +
    // 1.2 + 0.6 seconds of flash make 2.15. The field itself is still alive at the end, so a
    // repeated blast would show as more than 100 damage.
    for (int i = 0; i < 120 * 3; ++i) forest_run::update_projectiles(s, STEP, cfg, {0, 0, 0}, open_world());
    EXPECT_FLOAT_EQ(1e6f - s.enemies[0].hp, 100.0f);
    EXPECT_EQ(s.explosions.size(), 0u);  // the flash faded after 0.6 s

    add_enemy(s, {1, 0, -5});
    forest_run::spawn_boss(s, 0, {-1, 0, -5});
    // Positions are copied because the area hit moves the enemies in place. The two new ones stand
    // one unit to either side of the centre, where the direction of the push is well defined; a
    // boss is moved 0.25 units instead of 1.6.
    const auto normal = s.enemies[1].position;
    const auto boss = s.enemies[2].position;
    forest_run::damage_area(s, {0, 0, -5}, 3.0f, 1.0f, 10, cfg, open_world());
    EXPECT_NEAR(glm::length(s.enemies[1].position - normal), 1.6f, 1e-4f);
    EXPECT_NEAR(glm::length(s.enemies[2].position - boss), 0.25f, 1e-4f);
    EXPECT_GE(s.enemies[1].stun, 0.6f);
}

TEST(forest_run_weapons, fire_and_poison_pulse_at_their_rates) {
    auto cfg = config();
    cfg.player.crit_chance = 0.0f;
    // Both kinds deal 20 a second from a damage of 10, but in different ways: kind 7 pulses every
    // 0.5 seconds for 10, kind 8 every second for 20. Over four seconds each adds up to 80.
    for (const auto& [kind, per_second] : {std::pair{7u, 2.0f * 10.0f}, std::pair{8u, 2.0f * 10.0f}}) {
        auto s = quiet_forest(cfg);
        auto& e = add_enemy(s, {0, 0, -5});
        e.hp = e.max_hp = 1e6f;
        forest_run::Field f;
        f.kind = kind;
        f.life = 10.0;
        f.tick = kind == 7 ? 0.5 : 1.0;
        f.position = {0, 0, -5};
        f.radius = 2.0f;
        f.damage = 10.0f;
        s.fields.push_back(f);
        for (int i = 0; i < 120 * 4; ++i) forest_run::update_projectiles(s, STEP, cfg, {0, 0, 0}, open_world());
        EXPECT_NEAR((1e6f - s.enemies[0].hp) / 4.0f, per_second, 0.01f) << kind;
    }
}

// --- kills, rewards, chests ------------------------------------------------------------------

TEST(forest_run_kills, a_normal_kill_drops_its_orb_and_counts) {
    const auto cfg = config();
    // Counts the orbs by the amount they hold. An enemy with xp 3 leaves an orb of 4 or 5
    // depending on the seed, with 5 clearly the more frequent.
    std::array<int, 8> orbs{};
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        auto s = quiet_forest(cfg);
        s.rng = seed;
        auto& e = add_enemy(s, {0, 0, -3}, 4);
        e.xp = 3;
        forest_run::resolve_kill(s, e.id, cfg);
        EXPECT_TRUE(s.enemies.empty());
        EXPECT_EQ(s.kills, 1u);
        EXPECT_EQ(s.kills_by_row[4], 1u);
        ASSERT_FALSE(s.pickups.empty());
        EXPECT_EQ(s.pickups[0].kind, forest_run::PICKUP_XP);
        orbs[s.pickups[0].amount] += 1;
        EXPECT_EQ(s.killed.size(), 1u);
        EXPECT_EQ(s.voices.back().cue, "zombie_death");
    }
    EXPECT_EQ(orbs[4] + orbs[5], 200);
    EXPECT_GT(orbs[5], 150);
    auto s = quiet_forest(cfg);
    forest_run::resolve_kill(s, 12345, cfg);  // no such enemy
    EXPECT_EQ(s.kills, 0u);
}

TEST(forest_run_kills, hurt_voices_of_a_dead_enemy_leave_the_queue) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    auto& e = add_enemy(s, {0, 0, -3});
    const auto id = e.id;
    s.voices.push_back({id, "zombie_hurt", e.position, combat::VOICE_HURT});
    forest_run::resolve_kill(s, id, cfg);
    ASSERT_EQ(s.voices.size(), 1u);
    EXPECT_EQ(s.voices[0].kind, combat::VOICE_DEATH);
}

TEST(forest_run_kills, bosses_reward_by_their_count_and_the_final_one_wins) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    forest_run::spawn_boss(s, 0, {0, 0, -5});
    forest_run::resolve_kill(s, s.enemies.back().id, cfg);
    // A boss leaves two pickups in a fixed order, so the second boss's are found at places 2 and
    // 3. Both amounts rise by 20 from the first boss to the second: 80 and 60, then 100 and 80.
    EXPECT_EQ(s.pickups[0].amount, 80u);
    EXPECT_EQ(s.pickups[1].amount, 60u);
    EXPECT_EQ(s.notice, "The Lumberjack defeated!");
    forest_run::spawn_boss(s, 1, {0, 0, -5});
    forest_run::resolve_kill(s, s.enemies.back().id, cfg);
    EXPECT_EQ(s.pickups[2].amount, 100u);
    EXPECT_EQ(s.pickups[3].amount, 80u);
    EXPECT_FALSE(s.won);
    // Rows 2 and 3 are skipped on purpose: the win depends on killing the final boss, not on
    // having beaten all the others.
    forest_run::spawn_boss(s, 4, {0, 0, -5});
    forest_run::resolve_kill(s, s.enemies.back().id, cfg);
    EXPECT_TRUE(s.won);
    EXPECT_EQ(s.notice, "The Vovovo Vuzar is clear!");
    EXPECT_EQ(s.cues.back(), "win");
    EXPECT_EQ(s.progress.bosses_defeated, 3u);
    EXPECT_EQ(std::count_if(s.discoveries.begin(), s.discoveries.end(),
                            [](const auto& d) { return std::holds_alternative<combat::BossKill>(d); }),
              3);
}

TEST(forest_run_kills, a_boss_row_past_the_boss_table_stops) {
    // The threadsafe style runs the test binary again for the child process instead of only
    // forking, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    forest_run::spawn_boss(s, 0, {0, 0, -5});
    // The table's size is the first index past its end, here 5 of 5. The bad row must end the
    // process with the project's stop code and message, not read beyond the table.
    s.enemies.back().boss_row = s.forest.bosses.size();
    const std::uint32_t id = s.enemies.back().id;
    EXPECT_EXIT(forest_run::resolve_kill(s, id, cfg), testing::ExitedWithCode(support::STOP_EXIT_CODE),
                "index out of bounds: the len is 5 but the index is 5");
}

TEST(forest_run_kills, a_guardian_gives_a_level_a_treasure_and_frees_its_camp) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    // The partial experience shows how the level is granted: the guardian fills what is missing,
    // so xp ends at 0 and the 2 points aren't carried on top.
    s.progress.xp = 2;
    s.camps[0].respawn_at = 0.0f;
    const auto id = forest_run::spawn_guardian(s, 0);
    s.elapsed = 100.0f;
    forest_run::resolve_kill(s, id, cfg);
    EXPECT_EQ(s.progress.level, 2u);
    EXPECT_EQ(s.progress.xp, 0u);
    EXPECT_EQ(s.progress.pending, 1u);
    EXPECT_EQ(s.progress.guardians_defeated, 1u);
    EXPECT_EQ(s.pickups[0].amount, 30u);
    EXPECT_EQ(s.progress.loot_queue.size(), 1u);  // the level-up comes first
    EXPECT_FALSE(s.camps[0].occupied);
    // The camp refills 180 seconds after the kill, counted from the run's clock at that moment:
    // 100 + 180 = 280.
    EXPECT_EQ(s.camps[0].respawn_at, 280.0f);
    EXPECT_EQ(s.notice, "Guardian defeated: level up and treasure!");
}

TEST(forest_run_kills, crowded_drops_merge_into_the_first_of_their_kind) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    for (int i = 0; i < 1800; ++i) forest_run::drop_pickup(s, {100, 0, 100}, forest_run::PICKUP_GOLD, 1);
    // At 1800 pickups a new drop joins the first one of its kind wherever that lies, giving 1 + 30
    // = 31, so no value is lost. A kind without a partner, like the magnet, is still added and
    // takes the list past the limit.
    forest_run::drop_pickup(s, {0, 0, 0}, forest_run::PICKUP_GOLD, 30);
    EXPECT_EQ(s.pickups.size(), 1800u);
    EXPECT_EQ(s.pickups[0].amount, 31u);
    forest_run::drop_pickup(s, {0, 0, 0}, forest_run::PICKUP_MAGNET, 1);
    EXPECT_EQ(s.pickups.size(), 1801u);
}

TEST(forest_run_chests, a_sixth_chest_removes_the_oldest_and_a_close_one_waits) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    for (int i = 0; i < 5; ++i) forest_run::place_chest(s, {static_cast<float>(10 * i), 0, 20}, 0);
    const auto first = s.chests[0].id;
    forest_run::place_chest(s, {0, 0, -20}, 1);
    EXPECT_EQ(s.chests.size(), 5u);
    EXPECT_NE(s.chests[0].id, first);
    // This spot is 1.5 units from the chest just placed, under the minimum of 2, so the chest is
    // held back without pushing out an older one. The next step finds it a place, and the loop
    // below checks the squared distance of 4.
    forest_run::place_chest(s, {1.5f, 0, -20}, 0);
    EXPECT_EQ(s.chests.size(), 5u);
    ASSERT_EQ(s.deferred_chests.size(), 1u);
    step(s, cfg, {0, 0, 40});
    EXPECT_TRUE(s.deferred_chests.empty());
    for (const auto& c : s.chests)
        if (c.id != s.chests.back().id) {
            const float dx = c.position.x - s.chests.back().position.x, dz = c.position.z - s.chests.back().position.z;
            EXPECT_GE(dx * dx + dz * dz, 4.0f);
        }
}

TEST(forest_run_chests, a_priced_chest_needs_its_gold_and_raises_the_price) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.progress.chest_price = 31;
    s.progress.gold = 25;
    forest_run::place_chest(s, {0, 0, -0.5f}, 0);
    // A refusal must change nothing but the notice: chest and gold stay, so the player can return
    // with enough. Exactly 31 gold is enough, and the next chest then costs 45.
    EXPECT_FALSE(forest_run::touch_chest(s, {0, 0, 0}));
    EXPECT_EQ(s.notice, "You need 31 gold to open this chest.");
    EXPECT_EQ(s.chests.size(), 1u);
    s.progress.gold = 31;
    EXPECT_TRUE(forest_run::touch_chest(s, {0, 0, 0}));
    EXPECT_EQ(s.progress.gold, 0u);
    EXPECT_EQ(s.progress.chest_price, 45u);
    EXPECT_EQ(s.progress.chests_opened, 1u);
    EXPECT_EQ(s.cues.back(), "chest");
}

TEST(forest_run_chests, every_third_paid_chest_adds_a_reroll_only_with_the_bonus) {
    const auto cfg = config();
    for (bool bonus : {false, true}) {
        auto s = quiet_forest(cfg);
        s.progress.chest_reroll_bonus = bonus;
        s.progress.gold = 10000;
        for (int i = 0; i < 3; ++i) {
            forest_run::place_chest(s, {0, 0, -0.5f}, 0);
            ASSERT_TRUE(forest_run::touch_chest(s, {0, 0, 0}));
            // The loot has to be picked before the next round, since touching a chest does nothing
            // while a choice is open.
            ASSERT_TRUE(forest_run::choose_offer(s, 0, cfg));
        }
        EXPECT_EQ(s.progress.selection.free_rerolls, bonus ? 4u : 3u);
        EXPECT_EQ(s.progress.chest_price, 63u);
    }
}

TEST(forest_run_chests, opening_a_chest_opens_its_loot_and_the_run_goes_on) {
    const auto cfg = config();
    for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{1}}) {
        auto s = quiet_forest(cfg);
        s.progress.gold = 100;
        forest_run::place_chest(s, {0, 0, -0.5f}, kind);
        // The first step opens the chest and the later ones find the run frozen, so three steps
        // show that the choice stays open until a card is picked.
        for (int i = 0; i < 3; ++i) step(s, cfg);
        // The chest opened into a loot choice with cards to pick, not an empty frozen run.
        ASSERT_TRUE(s.progress.loot.has_value()) << int(kind);
        EXPECT_FALSE(s.progress.loot->offers.empty());
        EXPECT_TRUE(s.progress.loot_queue.empty());
        const float frozen_at = s.elapsed;
        step(s, cfg);
        EXPECT_EQ(s.elapsed, frozen_at);
        ASSERT_TRUE(forest_run::choose_offer(s, 0, cfg));
        step(s, cfg);
        EXPECT_GT(s.elapsed, frozen_at);
    }
}

TEST(forest_run_chests, touching_a_chest_while_a_choice_is_open_does_nothing) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.progress.gold = 100;
    // Even a loot choice without offers blocks the chest, although choice_open reports false for
    // such a choice. What counts here is that the choice exists, not whether it has cards.
    s.progress.loot = progression::LootChoice{};
    forest_run::place_chest(s, {0, 0, -0.5f}, 0);
    EXPECT_FALSE(forest_run::touch_chest(s, {0, 0, 0}));
    EXPECT_EQ(s.chests.size(), 1u);
    EXPECT_EQ(s.progress.gold, 100u);
}

// --- experience, offers, banishing, picks ----------------------------------------------------

TEST(forest_run_levels, a_choice_is_open_only_in_a_live_forest_run_with_cards) {
    const auto cfg = config();
    const progression::LootOffer gold{};
    struct Case {
        std::string_view name;
        combat::RunMode mode;
        bool won, dead;
        std::uint32_t pending;
        std::optional<std::size_t> loot_offers;  // none: no loot choice
        bool open;
    };
    // Loot takes precedence over level cards: with an empty loot choice the answer is false even
    // though three levels are pending. The arena, won and dead cases have both kinds of cards
    // waiting, so only the mode or the ending can close them.
    for (const Case& c : std::initializer_list<Case>{
             {"pending cards", combat::RunMode::Forest, false, false, 1, std::nullopt, true},
             {"nothing to choose", combat::RunMode::Forest, false, false, 0, std::nullopt, false},
             {"loot with offers", combat::RunMode::Forest, false, false, 0, 2, true},
             {"loot without offers", combat::RunMode::Forest, false, false, 3, 0, false},
             {"arena", combat::RunMode::Arena, false, false, 1, 2, false},
             {"won", combat::RunMode::Forest, true, false, 1, 2, false},
             {"dead", combat::RunMode::Forest, false, true, 1, 2, false}}) {
        auto s = quiet_forest(cfg);
        s.mode = c.mode;
        s.won = c.won;
        s.dead = c.dead;
        s.progress.pending = c.pending;
        if (c.loot_offers) s.progress.loot = progression::LootChoice{std::vector(*c.loot_offers, gold), 0};
        EXPECT_EQ(forest_run::choice_open(s), c.open) << c.name;
    }
}

TEST(forest_run_levels, experience_needed_by_level) {
    // Level 0 is treated like level 1 and needs 5, so an unset level doesn't yield a zero
    // threshold.
    for (const auto& [level, need] : {std::pair{1u, 5u}, {2u, 9u}, {3u, 14u}, {10u, 69u}, {98u, 3686u}, {0u, 5u}})
        EXPECT_EQ(forest_run::xp_needed(level), need) << level;
}

TEST(forest_run_levels, grants_raise_levels_and_roll_three_offers_once) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    // Four points stay just below the 5 that level 1 needs, and the fifth reaches it exactly,
    // which leaves no remainder.
    forest_run::grant_xp(s, 4);
    EXPECT_EQ(s.progress.level, 1u);
    forest_run::grant_xp(s, 1);
    EXPECT_EQ(s.progress.level, 2u);
    EXPECT_EQ(s.progress.xp, 0u);
    EXPECT_EQ(s.progress.pending, 1u);
    EXPECT_EQ(s.cues.back(), "level");
    // A level adds 9 to the maximum, and current health rises with it, from 230 to 239.
    EXPECT_FLOAT_EQ(s.hp, 230.0f + 9.0f);
    const auto offers = s.progress.offers;
    EXPECT_NE(offers[0], offers[1]);
    EXPECT_NE(offers[1], offers[2]);
    EXPECT_NE(offers[0], offers[2]);
    const auto rng = s.rng;
    // 9 + 14 are exactly the needs of levels 2 and 3, so one grant climbs two levels. The cards on
    // show must stay as they are, or the player would lose the choice already in front of them.
    forest_run::grant_xp(s, 9 + 14);
    EXPECT_EQ(s.progress.level, 4u);
    EXPECT_EQ(s.progress.pending, 3u);
    EXPECT_EQ(s.rng, rng);  // further levels only add to the pending count
    EXPECT_EQ(s.progress.offers, offers);
}

TEST(forest_run_levels, the_level_cap_holds_experience) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.progress.level = 99;
    forest_run::grant_xp(s, 100000);
    EXPECT_EQ(s.progress.level, 99u);
    // At level 99 surplus experience is cut to 3758 and no card is owed, so the loop over levels
    // ends however large the grant is.
    EXPECT_EQ(s.progress.xp, 3758u);
    EXPECT_EQ(s.progress.pending, 0u);
}

TEST(forest_run_levels, with_few_eligible_upgrades_the_fallbacks_fill_in) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    for (std::uint64_t i = 0; i < progression::UPGRADE_COUNT; ++i)
        s.progress.selection.banished[selection::upgrade_flag(i)] = true;
    s.progress.pending = 1;
    forest_run::roll_level_offers(s, {});
    auto offers = s.progress.offers;
    // The three fallbacks come in random order, so they are sorted before the comparison.
    std::sort(offers.begin(), offers.end());
    EXPECT_EQ(offers, (std::array<std::uint64_t, 3>{24, 25, 26}));
    for (const auto& d : s.progress.offer_details)
        EXPECT_EQ(static_cast<int>(*d.modifiers[0]), progression::NOT_A_WEAPON_OFFER);
}

TEST(forest_run_levels, a_reroll_avoids_the_old_offers_in_the_first_place) {
    const auto cfg = config();
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        auto s = quiet_forest(cfg);
        s.rng = seed;
        s.progress.pending = 1;
        forest_run::roll_level_offers(s, {});
        const auto old = s.progress.offers;
        forest_run::roll_level_offers(s, old);
        // Only the first card is guaranteed to be new; the other two may repeat cards from the old
        // roll.
        EXPECT_EQ(std::find(old.begin(), old.end(), s.progress.offers[0]), old.end()) << seed;
    }
}

TEST(forest_run_levels, picking_a_weapon_card_applies_it_once) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    forest_run::grant_xp(s, 5 + 9);
    ASSERT_EQ(s.progress.pending, 2u);
    std::size_t place = 0;
    while (place < 3 && !progression::weapon_slot(s.progress.offers[place])) ++place;
    // Stops the test before a place of 3 is used as an index into the three offers, in case the
    // roll held no weapon card.
    ASSERT_LT(place, 3u);
    const auto index = s.progress.offers[place];
    const auto slot = *progression::weapon_slot(index);
    // The result is worked out when the card is rolled and stored with it. Picking must give
    // exactly what was shown, with no second roll.
    const auto expected = s.progress.offer_details[place].after;
    const auto rank = s.progress.ranks[index];
    ASSERT_TRUE(forest_run::choose_offer(s, place, cfg));
    EXPECT_EQ(s.progress.ranks[index], rank + 1);
    EXPECT_EQ(s.progress.slots[slot], expected);
    EXPECT_EQ(s.progress.pending, 1u);
    EXPECT_FALSE(forest_run::choose_offer(s, 3, cfg));
}

TEST(forest_run_levels, a_stale_weapon_card_is_refused) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    forest_run::grant_xp(s, 5);
    std::size_t place = 0;
    while (place < 3 && !progression::weapon_slot(s.progress.offers[place])) ++place;
    ASSERT_LT(place, 3u);
    const auto slot = *progression::weapon_slot(s.progress.offers[place]);
    // The card was rolled for the slot as it stood then. Applying it now would overwrite the added
    // power, so the pick is refused and neither the pending count nor the random state moves.
    s.progress.slots[slot].power += 1.0f;  // the slot changed after the roll
    const auto rng = s.rng;
    EXPECT_FALSE(forest_run::choose_offer(s, place, cfg));
    EXPECT_EQ(s.progress.pending, 1u);
    EXPECT_EQ(s.rng, rng);
}

TEST(forest_run_levels, fallback_cards) {
    const auto cfg = config();
    // The card takes a tenth off the chest price but never goes below 20: 100 becomes 90, while 22
    // would give 19.8 and stays at 20.
    for (const auto& [price, after] : {std::pair{20u, 20u}, {21u, 20u}, {22u, 20u}, {100u, 90u}}) {
        auto s = quiet_forest(cfg);
        s.progress.pending = 1;
        s.progress.offers = {26, 24, 25};
        s.progress.chest_price = price;
        ASSERT_TRUE(forest_run::choose_offer(s, 0, cfg));
        EXPECT_EQ(s.progress.chest_price, after) << price;
    }
    auto s = quiet_forest(cfg);
    s.progress.pending = 2;
    s.progress.offers = {24, 25, 26};
    ASSERT_TRUE(forest_run::choose_offer(s, 0, cfg));
    EXPECT_EQ(s.progress.gold, 50u);
    EXPECT_EQ(s.progress.gold_earned, 50u);
    // The cards are set again because a pick with another level pending may replace them with a
    // new roll.
    s.progress.offers = {24, 25, 26};
    s.hp = 220.0f;
    ASSERT_TRUE(forest_run::choose_offer(s, 1, cfg));
    EXPECT_EQ(s.hp, 230.0f);  // never above the maximum
}

TEST(forest_run_levels, banishing_rules) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    forest_run::grant_xp(s, 5);
    std::size_t place = 0;
    while (place < 3 && !progression::offer_eligible(s.progress, s.progress.offers[place])) ++place;
    ASSERT_LT(place, 3u);
    const auto index = s.progress.offers[place];
    ASSERT_TRUE(selection::banish(s, place));
    EXPECT_TRUE(s.progress.selection.banished[selection::upgrade_flag(index)]);
    EXPECT_EQ(s.progress.selection.banishes, 2u);
    EXPECT_FALSE(progression::offer_eligible(s.progress, index));

    s.progress.offers = {24, 25, 26};
    EXPECT_FALSE(selection::banish(s, 0));  // fallback cards cannot be banished
    // From here on each refusal is tested alone: the previous reason is undone before the next is
    // set, so a false result points to a single rule.
    s.progress.selection.banishes = 0;
    s.progress.offers = {0, 1, 2};
    EXPECT_FALSE(selection::banish(s, 0));
    s.progress.selection.banishes = 3;
    s.won = true;
    EXPECT_FALSE(selection::banish(s, 0));
    s.won = false;
    s.progress.loot = progression::LootChoice{{{progression::LOOT_GOLD, 60, 0, 0}}, 0};
    EXPECT_FALSE(selection::banish(s, 0));  // gold cannot be banished
}

TEST(forest_run_loot, gold_cards_and_queued_loot_after_a_pick) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.progress.loot = progression::LootChoice{{{progression::LOOT_GOLD, 60, 0, 0}}, 0};
    s.progress.loot_queue.push_back(1);
    ASSERT_TRUE(forest_run::choose_offer(s, 0, cfg));
    EXPECT_EQ(s.progress.gold, 60u);
    EXPECT_EQ(s.progress.gold_earned, 60u);
    // Taking the last card closes the current loot and opens the next queued source within the
    // same call, so no step of the run slips in between.
    EXPECT_TRUE(s.progress.loot.has_value());  // the queued source opened
    EXPECT_TRUE(s.progress.loot_queue.empty());
    EXPECT_FALSE(forest_run::choose_offer(s, 2, cfg) && s.progress.loot->offers.size() < 3);
}

TEST(forest_run_loot, a_jewelry_pick_equips_and_records_the_find) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    forest_run::open_loot_choice(s, 1, {});
    ASSERT_TRUE(s.progress.loot);
    // The offer is copied, because picking it clears the loot choice it belongs to.
    const auto offer = s.progress.loot->offers[0];
    ASSERT_EQ(offer.kind, progression::LOOT_JEWELRY);
    ASSERT_TRUE(forest_run::choose_offer(s, 0, cfg));
    EXPECT_GT(s.progress.equipment.items[offer.row].picks, 0u);
    EXPECT_FALSE(s.progress.loot);
    EXPECT_TRUE(std::holds_alternative<combat::CodexTaken>(s.discoveries.back()));
}

// --- pickups and health ----------------------------------------------------------------------

TEST(forest_run_pickups, the_magnet_pulls_orbs_and_coins_from_afar_but_not_runes) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    forest_run::drop_pickup(s, {10, 0, 0}, forest_run::PICKUP_GOLD, 1);
    forest_run::drop_pickup(s, {-10, 0, 0}, forest_run::PICKUP_HASTE, 1);
    for (int i = 0; i < 60; ++i) forest_run::collect_pickups(s, cfg, {0, 0, 0}, STEP);
    // Without the magnet nothing moves at a distance of 10, so the pull measured next comes from
    // the magnet time alone.
    EXPECT_EQ(s.pickups.size(), 2u);
    EXPECT_EQ(s.pickups[0].position.x, 10.0f);
    s.magnet = 5.0f;
    int steps = 0;
    while (s.progress.gold == 0 && steps < 120) {
        forest_run::collect_pickups(s, cfg, {0, 0, 0}, STEP);
        ++steps;
    }
    EXPECT_EQ(s.progress.gold, 1u);
    EXPECT_NEAR(steps * STEP, 0.27f, 0.02f);
    ASSERT_EQ(s.pickups.size(), 1u);
    EXPECT_EQ(s.pickups[0].position.x, -10.0f);
}

TEST(forest_run_pickups, runes_reset_their_time_and_gold_carries_its_fraction) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.haste = 5.0f;
    forest_run::drop_pickup(s, {0, 0.5f, 0}, forest_run::PICKUP_HASTE, 1);
    forest_run::collect_pickups(s, cfg, {0, 0, 0}, STEP);
    // A rune sets the timer to 15 and doesn't add to the 5 seconds left, so collecting several
    // can't pile up haste.
    EXPECT_EQ(s.haste, 15.0f);
    EXPECT_EQ(s.notice, "Haste rune: move faster for 15 seconds");
    s.progress.permanent[progression::STAT_GOLD] = 0.5f;
    forest_run::drop_pickup(s, {0, 0.5f, 0}, forest_run::PICKUP_GOLD, 1);
    forest_run::collect_pickups(s, cfg, {0, 0, 0}, STEP);
    EXPECT_EQ(s.progress.gold, 1u);
    forest_run::drop_pickup(s, {0, 0.5f, 0}, forest_run::PICKUP_GOLD, 1);
    forest_run::collect_pickups(s, cfg, {0, 0, 0}, STEP);
    // With a bonus of half a coin the first coin gives 1 and carries 0.5. The second adds its own
    // 0.5 to that, makes a whole extra coin and gives 2, for 3 in total.
    EXPECT_EQ(s.progress.gold, 3u);
}

TEST(forest_run_pickups, a_negative_gold_bonus_takes_coins_away_but_never_below_nothing) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    const auto coin = [&](std::uint32_t amount) {
        forest_run::drop_pickup(s, {0, 0.5f, 0}, forest_run::PICKUP_GOLD, amount);
        forest_run::collect_pickups(s, cfg, {0, 0, 0}, STEP);
        return s.progress.gold;
    };
    s.progress.permanent[progression::STAT_GOLD] = -0.5f;
    EXPECT_EQ(coin(4), 2u) << "4 + floor(-2)";
    EXPECT_EQ(coin(1), 2u) << "1 + floor(-0.5) gives nothing and carries -0.5";
    // The carry keeps its minus sign even though the floor already took a whole coin. The next
    // coin brings it to -0.5 - 0.5 = -1, which is whole and leaves a carry of 0.
    EXPECT_EQ(s.progress.equipment.gold_fraction, -0.5f);
    EXPECT_EQ(coin(1), 2u) << "1 + floor(-1)";
    EXPECT_EQ(s.progress.equipment.gold_fraction, 0.0f);
    s.progress.permanent[progression::STAT_GOLD] = -3.0f;
    EXPECT_EQ(coin(2), 2u) << "2 + floor(-6) is below nothing: no gain";
    EXPECT_EQ(s.progress.gold_earned, 2u);
    EXPECT_EQ(s.cues.back(), "coin");
}

TEST(forest_run_pickups, an_orb_always_gives_at_least_one_experience) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.progress.equipment.items[0] = {};
    forest_run::drop_pickup(s, {0, 0.5f, 0}, forest_run::PICKUP_XP, 1);
    forest_run::collect_pickups(s, cfg, {0, 0, 0}, STEP);
    EXPECT_EQ(s.progress.xp_earned, 1u);
    EXPECT_EQ(s.cues.back(), "xp");
}

TEST(forest_run_health, maximum_healing_and_speed) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    EXPECT_EQ(forest_run::max_health(s, cfg), 230.0f);
    s.progress.level = 10;
    // Nine levels above the first add 9 each: 230 + 81 = 311. The same level in the arena, at the
    // end of this test, adds nothing.
    EXPECT_EQ(forest_run::max_health(s, cfg), 311.0f);
    s.progress.level = 1;
    s.hp = 200.0f;
    // A NaN amount must be dropped before it is added, since health would turn NaN and every later
    // comparison with it would be false.
    forest_run::heal(s, std::numeric_limits<float>::quiet_NaN(), cfg.player.hp);
    forest_run::heal(s, 0.0f, cfg.player.hp);
    EXPECT_EQ(s.hp, 200.0f);
    forest_run::heal(s, 50.0f, cfg.player.hp);
    EXPECT_EQ(s.hp, 230.0f);
    s.haste = 1.0f;
    s.progress.permanent[progression::STAT_MOVEMENT] = 1.5f;
    // The movement bonus and haste together run into the ceiling of 2.2.
    EXPECT_EQ(forest_run::move_speed_factor(s), 2.2f);
    s.mode = combat::RunMode::Arena;
    s.progress.level = 10;
    EXPECT_EQ(forest_run::max_health(s, cfg), 230.0f);
}

// --- a whole run -----------------------------------------------------------------------------

TEST(forest_run_schedule, a_run_advances_minute_after_minute_with_its_bosses) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    s.spawning = true;
    s.auto_attack = true;
    // Harmless enemies keep the player alive for the whole run. A death would freeze the clock,
    // and the loop below would never reach its end.
    s.enemy_attacks = false;
    std::vector<float> boss_seconds;
    // Steps four times as long as STEP keep 16.5 minutes to about 29700 ticks.
    const float dt = 1.0f / 30.0f;
    // Every open choice has to be answered before the next tick, because a frozen run doesn't
    // advance elapsed and the outer loop would spin for ever. Picks may open further queued cards,
    // hence the inner loop; a refused pick ends the test through the assertion.
    while (s.elapsed < 16.5f * 60.0f && !s.won) {
        while (combat::choice_open(s)) ASSERT_TRUE(forest_run::choose_offer(s, 0, cfg));
        const auto spawned = s.bosses_spawned;
        // Using the elapsed time as yaw turns the player by one radian a second, a full circle in
        // about 6.3 seconds, so weapons that need a target in front get to face enemies on all
        // sides.
        combat::tick(s, cfg, {0, 0, 0}, s.elapsed, open_world(), dt);
        if (s.bosses_spawned != spawned) boss_seconds.push_back(s.elapsed);
    }
    ASSERT_EQ(boss_seconds.size(), 5u);
    const float minutes[5] = {3, 6, 9, 12, 16};
    // One second of tolerance covers the step length and the rounding that gathers in a clock
    // summed from thousands of small floats.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(boss_seconds[i], minutes[i] * 60.0f, 1.0f) << i;
    EXPECT_GT(s.kills, 100u);
    EXPECT_GT(s.progress.level, 5u);
}

}  // namespace
