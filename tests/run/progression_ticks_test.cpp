#include "run/progression.hpp"

#include <gtest/gtest.h>

namespace {

TEST(progression_ticks, factors_and_intervals) {
    progression::Progress p;
    EXPECT_EQ(progression::per_tick_factor(p, 8), 2.0f);
    EXPECT_FLOAT_EQ(progression::per_tick_factor(p, 24), 1.0f / 7.0f);
    EXPECT_FLOAT_EQ(progression::per_tick_factor(p, 32), 1.0f / 8.0f);  // a field above slot 31
    EXPECT_EQ(progression::per_tick_factor(p, 0), 1.0f);
    // Slot 16: 5 ticks over 5 s, its effect lasting 7 s: (7 / 5) / 7.
    EXPECT_FLOAT_EQ(progression::per_tick_factor(p, 16), 0.2f);
    EXPECT_NEAR(progression::tick_interval(p, 16), 1.0, 1e-6);
    const double plain = progression::tick_interval(p, 24);
    EXPECT_NEAR(plain, 0.98, 1e-6);
    p.permanent[progression::STAT_DOT_SPEED] = 1.0f;
    EXPECT_NEAR(progression::tick_interval(p, 24), plain / 2.0, 1e-6);
    p.permanent[progression::STAT_DOT_SPEED] = 100.0f;
    EXPECT_EQ(progression::tick_interval(p, 46),
              static_cast<double>(0.1f));  // a damage-over-time weapon never ticks faster
}

}  // namespace
