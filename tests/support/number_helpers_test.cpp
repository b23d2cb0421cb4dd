// Number text, saturating conversions and the total order of floats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/float_order.hpp"
#include "support/number_format.hpp"
#include "support/saturate.hpp"

namespace {

// These are floats, so they widen to double wherever a table or a call takes a double.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(number_format, fixed_decimals_round_exact_halves_to_even) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Halfway cases count as such only when binary holds them exactly. 0.125 is an exact half and
    // goes to the even 0.12, and 0.375 goes to 0.38. The sign of negative zero is kept, and
    // non-finite values ignore the number of decimals.
    const Case cases[] = {
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-2.5, 0, "-2"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1.35, 1, "1.4"},  // 1.35 lies just above the half
        {1.25, 1, "1.2"},
        {-0.0, 1, "-0.0"},
        {1234.5678, 2, "1234.57"},
        {100.0, 0, "100"},
        {static_cast<double>(95.42f), 2, "95.42"},
        {NaN, 1, "NaN"},
        {INF, 0, "inf"},
        {-INF, 2, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(support::fixed(c.value, c.decimals), c.text) << c.value;
}

TEST(number_format, shortest_keeps_a_digit_after_the_point) {
    EXPECT_EQ(support::shortest(1800.0f), "1800.0");
    EXPECT_EQ(support::shortest(0.1f), "0.1");
    EXPECT_EQ(support::shortest(-0.0f), "-0.0");
    EXPECT_EQ(support::shortest(0.0), "0.0");
    EXPECT_EQ(support::shortest(2.5), "2.5");
    EXPECT_EQ(support::shortest(123456789.0), "123456789.0");
    EXPECT_EQ(support::shortest(16777216.0f), "16777216.0");
    EXPECT_EQ(support::shortest(0.0001), "0.0001");
    // Small values switch to exponent form between 0.0001, still written plainly, and this one.
    EXPECT_EQ(support::shortest(1.5e-5), "1.5e-5");
    // The digit after the point is also kept in the mantissa, giving 1.0e-7 and not 1e-7.
    EXPECT_EQ(support::shortest(1e-7f), "1.0e-7");
    // The switch for large values lies between this line and the next: 1e15 is spelled out, 1e16
    // is not.
    EXPECT_EQ(support::shortest(1e15), "1000000000000000.0");
    EXPECT_EQ(support::shortest(1e16), "1.0e16");
    EXPECT_EQ(support::shortest(3.4028235e38f), "3.4028235e38");
    EXPECT_EQ(support::shortest(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(support::shortest(NaN), "NaN");
    EXPECT_EQ(support::shortest(-INF), "-inf");
}

TEST(number_format, vec3_shows_each_component_in_shortest_form) {
    EXPECT_EQ(support::vec3(0.0f, 0.0f, 2.0f), "Vec3(0.0, 0.0, 2.0)");
    EXPECT_EQ(support::vec3(-1.25f, 0.1f, 70.5f), "Vec3(-1.25, 0.1, 70.5)");
}

TEST(number_format, rounding_halves_away_or_to_even) {
    struct Case {
        double value;
        double away;
        double even;
    };
    const Case cases[] = {
        {2.5, 3.0, 2.0},    {3.5, 4.0, 4.0}, {-2.5, -3.0, -2.0}, {0.5, 1.0, 0.0},
        {-0.5, -1.0, -0.0}, {2.6, 3.0, 3.0}, {-0.0, -0.0, -0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::round_half_away(c.value), c.away) << c.value;
        EXPECT_EQ(support::round_half_even(c.value), c.even) << c.value;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check; -0.5 must round
        // to -0.0.
        EXPECT_EQ(std::signbit(support::round_half_even(c.value)), std::signbit(c.even)) << c.value;
        // The float calls repeat the same table. Its values are exact in float except 2.6, which
        // is far enough from a half to round alike.
        EXPECT_EQ(support::round_half_away(static_cast<float>(c.value)), static_cast<float>(c.away)) << c.value;
        EXPECT_EQ(support::round_half_even(static_cast<float>(c.value)), static_cast<float>(c.even)) << c.value;
    }
    // This is the largest float below one half. Adding 0.5 in float arithmetic gives exactly 1.0,
    // so rounding by adding a half and taking the floor would wrongly return 1.
    EXPECT_EQ(support::round_half_away(0.49999997f), 0.0f);
    EXPECT_TRUE(std::isnan(support::round_half_even(NaN)));
    EXPECT_EQ(support::round_half_even(INF), INF);
}

// A plain cast of NaN or of an out-of-range value to an integer is undefined behaviour in C++, so
// these inputs need a defined result: NaN gives 0 and the rest stop at the nearer limit.
TEST(saturate, float_to_integer_clamps_nan_negatives_and_overflow) {
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(NaN), 0u);
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(-1.0f), 0u);
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(-INF), 0u);
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(-0.0f), 0u);
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(0.99f), 0u);
    // The largest float below 2^32, so it must convert exactly and not be clamped.
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(4294967040.0f), 4294967040u);
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(4294967296.0f), 4294967295u);
    // Only a double can hold this limit exactly; as a float it would round up to 4294967296.
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(4294967295.0), 4294967295u);
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(4294967294.9), 4294967294u);
    EXPECT_EQ(support::saturating_cast<std::uint32_t>(INF), 4294967295u);
    // 255.9 gets to 255 by truncation, while 256 on the next line gets there by clamping.
    EXPECT_EQ(support::saturating_cast<std::uint8_t>(255.9f), 255u);
    EXPECT_EQ(support::saturating_cast<std::uint8_t>(256.0f), 255u);
    // As a double this is exactly 2^64, one past the largest value.
    EXPECT_EQ(support::saturating_cast<std::uint64_t>(1.8446744073709552e19), UINT64_MAX);
    EXPECT_EQ(support::saturating_cast<std::int32_t>(-2.7f), -2);
    EXPECT_EQ(support::saturating_cast<std::int32_t>(-3e9), INT32_MIN);
    EXPECT_EQ(support::saturating_cast<std::int32_t>(3e9), INT32_MAX);
    EXPECT_EQ(support::saturating_cast<std::int32_t>(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(support::saturating_cast<std::int32_t>(NaN), 0);
    // Evaluating this in a static_assert requires the cast to stay usable in constant expressions.
    static_assert(support::saturating_cast<std::uint16_t>(70000.0) == 65535);
}

TEST(saturate, counters_stop_at_their_limits) {
    // Wrapping arithmetic would give 4 here.
    EXPECT_EQ(support::saturating_add<std::uint32_t>(4294967290u, 10u), 4294967295u);
    EXPECT_EQ(support::saturating_add<std::uint32_t>(1u, 2u), 3u);
    EXPECT_EQ(support::saturating_sub<std::uint32_t>(1u, 2u), 0u);
    // The product is exactly 2^32, which would wrap to 0.
    EXPECT_EQ(support::saturating_mul<std::uint32_t>(65536u, 65536u), 4294967295u);
    EXPECT_EQ(support::saturating_mul<std::uint32_t>(0u, 4294967295u), 0u);
    EXPECT_EQ(support::saturating_mul<std::uint32_t>(3u, 5u), 15u);
}

TEST(float_order, keys_follow_the_ieee_total_order) {
    // Listed in strictly ascending order. Ordinary comparison calls -0.0 and 0.0 equal and cannot
    // place NaN at all; here the sign puts one NaN below -INF and the other above INF.
    const float ordered[] = {-NaN, -INF, -1.0f, -1e-45f, -0.0f, 0.0f, 1e-45f, 1.0f, INF, NaN};
    // Starting at 1 keeps i - 1 inside the array, and checking neighbours is enough because the
    // keys are ordered transitively.
    for (std::size_t i = 1; i < std::size(ordered); ++i) {
        EXPECT_LT(support::total_order_key(ordered[i - 1]), support::total_order_key(ordered[i])) << i;
        EXPECT_TRUE(support::total_less(ordered[i - 1], ordered[i])) << i;
        EXPECT_EQ(support::total_compare(ordered[i], ordered[i - 1]), std::strong_ordering::greater) << i;
    }
    const double wide[] = {-static_cast<double>(NaN), -1e300, -0.0, 0.0, 5e-324, 1.0, static_cast<double>(NaN)};
    for (std::size_t i = 1; i < std::size(wide); ++i) EXPECT_TRUE(support::total_less(wide[i - 1], wide[i])) << i;
    EXPECT_EQ(support::total_compare(2.0f, 2.0f), std::strong_ordering::equal);
}

}  // namespace
