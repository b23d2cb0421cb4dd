// The talent experience of a run: the single-precision steps where they decide the result.
#include <gtest/gtest.h>

#include <limits>

#include "meta/meta_progress.hpp"

namespace {

using meta_progress::run_reward;
using meta_progress::TalentReward;

// Checks the reward arithmetic by exact values. The sum is seconds / 5, kills / 10, 40 for each
// boss and 200 for a win; it is scaled by the tier and rounded into the base. The options then add
// a bonus on top of the base, and the total is held within 32 bits. Later tests vary one of these
// steps at a time, and the table at the end combines them.
TEST(run_reward, the_sum_rounds_halves_away_from_zero) {
    EXPECT_EQ(run_reward(2.5f, 0, 0, false, 0, {}).base, 1u);        // s = 0.5
    EXPECT_EQ(run_reward(7.5f, 0, 0, false, 0, {}).base, 2u);        // s = 1.5
    EXPECT_EQ(run_reward(276.0f, 621, 1, false, 0, {}).base, 157u);  // s = 157.3
}

TEST(run_reward, kills_are_cut_to_whole_numbers_after_the_density_division) {
    // 15 kills at density 200 are 7.5, cut to 7 and worth 0.7.
    EXPECT_EQ(run_reward(0.0f, 15, 0, false, 0, {200, 100, 100, 100}).base, 1u);
    EXPECT_EQ(run_reward(0.0f, 15, 0, false, 0, {}).base, 2u);
    // Density 200 halves 3000 kills to 1500, so the base is 240 + 150 + 200 + 200 = 790.
    EXPECT_EQ(run_reward(1200.0f, 3000, 5, true, 0, {200, 100, 100, 100}), (TalentReward{790, 39, 829}));
}

TEST(run_reward, the_options_multiplier_is_capped_at_two) {
    // Here the density stays at 100, so the kills count in full: 240 + 300 + 200 + 200 = 940. The
    // cap of two makes the bonus equal to the base.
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
    // The base is 1.5e10 / 5 = 3,000,000,000, which fits. With an equal bonus the total would be
    // 6,000,000,000, beyond 4,294,967,295, so it stops at that maximum.
    const TalentReward reward = run_reward(1.5e10f, 0, 0, false, 0, {100, 100, 100, 150});
    EXPECT_EQ(reward.base, 3000000000u);
    EXPECT_EQ(reward.options_bonus, 3000000000u);
    EXPECT_EQ(reward.total, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(run_reward(-5.0f, 0, 0, false, 0, {}), (TalentReward{0, 0, 0}));
}

}  // namespace

namespace {

TEST(run_reward, worked_runs) {
    struct Case {
        const char* what;
        float seconds;
        std::uint32_t kills, bosses;
        bool won;
        run_rules::RunOptions options;
        TalentReward expected;
    };
    // The first row is 72 + 25 + 40 = 137. One second and one kill come to 0.3 and round to
    // nothing.
    const Case cases[] = {
        {"a lost six-minute run", 360.0f, 250, 1, false, {}, {137, 0, 137}},
        {"speed 150 reaches the cap exactly", 900.0f, 2000, 5, true, {100, 100, 100, 150}, {780, 780, 1560}},
        {"speed 175 is capped", 900.0f, 2000, 5, true, {100, 100, 100, 175}, {780, 780, 1560}},
        {"speed 200 is capped", 900.0f, 2000, 5, true, {100, 100, 100, 200}, {780, 780, 1560}},
        {"one second and one kill", 1.0f, 1, 0, false, {}, {0, 0, 0}},
        {"nothing at all", 0.0f, 0, 0, false, {200, 200, 200, 200}, {0, 0, 0}},
        {"a clock that is not a number", std::numeric_limits<float>::quiet_NaN(), 0, 0, false, {}, {0, 0, 0}},
        {"a sum beyond 32 bits",
         1.0e12f,
         0,
         0,
         false,
         {},
         {std::numeric_limits<std::uint32_t>::max(), 0, std::numeric_limits<std::uint32_t>::max()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_reward(c.seconds, c.kills, c.bosses, c.won, 0, c.options), c.expected) << c.what;
}

}  // namespace
