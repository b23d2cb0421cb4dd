/*
 * Pins the generator to exact values, because a seed must keep yielding the same sequence. Each
 * draw advances the caller's state in place, so the tests check the state alongside the result.
 */
#include "support/xorshift.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(xorshift, advances_with_shifts_13_17_5) {
    // From 1, the left shift by 13 gives 8193, the right shift by 17 adds nothing, and the left
    // shift by 5 gives 270369.
    std::uint32_t state = 1;
    const std::uint32_t expected[] = {270369u, 67634689u, 2647435461u, 307599695u, 2398689233u};
    for (const std::uint32_t value : expected) {
        EXPECT_EQ(support::xorshift32(state), value);
        EXPECT_EQ(state, value);
    }
    // Zero is a fixed point: shifts and xors can never leave it.
    std::uint32_t zero = 0;
    EXPECT_EQ(support::xorshift32(zero), 0u);
}

TEST(xorshift, draws_divide_the_new_state_in_double_then_round_to_float) {
    std::uint32_t state = 2463534242u;
    EXPECT_EQ(support::draw_fraction(state), 0.1684463918209076f);
    EXPECT_EQ(state, 723471715u);
    EXPECT_EQ(support::draw_fraction(state), 0.5814635157585144f);
    EXPECT_EQ(support::draw_fraction(state), 0.4805961549282074f);

    // This state advances to 4294967295: the plain draw is 1, the clamped one is not.
    std::uint32_t top = 1584200935u;
    EXPECT_EQ(support::draw_fraction(top), 1.0f);
    // The previous draw advanced the state, so it is set back to repeat the same draw.
    top = 1584200935u;
    EXPECT_EQ(support::draw_fraction_below_one(top), 0.9999999f);
    EXPECT_EQ(top, 4294967295u);
}

TEST(xorshift, weighted_pick_walks_the_list) {
    std::uint32_t state = 7;
    const std::vector<float> weights{1.0f, 2.0f, 3.0f, 4.0f};
    std::vector<std::size_t> picks;
    for (int i = 0; i < 8; ++i) picks.push_back(support::weighted_pick(state, weights));
    EXPECT_EQ(picks, (std::vector<std::size_t>{0, 1, 3, 3, 3, 2, 0, 1}));
    // The final state also pins how many draws the eight picks used.
    EXPECT_EQ(state, 794540887u);
}

TEST(xorshift, weighted_pick_takes_the_last_entry_when_the_walk_ends) {
    std::uint32_t state = 7;
    const std::vector<float> zeros{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(support::weighted_pick(state, zeros), 2u);
    std::uint32_t top = 1584200935u;  // draws the clamped maximum
    const std::vector<float> one_then_zero{1.0f, 0.0f};
    EXPECT_EQ(support::weighted_pick(top, one_then_zero), 0u);
}

}  // namespace
