/*
 * Hands talent effects and finished hits straight to `catalogue_talents` and checks what follows
 * from them. `fire_talent_triggers` matches a trigger code against the active effects and queues
 * casts; `on_player_hit` adds the rules of learned talents, such as extra damage, stuns, roots and
 * resets. Both share the run's generator, its cast queue and its cooldowns, while `attacks` tells
 * one cast from the next. A hit carries its slot, the target's maximum health and id, the place,
 * the damage, and whether it was critical and whether it killed. Its own damage counts as already
 * dealt, so any health lost in these tests comes from the talents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/catalogue_talents.hpp"
#include "combat/class_combat.hpp"
#include "combat_fixture.hpp"
#include "support/xorshift.hpp"

namespace {

using namespace combat_fixture;

// Builds an effect that queues slot `cast` with the given chance when its trigger code matches.
// All effects made here share the key "proc:0", and with it one talent cooldown, so tests that
// fire twice clear the cooldowns in between.
class_progression::TalentEffect proc(float chance, std::uint32_t trigger, std::uint64_t cast) {
    auto e = effect(0, chance, "proc:0");
    e.params[8] = trigger;
    e.proc_slot = cast;
    return e;
}

TEST(catalogue_talents, a_certain_proc_never_rolls_and_a_likely_one_does) {
    auto state = forest_state(config());
    set_effects(state, {proc(1.0f, 7, 40)});
    // The generator's state is compared before and after. A chance of 1 must take no draw, since
    // an extra one would shift all later rolls of the run.
    const std::uint32_t rng = state.rng;
    catalogue_talents::fire_talent_triggers(state, 7, 12, false);
    EXPECT_EQ(state.rng, rng);
    EXPECT_EQ(state.class_effects.cast_queue, std::vector<std::uint64_t>{40});
    set_effects(state, {proc(0.99f, 7, 40)});
    // A cooldown left by the first proc would stop the second before its roll, as both use the
    // same key.
    state.class_effects.talent_cooldowns.clear();
    catalogue_talents::fire_talent_triggers(state, 7, 12, false);
    EXPECT_NE(state.rng, rng);
}

TEST(catalogue_talents, every_sixth_trigger_fires) {
    auto state = forest_state(config());
    auto e = effect(1, 0.0f, "every:0");
    // The two sixes mean different things: `params[1]` is the number of triggers to count,
    // `params[8]` the trigger code that the call below passes.
    e.params[1] = 6;
    e.params[8] = 6;
    e.same_spell = true;
    set_effects(state, {e});
    std::vector<int> fired;
    for (int i = 1; i <= 18; ++i) {
        const auto before = state.class_effects.cast_queue.size();
        catalogue_talents::fire_talent_triggers(state, 6, 0, false);
        // Nothing drains the queue here, so growth during a call marks the trigger that fired. The
        // count starts over by itself: 6, 12 and 18 out of 18.
        if (state.class_effects.cast_queue.size() > before) fired.push_back(i);
    }
    EXPECT_EQ(fired, (std::vector<int>{6, 12, 18}));
}

TEST(catalogue_talents, once_per_cast_tries_once_and_full_queues_block) {
    auto state = forest_state(config());
    // Code 3 answers to the same call as an ordinary hit, code 1, but tries once for each value of
    // `attacks`. Five hits of one cast therefore queue one slot.
    auto e = proc(1.0f, 3, 40);
    set_effects(state, {e});
    for (int i = 0; i < 5; ++i) catalogue_talents::fire_talent_triggers(state, 1, 12, true);
    EXPECT_EQ(state.class_effects.cast_queue.size(), 1u);
    state.class_effects.talent_cooldowns.clear();
    // A higher `attacks` stands for a new cast, which gives the proc its next try.
    state.attacks += 1;
    catalogue_talents::fire_talent_triggers(state, 1, 12, true);
    EXPECT_EQ(state.class_effects.cast_queue.size(), 2u);

    // 32 queued casts are the limit: even a certain proc adds nothing to a full queue.
    state.class_effects.cast_queue.assign(32, 0);
    state.attacks += 1;
    state.class_effects.talent_cooldowns.clear();
    catalogue_talents::fire_talent_triggers(state, 1, 12, true);
    EXPECT_EQ(state.class_effects.cast_queue.size(), 32u);
    state.class_effects.cast_queue.assign(3, 0);
    // While a forced cast is running, triggers add nothing, even though the queue has room.
    state.class_effects.forcing = true;
    catalogue_talents::fire_talent_triggers(state, 1, 12, true);
    EXPECT_EQ(state.class_effects.cast_queue.size(), 3u);
}

TEST(catalogue_talents, trigger_kinds_match_by_the_rules) {
    struct Case {
        std::uint32_t effect_kind;
        std::uint32_t call;
        std::uint64_t slot;
        bool critical;
        bool fires;
    };
    // Code 0 accepts a plain hit and code 2 needs a critical one. Code 4 answers to its own call
    // from slot 12, but to a hit (call 1) from slot 24 and not from slot 12. Code 7 ignores call
    // 8.
    const Case cases[] = {
        {0, 1, 12, false, true},  {2, 1, 12, false, false}, {2, 1, 12, true, true},  {4, 1, 24, false, true},
        {4, 1, 12, false, false}, {4, 4, 12, false, true},  {7, 7, 12, false, true}, {7, 8, 12, false, false},
    };
    for (const auto& c : cases) {
        auto state = forest_state(config());
        set_effects(state, {proc(1.0f, c.effect_kind, 40)});
        catalogue_talents::fire_talent_triggers(state, c.call, c.slot, c.critical);
        EXPECT_EQ(!state.class_effects.cast_queue.empty(), c.fires) << c.effect_kind << " on " << c.call;
    }
}

TEST(catalogue_talents, companion_filters_never_fire_here) {
    auto state = forest_state(config());
    auto e = proc(1.0f, 0, 40);
    // The chance is 1 and the trigger matches, so the filter alone keeps the queue empty.
    e.filter = class_progression::SpellFilter{6, 0, {}};
    set_effects(state, {e});
    catalogue_talents::fire_talent_triggers(state, 1, 12, false);
    EXPECT_TRUE(state.class_effects.cast_queue.empty());
}

TEST(catalogue_talents, low_health_trigger_needs_health_below_the_fraction) {
    auto state = forest_state(config());
    auto e = proc(1.0f, 9, 40);
    // The word holds the bits of a float: the fraction of maximum health below which the trigger
    // may fire.
    e.params[9] = bits(0.4f);
    set_effects(state, {e});
    const float m = progression::max_health_of(state.progress, progression::class_base_health(state.progress, 230.0f));
    state.hp = 0.5f * m;
    catalogue_talents::fire_talent_triggers(state, 9, 0, false);
    EXPECT_TRUE(state.class_effects.cast_queue.empty());
    state.hp = 0.3f * m;
    // The same effect fires on this second call without any reset, so the refused attempt at half
    // health must not have started a cooldown.
    catalogue_talents::fire_talent_triggers(state, 9, 0, false);
    EXPECT_EQ(state.class_effects.cast_queue.size(), 1u);
}

TEST(catalogue_talents, life_leech_heals_a_share_of_damage_dealt) {
    auto state = forest_state(config());
    auto e = effect(8, 0.0f, "leech:0");
    e.params[6] = 4;
    e.params[2] = 5;
    // The share is stored as float bits. Of 500 damage dealt, 0.01 is 5, which lifts health from
    // 100 to 105.
    e.params[3] = bits(0.01f);
    set_effects(state, {e});
    state.hp = 100.0f;
    catalogue_talents::on_damage_dealt(state, 12, 500.0f, 230.0f);
    EXPECT_FLOAT_EQ(state.hp, 105.0f);
}

TEST(catalogue_talents, area_hit_stun_is_quartered_on_bosses_and_never_shortens) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    const std::uint32_t target = add_enemy(state, {0, 0, 0}).id;
    add_enemy(state, {1, 0, 0});
    auto& boss = add_enemy(state, {0, 0, 1});
    boss.kind = combat::KIND_BOSS;
    auto& long_stunned = add_enemy(state, {-1, 0, 0});
    // A stun sets the longer of the two times. This enemy already has 3 s left, and writing the
    // new 1 s over it would free it sooner.
    long_stunned.freeze = 3.0f;
    const combat::PlayerHit hit{12, 100.0f, target, {0, 0, 0}, 10.0f, false, false};
    catalogue_talents::area_hit(state, hit, 5.0f, 4.0f, true, cfg, open_world());
    EXPECT_EQ(state.enemies[0].hp, 100.0f);  // the target itself is excluded
    EXPECT_EQ(state.enemies[1].freeze, 1.0f);
    // Bosses get a quarter of the one-second stun.
    EXPECT_EQ(state.enemies[2].freeze, 0.25f);
    EXPECT_EQ(state.enemies[3].freeze, 3.0f);
    EXPECT_EQ(state.enemies[1].hp, 95.0f);
    // Three enemies took 5 each. The excluded target adds nothing to the total for the slot.
    EXPECT_EQ(state.damage_by_source[12], 15.0);
}

TEST(catalogue_talents, scans_keep_the_rim_and_drop_what_a_wall_hides) {
    auto state = forest_state(config());
    const std::uint32_t target = add_enemy(state, {0, 0, 0}).id;
    const std::uint32_t rim = add_enemy(state, {6, 0, 0}).id;
    add_enemy(state, {0, 0, 6.01f});
    const combat::PlayerHit hit{12, 100.0f, target, {0, 0, 0}, 10.0f, false, false};
    // The limit is inclusive: an enemy at exactly 6 is found, one at 6.01 is not. The struck enemy
    // at the centre is left out although it is the nearest.
    const auto found = catalogue_talents::scan_six_around_hit(state, hit, open_world());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, rim);
    // The same hit finds nobody once the wall stands between its place and the enemy on the rim.
    EXPECT_TRUE(catalogue_talents::scan_six_around_hit(state, hit, walled_world()).empty());
}

TEST(catalogue_talents, killing_hits_reset_with_code_ten_only) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // The effect's value of 5 is not a chance here: it becomes the wait before the next reset, as
    // the last line of the test shows.
    set_effects(state, {effect(10, 5.0f, "reset:0")});
    state.progress.class_of = 5;
    const std::uint32_t target = add_enemy(state, {3, 0, 0}).id;
    state.cooldowns[12] = 4.0f;
    catalogue_talents::on_player_hit(state, {12, 100.0f, target, {3, 0, 0}, 10.0f, false, false}, cfg, open_world());
    EXPECT_EQ(state.cooldowns[12], 4.0f);
    catalogue_talents::on_player_hit(state, {12, 100.0f, target, {3, 0, 0}, 10.0f, false, true}, cfg, open_world());
    EXPECT_EQ(state.cooldowns[12], 0.0f);
    EXPECT_EQ(state.class_effects.talent_cooldowns["reset:0"], 5.0f);
}

TEST(catalogue_talents, combo_points_move_whole_units) {
    const auto cfg = config();
    struct Case {
        float meter;
        bool critical;
        std::uint8_t points_before;
        std::uint8_t points_after;
    };
    // A critical hit moves the whole part of the meter, 1 from 1.7 and 2 from 2.3, while a plain
    // hit moves one point even from 2.3. Points stop at 5, so 4 + 2 gives 5.
    const Case cases[] = {{1.7f, true, 0, 1}, {2.3f, true, 0, 2}, {2.3f, false, 0, 1}, {2.0f, true, 4, 5}};
    for (const auto& c : cases) {
        auto state = forest_state(cfg);
        state.progress.class_of = 5;
        own(state, 64);
        auto& x = class_combat::extras(state);
        x.combo_meter = c.meter;
        x.combo_points = c.points_before;
        const std::uint32_t target = add_enemy(state, {3, 0, 0}).id;
        catalogue_talents::on_player_hit(state, {12, 100.0f, target, {3, 0, 0}, 1.0f, c.critical, false}, cfg,
                                         open_world());
        EXPECT_EQ(class_combat::extras(state).combo_points, c.points_after) << c.meter;
    }
}

TEST(catalogue_talents, a_marked_enemy_bursts_and_the_hit_marks_nothing_new) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    own(state, 31);
    auto& t = add_enemy(state, {3, 0, 0}, 1000.0f);
    // The id is taken before the next enemy is added, because the reference may not survive that.
    const std::uint32_t target = t.id;
    const std::uint32_t near = add_enemy(state, {3.5f, 0, 0}, 1000.0f).id;
    class_combat::extras(state).mark_times[target] = 5.0f;
    catalogue_talents::on_player_hit(state, {12, 100.0f, target, {3, 0, 0}, 1.0f, false, false}, cfg, open_world());
    const auto& x = class_combat::extras(state);
    // The spent mark stays in the map with a time of zero and is not erased, so code that looks
    // for marks has to check the time and not just the presence of a key.
    EXPECT_EQ(x.mark_times.at(target), 0.0f);
    // The burst's own damage must not count as a hit that marks, or bursts could spread from one
    // enemy to the next.
    EXPECT_FALSE(x.mark_times.contains(near));
    // The burst is capped at 15 % of the target's maximum health (100 here).
    EXPECT_LE(1000.0f - combat::find_enemy(state, near)->hp, 15.0f + 1e-3f);
    EXPECT_GT(1000.0f - combat::find_enemy(state, near)->hp, 0.0f);
}

// The draws a run's generator will give next, without touching the run.
std::vector<float> next_draws(std::uint32_t rng, int n) {
    // `draw_fraction` advances the generator it is given. Here that is the parameter, a copy, so
    // the caller's generator stays where it was.
    std::vector<float> u;
    for (int i = 0; i < n; ++i) u.push_back(support::draw_fraction(rng));
    return u;
}

TEST(catalogue_talents, a_hit_rolls_its_procs_in_their_fixed_order) {
    // A class-3 proc, then trigger 1, then the hit-time effects: each takes the next draw.
    const auto cfg = config();
    std::uint32_t seed = 1;
    std::vector<float> u;
    for (;; ++seed) {
        u = next_draws(seed, 3);
        // The seed is chosen so that the order of the rolls shows in the result. The first draw is
        // low enough for the hammer, and the second lies more than 0.1 above the third, which
        // leaves room to set one chance just under its draw and the other just over.
        if (u[0] < 0.1f && u[1] > u[2] + 0.1f && u[2] > 0.05f) break;
    }
    auto state = forest_state(cfg);
    learn(state, "righteous_hammer");
    ASSERT_EQ(state.progress.class_of, 3u);
    auto strikes = effect(7, u[2] + 0.02f, "strikes:0");
    strikes.params[2] = 1;
    strikes.params[3] = bits(1.0f);
    // With draws of 0.5 and 0.3 the proc's chance is 0.48 and the strike's 0.32, so in the right
    // order the proc misses and the strike lands. Swapped, the proc would get 0.3 and queue a
    // cast, and the strike would get 0.5 and miss, so both expectations below would fail.
    set_effects(state, {proc(u[1] - 0.02f, 1, 40), strikes});
    state.rng = seed;
    const std::uint32_t target = add_enemy(state, {3, 0, 0}, 1000.0f).id;
    catalogue_talents::on_player_hit(state, {34, 1000.0f, target, {3, 0, 0}, 10.0f, false, false}, cfg, open_world());
    // The hammer repeats the hit, the proc misses, the effect strikes once more.
    EXPECT_FLOAT_EQ(combat::find_enemy(state, target)->hp, 980.0f);
    // Two extra strikes of 10 each, one from the hammer and one from the effect.
    EXPECT_DOUBLE_EQ(state.damage_by_source[amulet_combat::damage_source(34)], 20.0);
    EXPECT_TRUE(state.class_effects.cast_queue.empty());
    // Replays three draws from the starting seed. The run's generator must stand at the same
    // point, which rules out hidden or skipped rolls.
    std::uint32_t after = seed;
    for (int i = 0; i < 3; ++i) support::draw_fraction(after);
    EXPECT_EQ(state.rng, after) << "three draws, no more";
}

TEST(catalogue_talents, named_procs_keep_their_cooldowns_and_counts) {
    const auto cfg = config();
    {
        auto state = forest_state(cfg);
        learn(state, "daybreak");
        const std::uint32_t t = add_enemy(state, {3, 0, 0}, 1000.0f).id;
        // No time passes between the two critical hits, so the second one meets the cooldown that
        // the first has started.
        for (int i = 0; i < 2; ++i)
            catalogue_talents::on_player_hit(state, {35, 1000.0f, t, {3, 0, 0}, 1.0f, true, false}, cfg, open_world());
        EXPECT_EQ(state.class_effects.cast_queue, std::vector<std::uint64_t>{36}) << "3 s between dawns";
        EXPECT_EQ(state.class_effects.talent_cooldowns["daybreak"], 3.0f);
    }
    {
        auto state = forest_state(cfg);
        learn(state, "rampage");
        std::vector<int> fired;
        // A new enemy dies in each round, because the count belongs to the run and not to a
        // target. Each seventh kill queues slot 1.
        for (int kill = 1; kill <= 21; ++kill) {
            const std::uint32_t t = add_enemy(state, {3, 0, 0}, 1.0f).id;
            const auto before = state.class_effects.cast_queue.size();
            catalogue_talents::on_player_hit(state, {12, 1.0f, t, {3, 0, 0}, 5.0f, false, true}, cfg, open_world());
            if (state.class_effects.cast_queue.size() > before) {
                EXPECT_EQ(state.class_effects.cast_queue.back(), 1u);
                fired.push_back(kill);
            }
        }
        EXPECT_EQ(fired, (std::vector<int>{7, 14, 21}));
    }
    {
        auto state = forest_state(cfg);
        learn(state, "shockwave");
        state.attacks = 1;  // the hits of the run's first cast
        const std::uint32_t t = add_enemy(state, {3, 0, 0}, 1000.0f).id;
        const std::uint32_t other = add_enemy(state, {5, 0, 0}, 1000.0f).id;
        const auto hit = [&] {
            catalogue_talents::on_player_hit(state, {17, 1000.0f, t, {3, 0, 0}, 10.0f, false, false}, cfg,
                                             open_world());
        };
        hit();
        hit();  // the same cast
        // The enemy 2 units away takes 4 of the hit's 10 damage and a stun of one second. The
        // second hit adds nothing because `attacks` has not changed.
        EXPECT_FLOAT_EQ(combat::find_enemy(state, other)->hp, 996.0f);
        EXPECT_FLOAT_EQ(combat::find_enemy(state, other)->freeze, 1.0f);
        // With a new cast the wave strikes again: 996 - 4 = 992.
        state.attacks += 1;
        hit();
        EXPECT_FLOAT_EQ(combat::find_enemy(state, other)->hp, 992.0f);
    }
}

TEST(catalogue_talents, hot_streak_queues_the_greater_fireball_on_every_fourth_fire_crit) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    learn(state, "hot_streak");
    const std::uint32_t t = add_enemy(state, {3, 0, 0}, 1e6f).id;
    // Returns how often slot 29 stands in the queue in total, not whether this hit added one. The
    // expectations below are running totals.
    const auto crit = [&](std::uint64_t slot, bool critical) {
        catalogue_talents::on_player_hit(state, {slot, 1e6f, t, {3, 0, 0}, 1.0f, critical, false}, cfg, open_world());
        return std::count(state.class_effects.cast_queue.begin(), state.class_effects.cast_queue.end(), 29u);
    };
    EXPECT_EQ(crit(19, false), 0) << "a plain hit counts nothing";
    EXPECT_EQ(crit(21, true), 0) << "nor a crit of another school";
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(crit(19, true), 0) << i;
    EXPECT_EQ(crit(19, true), 1) << "the fourth fire crit";
    EXPECT_EQ(state.class_effects.timers[3], 0.5f);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(crit(19, true), 1) << "the timer holds it back";
    state.class_effects.timers[3] = 0.0f;
    // This is the tenth fire crit. It fires although ten is no multiple of four, because the crits
    // landed under the timer still count; the rule is at least four since the last cast, not each
    // fourth in strict step.
    EXPECT_EQ(crit(19, true), 2) << "the count kept growing and fires at once";
}

TEST(catalogue_talents, pyroclasm_bursts_a_quarter_of_the_victims_health_once_a_third_of_a_second) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    learn(state, "pyroclasm");
    const std::uint32_t near = add_enemy(state, {5.9f, 0, 0}, 1000.0f).id;  // 6 yards are 3 units: 2.9 from the kill
    const std::uint32_t far = add_enemy(state, {6.2f, 0, 0}, 1000.0f).id;
    const auto kill = [&](std::uint64_t slot) {
        // The victim is set to zero health first, because `on_player_hit` is told about a kill
        // that has already happened.
        const std::uint32_t victim = add_enemy(state, {3, 0, 0}, 1.0f).id;
        combat::find_enemy(state, victim)->hp = 0.0f;
        catalogue_talents::on_player_hit(state, {slot, 400.0f, victim, {3, 0, 0}, 50.0f, false, true}, cfg,
                                         open_world());
    };
    kill(21);  // not a fire slot
    EXPECT_EQ(combat::find_enemy(state, near)->hp, 1000.0f);
    kill(19);
    // The burst is a quarter of the maximum health carried by the hit, 400 / 4 = 100, and not of
    // the victim's own figure or of the 50 damage. The far enemy stands 3.2 from the kill, just
    // outside the 3 units.
    EXPECT_NEAR(combat::find_enemy(state, near)->hp, 1000.0f - 100.0f, 1e-3f);
    EXPECT_EQ(combat::find_enemy(state, far)->hp, 1000.0f);
    kill(19);  // within the third of a second
    // No time has passed since the last burst, so this kill adds nothing and health stays at 900.
    EXPECT_NEAR(combat::find_enemy(state, near)->hp, 900.0f, 1e-3f);
}

TEST(catalogue_talents, divine_storm_strikes_every_other_enemy_near_the_hit) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    learn(state, "divine_storm");
    const std::uint32_t t = add_enemy(state, {3, 0, 0}, 1000.0f).id;
    const std::uint32_t beside = add_enemy(state, {4.5f, 0, 0}, 1000.0f).id;
    const std::uint32_t behind = add_enemy(state, {3, 0, 2}, 1000.0f).id;
    const std::uint32_t away = add_enemy(state, {6, 0, 0}, 1000.0f).id;
    catalogue_talents::on_player_hit(state, {12, 1000.0f, t, {3, 0, 0}, 50.0f, false, false}, cfg, open_world());
    EXPECT_EQ(combat::find_enemy(state, beside)->hp, 1000.0f) << "only slot 33 storms";
    catalogue_talents::on_player_hit(state, {33, 1000.0f, t, {3, 0, 0}, 50.0f, false, false}, cfg, open_world());
    // Each enemy near the hit loses 10, a fifth of its 50 damage. Enemies 1.5 and 2 units away are
    // struck, the one at 3 is not.
    EXPECT_NEAR(combat::find_enemy(state, beside)->hp, 990.0f, 1e-3f);
    EXPECT_NEAR(combat::find_enemy(state, behind)->hp, 990.0f, 1e-3f);
    EXPECT_EQ(combat::find_enemy(state, away)->hp, 1000.0f);
    EXPECT_EQ(combat::find_enemy(state, t)->hp, 1000.0f) << "the struck enemy is not struck again";
}

TEST(catalogue_talents, frost_roots_and_fire_stuns_spare_killing_hits_and_quarter_on_bosses) {
    const auto cfg = config();
    std::optional<std::uint64_t> frost;
    // Takes the first slot of school 4 from the catalogue, so the test does not depend on a fixed
    // number.
    for (std::uint64_t s = 12; s < 120 && !frost; ++s)
        if (arsenal::definition(s).school == 4) frost = s;
    ASSERT_TRUE(frost);
    for (const bool boss : {false, true})
        for (const bool killed : {false, true}) {
            auto state = forest_state(cfg);
            learn(state, "frostbite");
            auto& e = add_enemy(state, {3, 0, 0}, 1000.0f);
            if (boss) e.kind = combat::KIND_BOSS;
            const std::uint32_t t = e.id;
            // Find a seed whose next draw roots.
            state.rng = 1;
            while (next_draws(state.rng, 1)[0] >= 0.4f) ++state.rng;
            // The search above draws from copies, so the hit's own roll gets exactly the draw that
            // was found to be below 0.4.
            catalogue_talents::on_player_hit(state, {*frost, 1000.0f, t, {3, 0, 0}, 1.0f, false, killed}, cfg,
                                             open_world());
            // The lookup uses `find` because an enemy without a status has no entry. A missing
            // entry counts as no root, which is what a killing hit should leave.
            const auto found = state.arsenal.statuses.find(t);
            const float root = found == state.arsenal.statuses.end() ? 0.0f : found->second.root;
            // A root lasts 1.5 s, and a boss gets a quarter of it: 1.5 / 4 = 0.375. A killing hit
            // roots nothing, whether the enemy is a boss or not.
            EXPECT_FLOAT_EQ(root, killed ? 0.0f : (boss ? 0.375f : 1.5f)) << boss << killed;
        }
}

}  // namespace
