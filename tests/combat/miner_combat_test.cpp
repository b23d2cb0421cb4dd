/*
 * Sends single hits through miner_combat::damage_player and reads health, shield, timers, cues and
 * notices from the state. Disabled attacks, immunity and death stop a hit before it has an effect;
 * otherwise reduction and shield lower it and the rest comes off health. A hit that would kill
 * tries the rescues in a fixed order: talent stand, class last stand, amulet ward, revive. The run
 * is lost when none is left. No time passes between hits, so a cooldown started by one hit still
 * blocks the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"

#include "combat/class_combat.hpp"
#include "combat/miner_combat.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

TEST(miner_combat, immunity_changes_nothing) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // Immunity is a buff of kind BUFF_SUSPEND. Unlike a full shield, it also holds back the flash
    // and the hurt cue.
    state.arsenal.buffs.push_back({0, combat::BUFF_SUSPEND, 0.0f, 1.0f, 1.0f});
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_EQ(state.hp, 230.0f);
    EXPECT_EQ(state.hurt_flash, 0.0f);
    EXPECT_TRUE(state.cues.empty());
    EXPECT_TRUE(state.hit_popups.empty());
}

TEST(miner_combat, shield_that_takes_the_whole_hit_still_flashes) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.arsenal.shield = 100.0f;
    miner_combat::damage_player(state, cfg, 40.0f);
    EXPECT_EQ(state.hp, 230.0f);
    EXPECT_EQ(state.arsenal.shield, 60.0f);
    EXPECT_EQ(state.hurt_flash, 0.18f);
    // damage_taken counts health lost, so the 40 points the shield absorbed do not appear in it,
    // and no number pops up.
    EXPECT_EQ(state.damage_taken, 0.0f);
    EXPECT_TRUE(state.hit_popups.empty());
    ASSERT_EQ(state.cues.size(), 1u);
    EXPECT_EQ(state.cues[0], "hurt");
}

TEST(miner_combat, shield_brought_to_exactly_zero_breaks) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // Shield and hit are equal, the boundary case: 40 - 40 = 0 counts as broken, which ends the
    // ice barrier and resets the peak and absorbed totals although health is untouched.
    state.arsenal.shield = 40.0f;
    auto& x = class_combat::extras(state);
    x.ice_barrier_active = true;
    miner_combat::damage_player(state, cfg, 40.0f);
    EXPECT_FALSE(x.ice_barrier_active);
    EXPECT_EQ(state.arsenal.shield_peak, 0.0f);
    EXPECT_EQ(x.shield_absorbed, 0.0f);
    EXPECT_EQ(state.hp, 230.0f);
}

TEST(miner_combat, lethal_hit_without_a_last_stand_loses_the_run) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.hp = 10.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_TRUE(state.dead);
    ASSERT_EQ(state.cues.size(), 2u);
    // The order matters: the hurt cue belongs to the hit itself, and the lose cue follows once no
    // rescue applies.
    EXPECT_EQ(state.cues[0], "hurt");
    EXPECT_EQ(state.cues[1], "lose");
    miner_combat::damage_player(state, cfg, 50.0f);  // nothing after death
    EXPECT_EQ(state.cues.size(), 2u);
}

TEST(miner_combat, revives_return_the_player_at_half_health) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.equipment.revives = 1;
    state.hp = 10.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_FALSE(state.dead);
    EXPECT_EQ(state.hp, 0.5f * class_combat::max_health(state, cfg));
    EXPECT_EQ(state.notice, "Soul Anchor: returned at half health!");
    // The revive is spent by the rescue, so the same hit from the same health is fatal the second
    // time.
    EXPECT_EQ(state.progress.equipment.revives, 0u);
    state.hp = 10.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_TRUE(state.dead);
}

TEST(miner_combat, legacy_undying_resolve_fires_once_per_run) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 0;
    state.progress.permanent_flags[5] = true;
    state.hp = 1.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_FALSE(state.dead);
    EXPECT_EQ(state.notice, "Undying Resolve: one last chance!");
    // The permanent flag is not set again before this hit, and the one rescue of the run has been
    // used.
    state.hp = 1.0f;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_TRUE(state.dead);
}

TEST(miner_combat, legacy_guard_lowers_one_hit_in_twelve_seconds) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 0;
    state.progress.permanent_flags[3] = true;
    miner_combat::damage_player(state, cfg, 10.0f);
    miner_combat::damage_player(state, cfg, 10.0f);
    // One hit is lowered by 30 percent to 7 and the other lands in full: 7 + 10 = 17. The timer
    // still reads its full 12 s because no step runs in between.
    EXPECT_FLOAT_EQ(state.damage_taken, 17.0f);
    EXPECT_EQ(state.effect_timers[3], 12.0f);
}

TEST(miner_combat, disabled_enemy_attacks_deal_nothing) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.enemy_attacks = false;
    miner_combat::damage_player(state, cfg, 50.0f);
    EXPECT_EQ(state.hp, 230.0f);
}

TEST(miner_combat, damage_number_is_capped_at_512) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // The list is filled to its limit first. The new number is dropped, but the damage still
    // lands: 230 - 10 = 220.
    state.hit_popups.resize(512);
    miner_combat::damage_player(state, cfg, 10.0f);
    EXPECT_EQ(state.hit_popups.size(), 512u);
    EXPECT_EQ(state.hp, 220.0f);
}

TEST(miner_combat, reduction_is_capped_and_the_cap_can_be_raised) {
    struct Case {
        float reduction, cap_bonus, taken;
    };
    // The base cap is 0.6, so a reduction of 0.8 lets 40 of 100 through, and a bonus of 0.1 lifts
    // the cap to 0.7 and lets 30 through. A value of 0.25 is under the cap, and -0.5 raises the
    // hit to 150. In the last case the cap is 1.6 and the reduction 1.5, which would give -50
    // without a floor at zero.
    for (const Case& c : {Case{0.8f, 0.0f, 40.0f}, Case{0.8f, 0.1f, 30.0f}, Case{0.25f, 0.0f, 75.0f},
                          Case{-0.5f, 0.0f, 150.0f}, Case{1.5f, 1.0f, 0.0f}}) {
        auto cfg = config();
        cfg.player.damage_reduction = c.reduction;
        auto state = forest_state(cfg);
        // High enough that the 150-point case is not lethal and no rescue interferes.
        state.hp = 1000.0f;
        state.progress.talents.stat_talents[progression::TALENT_REDUCTION_CAP] = c.cap_bonus;
        miner_combat::damage_player(state, cfg, 100.0f);
        EXPECT_NEAR(state.damage_taken, c.taken, 1e-3f) << c.reduction << " " << c.cap_bonus;
        EXPECT_LE(state.hp, 1000.0f) << "a reduction above the whole hit never heals";
    }
}

// Searches by effect, not by row number, so the test holds when the amulet table is reordered.
// Returns the first match, or nothing if no amulet has a ward.
std::optional<std::uint64_t> amulet_with_death_ward() {
    const auto& rows = amulets::DEFINITIONS.get();
    for (std::uint64_t i = 0; i < rows.size(); ++i)
        for (const auto& effect : rows[i].effects)
            if (std::holds_alternative<amulets::DeathWard>(effect)) return i;
    return std::nullopt;
}

TEST(miner_combat, last_stands_give_way_to_the_ward_then_the_revive) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    learn(state, "last_stand");
    const auto ward_row = amulet_with_death_ward();
    ASSERT_TRUE(ward_row);
    state.progress.equipment.amulet = amulets::Owned{*ward_row, 1};
    state.progress.equipment.revives = 1;
    const float m = class_combat::max_health(state, cfg);
    // Clears the shield left by an earlier rescue and sets health to 1, so ten times the maximum
    // health is lethal on each call.
    const auto lethal = [&] {
        state.arsenal.shield = 0.0f;
        state.hp = 1.0f;
        miner_combat::damage_player(state, cfg, 10.0f * m);
    };
    lethal();
    EXPECT_FALSE(state.dead);
    EXPECT_NEAR(state.hp, 0.4f * m, 1e-3f);
    EXPECT_EQ(state.notice, "Last Stand!");
    // Besides 40 percent health, the class last stand gives a shield of a tenth of maximum health
    // that has no time limit, queues slot 17 and starts a 90 s cooldown.
    EXPECT_NEAR(state.arsenal.shield, 0.1f * m, 1e-3f);
    EXPECT_TRUE(std::isinf(state.arsenal.shield_timer));
    ASSERT_FALSE(state.class_effects.cast_queue.empty());
    EXPECT_EQ(state.class_effects.cast_queue.back(), 17u);
    EXPECT_EQ(state.class_effects.timers[2], 90.0f);
    // The last stand is still cooling down, so the ward answers this hit. It is used up in turn,
    // which leaves the third hit to the revive and the fourth to end the run.
    lethal();
    EXPECT_FALSE(state.dead);
    EXPECT_EQ(state.notice, "Phoenix Pendant: death prevented!");
    EXPECT_EQ(state.cues.back(), "heal");
    lethal();
    EXPECT_FALSE(state.dead);
    EXPECT_EQ(state.notice, "Soul Anchor: returned at half health!");
    EXPECT_NEAR(state.hp, 0.5f * m, 1e-3f);
    EXPECT_EQ(state.progress.equipment.revives, 0u);
    lethal();
    EXPECT_TRUE(state.dead);
    EXPECT_EQ(state.cues.back(), "lose");
}

TEST(miner_combat, the_talent_last_stand_comes_first_and_grants_immunity) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    learn(state, "last_stand");
    // In a code 19 effect the value is the cooldown in seconds, word 2 the share of health
    // restored and word 3 the seconds of immunity.
    auto stand = effect(19, 30.0f, "stand:0");
    stand.params[2] = bits(0.25f);
    stand.params[3] = bits(2.0f);
    set_effects(state, {stand});
    const float m = class_combat::max_health(state, cfg);
    state.hp = 1.0f;
    miner_combat::damage_player(state, cfg, 10.0f * m);
    EXPECT_FALSE(state.dead);
    // A quarter of maximum health instead of 40 percent, and no notice, show that the talent
    // effect came before the class last stand.
    EXPECT_NEAR(state.hp, 0.25f * m, 1e-3f);
    EXPECT_EQ(state.class_effects.timers[2], 30.0f);
    EXPECT_TRUE(state.notice.empty()) << "no notice";
    // This immunity would swallow the second hit, so the buff list is cleared before it.
    ASSERT_EQ(state.arsenal.buffs.size(), 1u);
    EXPECT_EQ(state.arsenal.buffs[0].kind, combat::BUFF_SUSPEND);
    EXPECT_EQ(state.arsenal.buffs[0].seconds_left, 2.0f);
    // The shared cooldown now blocks the class last stand as well; the run is lost.
    state.arsenal.buffs.clear();
    state.hp = 1.0f;
    miner_combat::damage_player(state, cfg, 10.0f * m);
    EXPECT_TRUE(state.dead);
}

TEST(miner_combat, a_talent_stand_that_leaves_no_health_hands_on_to_the_next) {
    struct Case {
        const char* talent;  // learned besides the stand effect
        float health_word, hp_fraction;
        const char* notice;
        bool dead;
    };
    // A health word of 0 makes the stand fail. The learned class rescue then steps in with 40 or
    // 30 percent, or the player dies if there is none. With 0.25 the stand itself counts, and the
    // class last stand stays unused.
    for (const Case& c : {Case{"last_stand", 0.0f, 0.4f, "Last Stand!", false},
                          Case{"divine_intervention", 0.0f, 0.3f, "Totem Reserve!", false},
                          Case{"last_stand", 0.25f, 0.25f, "", false}, Case{nullptr, 0.0f, 0.0f, "", true}}) {
        const auto cfg = config();
        auto state = forest_state(cfg);
        if (c.talent) learn(state, c.talent);
        auto stand = effect(19, 30.0f, "stand:0");
        stand.params[2] = bits(c.health_word);
        stand.params[3] = bits(2.0f);
        set_effects(state, {stand});
        const float m = class_combat::max_health(state, cfg);
        state.hp = 1.0f;
        miner_combat::damage_player(state, cfg, 10.0f * m);
        const std::string what = std::string(c.talent ? c.talent : "none") + " " + std::to_string(c.health_word);
        EXPECT_EQ(state.dead, c.dead) << what;
        // For the fatal case the fraction is 0, so this checks that health does not end below
        // zero.
        EXPECT_GE(state.hp, c.hp_fraction * m - 1e-3f) << what;
        EXPECT_EQ(state.notice, c.notice) << what;
        const bool stand_counted = c.health_word > 0.0f;
        // Only a stand that counts grants immunity and its own cooldown.
        const auto immunity = std::count_if(state.arsenal.buffs.begin(), state.arsenal.buffs.end(), [](const auto& b) {
            // The stand books its immunity under the shadowmeld slot; matching the slot keeps an
            // immunity from another source out of the count.
            return b.kind == combat::BUFF_SUSPEND && b.slot == *arsenal::slot_of("shadowmeld");
        });
        EXPECT_EQ(immunity, stand_counted ? 1 : 0) << what;
        // Both kinds of stand share timer 2: 30 s from the talent effect, 90 s from a class
        // rescue. It stays 0 on death, so a failed stand starts no cooldown.
        EXPECT_EQ(state.class_effects.timers[2], stand_counted ? 30.0f : (c.dead ? 0.0f : 90.0f)) << what;
    }
}

TEST(miner_combat, the_totem_reserve_shields_and_queues_the_consecration) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    learn(state, "divine_intervention");
    // learn() picks the first class whose tree holds the talent, and this pins that choice to
    // class 3.
    ASSERT_EQ(state.progress.class_of, 3u);
    const float m = class_combat::max_health(state, cfg);
    state.hp = 1.0f;
    miner_combat::damage_player(state, cfg, 10.0f * m);
    EXPECT_FALSE(state.dead);
    EXPECT_EQ(state.notice, "Totem Reserve!");
    EXPECT_EQ(state.class_effects.timers[2], 90.0f);
    ASSERT_FALSE(state.class_effects.cast_queue.empty());
    EXPECT_EQ(state.class_effects.cast_queue.back(), *arsenal::slot_of("consecration"));
    EXPECT_GE(state.hp, 0.3f * m - 1e-3f);
}

}  // namespace
