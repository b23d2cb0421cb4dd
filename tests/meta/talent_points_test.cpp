// Talent points bought by talent experience.
#include <gtest/gtest.h>

#include <limits>

#include "catalogues/classes/class_progression.hpp"
#include "meta/meta_progress.hpp"

namespace {

// Neighbouring amounts pin the exact step: 79 earns nothing, 80 the first point. From 23205 on the
// count stays at 51, even for the largest 64-bit amount.
TEST(talent_points, thresholds) {
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> cases{
        {0, 0},      {79, 0},       {80, 1},
        {174, 1},    {175, 2},      {284, 2},
        {285, 3},    {410, 4},      {550, 5},
        {1474, 9},   {1475, 10},    {4450, 20},
        {22374, 49}, {22375, 50},   {23204, 50},
        {23205, 51}, {1000000, 51}, {std::numeric_limits<std::uint64_t>::max(), 51},
    };
    for (const auto& [xp, points] : cases) EXPECT_EQ(meta_progress::earned_points(xp), points) << xp;
}

TEST(talent_points, the_class_rules_count_the_same_points) {
    // The range runs past the last threshold, 23205, so the cap is compared too.
    for (std::uint64_t xp = 0; xp <= 24000; xp += 5)
        ASSERT_EQ(meta_progress::earned_points(xp), class_progression::talent_points(xp)) << xp;
}

}  // namespace
