/*
 * Pins down how pick_variant chooses among a group's sounds. The picker holds one random state
 * shared by all groups and the last pick of each group, so a pick depends on every earlier one.
 * Results are therefore repeatable, and loops over many picks cannot fail by chance.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "run_world/mob_audio.hpp"

using mob_audio::pick_variant;
using mob_audio::VariantPicker;

namespace {

// Repeats one xorshift step by hand. The top 24 bits divided by 2^24 fit a float exactly and stay
// below 1, so a fraction of 0.6 over 4 variants gives 2.
float first_fraction() {
    std::uint32_t x = mob_audio::PICKER_START;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x >> 8) / 16777216.0f;
}

}  // namespace

TEST(mob_audio, a_fresh_picker_is_deterministic) {
    VariantPicker a, b;
    EXPECT_EQ(pick_variant(a, "g", 4), static_cast<std::uint64_t>(first_fraction() * 4.0f));
    pick_variant(b, "g", 4);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(pick_variant(a, "g", 5), pick_variant(b, "g", 5));
}

TEST(mob_audio, one_variant_gives_zero_and_still_advances_the_state) {
    VariantPicker with_single, without;
    EXPECT_EQ(pick_variant(with_single, "one", 1), 0u);
    EXPECT_EQ(pick_variant(with_single, "one", 1), 0u);
    EXPECT_NE(with_single.state, without.state);
}

TEST(mob_audio, never_repeats_the_previous_variant) {
    VariantPicker picker;
    std::uint64_t previous = pick_variant(picker, "two", 2);
    for (int i = 0; i < 30; ++i) {
        const std::uint64_t next = pick_variant(picker, "two", 2);
        // With two variants, barring the previous one leaves a single choice, so the picks must
        // alternate.
        EXPECT_EQ(next, 1 - previous);
        previous = next;
    }
    std::set<std::uint64_t> seen;
    previous = pick_variant(picker, "three", 3);
    for (int i = 0; i < 60; ++i) {
        const std::uint64_t next = pick_variant(picker, "three", 3);
        EXPECT_NE(next, previous);
        EXPECT_LT(next, 3u);
        seen.insert(next);
        previous = next;
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST(mob_audio, a_shorter_list_than_the_last_pick_skips_nothing) {
    VariantPicker picker;
    picker.last["g"] = 7;
    for (int i = 0; i < 30; ++i) {
        // Set again each round, because a pick replaces it. Index 7 lies outside the 4 variants,
        // yet the results stay within 0 to 2.
        picker.last["g"] = 7;
        EXPECT_LT(pick_variant(picker, "g", 4), 3u);
    }
}

TEST(mob_audio, groups_share_one_state) {
    VariantPicker alone, interleaved;
    std::vector<std::uint64_t> a, b;
    for (int i = 0; i < 20; ++i) {
        a.push_back(pick_variant(alone, "x", 6));
        b.push_back(pick_variant(interleaved, "x", 6));
        pick_variant(interleaved, "y", 6);
    }
    EXPECT_NE(a, b);
}

TEST(mob_audio_death, no_variants_stops_the_program) {
    VariantPicker picker;
    EXPECT_EXIT(pick_variant(picker, "g", 0), ::testing::ExitedWithCode(3), "assertion failed: count > 0");
}
