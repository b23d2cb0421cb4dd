/*
 * Puts small hand-placed groups of enemies around a player and checks what a cast leaves in the
 * run state: cooldowns, damage by source, missiles, zones, damage over time or a shield. Most
 * tests arm one slot, adjust its figures or the player's health, then make one call, because the
 * update reads all of this from the state. Two tests cast nothing and query the candidate lists
 * and the piston's placement instead. The later tests follow shields through `arsenal_combat`,
 * first the cast and then repeated effect steps, with and without the amulet that adds to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/catalogue_combat.hpp"
#include "combat/class_combat.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

// Returns the lowest slot from 32 to 119 with the given kind and, when one is passed, the given
// effect. Tests thus follow the catalogue instead of fixed numbers. Kind 9 needs the second
// argument because it covers heals (6), wards (7) and immunities (11). An empty result means that
// no slot matches, so callers assert before they dereference it.
std::optional<std::uint64_t> first_slot(std::uint8_t kind, std::optional<std::uint32_t> effect = std::nullopt) {
    for (std::uint64_t s = 32; s < 120; ++s) {
        const auto& d = arsenal::definition(s);
        if (d.kind == kind && (!effect || d.effect == *effect)) return s;
    }
    return std::nullopt;
}

TEST(catalogue_combat, a_heal_fires_below_85_percent_or_when_replayed) {
    const auto cfg = config();
    const auto heal = first_slot(9, 6);
    ASSERT_TRUE(heal);
    struct Case {
        float health;
        bool forced;
        bool near;
        bool fires;
    };
    // A heal needs both low health and an enemy near: 0.8 of maximum fires with an enemy at 10
    // units but not without one, and 0.9 does not fire even with one. Forcing skips both
    // conditions, so the last case fires at full health and alone.
    const Case cases[] = {
        {0.9f, false, true, false}, {0.8f, false, true, true}, {0.8f, false, false, false}, {1.0f, true, false, true}};
    for (const auto& c : cases) {
        // Each case gets a new state, since a cooldown left by an earlier cast would decide the
        // next result.
        auto state = armed(cfg, {*heal});
        state.hp = c.health * class_combat::max_health(state, cfg);
        if (c.near) add_enemy(state, {10, 0, 0});
        state.class_effects.forcing = c.forced;
        catalogue_combat::update_abilities(state, cfg, {0, 0, 0}, 0.0f, open_world());
        EXPECT_EQ(state.cooldowns[*heal] > 0.0f, c.fires) << c.health << " " << c.forced;
    }
}

TEST(catalogue_combat, heals_strike_enemies_within_half_the_third_word) {
    const auto cfg = config();
    const auto heal = first_slot(9, 6);
    ASSERT_TRUE(heal);
    auto state = armed(cfg, {*heal});
    auto strike = effect(21, 0.5f, "strike");
    strike.params[2] = bits(10.0f);  // yards: 5 units
    set_effects(state, {strike});
    // Ids are kept instead of the references `add_enemy` returns, so the lookups after the cast do
    // not depend on where the enemies are stored.
    const std::uint32_t inside = add_enemy(state, {4.9f, 0, 0}, 1000.0f).id;
    const std::uint32_t outside = add_enemy(state, {5.2f, 0, 0}, 1000.0f).id;
    // `apply_self_effect` takes no position, so the centre of the strike has to be in the state
    // before the call.
    state.extras.player_position = {0, 0, 0};
    catalogue_combat::apply_self_effect(state, *heal, cfg);
    const float u = progression::ability_effect_value(state.progress, *heal);
    // With a value of zero the expected damage would be zero too, and the comparison below would
    // prove nothing.
    ASSERT_GT(u, 0.0f);
    // The strike deals a share of the heal, not of the enemy's health. If u were 0.2 and maximum
    // health 200, the heal would be worth 40 and the strike 0.5 x 40 = 20.
    EXPECT_NEAR(1000.0f - combat::find_enemy(state, inside)->hp, 0.5f * u * class_combat::max_health(state, cfg),
                1e-2f);
    EXPECT_EQ(combat::find_enemy(state, outside)->hp, 1000.0f);
}

TEST(catalogue_combat, damage_over_time_with_status_ticks_at_the_slot_interval) {
    const auto cfg = config();
    const auto slot = first_slot(6);
    ASSERT_TRUE(slot);
    auto state = armed(cfg, {*slot});
    state.progress.slots[*slot].duration = 1.7f;  // a longer effect no longer divides evenly
    state.forest.abilities[*slot].range = 40.0f;
    add_enemy(state, {3, 0, 0}, 1000.0f);
    catalogue_combat::update_abilities(state, cfg, {0, 0, 0}, 0.0f, open_world());
    ASSERT_EQ(state.arsenal.dots.size(), 1u);
    const auto& dot = state.arsenal.dots[0];
    const double i = progression::tick_interval(state.progress, *slot);
    EXPECT_EQ(dot.interval, i);
    // The first tick comes one whole interval after the cast, not at the cast itself.
    EXPECT_EQ(dot.next_tick, i);
    const double t = progression::ability_duration(state.progress, *slot);
    // The small addend decides the exact divisions. A ratio of 3.4 gives 4 ticks either way, but a
    // ratio of exactly 4 becomes 4.00001 and rounds up to 5.
    EXPECT_EQ(dot.ticks_left, static_cast<std::uint32_t>(std::ceil(t / i + 0.00001)));
}

TEST(catalogue_combat, an_immunity_cools_down_after_it_ends) {
    const auto cfg = config();
    const auto immunity = first_slot(9, 11);
    ASSERT_TRUE(immunity);
    auto state = armed(cfg, {*immunity});
    state.hp = 10.0f;
    add_enemy(state, {5, 0, 0});
    catalogue_combat::update_abilities(state, cfg, {0, 0, 0}, 0.0f, open_world());
    // The duration is added to the cooldown when the cast happens, so no later event has to start
    // it: a cooldown of 60 s and a duration of 5 s would be stored as 65.
    EXPECT_FLOAT_EQ(state.cooldowns[*immunity], progression::ability_cooldown(state.progress, *immunity, state.forest) +
                                                    progression::ability_duration(state.progress, *immunity));
}

TEST(catalogue_combat, a_totem_fires_through_walls_and_stands_at_the_feet) {
    const auto cfg = config();
    const auto totem = first_slot(10);
    ASSERT_TRUE(totem);
    auto state = armed(cfg, {*totem});
    add_enemy(state, {12, 0, 0});
    catalogue_combat::update_abilities(state, cfg, {1, 0, 1}, 0.0f, walled_world());
    const auto& fields = state.arsenal.zones;
    ASSERT_EQ(fields.size(), 1u);
    // The player stands away from the origin here, which tells a zone placed at the caster from
    // one placed at a default position or at the enemy at x = 12.
    EXPECT_EQ(fields[0].position, glm::vec3(1, 0, 1));
}

TEST(catalogue_combat, a_chain_jumps_with_falling_damage) {
    const auto cfg = config();
    const auto chain = first_slot(4);
    ASSERT_TRUE(chain);
    auto state = armed(cfg, {*chain});
    // Five targets are allowed but three enemies stand there, so the chain must also end cleanly
    // when it runs out of enemies. They are 5 units apart, inside the 6-unit jump, while the third
    // is 10 from the first and can be reached only from the second.
    state.forest.abilities[*chain].targets = 5;
    state.forest.abilities[*chain].radius = 12.0f;  // 6 units
    state.forest.abilities[*chain].range = 60.0f;
    const std::uint32_t a = add_enemy(state, {5, 0, 0}, 1e6f).id;
    const std::uint32_t b = add_enemy(state, {10, 0, 0}, 1e6f).id;
    const std::uint32_t c = add_enemy(state, {15, 0, 0}, 1e6f).id;
    catalogue_combat::update_abilities(state, cfg, {0, 0, 0}, 0.0f, open_world());
    // Ratios are compared below, so the slot's own damage figure does not matter. The very high
    // health keeps all three enemies alive through the chain.
    const float da = 1e6f - combat::find_enemy(state, a)->hp;
    const float db = 1e6f - combat::find_enemy(state, b)->hp;
    const float dc = 1e6f - combat::find_enemy(state, c)->hp;
    ASSERT_GT(da, 0.0f);
    // Critical hits are off in the fixture; each jump keeps 0.92 of the one before.
    EXPECT_NEAR(db / da, 0.92f, 1e-3f);
    // Two jumps multiply: 0.92 x 0.92 = 0.8464.
    EXPECT_NEAR(dc / da, 0.8464f, 1e-3f);
}

// The two candidate lists differ on purpose: an enemy with `returning` set is left out for
// abilities but stays in the list for weapons. Sharing one filter between them would break one of
// the two expectations.
TEST(catalogue_combat, returning_guardians_are_no_candidates) {
    auto state = forest_state(config());
    auto& g = add_enemy(state, {2, 0, 0});
    g.returning = true;
    EXPECT_TRUE(catalogue_combat::ability_candidates(state, {0, 0, 0}, 10.0f, open_world()).empty());
    EXPECT_EQ(arsenal_combat::weapon_candidates(state, {0, 0, 0}, 10.0f, false, open_world()).size(), 1u);
}

TEST(catalogue_combat, piston_spot_falls_back_beside_the_target) {
    const auto wall = walled_world();
    // Player beyond the wall's right side; the spot toward the player lies inside the wall.
    const auto spot = catalogue_combat::piston_spot({10, 0, 0}, {4.0f, 0, 0}, wall);
    ASSERT_TRUE(spot);
    // The preferred spot lies 0.85 from the target toward the player: 4.0 + 0.85 = 4.85, as the
    // player is at x = 10. The wall covers it, so a different spot must come back.
    EXPECT_NE(*spot, glm::vec3(4.85f, 0, 0));
    physics::BlockWorld boxed;
    physics::BlockBox box;
    box.min = {-3, 0, -3};
    box.max = {3, 3, 3};
    box.obstacle = true;
    boxed.boxes.push_back(box);
    boxed.rebuild();
    // The obstacle reaches 3 units from the target on each side, which blocks the fallback spots
    // as well, and the result is empty. Callers must be ready for that.
    EXPECT_FALSE(catalogue_combat::piston_spot({10, 0, 0}, {0, 0, 0}, boxed));
}

// Casts each catalogue slot once in a new state and checks the trace that its kind should leave. A
// new kind needs a case in the switch, room in `fired` and, if this update casts it, a higher
// bound in the last loop.
TEST(catalogue_combat, every_catalogue_slot_fires_by_its_kind) {
    const auto cfg = config();
    std::array<int, 12> fired{};
    for (std::uint64_t slot = 32; slot < 120; ++slot) {
        const auto& def = arsenal::definition(slot);
        auto state = armed(cfg, {slot});
        state.hp = 0.3f * class_combat::max_health(state, cfg);  // heals and immunities have work
        // Three enemies in front of the player, close enough for the shortest reach.
        for (const glm::vec3 at : {glm::vec3{0, 0, -0.9f}, glm::vec3{0.3f, 0, -0.85f}, glm::vec3{-0.3f, 0, -0.85f}})
            add_enemy(state, at, 100000.0f);
        const auto zones = state.arsenal.zones.size();
        catalogue_combat::update_abilities(state, cfg, {0, 0, 0}, 0.0f, open_world());
        const bool cast = state.cooldowns[slot] > 0.0f;
        // Slots of kind 11 must stay uncast by this update even with enemies in reach. They leave
        // before the counter, which is why the closing loop ends at kind 10.
        if (def.kind == 11) {
            EXPECT_FALSE(cast) << slot << " is cast by other rules only";
            continue;
        }
        ASSERT_TRUE(cast) << "slot " << slot << " kind " << int(def.kind);
        ++fired[def.kind];
        // The shared bookkeeping is the same for all kinds cast here: one attack counted and a
        // swing timer of 0.25.
        EXPECT_EQ(state.attacks, 1u) << slot;
        EXPECT_EQ(state.swing_timers[slot], 0.25f) << slot;
        const auto& missiles = class_combat::extras(state).missiles;
        const bool struck = state.damage_by_source[amulet_combat::damage_source(slot)] > 0.0;
        switch (def.kind) {
            case 0:
            case 1:
                // Projectile speed, not kind, decides when damage lands. A slot with a speed must
                // have missiles in flight and no damage booked yet; one without must have struck
                // within the same call.
                if (def.projectile_speed > 0.0f) {
                    ASSERT_FALSE(missiles.empty()) << slot;
                    EXPECT_FALSE(struck) << slot << " strikes only when its missile lands";
                    // A second missile shows how a volley is spaced: kind 1 sends it 0.12 after
                    // the first, kind 0 releases both together.
                    if (missiles.size() > 1) {
                        EXPECT_FLOAT_EQ(missiles[1].delay, def.kind == 1 ? 0.12f : 0.0f) << slot;
                    }
                } else {
                    EXPECT_TRUE(struck) << slot;
                }
                break;
            case 2:
            case 4:
            case 5:
            case 7:
            case 8: EXPECT_TRUE(struck) << slot; break;
            case 3:
            case 10: EXPECT_EQ(state.arsenal.zones.size(), zones + 1) << slot; break;
            case 6:
                // The damage belongs to the later ticks, so at the cast there is an entry in the
                // list but nothing booked for the slot.
                EXPECT_FALSE(state.arsenal.dots.empty()) << slot;
                EXPECT_FALSE(struck) << slot << " deals no hit at cast";
                break;
            case 9: EXPECT_NE(std::find(state.cues.begin(), state.cues.end(), "heal"), state.cues.end()) << slot; break;
            default: ADD_FAILURE() << "unknown kind " << int(def.kind);
        }
    }
    // A kind that lost its last slot would skip its checks above without a failure; this loop
    // reports it.
    for (std::size_t kind = 0; kind < 11; ++kind) EXPECT_GT(fired[kind], 0) << "no slot of kind " << kind;
}

TEST(catalogue_combat, a_finisher_doubles_below_thirty_percent) {
    const auto cfg = config();
    const auto finisher = first_slot(7);
    ASSERT_TRUE(finisher);
    // The threshold is strict: an enemy at exactly 0.30 of its health takes plain damage, one at
    // 0.29 takes double.
    for (const auto& [fraction, factor] : {std::pair{0.29f, 2.0f}, {0.30f, 1.0f}}) {
        auto state = armed(cfg, {*finisher});
        auto& e = add_enemy(state, {0, 0, -0.9f}, 100000.0f);
        e.hp = fraction * e.max_hp;
        const float hp = e.hp;
        // The plain damage is read before the cast, from the same state that the cast will use.
        const float d = class_combat::hit_damage(state, *finisher);
        catalogue_combat::update_abilities(state, cfg, {0, 0, 0}, 0.0f, open_world());
        EXPECT_NEAR(hp - state.enemies[0].hp, factor * d, 1e-2f) << fraction;
    }
}

}  // namespace

namespace {

using namespace combat_fixture;

// The amulet whose `shield_on_hit` names the slot.
std::optional<std::pair<std::uint64_t, amulets::ShieldOnHit>> cast_shield_amulet(std::uint64_t slot) {
    // Scans the amulet rows in order and returns the first match: its row index, which tests put
    // into `amulets::Owned` to wear that amulet, and a copy of the effect with its fraction and
    // cap.
    const auto& rows = amulets::DEFINITIONS.get();
    for (std::uint64_t i = 0; i < rows.size(); ++i)
        for (const auto& effect : rows[i].effects)
            if (const auto* shield = std::get_if<amulets::ShieldOnHit>(&effect); shield && shield->slot == slot)
                return std::pair{i, *shield};
    return std::nullopt;
}

TEST(catalogue_combat, a_ward_without_a_duration_lasts_until_used_up) {
    const auto cfg = config();
    const auto ward = arsenal::slot_of("iron_ward");
    ASSERT_TRUE(ward);
    ASSERT_EQ(arsenal::definition(*ward).effect, 7);
    auto state = armed(cfg, {*ward});
    // A duration of zero is this test's precondition; it stands for no time limit, not for a
    // shield that ends at once.
    ASSERT_EQ(progression::ability_duration(state.progress, *ward), 0.0f);
    catalogue_combat::apply_self_effect(state, *ward, cfg);
    const float shield = state.arsenal.shield;
    EXPECT_GT(shield, 0.0f);
    // 240 steps of 1/120 make two seconds. The shield must come out exactly equal, so no step may
    // drain it even slightly.
    for (int step = 0; step < 240; ++step)
        arsenal_combat::update_effects(state, 1.0f / 120.0f, cfg, {0, 0, 0}, open_world());
    EXPECT_EQ(state.arsenal.shield, shield);
}

TEST(catalogue_combat, casts_add_the_amulets_shield_after_their_own) {
    const auto cfg = config();
    // The three "Casts grant" amulets: two wards of the catalogue's self casts and the ice barrier.
    for (const char* reference : {"iron_ward", "pw_shield", "ice_barrier"}) {
        const auto slot = arsenal::slot_of(reference);
        ASSERT_TRUE(slot) << reference;
        const auto found = cast_shield_amulet(*slot);
        ASSERT_TRUE(found) << reference;
        const auto [row, effect] = *found;
        auto plain = armed(cfg, {*slot});
        auto with_amulet = armed(cfg, {*slot});
        with_amulet.progress.equipment.amulet = amulets::Owned{row, 1};
        const float m = class_combat::max_health(with_amulet, cfg);
        for (auto* state : {&plain, &with_amulet}) {
            // Slots below 32 are cast by the weapon update, the others through the catalogue's
            // self effect. The amulet must add its shield on both paths.
            if (*slot < 32) {
                add_enemy(*state, {2, 0, 0}, 1e6f);  // the barrier goes up with an enemy near
                arsenal_combat::update_weapons(*state, cfg, {0, 0, 0}, 0.0f, open_world());
            } else {
                catalogue_combat::apply_self_effect(*state, *slot, cfg);
            }
        }
        ASSERT_GT(plain.arsenal.shield, 0.0f) << reference;
        // The amulet may raise the ability's own figure too: its own shield is u x maximum health.
        const float own = progression::ability_effect_value(with_amulet.progress, *slot) * m;
        const float scale = class_combat::amulet_scale(with_amulet);
        // The cap limits the amulet's gain but never cuts the cast's own shield. With m = 200,
        // fraction 0.1, scale 1 and cap 0.2, an own shield of 30 becomes min(50, 40) = 40, while
        // an own shield of 50 gives min(70, 40) = 40 and the outer max keeps 50.
        const float expected = std::max(own, std::min(own + effect.fraction * m * scale, effect.cap * m));
        EXPECT_NEAR(with_amulet.arsenal.shield, expected, 1e-3f) << reference;
        if (own < effect.cap * m) {
            EXPECT_GT(with_amulet.arsenal.shield, own) << reference;
        }
        // The gain runs out with the cast's own shield: a timed one keeps its time.
        const float time = progression::ability_duration(with_amulet.progress, *slot);
        // A zero duration is stored as an infinite timer, so counting it down never ends the
        // shield.
        EXPECT_EQ(with_amulet.arsenal.shield_timer, time > 0.0f ? time : std::numeric_limits<float>::infinity())
            << reference;
    }
}

TEST(catalogue_combat, an_ice_barrier_with_its_amulet_runs_out_and_is_cast_again) {
    const auto cfg = config();
    const auto found = cast_shield_amulet(30);
    ASSERT_TRUE(found);
    auto state = armed(cfg, {30});
    state.progress.equipment.amulet = amulets::Owned{found->first, 1};
    add_enemy(state, {2, 0, 0}, 1e6f);
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    const float duration = progression::ability_duration(state.progress, 30);
    ASSERT_GT(duration, 0.0f);
    ASSERT_EQ(state.arsenal.shield_timer, duration);
    ASSERT_TRUE(class_combat::extras(state).ice_barrier_active);
    const auto casts = state.attacks;
    // Untouched, the barrier lasts its time and not a step longer; then it goes up again.
    const float dt = 1.0f / 120.0f;
    // The extra step absorbs the rounding of many small subtractions: 10 s at 1/120 would be 1200
    // steps, run as 1201.
    const int steps = static_cast<int>(std::ceil(duration / dt)) + 1;
    for (int step = 0; step < steps; ++step) arsenal_combat::update_effects(state, dt, cfg, {0, 0, 0}, open_world());
    EXPECT_EQ(state.arsenal.shield, 0.0f);
    EXPECT_FALSE(class_combat::extras(state).ice_barrier_active);
    // The cooldown is cleared by hand, so the second cast depends on the barrier having gone down
    // and not on how long the cooldown is.
    state.cooldowns[30] = 0.0f;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_EQ(state.attacks, casts + 1);
    EXPECT_GT(state.arsenal.shield, 0.0f);
}

}  // namespace
