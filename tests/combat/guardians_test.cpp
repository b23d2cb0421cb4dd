/*
 * Checks how guardians::update_guardians moves a camp's guardian between waiting, engaged and
 * returning, given the player's position, the world and a time step. Waiting guardians wake on
 * sight or when hurt, the leash turns an engaged one back, and reaching home makes it wait again
 * with new timers. Tests set the flags and positions directly, then look the guardian up by id
 * after the update.
 */
#include <gtest/gtest.h>

#include "combat/class_combat.hpp"
#include "combat/guardians.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;
constexpr float STEP = 1.0f / 30.0f;

// The site is an index into state.camps, whose position is the guardian's home.
combat::Enemy& add_guardian(combat::RunState& state, std::size_t site) {
    forest_run::spawn_guardian(state, site);
    return state.enemies.back();
}

TEST(guardians, waiting_guardian_wakes_only_with_a_clear_line) {
    auto state = forest_state(config());
    state.camps[0].position = {0, 0, 0};
    auto& g = add_guardian(state, 0);
    g.position = {0, 0, 0};
    const std::uint32_t id = g.id;
    ASSERT_FALSE(g.engaged);
    // The wall fills x from 4.5 to 5.5, so a player at x = 8 is hidden from the guardian at the
    // origin, while one at x = 3 stands on its side.
    guardians::update_guardians(state, {8, 0, 0}, walled_world(), STEP);
    EXPECT_FALSE(combat::find_enemy(state, id)->engaged);
    guardians::update_guardians(state, {3, 0, 0}, walled_world(), STEP);
    EXPECT_TRUE(combat::find_enemy(state, id)->engaged);
}

TEST(guardians, a_hurt_guardian_joins_the_fight_from_afar) {
    auto state = forest_state(config());
    auto& g = add_guardian(state, 1);
    // One missing point of health is enough to engage, even with the player far off at (70, 70).
    g.hp -= 1.0f;
    guardians::update_guardians(state, {70, 0, 70}, open_world(), STEP);
    EXPECT_TRUE(state.enemies[0].engaged);
}

TEST(guardians, leash_sends_it_home_with_its_followers_gone) {
    auto state = forest_state(config());
    auto& g = add_guardian(state, 0);
    const std::uint32_t id = g.id;
    const glm::vec3 home = state.camps[0].position;
    g.engaged = true;
    g.hp = 1.0f;
    g.position = home + glm::vec3(3, 0, 0);
    auto& follower = add_enemy(state, home + glm::vec3(2, 0, 0));
    follower.summoner = id;
    const std::uint32_t follower_id = follower.id;
    const std::uint32_t other = add_enemy(state, home + glm::vec3(-2, 0, 0)).id;
    // One arrow belongs to the follower and one has no shooter. Removing the follower must also
    // clear its arrow, damage over time and status, and leave the other arrow and the unrelated
    // enemy alone.
    state.arrows.push_back({follower_id, 1, {}, {}, 1.0f, 1.0f});
    state.arrows.push_back({std::nullopt, 2, {}, {}, 1.0f, 1.0f});
    state.dots.push_back({3.0, 0.0, 1.0, follower_id, 5.0f});
    state.arsenal.statuses[follower_id].slow = 2.0f;
    class_combat::extras(state).pending_impacts.push_back({5, 99, id, home, 3.0f, 1.0f, 1.0f, 10.0f, false});
    // The guardian is 3 units from home but the player is 49 away from it, and that is what
    // triggers the return.
    guardians::update_guardians(state, home + glm::vec3(49, 0, 0), open_world(), STEP);
    const combat::Enemy* back = combat::find_enemy(state, id);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->returning);
    EXPECT_FALSE(back->engaged);
    EXPECT_EQ(back->hp, back->max_hp);
    EXPECT_FALSE(combat::find_enemy(state, follower_id));
    EXPECT_TRUE(combat::find_enemy(state, other));
    ASSERT_EQ(state.arrows.size(), 1u);
    EXPECT_FALSE(state.arrows[0].shooter.has_value());
    EXPECT_TRUE(state.dots.empty());
    EXPECT_FALSE(state.arsenal.statuses.contains(follower_id));
    EXPECT_TRUE(class_combat::extras(state).pending_impacts.empty());
    EXPECT_EQ(state.notice, "Guardian returning to its lair.");
    EXPECT_EQ(state.notice_timer, 2.5f);
}

TEST(guardians, walking_home_ends_exactly_on_the_home_point_with_fresh_timers) {
    auto state = forest_state(config());
    auto& g = add_guardian(state, 2);
    const glm::vec3 home = state.camps[2].position;
    g.position = home + glm::vec3(-3, 0, 0);
    g.returning = true;
    g.boss->countdowns = {0.1, 0.1, 0.1, 0.1};
    const std::uint32_t id = g.id;
    const auto world = open_world();
    for (int i = 0; i < 200 && combat::find_enemy(state, id)->returning; ++i) {
        // A slow is put back before each step and must be gone after it, so nothing can hold the
        // guardian up on its way.
        state.arsenal.statuses[id].slow = 1.0f;
        guardians::update_guardians(state, {-60, 0, -60}, world, STEP);
        EXPECT_FALSE(state.arsenal.statuses.contains(id));
    }
    const combat::Enemy* e = combat::find_enemy(state, id);
    EXPECT_FALSE(e->returning);
    // An exact comparison works because the last step sets the position to home instead of
    // stopping close to it.
    EXPECT_EQ(e->position, home);
    EXPECT_EQ(e->boss->countdowns[0], 4.5);
    EXPECT_EQ(e->boss->countdowns[1], 3.5);
    EXPECT_EQ(e->boss->countdowns[2], 8.0);
}

TEST(guardians, waiting_unhurt_guardians_follow_the_run_time) {
    auto state = forest_state(config());
    add_guardian(state, 3);
    // The guardian is spawned before the clock jumps, so matching the scaling for 600 s proves
    // that its health and damage are worked out again while it waits.
    state.elapsed = 600.0f;
    guardians::update_guardians(state, {-70, 0, -70}, open_world(), STEP);
    const auto expected = run_rules::enemy_scaling(state.forest, 10, 600.0f, 0, state.options);
    EXPECT_EQ(state.enemies[0].max_hp, expected.health);
    EXPECT_EQ(state.enemies[0].damage, expected.damage);
}

}  // namespace
