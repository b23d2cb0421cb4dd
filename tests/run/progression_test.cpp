/*
 * Checks the rules that turn a run's progress into ability damage, cooldowns, upgrade offers, stat
 * texts and follow-up bursts. Each test starts from a fresh state built by quiet_forest, changes a
 * few ranks, talents or slots in its progress, and calls the progression functions on it. Expected
 * values are worked out from the ability rows of that state, so edits to the catalogue mostly
 * leave the tests valid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "catalogues/items/arsenal.hpp"
#include "run/progression.hpp"
#include "run_fixture.hpp"
#include "support/number_format.hpp"

namespace {

using run_fixture::config;
using run_fixture::quiet_forest;

TEST(progression_formulas, a_fresh_run_deals_the_row_damage_and_cooldown) {
    const auto s = quiet_forest(config());
    const auto& row = s.forest.abilities[0];
    EXPECT_FLOAT_EQ(progression::ability_damage(s.progress, 0, s.forest), row.raw_damage * 1.4f);
    EXPECT_FLOAT_EQ(progression::ability_cooldown(s.progress, 0, s.forest),
                    std::max(row.cooldown * 1.4f, arsenal::min_cooldown(0)));
    // Level 0 must give the same damage as the level a fresh run starts with, so it must not scale
    // the damage down.
    auto level0 = s.progress;
    level0.level = 0;
    EXPECT_EQ(progression::ability_damage(level0, 0, s.forest), progression::ability_damage(s.progress, 0, s.forest));
}

TEST(progression_formulas, cooldown_reductions_stop_at_a_tenth) {
    auto s = quiet_forest(config());
    // A reduction of 0.95 would leave 0.05 of the cooldown, but the cap keeps 0.1. The factor 1.4
    // comes after that, and the slot's minimum has the last word.
    s.progress.talents.slot_talents[42][1] = 0.95f;  // cooldown reduction
    const float c = s.forest.abilities[42].cooldown;
    EXPECT_FLOAT_EQ(progression::ability_cooldown(s.progress, 42, s.forest),
                    std::max(0.1f * c * 1.4f, arsenal::min_cooldown(42)));
}

TEST(progression_offers, weapons_are_eligible_until_six_are_owned_and_passives_never) {
    auto s = quiet_forest(config());
    for (std::uint64_t index : {4, 5, 6, 7, 8, 17, 18, 23, 24, 25, 26})
        EXPECT_FALSE(progression::offer_eligible(s.progress, index)) << index;
    EXPECT_TRUE(progression::offer_eligible(s.progress, 0));
    EXPECT_TRUE(progression::offer_eligible(s.progress, progression::WEAPON_UPGRADES[4]));
    // Five ranks are added to the weapon the run already owns, which makes six. That is why
    // upgrade 5 shows up at index 5 of the owned list below.
    for (std::uint64_t slot : {1, 2, 3, 4, 5}) s.progress.ranks[progression::WEAPON_UPGRADES[slot]] = 1;
    EXPECT_FALSE(progression::offer_eligible(s.progress, progression::WEAPON_UPGRADES[6]));  // a seventh weapon
    EXPECT_TRUE(progression::offer_eligible(s.progress, progression::WEAPON_UPGRADES[5]));   // owned ones stay
    EXPECT_EQ(progression::owned_weapons(s.progress)[5], progression::WEAPON_UPGRADES[5]);
    // At rank 253 even an owned weapon is no longer offered.
    s.progress.ranks[progression::WEAPON_UPGRADES[5]] = 253;
    EXPECT_FALSE(progression::offer_eligible(s.progress, progression::WEAPON_UPGRADES[5]));
    EXPECT_FALSE(progression::offer_eligible(s.progress, progression::WEAPON_UPGRADES[40]));  // not in the pool
}

TEST(progression_texts, the_general_case_shows_label_damage_and_cooldown) {
    auto s = quiet_forest(config());
    const std::string text = progression::ability_stat_text(s.progress, 0, s.forest, 1.0f);
    // rfind with position 0 can match at the very start alone, so this tests for a prefix.
    EXPECT_EQ(text.rfind(std::string(arsenal::damage_label(0)) + ": ", 0), 0u) << text;
    EXPECT_NE(
        text.find("\nCooldown: " + support::fixed(progression::ability_cooldown(s.progress, 0, s.forest), 1) + "s"),
        std::string::npos)
        << text;
    EXPECT_NE(text.back(), '\n');
    // The huge power pushes the damage into the thousands, where the text has to group its digits
    // with a comma.
    s.progress.slots[0].power = 10000.0f;
    const std::string big = progression::ability_stat_text(s.progress, 0, s.forest, 1.0f);
    EXPECT_NE(big.find(','), std::string::npos) << big;
}

TEST(progression_texts, every_slot_has_a_text_without_a_trailing_break) {
    const auto s = quiet_forest(config());
    for (std::uint64_t slot = 0; slot < progression::WEAPON_COUNT; ++slot) {
        const std::string text = progression::ability_stat_text(s.progress, slot, s.forest, 1.0f);
        ASSERT_FALSE(text.empty()) << slot;
        EXPECT_NE(text.back(), '\n') << slot;
        EXPECT_NE(text.find("s"), std::string::npos) << slot;
    }
    EXPECT_EQ(progression::ability_stat_text(s.progress, 18, s.forest, 1.0f).rfind("Burst damage: ", 0), 0u);
}

TEST(progression_redemption, a_burst_kill_may_start_one_more_burst_but_no_deeper) {
    auto s = quiet_forest(config());
    const auto slot = *arsenal::slot_of("redemption");
    s.progress.ranks[progression::WEAPON_UPGRADES[slot]] = 1;
    // At depth 1 no number of tries may start a burst, so all 200 have to come to nothing.
    s.arsenal.burst_depth = 1;  // a kill by a second burst
    for (int i = 0; i < 200; ++i) progression::try_redemption(s, {0, 0, 0});
    EXPECT_TRUE(s.arsenal.bursts.empty());
    s.arsenal.burst_depth = 0;
    // One try need not succeed, hence the repetition. The loop ends with the first burst, so
    // exactly one exists, one level deeper than the kill that caused it.
    for (int i = 0; i < 200 && s.arsenal.bursts.empty(); ++i) progression::try_redemption(s, {0, 0, 0});
    ASSERT_EQ(s.arsenal.bursts.size(), 1u);
    EXPECT_EQ(s.arsenal.bursts[0].depth, 1);
}

}  // namespace
