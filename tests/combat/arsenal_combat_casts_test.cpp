/*
 * Checks two parts of the arsenal rules on bare run states, without the forest fixture. The first
 * is the test for whether an enemy is burning, which draws on three separate lists of damage over
 * time. The second is what happens when a slot is cast: echo repeats and talent casts go into a
 * queue, and some slots grant a shield. Random outcomes are made certain by searching for a seed
 * whose first draw falls on the wanted side of a threshold, so the order and number of draws are
 * part of what is tested.
 */
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/arsenal_combat.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/xorshift.hpp"

namespace {

TEST(arsenal_combat_burning, fire_dots_and_burns) {
    combat::RunState run;
    EXPECT_FALSE(arsenal_combat::is_burning(run, 7));
    run.arsenal.dots.push_back({19, 0.0f, 7, 5.0f, 0.0f, 1});  // a Fire weapon's entry that ran out
    EXPECT_FALSE(arsenal_combat::is_burning(run, 7));
    run.arsenal.dots.push_back({20, 2.0f, 7, 5.0f, 0.0f, 1});  // Frost
    EXPECT_FALSE(arsenal_combat::is_burning(run, 7));
    run.arsenal.dots.push_back({19, 2.0f, 7, 5.0f, 0.0f, 1});
    // The spent entry and the Frost entry for the same enemy are still in the list, so one live
    // Fire entry among others is enough.
    EXPECT_TRUE(arsenal_combat::is_burning(run, 7));
    EXPECT_FALSE(arsenal_combat::is_burning(run, 8));
    combat::Dot burn;
    burn.target = 8;
    burn.remaining = 1.0;
    burn.amount = 3.0f;
    run.dots.push_back(burn);  // a burn of a non-Fire weapon: damage but no fire time
    EXPECT_FALSE(arsenal_combat::is_burning(run, 8));
    // A burn in this list needs both a positive countdown and time remaining; the next check takes
    // the remaining time away again and the burning ends.
    run.dots.back().countdown = 0.5;
    EXPECT_TRUE(arsenal_combat::is_burning(run, 8));
    run.dots.back().remaining = 0.0;
    EXPECT_FALSE(arsenal_combat::is_burning(run, 8));
    // A talent's damage over time on a Fire slot burns too, while it runs.
    combat::SpellDot talent_dot;
    talent_dot.slot = 19;
    talent_dot.target = 9;
    talent_dot.remaining = 0.0;
    run.class_effects.spell_dots.push_back(talent_dot);
    EXPECT_FALSE(arsenal_combat::is_burning(run, 9));
    run.class_effects.spell_dots.back().remaining = 2.0;
    EXPECT_TRUE(arsenal_combat::is_burning(run, 9));
    run.class_effects.spell_dots.back().slot = 20;  // Frost
    EXPECT_FALSE(arsenal_combat::is_burning(run, 9));
}

// A run of the class with the given talents learned.
combat::RunState learned_run(std::uint64_t class_id,
                             std::initializer_list<std::pair<std::string_view, std::uint8_t>> talents) {
    combat::RunState run;
    run.progress.class_of = class_id;
    // Ranks are stored by the talent's index in its class tree, so the list needs its full length
    // before any rank is written. Talents not named stay at rank 0.
    run.progress.talents.talent_ranks.assign(64, 0);
    for (const auto& [id, rank] : talents) {
        const auto index = class_progression::node(class_id, id);
        EXPECT_TRUE(index.has_value()) << id;
        // An unknown id has already failed the test above; the guard keeps it from being used as
        // an index.
        if (index) run.progress.talents.talent_ranks[*index] = rank;
    }
    return run;
}

// The class whose tree holds the talent.
std::uint64_t class_with(std::string_view talent) {
    // Classes are numbered from 1 to 9; 0 is returned only together with a recorded failure.
    for (std::uint64_t c = 1; c <= 9; ++c)
        if (class_progression::node(c, talent)) return c;
    ADD_FAILURE() << talent;
    return 0;
}

// A seed whose first draw is below or at least the threshold.
std::uint32_t seed_drawing(bool below, float threshold) {
    // The draw runs on a copy, so the returned seed still has that draw ahead of it. The search
    // has no upper end, so the wanted result must be one that can occur.
    for (std::uint32_t seed = 1;; ++seed) {
        std::uint32_t s = seed;
        if ((support::draw_fraction(s) < threshold) == below) return seed;
    }
}

// The whole part of echo gives sure repeats and the fraction is the chance of one more. Arcane
// power adds its draws only after the fraction is won: 1.5 gives 1 + 1 + 3 = 5 when won and just 1
// when lost. An echo of 40 is cut to 16.
TEST(arsenal_combat_on_cast, echo_repeats_by_table) {
    const std::uint64_t mage = class_with("arcane_power");
    struct Case {
        float echo;
        bool fraction_won;
        bool arcane_power;
        std::size_t repeats;
    };
    // With arcane power p = min(e, 1) = 1, so the three extra draws all win.
    for (const Case c : {Case{0.0f, false, false, 0}, Case{1.5f, false, false, 1}, Case{1.5f, true, false, 2},
                         Case{1.5f, false, true, 1}, Case{1.5f, true, true, 5}, Case{40.0f, false, true, 16}}) {
        auto run = c.arcane_power ? learned_run(mage, {{"arcane_power", 1}}) : learned_run(mage, {});
        run.progress.permanent[progression::STAT_ECHO] = c.echo;
        run.rng = seed_drawing(c.fraction_won, c.echo - std::floor(c.echo));
        arsenal_combat::on_cast(run, 40, 100.0f);
        EXPECT_EQ(run.class_effects.cast_queue, std::vector<std::uint64_t>(c.repeats, 40))
            << c.echo << " " << c.fraction_won << " " << c.arcane_power;
    }
}

TEST(arsenal_combat_on_cast, each_draw_advances_the_generator_once) {
    auto run = learned_run(class_with("arcane_power"), {{"arcane_power", 1}});
    run.progress.permanent[progression::STAT_ECHO] = 0.5f;
    run.rng = seed_drawing(true, 0.5f);
    // A second generator is stepped by hand from the same seed; the two must end in the same
    // state, which shows that no draw was added or left out.
    std::uint32_t expected = run.rng;
    support::draw_fraction(expected);  // the fraction draw, won
    const float p = 0.5f;
    std::size_t repeats = 1;
    // The first lost draw ends the series. It still advances the generator, but the break skips
    // the increment, so it adds no repeat.
    for (int i = 0; i < 3; ++i, ++repeats)
        if (!(support::draw_fraction(expected) < p)) break;
    arsenal_combat::on_cast(run, 40, 100.0f);
    EXPECT_EQ(run.rng, expected);
    EXPECT_EQ(run.class_effects.cast_queue.size(), repeats);
}

TEST(arsenal_combat_on_cast, a_repeat_queues_nothing_and_draws_nothing) {
    auto run = learned_run(class_with("arcane_concentration"), {{"arcane_concentration", 1}});
    run.progress.permanent[progression::STAT_ECHO] = 3.0f;
    // Marks the cast as a repeat. Without this the echo of 3 would queue more casts, and each of
    // those could queue more in turn.
    run.class_effects.forcing = true;
    const std::uint32_t seed = run.rng;
    arsenal_combat::on_cast(run, 40, 100.0f);
    EXPECT_TRUE(run.class_effects.cast_queue.empty());
    EXPECT_EQ(run.rng, seed);
}

TEST(arsenal_combat_on_cast, arcane_concentration_queues_slot_23_before_the_echo) {
    const std::uint64_t mage = class_with("arcane_concentration");
    for (const bool won : {true, false}) {
        auto run = learned_run(mage, {{"arcane_concentration", 1}});
        run.progress.permanent[progression::STAT_ECHO] = 1.0f;  // one sure repeat
        // Echo 1.0 has no fraction to win, so the first draw decides the talent: below 0.3 it
        // queues slot 23, ahead of the repeat of slot 40.
        run.rng = seed_drawing(won, 0.3f);
        arsenal_combat::on_cast(run, 40, 100.0f);
        const std::vector<std::uint64_t> expected =
            won ? std::vector<std::uint64_t>{23, 40} : std::vector<std::uint64_t>{40};
        EXPECT_EQ(run.class_effects.cast_queue, expected);
    }
}

TEST(arsenal_combat_on_cast, consecration_shield_with_its_talents) {
    const auto consecration = arsenal::slot_of("consecration");
    ASSERT_TRUE(consecration.has_value());
    struct Case {
        std::uint8_t ardent, blessed;
        float shield_before, shield_after;
    };
    // Maximum health 200: ardent_defender gives 0.08, each rank of blessed_life 0.03; the cap is
    // 0.30 of health, or 0.39 with blessed_life.
    for (const Case c : {Case{1, 0, 0.0f, 16.0f}, Case{1, 0, 50.0f, 60.0f}, Case{0, 2, 0.0f, 12.0f},
                         Case{1, 3, 60.0f, 78.0f}, Case{0, 0, 5.0f, 5.0f}}) {
        auto run = learned_run(3, {{"ardent_defender", c.ardent}, {"blessed_life", c.blessed}});
        run.arsenal.shield = run.arsenal.shield_peak = c.shield_before;
        run.arsenal.shield_timer = 2.0f;
        arsenal_combat::on_cast(run, *consecration, 200.0f);
        EXPECT_FLOAT_EQ(run.arsenal.shield, c.shield_after) << int(c.ardent) << " " << int(c.blessed);
        EXPECT_FLOAT_EQ(run.arsenal.shield_peak, c.shield_after);
        // Without either talent the cast leaves the shield and its 2 second timer as they were.
        EXPECT_EQ(run.arsenal.shield_timer, c.ardent + c.blessed > 0 ? std::numeric_limits<float>::infinity() : 2.0f);
    }
    auto other_class = learned_run(3, {{"ardent_defender", 1}});
    // The rank stays at the same index while the class changes, so the class check is what must
    // withhold the shield.
    other_class.progress.class_of = 1;
    arsenal_combat::on_cast(other_class, *consecration, 200.0f);
    EXPECT_EQ(other_class.arsenal.shield, 0.0f);
}

TEST(arsenal_combat_on_cast, slot_17_shield_and_the_forest_maximum_health) {
    struct Case {
        std::uint8_t fortified, mastery;
        float shield_before, shield_after;
    };
    // Forest run of class 1 at level 1: maximum health is the class's base health.
    const float m = arsenal::class_base_hp(1, 0.0f);
    // Fortified gives 0.1 of maximum health and each rank of shield_mastery 0.04, capped at 0.3,
    // or at 0.42 with three ranks. In the fourth case 0.3 + 0.1 + 0.12 = 0.52 is cut to 0.42.
    for (const Case c : {Case{1, 0, 0.0f, 0.1f * m}, Case{1, 0, 0.25f * m, 0.3f * m}, Case{0, 2, 0.0f, 0.08f * m},
                         Case{1, 3, 0.3f * m, 0.42f * m}, Case{1, 0, 0.5f * m, 0.5f * m}}) {  // a larger shield stays
        auto run = learned_run(1, {{"fortified", c.fortified}, {"shield_mastery", c.mastery}});
        run.mode = combat::RunMode::Forest;
        run.arsenal.shield = c.shield_before;
        run.class_effects.forcing = true;  // a repeat still gets its shield
        // In a forest run the maximum health is worked out from the run, not taken from the
        // argument. The 1.0 passed here would give a shield of only 0.1.
        arsenal_combat::on_cast(run, 17, 1.0f);
        EXPECT_NEAR(run.arsenal.shield, c.shield_after, 1e-3f) << int(c.fortified) << " " << int(c.mastery);
        EXPECT_EQ(run.arsenal.shield_timer, std::numeric_limits<float>::infinity());
    }
    auto other_slot = learned_run(1, {{"fortified", 1}});
    arsenal_combat::on_cast(other_slot, 16, 200.0f);
    EXPECT_EQ(other_slot.arsenal.shield, 0.0f);
}

}  // namespace
