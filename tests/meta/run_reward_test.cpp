// The talent experience of a run: the single-precision steps where they decide the result.
#include <gtest/gtest.h>

#include <limits>

#include "meta/meta_progress.hpp"

namespace {

using meta_progress::run_reward;
using meta_progress::TalentReward;

TEST(run_reward, the_sum_rounds_halves_away_from_zero) {
    EXPECT_EQ(run_reward(2.5f, 0, 0, false, 0, {}).base, 1u);  // s = 0.5
    EXPECT_EQ(run_reward(7.5f, 0, 0, false, 0, {}).base, 2u);  // s = 1.5
    EXPECT_EQ(run_reward(276.0f, 621, 1, false, 0, {}).base, 157u);  // s = 157.3
}

TEST(run_reward, kills_are_cut_to_whole_numbers_after_the_density_division) {
    // 15 kills at density 200 are 7.5, cut to 7 and worth 0.7.
    EXPECT_EQ(run_reward(0.0f, 15, 0, false, 0, {200, 100, 100, 100}).base, 1u);
    EXPECT_EQ(run_reward(0.0f, 15, 0, false, 0, {}).base, 2u);
    EXPECT_EQ(run_reward(1200.0f, 3000, 5, true, 0, {200, 100, 100, 100}), (TalentReward{790, 39, 829}));
}

TEST(run_reward, the_options_multiplier_is_capped_at_two) {
    EXPECT_EQ(run_reward(1200.0f, 3000, 5, true, 0, {100, 200, 200, 100}), (TalentReward{940, 940, 1880}));
    EXPECT_EQ(run_reward(1200.0f, 3000, 5, true, 0, {200, 200, 200, 200}), (TalentReward{790, 790, 1580}));
    EXPECT_EQ(run_reward(1200.0f, 3000, 5, true, 0, {125, 125, 125, 125}), (TalentReward{880, 671, 1551}));
}

TEST(run_reward, a_tier_scales_the_sum) {
    // (11 x 1.6) / 11 + 1 = 2.6: 100 points become 260.
    EXPECT_EQ(run_reward(500.0f, 0, 0, false, 11, {}).base, 260u);
    EXPECT_EQ(run_reward(500.0f, 0, 0, false, 0, {}).base, 100u);
}

TEST(run_reward, the_total_saturates_instead_of_wrapping) {
    const TalentReward reward = run_reward(1.5e10f, 0, 0, false, 0, {100, 100, 100, 150});
    EXPECT_EQ(reward.base, 3000000000u);
    EXPECT_EQ(reward.options_bonus, 3000000000u);
    EXPECT_EQ(reward.total, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(run_reward(-5.0f, 0, 0, false, 0, {}), (TalentReward{0, 0, 0}));
}

}  // namespace
