/*
 * Checks the music level as a value stepped by frame time: it nears its target, stands still while
 * held and fades out at the end, and a living boss lowers the target.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "run/combat.hpp"
#include "run_world/music.hpp"

TEST(music, the_level_follows_the_target_holds_while_held_and_fades_at_the_end) {
    float level = 0.0f;
    for (int i = 0; i < 600; ++i) level = music::next_level(level, music::LEVEL, false, false, 1.0f / 60.0f);
    EXPECT_NEAR(level, 0.12f, 1e-4f);
    EXPECT_EQ(music::next_level(level, music::BOSS_LEVEL, true, false, 0.5f), level);
    const float after_one_step = music::next_level(level, music::BOSS_LEVEL, false, false, 0.8f);
    // The gap is 0.12 - 0.035 = 0.085, and 0.8 s shrinks it by a factor e, leaving about 0.066.
    EXPECT_NEAR(after_one_step, 0.035f + 0.085f * std::exp(-1.0f), 1e-5f);

    float fading = 0.12f;
    int frames = 0;
    while (fading >= music::END_THRESHOLD) {
        fading = music::next_level(fading, music::LEVEL, false, true, 1.0f / 100.0f);
        ++frames;
    }
    EXPECT_NEAR(frames / 100.0f, 2.74f, 0.02f);
}

TEST(music, a_live_boss_lowers_the_target) {
    combat::RunState state;
    EXPECT_EQ(music::target_level(state), music::LEVEL);
    // An elite alone must not lower the music.
    state.enemies.emplace_back().kind = combat::KIND_ELITE;
    EXPECT_EQ(music::target_level(state), music::LEVEL);
    state.enemies.emplace_back().kind = combat::KIND_BOSS;
    EXPECT_EQ(music::target_level(state), music::BOSS_LEVEL);
}
