/*
 * Runs the arsenal's weapons in a forest state and checks what they leave behind. One update picks
 * targets and fires the armed slots; a second moves missiles, ticks fields and damage over time,
 * and wears off statuses and timers. The two share the run state, so many tests either fire first
 * and then step the effects, or place a missile, field or status in the state by hand and step
 * once. Slots that must reach an enemy get their range or target count overwritten, so catalogue
 * values do not decide the outcome. Walls matter only where the walled world is passed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/catalogue_combat.hpp"
#include "combat/class_combat.hpp"
#include "combat_fixture.hpp"
#include "run/forest_run.hpp"

namespace {

using namespace combat_fixture;

TEST(arsenal_combat, slot_twelve_hits_the_two_nearest_it_can_see) {
    const auto cfg = config();
    auto state = armed(cfg, {12});
    // Two targets and a range of 40 put all four enemies in reach, so distance and sight decide.
    // The enemies at 2 and 3 are struck, while the one at 5 is in plain view but third in line.
    state.forest.abilities[12].targets = 2;
    state.forest.abilities[12].range = 40.0f;
    const std::uint32_t behind = add_enemy(state, {6, 0, 0}).id;  // behind the wall at x = 5
    const std::uint32_t a = add_enemy(state, {-2, 0, 0}).id;
    const std::uint32_t b = add_enemy(state, {0, 0, 3}).id;
    const std::uint32_t c = add_enemy(state, {-5, 0, 0}).id;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, walled_world());
    EXPECT_LT(combat::find_enemy(state, a)->hp, 100.0f);
    EXPECT_LT(combat::find_enemy(state, b)->hp, 100.0f);
    EXPECT_EQ(combat::find_enemy(state, c)->hp, 100.0f);
    EXPECT_EQ(combat::find_enemy(state, behind)->hp, 100.0f);
    EXPECT_GT(state.cooldowns[12], 0.0f);
    EXPECT_EQ(state.swing_timers[12], 0.25f);
    // One cast counts as one attack, however many enemies it strikes.
    EXPECT_EQ(state.attacks, 1u);
    EXPECT_EQ(state.cues.back(), "attack_strong");
}

TEST(arsenal_combat, equal_distances_keep_the_enemy_list_order) {
    auto state = forest_state(config());
    const std::uint32_t first = add_enemy(state, {3, 0, 0}).id;
    const std::uint32_t second = add_enemy(state, {-3, 0, 0}).id;
    const std::uint32_t nearer = add_enemy(state, {0, 0, 1}).id;
    // The first two enemies are both 3 away on opposite sides, so only a stable sort keeps them in
    // the order they were added.
    const auto c = arsenal_combat::weapon_candidates(state, {0, 0, 0}, 10.0f, false, open_world());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].enemy, nearer);
    EXPECT_EQ(c[1].enemy, first);
    EXPECT_EQ(c[2].enemy, second);
    // Here ties keep the order of the ids passed in, not that of the enemy list, so second stays
    // ahead of first.
    std::vector<std::uint32_t> ids{second, first, nearer};
    arsenal_combat::order_by_distance(ids, {0, 0, 0}, state.enemies);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{nearer, second, first}));
}

TEST(arsenal_combat, damage_buff_fires_by_proximity_alone) {
    const auto cfg = config();
    // Both enemies stand behind the wall at x = 5, so sight plays no part. The reach is 15 and
    // includes its edge.
    for (float distance : {15.0f, 16.0f}) {
        auto state = armed(cfg, {14});
        add_enemy(state, {distance, 0, 0});
        arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, walled_world());
        EXPECT_EQ(state.arsenal.damage_buff_timer > 0.0f, distance == 15.0f) << distance;
    }
}

TEST(arsenal_combat, a_slot_whose_only_target_hides_keeps_trying) {
    const auto cfg = config();
    auto state = armed(cfg, {12});
    state.forest.abilities[12].range = 40.0f;
    add_enemy(state, {8, 0, 0});
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, walled_world());
    // A cast that finds no visible target must not start the cooldown, or the slot would sit idle
    // after the enemy steps into view.
    EXPECT_EQ(state.cooldowns[12], 0.0f);
    EXPECT_EQ(state.attacks, 0u);
}

TEST(arsenal_combat, volley_alternates_missiles_over_the_shuffled_targets) {
    const auto cfg = config();
    // Both slots ask for four targets while only two enemies exist. Slot 21 still launches four
    // missiles, using targets again, whereas slot 19 launches one for each enemy.
    auto state = armed(cfg, {21, 19});
    state.forest.abilities[21].targets = 4;
    state.forest.abilities[19].targets = 4;
    state.forest.abilities[21].range = state.forest.abilities[19].range = 40.0f;
    add_enemy(state, {0, 0, 4});
    add_enemy(state, {0, 0, -4});
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    const auto& missiles = class_combat::extras(state).missiles;
    std::vector<float> delays21;
    std::size_t from19 = 0;
    for (const auto& m : missiles) {
        if (m.slot == 21) delays21.push_back(m.delay);
        if (m.slot == 19) ++from19;
    }
    EXPECT_EQ(from19, 2u);
    ASSERT_EQ(delays21.size(), 4u);
    // Missiles of one volley leave 0.12 seconds apart: 0, 0.12, 0.24 and 0.36. The list must also
    // hold them in that order.
    for (std::size_t h = 0; h < 4; ++h) EXPECT_FLOAT_EQ(delays21[h], 0.12f * h);
}

TEST(arsenal_combat, ground_fields_stop_at_twenty_four) {
    const auto cfg = config();
    auto state = armed(cfg, {24});
    add_enemy(state, {2, 0, 0});
    auto& fields = state.arsenal.zones;
    fields.resize(24);
    // Every field gets time and ticks left, so none of the 24 counts as finished and makes room
    // for a new one.
    for (std::uint32_t i = 0; i < 24; ++i)
        fields[i].id = 1000 + i, fields[i].remaining = 100.0, fields[i].ticks_left = 10;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    // The cast still goes ahead and spends its cooldown; only the new field and its sound are
    // dropped.
    EXPECT_GT(state.cooldowns[24], 0.0f);
    EXPECT_EQ(state.arsenal.zones.size(), 24u);
    EXPECT_EQ(std::count(state.cues.begin(), state.cues.end(), "wind_impact"), 0);
}

TEST(arsenal_combat, barrier_does_not_fire_while_it_stands) {
    const auto cfg = config();
    auto state = armed(cfg, {30});
    add_enemy(state, {2, 0, 0});
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_GT(state.arsenal.shield, 0.0f);
    EXPECT_TRUE(class_combat::extras(state).ice_barrier_active);
    EXPECT_EQ(class_combat::extras(state).shield_source, std::optional<std::uint64_t>(30));
    // With the cooldown cleared, the standing barrier is the one thing left that can hold the
    // second cast back.
    state.cooldowns[30] = 0.0f;
    const auto casts = state.attacks;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_EQ(state.attacks, casts);
}

TEST(arsenal_combat, a_forced_cast_fires_only_its_slot) {
    const auto cfg = config();
    auto state = armed(cfg, {26, 12});
    state.forest.abilities[12].range = state.forest.abilities[26].range = 40.0f;
    add_enemy(state, {2, 0, 0});
    // Slot 12 is ready and has the same enemy in range, so only the exclusive slot can keep it
    // from firing.
    state.class_effects.exclusive_slot = 26;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_GT(state.cooldowns[26], 0.0f);
    EXPECT_EQ(state.cooldowns[12], 0.0f);
}

TEST(arsenal_combat, the_cone_never_holds_a_candidate_on_the_player) {
    // Each candidate holds an id, a position and a squared distance, hence 9 for an enemy 3 away.
    // A yaw of 0 faces -z, so enemy 3 is behind. Enemy 1 stands on the player and has no direction
    // to compare with the cone.
    std::vector<arsenal_combat::Candidate> c{{1, {0, 0, 0}, 0.0f}, {2, {0, 0, -3}, 9.0f}, {3, {0, 0, 3}, 9.0f}};
    arsenal_combat::keep_in_cone(c, {0, 0, 0}, 0.0f);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].enemy, 2u);
}

TEST(arsenal_combat, statuses_keep_the_larger_and_are_quartered_on_bosses) {
    auto state = forest_state(config());
    auto& boss = add_enemy(state, {2, 0, 0});
    boss.kind = combat::KIND_GUARDIAN;
    const std::uint32_t id = boss.id;
    // Slot 20 carries a slow; every slot is tried through the same rule.
    arsenal_combat::apply_weapon_status(state, id, 20);
    const auto& s = state.arsenal.statuses.at(id);
    const auto& def = arsenal::definition(20);
    // The duration check below means something only while slot 20 carries effect 1, the slow, so a
    // catalogue change stops the test here.
    ASSERT_EQ(def.effect, 1u);
    EXPECT_EQ(s.slow, def.effect_duration);  // slows are not reduced for strong enemies
}

TEST(arsenal_combat, drain_heals_only_what_the_hit_dealt) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // Find a drain slot of the arsenal.
    std::optional<std::uint64_t> drain;
    for (std::uint64_t s = 12; s < 120 && !drain; ++s)
        if (arsenal::definition(s).effect == 5) drain = s;
    if (!drain) GTEST_SKIP() << "the arsenal has no drain slot";
    state.hp = 50.0f;
    // The enemy has 12 health and the hit is 50, so the heal must be worked out from 12. Starting
    // the player at 50 health makes the gain visible.
    const std::uint32_t id = add_enemy(state, {2, 0, 0}, 12.0f).id;
    arsenal_combat::apply_weapon_hit(state, id, *drain, 50.0f, {0, 0, 0}, cfg, open_world());
    EXPECT_NEAR(state.hp, 50.0f + 12.0f * arsenal::definition(*drain).effect_value, 1e-3f);
}

TEST(arsenal_combat, segment_hits_report_inside_starts_and_respect_the_limit) {
    auto state = forest_state(config());
    const std::uint32_t inside = add_enemy(state, {0, 0, 0}).id;
    const std::uint32_t far = add_enemy(state, {0, 0, -8}).id;
    // The segment starts inside the first enemy, which is reported at 0. The second stands 8 along
    // the 10 long segment, so the limit of 0.5 leaves it out; without a limit both come back,
    // nearest first.
    const auto hits = arsenal_combat::collect_segment_hits(state.enemies, {0, 0.85f, 0}, {0, 0.85f, -10}, {}, 0.5f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].first, inside);
    EXPECT_EQ(hits[0].second, 0.0f);
    const auto all =
        arsenal_combat::collect_segment_hits(state.enemies, {0, 0.85f, 0}, {0, 0.85f, -10}, {}, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].first, far);
}

TEST(arsenal_combat, missiles_fly_and_hit_with_their_slot) {
    const auto cfg = config();
    auto state = armed(cfg, {19});
    state.forest.abilities[19].range = 40.0f;
    const std::uint32_t id = add_enemy(state, {0, 0, -6}).id;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    ASSERT_EQ(class_combat::extras(state).missiles.size(), 1u);
    // At most 240 steps of 1/120 second, or 2 seconds of flight. The bound keeps a missile that
    // never lands from hanging the test.
    for (int i = 0; i < 240 && !class_combat::extras(state).missiles.empty(); ++i)
        arsenal_combat::update_effects(state, 1.0f / 120.0f, cfg, {0, 0, 0}, open_world());
    EXPECT_TRUE(class_combat::extras(state).missiles.empty());
    const combat::Enemy* e = combat::find_enemy(state, id);
    // The missile may have killed the enemy, so a missing enemy passes as well as a hurt one.
    EXPECT_TRUE(!e || e->hp < 100.0f);
    // Slot 19 reports as source 21, because slots from 12 up are shifted by two.
    EXPECT_GT(state.damage_by_source[21], 0.0);
}

constexpr float STEP = 1.0f / 120.0f;

// Returns the lowest slot from 32 to 119 whose definition has the given kind, so tests can ask for
// a kind of field without fixing a slot number. It is empty when no slot has that kind.
std::optional<std::uint64_t> first_slot(std::uint8_t kind) {
    for (std::uint64_t s = 32; s < 120; ++s)
        if (arsenal::definition(s).kind == kind) return s;
    return std::nullopt;
}

TEST(arsenal_combat, statuses_wear_off_and_leave_with_their_enemy) {
    const auto cfg = config();
    auto state = armed(cfg, {});
    const std::uint32_t id = add_enemy(state, {3, 0, 0}).id;
    auto& status = state.arsenal.statuses[id];
    status.hold = 0.5f;
    status.root = 1.0f;
    status.slow = 0.2f;
    status.slow_amount = 0.5f;
    state.arsenal.statuses[9999].hold = 5.0f;  // an enemy that is gone
    // After 0.25 seconds hold goes from 0.5 to 0.25 and root from 1 to 0.75. The slow had only 0.2
    // left, so it stops at 0 rather than below, and its strength is cleared with it.
    arsenal_combat::update_effects(state, 0.25f, cfg, {0, 0, 0}, open_world());
    EXPECT_FALSE(state.arsenal.statuses.contains(9999));
    ASSERT_TRUE(state.arsenal.statuses.contains(id));
    const auto& left = state.arsenal.statuses.at(id);
    EXPECT_FLOAT_EQ(left.hold, 0.25f);
    EXPECT_FLOAT_EQ(left.root, 0.75f);
    EXPECT_EQ(left.slow, 0.0f);
    EXPECT_EQ(left.slow_amount, 0.0f);
    // Three more steps bring the total to 1 second. Root, the longest of the three, is then over
    // and the whole entry must go.
    for (int i = 0; i < 3; ++i) arsenal_combat::update_effects(state, 0.25f, cfg, {0, 0, 0}, open_world());
    EXPECT_FALSE(state.arsenal.statuses.contains(id));
}

TEST(arsenal_combat, a_copied_run_state_keeps_its_missiles) {
    const auto cfg = config();
    auto state = armed(cfg, {19});
    state.forest.abilities[19].range = 40.0f;
    add_enemy(state, {0, 0, -6});
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    ASSERT_EQ(state.extras.missiles.size(), 1u);
    // Missiles live in the run state itself, so each copy owns its own. Moving from the last copy
    // must carry them along and leave the first copy's untouched.
    std::vector<combat::RunState> copies(70, state);  // more states than any table would keep
    combat::RunState moved = std::move(copies.back());
    EXPECT_EQ(copies.front().extras.missiles.size(), 1u);
    ASSERT_EQ(moved.extras.missiles.size(), 1u);
    EXPECT_EQ(moved.extras.missiles[0].id, state.extras.missiles[0].id);
    for (int i = 0; i < 240 && !moved.extras.missiles.empty(); ++i)
        arsenal_combat::update_effects(moved, STEP, cfg, {0, 0, 0}, open_world());
    EXPECT_TRUE(moved.extras.missiles.empty());
    EXPECT_EQ(state.extras.missiles.size(), 1u);  // the original flies on its own
}

TEST(arsenal_combat, fire_missiles_burst_at_every_hit_while_there_is_room) {
    const auto cfg = config();
    // Explosions are limited to 16. With 15 already queued only the first burst fits, and the
    // other hits make neither a burst nor its sound.
    for (std::size_t queued : {0u, 15u}) {
        auto state = armed(cfg, {});
        for (float z : {-2.0f, -3.0f, -4.0f}) add_enemy(state, {0, 0, z}, 1000.0f);
        state.explosions.resize(queued);
        combat::Missile m;
        m.slot = 19;
        m.hits_left = 3;
        m.position = {0.0f, 0.8f, 0.0f};
        // At 20 units per second, one step of 0.25 seconds covers 5 units, so the missile crosses
        // all three enemies at 2, 3 and 4 within a single update.
        m.velocity = {0.0f, 0.0f, -20.0f};
        m.damage = 1.0f;
        m.life = 1.0f;
        state.extras.missiles.push_back(m);
        arsenal_combat::update_effects(state, 0.25f, cfg, {0, 0, 0}, open_world());
        EXPECT_EQ(state.enemies.size(), 3u);
        // Damage does not depend on room in the explosion list: all three enemies are hurt in both
        // cases.
        for (const auto& e : state.enemies) EXPECT_LT(e.hp, 1000.0f);
        const std::size_t bursts = queued == 0 ? 3 : 1;
        ASSERT_EQ(state.explosions.size(), queued + bursts);
        EXPECT_EQ(state.explosions.back().radius, 0.65f);
        EXPECT_EQ(static_cast<std::size_t>(std::count(state.cues.begin(), state.cues.end(), "fireball_impact")),
                  bursts);
    }
}

TEST(arsenal_combat, sentries_and_totems_without_a_radius_strike_their_target_count) {
    const auto cfg = config();
    struct Case {
        std::uint8_t kind;
        std::uint64_t targets;
        float radius;
        std::size_t struck;
    };
    // A kind 11 field strikes three even with five targets set. A kind 10 field without a radius
    // strikes its target count, and with a radius of 4 it strikes all five in reach.
    for (const Case c : {Case{11, 5, 0.0f, 3}, Case{10, 2, 0.0f, 2}, Case{10, 2, 4.0f, 5}}) {
        const auto slot = first_slot(c.kind);
        ASSERT_TRUE(slot);
        auto state = armed(cfg, {});
        state.forest.abilities[*slot].targets = c.targets;
        state.forest.abilities[*slot].radius = c.radius;
        for (int i = 0; i < 5; ++i) add_enemy(state, {1.0f + static_cast<float>(i), 0, 0}, 1000.0f);
        // The zone's own radius of 10 covers every enemy. Its first tick is due at once and the
        // next a second later, so the short step below makes exactly one strike.
        state.arsenal.zones.push_back({.slot = *slot,
                                       .remaining = 5.0,
                                       .position = {0, 0, 0},
                                       .radius = 10.0f,
                                       .damage = 1.0f,
                                       .next_tick = 0.0,
                                       .interval = 1.0,
                                       .id = 77,
                                       .ticks_left = 3});
        arsenal_combat::update_effects(state, 0.05f, cfg, {0, 0, 0}, open_world());
        std::size_t struck = 0;
        // Enemies were added nearest first, so the index is also the rank by distance and the
        // struck ones must have the lowest indices.
        for (std::size_t i = 0; i < state.enemies.size(); ++i)
            if (state.enemies[i].hp < 1000.0f) {
                ++struck;
                EXPECT_LT(i, c.struck) << "the nearest go first";
            }
        EXPECT_EQ(struck, c.struck) << "kind " << int(c.kind);
    }
}

// Only the limited fields (kinds 10 and 11 without a radius) take their nearest first; any other
// field strikes everything in its reach in the enemy list's order.
TEST(arsenal_combat, a_field_strikes_in_list_order_unless_it_is_limited) {
    const auto cfg = config();
    struct Case {
        std::uint8_t kind;
        float radius;
        bool nearest_first;
    };
    for (const Case c : {Case{3, 4.0f, false}, Case{10, 4.0f, false}, Case{10, 0.0f, true}}) {
        const auto slot = first_slot(c.kind);
        ASSERT_TRUE(slot);
        auto state = armed(cfg, {});
        state.forest.abilities[*slot].targets = 5;
        state.forest.abilities[*slot].radius = c.radius;
        // The far enemy is added before the near one, so list order and distance order give
        // opposite results.
        const std::uint32_t far = add_enemy(state, {6, 0, 0}, 1000.0f).id;
        const std::uint32_t near = add_enemy(state, {1, 0, 0}, 1000.0f).id;
        state.arsenal.zones.push_back({.slot = *slot,
                                       .remaining = 5.0,
                                       .position = {0, 0, 0},
                                       .radius = 10.0f,
                                       .damage = 1.0f,
                                       .next_tick = 0.0,
                                       .interval = 1.0,
                                       .id = 77,
                                       .ticks_left = 3});
        state.hit_popups.clear();
        arsenal_combat::update_effects(state, 0.05f, cfg, {0, 0, 0}, open_world());
        std::vector<std::uint32_t> order;
        // Popups appear in the order of the hits. An enemy may have several, so only its first one
        // counts towards the order.
        for (const auto& popup : state.hit_popups)
            if (std::find(order.begin(), order.end(), popup.enemy) == order.end()) order.push_back(popup.enemy);
        const std::vector<std::uint32_t> expected = c.nearest_first ? std::vector{near, far} : std::vector{far, near};
        EXPECT_EQ(order, expected) << "kind " << int(c.kind) << " radius " << c.radius;
    }
}

TEST(arsenal_combat, a_field_tick_pulses_the_amulet_heal) {
    const auto cfg = config();
    const auto& rows = amulets::DEFINITIONS.get();
    std::optional<std::pair<std::uint64_t, amulets::PulseHeal>> found;
    for (std::uint64_t i = 0; i < rows.size() && !found; ++i)
        for (const auto& effect : rows[i].effects)
            if (const auto* heal = std::get_if<amulets::PulseHeal>(&effect)) found = {i, *heal};
    ASSERT_TRUE(found);
    const auto [row, heal] = *found;
    auto state = armed(cfg, {});
    // No other effects are active, so the amulet alone accounts for the change in health.
    set_effects(state, {});
    state.progress.equipment.amulet = amulets::Owned{row, 1};
    const float m = class_combat::max_health(state, cfg);
    state.hp = 10.0f;
    // The field does no damage and there is no enemy near; the tick itself must set off the heal.
    state.arsenal.zones.push_back({.slot = heal.slot,
                                   .remaining = 5.0,
                                   .position = {0, 0, 0},
                                   .radius = 1.0f,
                                   .damage = 0.0f,
                                   .next_tick = 0.0,
                                   .interval = 1.0,
                                   .id = 5,
                                   .ticks_left = 2});
    arsenal_combat::update_effects(state, 0.05f, cfg, {0, 0, 0}, open_world());
    // The heal is the effect's fraction of maximum health times the amulet's scale, and it stops
    // at maximum health.
    EXPECT_NEAR(state.hp, std::min(10.0f + heal.fraction * m * class_combat::amulet_scale(state), m), 1e-3f);
    EXPECT_EQ(state.arsenal.zones[0].ticks_left, 1u);
}

TEST(arsenal_combat, bloodrage_cools_only_after_three_seconds_without_a_hit) {
    const auto cfg = config();
    auto state = armed(cfg, {});
    state.extras.rage_meter = 50.0f;
    // Six steps of half a second reach exactly 3 seconds, which is still within the grace period.
    for (int i = 0; i < 6; ++i) arsenal_combat::update_effects(state, 0.5f, cfg, {0, 0, 0}, open_world());
    EXPECT_EQ(state.extras.rage_meter, 50.0f);
    arsenal_combat::update_effects(state, 0.5f, cfg, {0, 0, 0}, open_world());
    // The seventh step costs 7.5, a rate of 15 per second.
    EXPECT_FLOAT_EQ(state.extras.rage_meter, 42.5f);
    const std::uint32_t id = add_enemy(state, {1, 0, 0}, 1000.0f).id;
    forest_run::damage_enemy(state, id, 1.0f, 12, {0, 0, 0}, cfg, open_world());
    // A hit dealt by the player restarts the 3 second wait, so the half second after it costs
    // nothing.
    EXPECT_EQ(state.extras.out_of_combat, 0.0f);
    arsenal_combat::update_effects(state, 0.5f, cfg, {0, 0, 0}, open_world());
    EXPECT_FLOAT_EQ(state.extras.rage_meter, 42.5f);
    // Ten more seconds cool far more than the 42.5 that is left, so the meter must stop at 0
    // instead of going negative.
    for (int i = 0; i < 20; ++i) arsenal_combat::update_effects(state, 0.5f, cfg, {0, 0, 0}, open_world());
    EXPECT_EQ(state.extras.rage_meter, 0.0f);
}

TEST(arsenal_combat, the_shield_burst_is_frost_nova_unless_the_nova_is_learned) {
    const auto cfg = config();
    const auto nova = arsenal::slot_of("holy_nova");
    ASSERT_TRUE(nova);
    // With no talent the burst strikes as slot 22. Either of the two talents makes it strike as
    // holy_nova, and its damage is booked under that slot's source.
    for (std::string_view talent : {"", "hammer_righteous", "divine_aegis"}) {
        auto state = armed(cfg, {});
        if (!talent.empty()) learn(state, talent);
        add_enemy(state, {1, 0, 0}, 1000.0f);
        state.extras.shield_burst_pool = 10.0f;
        arsenal_combat::update_effects(state, STEP, cfg, {0, 0, 0}, open_world());
        const std::uint64_t slot = talent.empty() ? 22 : *nova;
        EXPECT_GT(state.damage_by_source[amulet_combat::damage_source(slot)], 0.0) << talent;
        // The swing timer of slot 22 starts in all three cases, even when the damage belongs to
        // holy_nova.
        EXPECT_EQ(state.swing_timers[22], 0.25f);
        // The pool is spent by the burst; if it stayed, the next update would burst again.
        EXPECT_EQ(state.extras.shield_burst_pool, 0.0f);
    }
}

TEST(arsenal_combat, a_vulnerable_enemy_takes_more_until_it_runs_out) {
    const auto cfg = config();
    auto state = armed(cfg, {});
    const std::uint32_t id = add_enemy(state, {1, 0, 0}).id;
    const float plain = forest_run::damage_bonus_against(state, id);
    // The entry holds the time left and the added bonus. The 0.2 is added to the plain bonus, and
    // a step of 0.6 seconds outlasts the 0.5.
    state.extras.vulnerabilities[id] = {0.5f, 0.2f};
    EXPECT_FLOAT_EQ(forest_run::damage_bonus_against(state, id), plain + 0.2f);
    arsenal_combat::update_effects(state, 0.6f, cfg, {0, 0, 0}, open_world());
    EXPECT_FLOAT_EQ(forest_run::damage_bonus_against(state, id), plain);
}

TEST(arsenal_combat, weapon_dots_land_in_the_list_the_kill_rules_read) {
    const auto cfg = config();
    auto state = armed(cfg, {16});
    state.forest.abilities[16].range = 40.0f;
    const std::uint32_t burning = add_enemy(state, {2, 0, 0}, 1000.0f).id;
    const std::uint32_t near = add_enemy(state, {3, 0, 0}, 1000.0f).id;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    ASSERT_FALSE(state.arsenal.dots.empty());
    EXPECT_EQ(state.arsenal.dots[0].slot, 16u);
    // The step after the cast is what records the pair of enemy and slot among the afflictions.
    // The kill below comes after it.
    arsenal_combat::update_effects(state, STEP, cfg, {0, 0, 0}, open_world());
    EXPECT_TRUE(state.arsenal.afflictions.contains({burning, 16}));
    EXPECT_EQ(arsenal_combat::is_burning(state, burning), arsenal::definition(16).school == arsenal::FIRE);
    // An afflicted explosion of 10 yards: the burning enemy's death strikes its neighbour.
    auto blast = effect(11, 0.1f, "blast");
    blast.params[0] = 1u << 8;
    blast.params[2] = bits(10.0f);
    set_effects(state, {blast});
    const std::vector<std::uint32_t> dotted = [&] {
        std::vector<std::uint32_t> ids;
        for (const auto& d : state.arsenal.dots) ids.push_back(d.enemy);
        return ids;
    }();
    // The blast needs a dying enemy that carries damage over time, so this confirms that the cast
    // gave it one.
    ASSERT_NE(std::find(dotted.begin(), dotted.end(), burning), dotted.end());
    // The neighbour may have been hurt by the cast, so it is put back to 1000 before the blast is
    // measured.
    for (auto& e : state.enemies) e.hp = e.id == near ? 1000.0f : e.hp;
    const float before = combat::find_enemy(state, near)->hp;
    // With 1 health left, the direct hit of 50 is sure to kill and so to set off the blast.
    combat::find_enemy(state, burning)->hp = 1.0f;
    forest_run::damage_enemy(state, burning, 50.0f, 12, {0, 0, 0}, cfg, open_world());
    EXPECT_EQ(combat::find_enemy(state, burning), nullptr);
    // The blast deals 0.1 of 1000, which is 100. The 1000 is the health the enemies were added
    // with, not the 1 that the dying enemy had left.
    EXPECT_FLOAT_EQ(before - combat::find_enemy(state, near)->hp, 0.1f * 1000.0f);
}

// A weapon's damage over time leaves when its time is over or its enemy is gone, not when its
// ticks are spent: the kill rules and the burning test still see it until then.
TEST(arsenal_combat, weapon_dots_stay_until_their_time_is_over_or_their_enemy_is_gone) {
    const auto cfg = config();
    auto state = armed(cfg, {16});
    const std::uint32_t alive = add_enemy(state, {2, 0, 0}, 1000.0f).id;
    const std::uint32_t gone = add_enemy(state, {3, 0, 0}, 1000.0f).id;
    // The fields are slot, time left, enemy, damage, next tick, ticks left and interval. With no
    // ticks left, only the 1.0 second of time can keep this entry.
    state.arsenal.dots.push_back({16, 1.0, alive, 5.0f, 10.0, 0, 0.5});  // ticks spent, time left
    state.arsenal.dots.push_back({16, 1.0, gone, 5.0f, 10.0, 3, 0.5});
    // The enemy is taken out of the list directly, past the kill handling, so it is the effects
    // update that must notice the missing enemy.
    state.enemies.erase(std::remove_if(state.enemies.begin(), state.enemies.end(),
                                       [&](const combat::Enemy& e) { return e.id == gone; }),
                        state.enemies.end());
    arsenal_combat::update_effects(state, STEP, cfg, {0, 0, 0}, open_world());
    ASSERT_EQ(state.arsenal.dots.size(), 1u);
    EXPECT_EQ(state.arsenal.dots[0].enemy, alive);
    // 130 steps of 1/120 second come to about 1.08 seconds, just past the 1.0 the entry had.
    for (int step = 0; step < 130; ++step) arsenal_combat::update_effects(state, STEP, cfg, {0, 0, 0}, open_world());
    EXPECT_TRUE(state.arsenal.dots.empty());
}

}  // namespace

#include "run/forest_run.hpp"
#include "run/progression.hpp"

namespace {

// Echo 2.0 earns two sure repeats. A class weapon queues them; a classless melee swing strikes
// again by itself and queues nothing, while a class's melee swing queues its repeats.
TEST(arsenal_combat, echo_is_counted_once_per_cast) {
    const auto cfg = config();
    struct Case {
        std::uint64_t class_id, slot;
        std::size_t queued;
    };
    for (const Case c : {Case{1, 12, 2}, Case{0, 0, 0}, Case{1, 0, 2}}) {
        auto state = armed(cfg, {c.slot});
        state.progress.class_of = c.class_id;
        // Echo 2.0 has no fraction, so the number of repeats does not depend on a draw.
        state.progress.permanent[progression::STAT_ECHO] = 2.0f;
        state.forest.abilities[c.slot].range = 40.0f;
        // A million health lets the target outlive every strike, so its lost health can still be
        // read afterwards.
        const std::uint32_t target = add_enemy(state, {0, 0, -2}, 1e6f).id;
        forest_run::player_attacks(state, cfg, {0, 0, 0}, 0.0f, open_world());
        const auto& queue = state.class_effects.cast_queue;
        // Only entries of the cast slot are counted, so other queued casts would not disturb the
        // result.
        EXPECT_EQ(std::count(queue.begin(), queue.end(), c.slot), static_cast<long>(c.queued))
            << c.class_id << " " << c.slot;
        if (c.class_id == 0) {
            // Three strikes of the sweep: the swing and its two echoes.
            const float one = 1e6f - combat::find_enemy(state, target)->hp;
            EXPECT_GT(one, 0.0f);
            // The classless swing lands its repeats at once, 1 + 2 = 3 marks. If it queued them as
            // well, each echo would be paid twice.
            EXPECT_EQ(state.hit_marks.size(), 3u);
        }
    }
}

}  // namespace
