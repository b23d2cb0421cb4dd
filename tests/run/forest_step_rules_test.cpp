// The forest step's own bookkeeping, one table per rule: cooldowns under haste and suspension,
// periodic casts, damage over time, regeneration, the queued casts, and the trident's and the
// wolves' parts of the weapon-object update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogues/classes/class_progression.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/progression.hpp"
#include "run_fixture.hpp"

namespace step_rules {

using run_fixture::add_enemy;
using run_fixture::config;
using run_fixture::open_world;
using run_fixture::quiet_forest;

// Not exactly representable as a float, so sums over many steps drift slightly and the checks on
// them allow a small tolerance.
constexpr float TICK = 1.0f / 120.0f;

// Runs one whole forest step, so cooldowns, timers, damage over time, regeneration and the queue
// all move together. Tests that need only the weapon objects call update_projectiles directly
// instead.
void advance(combat::RunState& s, const combat::CombatConfig& cfg, float dt = TICK, glm::vec3 at = {0, 0, 0}) {
    forest_run::update(s, cfg, at, 0.0f, open_world(), dt);
}

// With critical hits ruled out, a hit takes exactly its set amount of health, which lets the tests
// turn lost health back into a number of hits.
combat::CombatConfig no_crits() {
    auto cfg = config();
    cfg.player.crit_chance = 0.0f;
    return cfg;
}

// A far, sturdy target that stays alive through every hit of a test.
combat::Enemy& sturdy_enemy(combat::RunState& s, glm::vec3 at) {
    auto& e = add_enemy(s, at);
    // Around a million, neighbouring floats are 0.0625 apart, so taking off 10 at a time stays
    // exact.
    e.hp = e.max_hp = 1e6f;
    // Far longer than a test lasts, so this cooldown never runs out during one.
    e.cooldown = 1e6f;
    return e;
}

// Learns one talent of the class's tree by id (rank 1).
void learn(combat::RunState& s, std::uint64_t class_id, std::string_view talent) {
    // The ranks written below are read against this class's tree, so the class and the ranks have
    // to change together.
    s.progress.class_of = class_id;
    const auto* tree = class_progression::tree_of(class_id);
    // A failed ASSERT leaves only this helper; the calling test carries on with its ranks
    // untouched.
    ASSERT_NE(tree, nullptr) << class_id;
    auto& ranks = s.progress.talents.talent_ranks;
    // One rank per node, in node order. Everything learned before is wiped, so a second call
    // replaces the first talent rather than adding to it.
    ranks.assign(tree->nodes.size(), 0);
    // An id that matches no node leaves every rank at 0 without any failure.
    for (std::size_t i = 0; i < tree->nodes.size(); ++i)
        if (tree->nodes[i].id == talent) ranks[i] = 1;
}

// --- weapon cooldowns ------------------------------------------------------------------------

TEST(forest_step_cooldowns, haste_adds_while_it_lasts_and_suspension_takes_it_from_its_slot) {
    struct Case {
        std::string_view name;
        std::vector<combat::Buff> buffs;
        float start;
        float slot4;  // after one second
        float slot5;
    };
    // Haste speeds up every slot regardless of the slot it is filed under. The default of 30 is
    // neither of the two slots measured, which shows that.
    auto haste = [](float value, float left, std::uint64_t slot = 30) {
        return combat::Buff{slot, combat::BUFF_COOLDOWN_HASTE, value, left, left};
    };
    // Suspension acts only on the slot it names and cancels only the haste part; real time still
    // counts down there. Its value is unused, hence 0.
    auto suspend = [](std::uint64_t slot, float left) {
        return combat::Buff{slot, combat::BUFF_SUSPEND, 0, left, left};
    };
    // A slot loses one second of real time plus haste times its unsuspended seconds. With
    // suspensions of 0.25 and 0.75 s under haste 1, slot 4 gains only the last 0.25 s: 5 - 1.25 =
    // 3.75. Had the two been added up, it would end at 4.0. Hastes of 0.5 and 1 give 2.5 per
    // second, so 5 falls to 2.5.
    const Case cases[] = {
        {"real time alone", {}, 5.0f, 4.0f, 4.0f},
        {"haste 1 for 0.5 s doubles the first half second, whatever its slot", {haste(1, 0.5f)}, 5.0f, 3.5f, 3.5f},
        {"suspension for the whole haste takes all of it", {haste(1, 0.5f), suspend(4, 1.0f)}, 5.0f, 4.0f, 3.5f},
        {"suspension for half the second leaves the second half", {haste(1, 2.0f), suspend(4, 0.5f)}, 5.0f, 3.5f, 3.0f},
        {"the longest suspension of the slot counts",
         {haste(1, 2.0f), suspend(4, 0.25f), suspend(4, 0.75f)},
         5.0f,
         3.75f,
         3.0f},
        {"hastes add up", {haste(0.5f, 2.0f), haste(1, 2.0f)}, 5.0f, 2.5f, 2.5f},
        {"never below 0", {haste(3, 2.0f)}, 2.0f, 0.0f, 0.0f},
    };
    const auto cfg = config();
    for (const Case& c : cases) {
        auto s = quiet_forest(cfg);
        s.arsenal.buffs = c.buffs;
        // Both slots start level: slot 4 is the one suspended, slot 5 shows what the same buffs do
        // without suspension.
        s.cooldowns[4] = s.cooldowns[5] = c.start;
        // 120 steps make one second. Haste 1 lasting a single step too long or too short would
        // shift the result by about 0.0083, well outside the tolerance of 0.0001.
        for (int i = 0; i < 120; ++i) advance(s, cfg);
        EXPECT_NEAR(s.cooldowns[4], c.slot4, 1e-4f) << c.name;
        EXPECT_NEAR(s.cooldowns[5], c.slot5, 1e-4f) << c.name;
    }
}

// --- periodic casts --------------------------------------------------------------------------

TEST(forest_step_periodic, a_learned_periodic_talent_queues_its_slot_every_period_of_unfrozen_time) {
    struct Case {
        std::uint64_t class_id;
        std::string_view talent;
        // The slot expected in the queue, which is a weapon slot and not the talent's place in the
        // tree.
        std::uint64_t slot;
        float period;
    };
    // Two talents of the periodic-cast effect and the two fixed class talent timers.
    const Case cases[] = {
        {3, "beacon_rhythm", 36, 6.0f},
        {4, "survival_fields", 52, 10.0f},
        {1, "bladestorm", 1, 3.0f},
        {2, "water_elemental", 22, 8.0f},
    };
    const auto cfg = config();
    constexpr float dt = 0.125f;  // exact in binary: a period is a whole number of steps
    for (const Case& c : cases) {
        auto s = quiet_forest(cfg);
        learn(s, c.class_id, c.talent);
        // Gives 48, 80, 24 and 64 steps for the four cases. The division is exact, so the cast can
        // be pinned to a single step.
        const int per_period = static_cast<int>(c.period / dt);
        // Stops one step short of the period, leaving the timer 0.125 s away from its cast.
        for (int i = 0; i < per_period - 1; ++i) {
            advance(s, cfg, dt);
            if (i == per_period / 2) {
                // Frozen steps in the middle add nothing to the timer.
                s.progress.pending = 1;
                // These ten steps come to 1.25 s. If they counted, the cast would already be
                // queued at the empty check below, since only 0.125 s is missing there.
                for (int k = 0; k < 10; ++k) advance(s, cfg, dt);
                s.progress.pending = 0;
            }
        }
        EXPECT_TRUE(s.class_effects.cast_queue.empty()) << c.talent;
        advance(s, cfg, dt);
        EXPECT_EQ(s.class_effects.cast_queue, std::vector<std::uint64_t>{c.slot}) << c.talent;
        // A second full period from the first cast shows that the timer starts again by itself and
        // that the new cast goes behind the one still waiting.
        for (int i = 0; i < per_period; ++i) advance(s, cfg, dt);
        // Without auto attack the queue keeps its slots for a later step.
        EXPECT_EQ(s.class_effects.cast_queue, (std::vector<std::uint64_t>{c.slot, c.slot})) << c.talent;
    }
}

// A timer needs both its talent's rank and the run class's tree to contain that talent; a rank
// alone or a class alone queues nothing.
TEST(forest_step_periodic, only_learned_talents_of_the_run_class_tree_cast) {
    const auto cfg = config();
    auto unlearned = quiet_forest(cfg);
    learn(unlearned, 3, "");
    // Every talent of the class-3 tree: its one periodic cast, and neither class timer, whose
    // talents that tree does not have.
    auto everything = quiet_forest(cfg);
    // Called for its side effects: it sets the class and sizes the ranks to the tree, so the fill
    // below has one entry per node to raise to 1.
    learn(everything, 3, "");
    std::fill(everything.progress.talents.talent_ranks.begin(), everything.progress.talents.talent_ranks.end(), 1);
    // 48 steps of 0.125 s are 6 s, exactly one period of the class-3 cast. A class timer of 3 s
    // would have queued twice by then.
    for (int i = 0; i < 48; ++i) {
        advance(unlearned, cfg, 0.125f);
        advance(everything, cfg, 0.125f);
    }
    EXPECT_TRUE(unlearned.class_effects.cast_queue.empty());
    // Comparing the whole queue, not just its size, also proves that no other slot got in.
    EXPECT_EQ(everything.class_effects.cast_queue, std::vector<std::uint64_t>{36});
}

// Steps of 1.25 s do not divide the 6 s period, so each cast overshoots and the excess must
// survive. All the sums are exact in binary.
TEST(forest_step_periodic, the_timer_keeps_its_remainder_under_its_text_key) {
    const auto cfg = config();
    auto s = quiet_forest(cfg);
    learn(s, 3, "beacon_rhythm");
    for (int i = 0; i < 5; ++i) advance(s, cfg, 1.25f);  // 6.25 s: one cast, 0.25 s carried over
    EXPECT_EQ(s.class_effects.cast_queue.size(), 1u);
    // The timer is stored under text made of the talent's id and a number, so the key must stay
    // the same from step to step or the carried time would be lost.
    ASSERT_EQ(s.class_effects.periodic_timers.count("beacon_rhythm:0"), 1u);
    EXPECT_FLOAT_EQ(s.class_effects.periodic_timers.at("beacon_rhythm:0"), 0.25f);
    for (int i = 0; i < 4; ++i) advance(s, cfg, 1.25f);  // 0.25 + 5 s
    EXPECT_EQ(s.class_effects.cast_queue.size(), 1u);
    advance(s, cfg, 1.25f);  // 0.25 + 6.25 s
    EXPECT_EQ(s.class_effects.cast_queue.size(), 2u);
    // 0.25 + 6.25 - 6 = 0.5. A timer set back to 0 at each cast would also reach two casts here
    // but would hold 0.25, so this value is what proves the carry.
    EXPECT_FLOAT_EQ(s.class_effects.periodic_timers.at("beacon_rhythm:0"), 0.5f);
}

// --- damage over time ------------------------------------------------------------------------

TEST(forest_step_dots, the_first_tick_comes_when_its_time_is_reached_within_a_hundred_thousandth) {
    struct Case {
        std::string_view name;
        bool spell;  // a talent's entry instead of the run's own list
        // Held as a double: the cases differ by millionths of a second, which is close to the
        // limit of a float near 1.
        double first_tick;
        double remaining;
        float dt;
        float dot_speed;
        int first;   // step of the first tick
        int second;  // step of the second, 0 for none
    };
    // At steps of 0.01 s, step 100 reaches 1.0 s. A tick due at 1.000005 is 0.000005 short, inside
    // the allowance of 0.00001, and comes then; one due at 1.00002 is 0.00002 short and waits for
    // step 101. The second tick follows one second after the first due time. Dot speed 1 doubles
    // the pace, so 120 steps become 60.
    const Case cases[] = {
        {"one second at 120 steps a second", false, 1.0, 10.0, TICK, 0.0f, 120, 240},
        {"a talent's entry alike", true, 1.0, 10.0, TICK, 0.0f, 120, 240},
        {"5 millionths short still ticks", false, 1.000005, 10.0, 0.01f, 0.0f, 100, 200},
        {"a talent's entry alike, short", true, 1.000005, 10.0, 0.01f, 0.0f, 100, 200},
        {"20 millionths short waits a step", false, 1.00002, 10.0, 0.01f, 0.0f, 101, 201},
        {"a talent's entry alike, 20 millionths short", true, 1.00002, 10.0, 0.01f, 0.0f, 101, 201},
        {"double speed halves the wait", false, 1.0, 10.0, TICK, 1.0f, 60, 120},
        {"a talent's entry at double speed", true, 1.0, 10.0, TICK, 1.0f, 60, 120},
        {"an entry of one second ticks once", false, 1.0, 1.0, TICK, 0.0f, 120, 0},
        {"a talent's entry of one second ticks once", true, 1.0, 1.0, TICK, 0.0f, 120, 0},
    };
    const auto cfg = no_crits();
    constexpr float amount = 10.0f;
    for (const Case& c : cases) {
        auto s = quiet_forest(cfg);
        s.progress.permanent[progression::STAT_DOT_SPEED] = c.dot_speed;
        const std::uint32_t target = sturdy_enemy(s, {0, 0, -30}).id;
        // The two lists order their fields differently: a talent's entry has the time left and
        // then the first tick, while the run's own entry takes its time twice before the first
        // tick.
        if (c.spell) s.class_effects.spell_dots.push_back({c.remaining, c.first_tick, 40, 0, target, amount});
        else s.dots.push_back({c.remaining, c.remaining, c.first_tick, target, amount});
        std::vector<int> ticks;
        // Counting from 1 makes the recorded number equal the steps done. 300 steps cover at least
        // 2.5 s, enough for the second tick in every case.
        for (int i = 1; i <= 300; ++i) {
            const float before = s.enemies[0].hp;
            advance(s, cfg, c.dt);
            const float taken = before - s.enemies[0].hp;
            // Adding a half rounds to the nearest whole tick. Two ticks in one step would be
            // recorded twice with the same step, so a double tick could not hide.
            for (int k = 0; k < static_cast<int>(taken / amount + 0.5f); ++k) ticks.push_back(i);
        }
        // Guards the index below; a case without any tick ends the whole test here.
        ASSERT_GE(ticks.size(), 1u) << c.name;
        EXPECT_EQ(ticks[0], c.first) << c.name;
        if (c.second) {
            ASSERT_GE(ticks.size(), 2u) << c.name;
            EXPECT_EQ(ticks[1], c.second) << c.name;
        } else {
            EXPECT_EQ(ticks.size(), 1u) << c.name;
            // Only one of the lists was filled, so asking for both to be empty checks removal
            // whichever kind the case used.
            EXPECT_TRUE(s.dots.empty() && s.class_effects.spell_dots.empty()) << c.name;
        }
    }
}

// The first tick is half a second away and 5 s remain, so after a single step only the missing
// target can explain an entry's removal.
TEST(forest_step_dots, an_entry_on_a_dead_target_leaves_without_a_tick) {
    const auto cfg = no_crits();
    auto s = quiet_forest(cfg);
    // Entries refer to their target by id. The id is copied out because the enemy itself is about
    // to be destroyed.
    const std::uint32_t gone = sturdy_enemy(s, {0, 0, -30}).id;
    s.dots.push_back({5.0, 5.0, 0.5, gone, 10.0f});
    s.class_effects.spell_dots.push_back({5.0, 0.5, 40, 0, gone, 10.0f});
    s.enemies.clear();
    advance(s, cfg);
    EXPECT_TRUE(s.dots.empty());
    EXPECT_TRUE(s.class_effects.spell_dots.empty());
    // Leaving early books no damage either.
    EXPECT_EQ(s.damage_by_source[12], 0.0);
}

// --- regeneration ----------------------------------------------------------------------------

TEST(forest_step_regeneration, heals_the_configured_rate_plus_level_stat_and_share_of_maximum) {
    struct Case {
        std::string_view name;
        // Class 0 keeps the configured health of 230, whereas class 5 replaces it with its own
        // base of 190, so one percent is 1.9 instead of 2.3.
        std::uint64_t class_id;
        // Counted from level 1, so level 11 adds ten times 0.08, or 0.8 per second.
        std::uint32_t level;
        float regeneration_stat;
        // A share per second of the maximum after all bonuses, not of the current health.
        float regen_fraction;
        float flat_health;
        // Multiplies the sum of base, level and flat health. At level 3 that is (230 + 18 + 20) *
        // 1.5 = 402, one percent of which is 4.02; with 0.5 and 0.16 the rate is 4.68, so half a
        // second heals 2.34.
        float max_health_bonus;
        // 100 leaves plenty of room to heal. From 229.9 the step would give 0.25, but only 0.1
        // fits below 230.
        float hp;
        float healed;  // over one step of 0.5 s
    };
    // Configured player health 230 and regeneration 0.5 per second.
    const Case cases[] = {
        {"level 1 without bonuses: the configured rate", 0, 1, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.5f * 0.5f},
        {"0.08 per level above the first", 0, 11, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.5f * (0.5f + 0.8f)},
        {"the regeneration stat", 0, 1, 2.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.5f * 2.5f},
        {"a share of the configured maximum", 0, 1, 0.0f, 0.01f, 0.0f, 0.0f, 100.0f, 0.5f * (0.5f + 2.3f)},
        {"a share of the grown maximum", 0, 3, 0.0f, 0.01f, 20.0f, 0.5f, 100.0f,
         0.5f * (0.5f + 0.16f + 0.01f * (230.0f + 18.0f + 20.0f) * 1.5f)},
        {"a share of the class's base health (190)", 5, 1, 0.0f, 0.01f, 0.0f, 0.0f, 100.0f, 0.5f * (0.5f + 1.9f)},
        {"up to the maximum only", 0, 1, 0.0f, 0.0f, 0.0f, 0.0f, 229.9f, 0.1f},
        {"nothing above the maximum", 0, 1, 0.0f, 0.0f, 0.0f, 0.0f, 230.0f, 0.0f},
    };
    const auto cfg = config();
    for (const Case& c : cases) {
        auto s = quiet_forest(cfg);
        s.progress.class_of = c.class_id;
        s.progress.level = c.level;
        s.progress.permanent[progression::STAT_REGENERATION] = c.regeneration_stat;
        s.progress.permanent[progression::STAT_MAX_HEALTH] = c.max_health_bonus;
        s.progress.talents.stat_talents[progression::TALENT_REGEN] = c.regen_fraction;
        s.progress.flat_health = c.flat_health;
        s.hp = c.hp;
        // One long step keeps the healed amount large against the rounding of the health value.
        advance(s, cfg, 0.5f);
        EXPECT_NEAR(s.hp - c.hp, c.healed, 1e-4f) << c.name;
    }
}

// --- queued casts ----------------------------------------------------------------------------

TEST(forest_step_queue, at_most_32_queued_casts_fire_and_the_slot_keeps_its_rank_and_cooldown) {
    struct Case {
        std::string_view name;
        std::size_t queued;
        // An unowned slot must fire from the queue just as an owned one does, without being
        // granted a rank for it.
        bool owned;
        float cooldown;
        std::size_t shots;
        float cooldown_after;  // < 0: the bow's own cooldown after its own shot
    };
    // The limit is per step and the surplus is thrown away: with 40 queued, 32 fire and the queue
    // still ends empty. A ready, owned slot makes one shot of its own plus one from the queue,
    // which gives 2.
    const Case cases[] = {
        {"an unowned slot fires once", 1, false, 0.0f, 1, 0.0f},
        {"queued twice fires twice", 2, false, 0.0f, 2, 0.0f},
        {"32 fire", 32, false, 0.0f, 32, 0.0f},
        {"a 33rd never fires", 33, false, 0.0f, 32, 0.0f},
        {"nor a 40th", 40, false, 0.0f, 32, 0.0f},
        {"a cooling slot fires and keeps cooling", 1, true, 5.0f, 1, 5.0f - TICK},
        {"a ready slot fires on its own and again from the queue", 1, true, 0.0f, 2, -1.0f},
    };
    const auto cfg = no_crits();
    const std::uint64_t bow = 4;
    // Ranks are indexed by upgrade, not by weapon slot, so the slot has to be translated first.
    const std::uint64_t index = progression::WEAPON_UPGRADES[bow];
    for (const Case& c : cases) {
        auto s = quiet_forest(cfg);
        s.auto_attack = true;
        // Auto attack is on, so this entry is cleared to leave the bow as the only source of the
        // projectiles counted below.
        s.progress.ranks[0] = 0;
        s.progress.ranks[index] = c.owned ? 1 : 0;
        s.cooldowns[bow] = c.cooldown;
        // Eight units away, so that the arrows are still in flight after the step and can be
        // counted.
        sturdy_enemy(s, {0, 0, -8});
        s.class_effects.cast_queue.assign(c.queued, bow);
        advance(s, cfg);
        EXPECT_EQ(s.projectiles.size(), c.shots) << c.name;
        EXPECT_EQ(s.progress.ranks[index], c.owned ? 1 : 0) << c.name;
        // The queue neither resets nor spends the slot's cooldown. A cooling slot loses just the
        // step's own time, and a ready one holds the full cooldown set by its own shot.
        const float expected =
            c.cooldown_after < 0.0f ? progression::ability_cooldown(s.progress, bow, s.forest) : c.cooldown_after;
        EXPECT_NEAR(s.cooldowns[bow], expected, 1e-6f) << c.name;
        EXPECT_TRUE(s.class_effects.cast_queue.empty()) << c.name;
        // Both must be back at rest once the queue has run, so that the next step starts with no
        // slot singled out.
        EXPECT_FALSE(s.class_effects.exclusive_slot.has_value()) << c.name;
        EXPECT_FALSE(s.class_effects.forcing) << c.name;
    }
}

TEST(forest_step_queue, without_auto_attack_or_while_frozen_the_queue_waits) {
    const auto cfg = no_crits();
    // Each pass leaves exactly one reason to wait: first auto attack is off while time runs, then
    // auto attack is on but a pending choice freezes the step.
    for (const bool frozen : {false, true}) {
        auto s = quiet_forest(cfg);
        s.auto_attack = frozen;
        if (frozen) s.progress.pending = 1;
        sturdy_enemy(s, {0, 0, -8});
        s.class_effects.cast_queue = {4, 4};
        advance(s, cfg);
        // Nothing is fired, dropped or reordered, so the casts are still there when the step can
        // run them.
        EXPECT_EQ(s.class_effects.cast_queue, (std::vector<std::uint64_t>{4, 4})) << frozen;
        EXPECT_TRUE(s.projectiles.empty()) << frozen;
    }
}

// --- the returning trident -------------------------------------------------------------------

TEST(forest_step_trident, a_trident_turns_back_and_hits_again_once_on_the_way_back) {
    struct Case {
        std::string_view name;
        std::vector<float> enemies_at;  // distances along the throw
        std::uint64_t targets;
        // At most 2 each: one hit on the way out and one on the way back.
        std::vector<int> hits;  // per enemy, by the time it is caught
    };
    // At 18 units a second, falling from 1.4 to 0.85 s of life takes 0.55 s, or 9.9 units, so an
    // unspent trident passes both 3 and 5 before turning. With one target it is spent at 3 and
    // turns there, so the enemy at 5 is never reached.
    const Case cases[] = {
        {"spent on the way out, once more on the way back", {3.0f}, 1, {2}},
        {"not spent: flies on, turns at 0.85 s left, hits again", {3.0f}, 2, {2}},
        {"spent on the first: turns there and passes the first again", {3.0f, 5.0f}, 1, {2, 0}},
        {"both on the way out, both on the way back", {3.0f, 5.0f}, 2, {2, 2}},
        {"nothing in the way: back empty", {}, 2, {}},
    };
    const auto cfg = no_crits();
    constexpr float damage = 10.0f;
    for (const Case& c : cases) {
        auto s = quiet_forest(cfg);
        for (float d : c.enemies_at) sturdy_enemy(s, {0, 0, -d});
        forest_run::Projectile p;
        p.row = 6;
        p.targets_left = c.targets;
        // This 0.85 is a coordinate and has nothing to do with the turn at 0.85 s of life.
        p.position = {0, 0.85f, 0};
        p.velocity = {0, 0, -18};
        p.life = 1.4f;
        p.damage = damage;
        s.projectiles.push_back(p);
        // Noted during the flight, because the projectile and its flag are gone once it is caught.
        bool turned = false;
        // The limit of 2 s leaves ample time for both legs and ends the loop even if the trident
        // never comes back.
        for (int i = 0; i < 240 && !s.projectiles.empty(); ++i) {
            forest_run::update_projectiles(s, TICK, cfg, {0, 0, 0}, open_world());
            if (!s.projectiles.empty() && s.projectiles[0].returning) turned = true;
        }
        EXPECT_TRUE(turned) << c.name;
        EXPECT_TRUE(s.projectiles.empty()) << c.name << ": caught";
        ASSERT_EQ(s.enemies.size(), c.hits.size()) << c.name;
        // Health lost divided by the damage gives the hits. The size check above keeps the index
        // valid.
        for (std::size_t k = 0; k < c.hits.size(); ++k)
            EXPECT_FLOAT_EQ((1e6f - s.enemies[k].hp) / damage, static_cast<float>(c.hits[k])) << c.name << " " << k;
    }
}

// --- the wolves ------------------------------------------------------------------------------

TEST(forest_step_wolves, one_wolf_per_target_up_to_eight_and_none_without_the_weapon) {
    struct Case {
        std::string_view name;
        std::uint8_t rank;
        std::uint64_t extra_targets;
        std::size_t before;
        std::size_t wolves;
    };
    // The target is one wolf plus the extra targets, cut at 8: 1 + 7 = 8, and 1 + 12 = 13 also
    // becomes 8. Without the rank it is 0, however many extras there are.
    const Case cases[] = {
        {"not owned", 0, 0, 0, 0},
        {"not owned, with extra targets", 0, 5, 0, 0},
        {"rank lost: the pack leaves", 0, 3, 4, 0},
        {"owned: one", 1, 0, 0, 1},
        {"three extra: four", 1, 3, 0, 4},
        {"seven extra: eight", 1, 7, 0, 8},
        {"twelve extra: still eight", 1, 12, 0, 8},
        {"a ninth is dropped", 1, 12, 9, 8},
        {"fewer targets: the last ones go", 1, 1, 5, 2},
    };
    const auto cfg = config();
    for (const Case& c : cases) {
        auto s = quiet_forest(cfg);
        // The wolves' rank sits at 16 while their extra targets and cooldown sit at slot 11; the
        // two numbers are not interchangeable.
        s.progress.ranks[16] = c.rank;
        s.progress.slots[11].extra_targets = c.extra_targets;
        s.wolves.resize(c.before);
        // Rising cooldowns mark each wolf, so the longest one left tells which stayed. Cutting
        // nine to eight must leave 8, and five to two must leave 2; dropping from the front would
        // leave 9 or 5.
        for (std::size_t i = 0; i < c.before; ++i) s.wolves[i].cooldown = static_cast<float>(i + 1);
        forest_run::update_projectiles(s, TICK, cfg, {0, 0, 0}, open_world());
        EXPECT_EQ(s.wolves.size(), c.wolves) << c.name;
        // The slot's cooldown shows the longest wolf cooldown, 0 without wolves.
        const float longest =
            c.wolves == 0 || c.before == 0 ? 0.0f : static_cast<float>(std::min(c.before, c.wolves)) - TICK;
        EXPECT_NEAR(s.cooldowns[11], longest, 1e-5f) << c.name;
    }
}

}  // namespace step_rules
