#include <gtest/gtest.h>

#include <limits>

#include "combat/class_combat.hpp"
#include "combat/miner_combat.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

TEST(miner_combat, immunity_changes_nothing) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.arsenal.buffs.push_back({0, combat::BUFF_SUSPEND, 0.0f, 1.0f, 1.0f});
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_EQ(state.hp, 230.0f);
    EXPECT_EQ(state.hurt_flash, 0.0f);
    EXPECT_TRUE(state.cues.empty());
    EXPECT_TRUE(state.hit_popups.empty());
}

TEST(miner_combat, shield_that_takes_the_whole_hit_still_flashes) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.arsenal.shield = 100.0f;
    miner_combat::damage_player(state, cfg, 40.0f);
    EXPECT_EQ(state.hp, 230.0f);
    EXPECT_EQ(state.arsenal.shield, 60.0f);
    EXPECT_EQ(state.hurt_flash, 0.18f);
    EXPECT_EQ(state.damage_taken, 0.0f);
    EXPECT_TRUE(state.hit_popups.empty());
    ASSERT_EQ(state.cues.size(), 1u);
    EXPECT_EQ(state.cues[0], "hurt");
}

TEST(miner_combat, shield_brought_to_exactly_zero_breaks) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.arsenal.shield = 40.0f;
    auto& x = class_combat::extras(state);
    x.ice_barrier_active = true;
    miner_combat::damage_player(state, cfg, 40.0f);
    EXPECT_FALSE(x.ice_barrier_active);
    EXPECT_EQ(state.arsenal.shield_peak, 0.0f);
    EXPECT_EQ(x.shield_absorbed, 0.0f);
    EXPECT_EQ(state.hp, 230.0f);
}

TEST(miner_combat, lethal_hit_without_a_last_stand_loses_the_run) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.hp = 10.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_TRUE(state.dead);
    ASSERT_EQ(state.cues.size(), 2u);
    EXPECT_EQ(state.cues[0], "hurt");
    EXPECT_EQ(state.cues[1], "lose");
    miner_combat::damage_player(state, cfg, 50.0f);  // nothing after death
    EXPECT_EQ(state.cues.size(), 2u);
}

TEST(miner_combat, revives_return_the_player_at_half_health) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.equipment.revives = 1;
    state.hp = 10.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_FALSE(state.dead);
    EXPECT_EQ(state.hp, 0.5f * class_combat::max_health(state, cfg));
    EXPECT_EQ(state.notice, "Soul Anchor: returned at half health!");
    EXPECT_EQ(state.progress.equipment.revives, 0u);
    state.hp = 10.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_TRUE(state.dead);
}

TEST(miner_combat, legacy_undying_resolve_fires_once_per_run) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 0;
    state.progress.permanent_flags[5] = true;
    state.hp = 1.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_FALSE(state.dead);
    EXPECT_EQ(state.notice, "Undying Resolve: one last chance!");
    state.hp = 1.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_TRUE(state.dead);
}

TEST(miner_combat, legacy_guard_lowers_one_hit_in_twelve_seconds) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 0;
    state.progress.permanent_flags[3] = true;
    miner_combat::damage_player(state, cfg, 10.0f);
    miner_combat::damage_player(state, cfg, 10.0f);
    EXPECT_FLOAT_EQ(state.damage_taken, 17.0f);
    EXPECT_EQ(state.effect_timers[3], 12.0f);
}

TEST(miner_combat, disabled_enemy_attacks_deal_nothing) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.enemy_attacks = false;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_EQ(state.hp, 230.0f);
}

TEST(miner_combat, damage_number_is_capped_at_512) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.hit_popups.resize(512);
    miner_combat::damage_player(state, cfg, 10.0f);
    EXPECT_EQ(state.hit_popups.size(), 512u);
    EXPECT_EQ(state.hp, 220.0f);
}

}  // namespace
